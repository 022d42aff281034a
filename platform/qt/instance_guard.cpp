/*
 * Keeps one running instance per user. It holds an flock on a file in a private directory and
 * serves a Unix socket beside it on a thread of its own. claim takes the lock, replaces any stale
 * socket and starts the listener. askToRaise is the second start's side of the exchange. release,
 * also run by the destructor, wakes and joins the thread before it closes anything.
 */
#include "platform/qt/instance_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QMetaObject>

#include <cerrno>
#include <cstring>

#include "platform/posix/paths.h"

namespace corvex::qt {
namespace {

// Names become file names in the directory. They may hold only letters, digits, '-', '_' and '.',
// at most 200 characters, and may not be "." or "..", so no name can point outside the directory.
bool validName(std::string_view name) {
    if (name.empty() || name.size() > 200) {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return name != "." && name != "..";
}

QString toQString(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

}  // namespace

InstanceGuard::InstanceGuard(std::filesystem::path directory) : directory_(std::move(directory)) {}

InstanceGuard::~InstanceGuard() {
    release();
}

std::optional<std::filesystem::path> InstanceGuard::userDirectory(std::string& error) {
    const std::filesystem::path dir = paths::runtimeDir() / ("user-" + std::to_string(::geteuid()));
    if (auto problem = paths::ensureDirectory(dir, 0700)) {
        error = *problem;
        return std::nullopt;
    }
    // Only a directory of our own that nobody else may enter will do: another
    // user must not be able to hold our lock or answer in our place.
    struct stat st {};
    // lstat rather than stat, so a symlink in the directory's place is refused instead of
    // followed.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot use " + dir.string() + " for the single-instance lock: not a directory";
        return std::nullopt;
    }
    // Any group or other permission bit (mode & 077) is refused: 0755 fails, 0700 passes.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        error = "cannot use " + dir.string() +
                " for the single-instance lock: it must belong to this user with mode 0700";
        return std::nullopt;
    }
    return dir;
}

std::filesystem::path InstanceGuard::lockPath(std::string_view name) const {
    return directory_ / (std::string(name) + ".lock");
}

std::filesystem::path InstanceGuard::socketPath(std::string_view name) const {
    return directory_ / (std::string(name) + ".sock");
}

desktop::InstanceClaim InstanceGuard::claim(std::string_view name, std::function<void()> onRaise,
                                            std::string& error) {
    // A repeated claim first gives up whatever this guard held, so the lock, the socket and the
    // thread are never doubled.
    release();
    if (!validName(name)) {
        error = "cannot take the single-instance lock \"" + std::string(name) +
                "\": the name may hold only letters, digits, '-', '_' and '.'";
        return desktop::InstanceClaim::Failed;
    }
    const std::filesystem::path lock = lockPath(name);
    // Close-on-exec: programs this one starts (ping) must not inherit the lock.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // O_NOFOLLOW makes open fail when the lock file is a symlink, and that counts as Failed.
    if (fd < 0) {
        error =
            "cannot open the single-instance lock " + lock.string() + ": " + std::strerror(errno);
        return desktop::InstanceClaim::Failed;
    }
    // Non-blocking, so a lock held by another process returns EWOULDBLOCK at once; that means a
    // running instance, not an error.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK) {
            return desktop::InstanceClaim::AlreadyRunning;
        }
        error = "cannot lock " + lock.string() + ": " + std::strerror(why);
        return desktop::InstanceClaim::Failed;
    }
    lockFd_ = fd;
    name_ = name;
    onRaise_ = std::move(onRaise);

    // Holding the lock, any socket file left here is a dead holder's.
    const std::filesystem::path sock = socketPath(name);
    // sun_path must also hold the terminating NUL. The lock is already held, so the claim still
    // returns First.
    if (sock.string().size() >= sizeof(sockaddr_un{}.sun_path)) {
        error = "the single-instance socket path " + sock.string() +
                " is too long; a second start cannot bring this one forward";
        return desktop::InstanceClaim::First;
    }
    ::unlink(sock.c_str());
    // Each socket failure still returns First with error set, because only the raise channel is
    // lost. fail closes whatever was opened so far.
    const auto fail = [&](const char* what) {
        error = std::string("cannot ") + what + " " + sock.string() + ": " + std::strerror(errno) +
                "; a second start cannot bring this one forward";
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            listenFd_ = -1;
        }
        for (int& fd : wakeFds_) {
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
        }
    };
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        fail("make a socket for");
        return desktop::InstanceClaim::First;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, sock.c_str(), sock.string().size() + 1);
    // The directory is this user's alone; the socket is as well.
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(sock.c_str(), 0600) != 0) {
        fail("bind");
        return desktop::InstanceClaim::First;
    }
    // If listen or the pipe fails, the socket file already exists from bind, so it is unlinked.
    if (::listen(listenFd_, SOMAXCONN) != 0 || ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        fail("listen on");
        ::unlink(sock.c_str());
        return desktop::InstanceClaim::First;
    }
    // The thread gets the descriptors by value and never reads listenFd_ or wakeFds_ itself.
    listener_ = std::thread(
        [this, listenFd = listenFd_, wakeFd = wakeFds_[0]] { serve(listenFd, wakeFd); });
    return desktop::InstanceClaim::First;
}

