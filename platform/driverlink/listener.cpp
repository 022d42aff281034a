/*
 * Sets up the driver host's listening Unix-domain socket and takes it down again. driverSocketPath
 * picks the path and prepareSocketDirectory checks or creates its directory. Listener::open then
 * clears a stale socket, binds, sets the mode and listens, recording the bound file's device and
 * inode so that close unlinks the path only while it still names that socket. Failures come back
 * as messages, not exceptions.
 */
#include "platform/driverlink/listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/posix/paths.h"

namespace corvex::driverlink {

namespace {

std::string errnoText(int e) {
    return std::strerror(e);
}

// Rejects an empty path and one that leaves no room for the terminating NUL; copying size() + 1
// bytes carries that NUL into sun_path.
bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    const std::string& s = path.native();
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (s.empty() || s.size() >= sizeof addr.sun_path) {
        return false;
    }
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// True when something accepts connections on `path` (another host runs).
bool someoneListens(const sockaddr_un& addr) {
    // Non-blocking, so a live host with a full backlog gives EAGAIN instead of stalling the probe;
    // any error other than EAGAIN or EINPROGRESS, such as a refused connection, means nobody
    // listens.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const bool live = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return live;
}

}  // namespace

std::filesystem::path driverSocketPath() {
    // An unset or empty variable falls back to the runtime directory; a relative value is resolved
    // against the current directory.
    if (const char* env = std::getenv(kSocketEnvironment); env != nullptr && *env != '\0') {
        return std::filesystem::absolute(env);
    }
    return paths::runtimeDir() / kSocketFileName;
}

std::optional<std::string> prepareSocketDirectory(const std::filesystem::path& dir) {
    struct stat st {};
    // lstat, not stat, so a symbolic link is seen as itself and refused below instead of being
    // followed.
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            return fmt::format("cannot examine the socket directory {}: {}", dir.string(),
                               errnoText(errno));
        }
        if (auto error = paths::ensureDirectory(dir, kSocketDirectoryMode)) {
            return error;
        }
        if (::lstat(dir.c_str(), &st) != 0) {
            return fmt::format("cannot examine the socket directory {}: {}", dir.string(),
                               errnoText(errno));
        }
    }
    if (S_ISLNK(st.st_mode)) {
        return fmt::format(
            "the socket directory {} is a symbolic link; remove it or choose "
            "another path with {}",
            dir.string(), kSocketEnvironment);
    }
    if (!S_ISDIR(st.st_mode)) {
        return fmt::format("{} is not a directory; remove it or choose another path with {}",
                           dir.string(), kSocketEnvironment);
    }
    if (st.st_uid != ::geteuid()) {
        return fmt::format(
            "the socket directory {} belongs to user {}, not to this host's user {}; "
            "remove it or choose another path with {}",
            dir.string(), st.st_uid, ::geteuid(), kSocketEnvironment);
    }
    // Group or other write permission fails: 0775 is refused, 0755 passes; the message shows the
    // mode without its file-type bits.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return fmt::format(
            "the socket directory {} may be written by others (mode {:04o}); "
            "make it 0755 or choose another path with {}",
            dir.string(), st.st_mode & 07777, kSocketEnvironment);
    }
    return std::nullopt;
}

Listener::~Listener() {
    close();
}

std::optional<std::string> Listener::open(const std::filesystem::path& path) {
    close();
    sockaddr_un addr{};
    if (!fillAddress(path, addr)) {
        return fmt::format("the socket path {} is empty or longer than {} bytes", path.string(),
                           sizeof addr.sun_path - 1);
    }
    if (auto error = prepareSocketDirectory(path.parent_path())) {
        return error;
    }

    // Something at the path already: only a stale socket of our own goes.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            return fmt::format("{} exists and is not a socket; the host leaves it alone",
                               path.string());
        }
        if (st.st_uid != ::geteuid()) {
            return fmt::format("the socket {} belongs to user {}; the host leaves it alone",
                               path.string(), st.st_uid);
        }
        // Only a socket of this user that nobody accepts on is removed; ENOENT from unlink means
        // it vanished meanwhile.
        if (someoneListens(addr)) {
            return fmt::format("another driver host is listening on {}", path.string());
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return fmt::format("cannot remove the stale socket {}: {}", path.string(),
                               errnoText(errno));
        }
    } else if (errno != ENOENT) {
        return fmt::format("cannot examine {}: {}", path.string(), errnoText(errno));
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return fmt::format("cannot create a socket: {}", errnoText(errno));
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        ::close(fd);
        return fmt::format("cannot bind {}: {}", path.string(), errnoText(e));
    }
    struct stat bound {};
    // chmod sets the mode outright because bind creates the file under the umask. Any failure here
    // unlinks the just-bound path and closes the descriptor, so no half-made socket stays behind.
    if (::lstat(path.c_str(), &bound) != 0 || !S_ISSOCK(bound.st_mode) ||
        ::chmod(path.c_str(), kSocketMode) != 0 || ::listen(fd, kListenBacklog) != 0) {
        const int e = errno;
        ::unlink(path.c_str());
        ::close(fd);
        return fmt::format("cannot set up the socket {}: {}", path.string(), errnoText(e));
    }
    fd_ = fd;
    path_ = path;
    dev_ = bound.st_dev;
    ino_ = bound.st_ino;
    return std::nullopt;
}

void Listener::close() {
    if (fd_ < 0) {
        return;
    }
    struct stat st {};
    // A socket bound at the same path since, by another host, has a different inode and is left
    // alone; the descriptor is closed either way.
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == dev_ &&
        st.st_ino == ino_) {
        ::unlink(path_.c_str());
    }
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

}  // namespace corvex::driverlink