void InstanceGuard::serve(int listenFd, int wakeFd) {
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // No timeout: the thread sleeps until a connection arrives or release writes to the pipe.
        // An interrupted poll is retried, and any other error ends the thread.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The pipe is checked first, so once release has written, pending connections are left
        // unanswered.
        if (fds[1].revents != 0) {
            return;  // released
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const int peer = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer >= 0) {
                // Connections are answered one at a time on this thread, each wait for data
                // bounded by kAnswerTimeoutMs.
                answer(peer);
                ::close(peer);
            }
        }
    }
}

void InstanceGuard::answer(int peer) {
    // One short line, read within the answer bound.
    std::string line;
    char buffer[kLongestRequest];
    // Reads until a newline. A poll timeout, end of file, a read error, or more than
    // kLongestRequest bytes without a newline drops the connection with no reply.
    while (line.find('\n') == std::string::npos) {
        pollfd fd{peer, POLLIN, 0};
        if (::poll(&fd, 1, kAnswerTimeoutMs) <= 0) {
            return;
        }
        const ssize_t n = ::read(peer, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        line.append(buffer, static_cast<std::size_t>(n));
        if (line.size() > static_cast<std::size_t>(kLongestRequest)) {
            return;
        }
    }
    // Anything after the first newline is discarded, and a CR before it is dropped, so "raise\r\n"
    // also counts.
    line.erase(line.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const bool raise = line == "raise";
    if (raise) {
        // The window is brought forward on the user-interface thread, as
        // soon as it handles events; asked for before the answer goes, so
        // the request is there by the time the asker learns of it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (onRaise_) {
                    // Copied before the call, so the callback may replace or clear onRaise_
                    // (release clears it) without destroying the function that is running.
                    const auto onRaise = onRaise_;
                    onRaise();
                }
            },
            Qt::QueuedConnection);
    }
    // Anything other than exactly "raise" gets "?". MSG_NOSIGNAL keeps a peer that has gone from
    // raising SIGPIPE, and a failed send is ignored.
    const std::string_view reply = raise ? "ok\n" : "?\n";
    [[maybe_unused]] const ssize_t sent = ::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
}

bool InstanceGuard::askToRaise(std::string_view name, Clock& clock, std::string& error) const {
    if (!validName(name)) {
        error = "no single-instance lock may be called \"" + std::string(name) + "\"";
        return false;
    }
    const QString sock = toQString(socketPath(name));
    // Up to 5 attempts, 100 ms apart. A failed connection keeps its error and tries again, while a
    // failure to write, an answer that never comes, or a refusal after connecting ends at once.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (attempt > 0) {
            // The holder may have taken the lock a moment ago and not yet
            // begun to listen.
            clock.sleep(kConnectRetryMs);
        }
        QLocalSocket socket;
        socket.connectToServer(sock);
        if (!socket.waitForConnected(kConnectTimeoutMs)) {
            error = "cannot reach the running instance at " + sock.toStdString() + ": " +
                    socket.errorString().toStdString();
            continue;
        }
        socket.write("raise\n");
        if (!socket.waitForBytesWritten(kConnectTimeoutMs)) {
            error = "the running instance did not take the request";
            return false;
        }
        while (!socket.canReadLine()) {
            // More than kLongestRequest bytes without a full line is treated as no answer.
            if (socket.bytesAvailable() > kLongestRequest ||
                !socket.waitForReadyRead(kAnswerTimeoutMs)) {
                error = "the running instance did not answer";
                return false;
            }
        }
        if (socket.readLine(kLongestRequest).trimmed() != "ok") {
            error = "the running instance refused the request";
            return false;
        }
        return true;
    }
    return false;
}

void InstanceGuard::release() {
    // The thread is stopped and joined before any descriptor it polls is closed.
    if (listener_.joinable()) {
        const char stop = 's';
        [[maybe_unused]] const ssize_t n = ::write(wakeFds_[1], &stop, 1);
        listener_.join();
    }
    for (int& fd : wakeFds_) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Only a guard that opened a listening socket removes the socket file, using name_ before it
    // is cleared below.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(socketPath(name_).c_str());
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);  // drops the flock
        lockFd_ = -1;
    }
    onRaise_ = nullptr;
    name_.clear();
}

}  // namespace corvex::qt
