/*
 * Writes, appends to and renames files only inside a directory that is opened without following a
 * final symbolic link and then checked for owner and write permission through that open
 * descriptor. Later steps go through the same descriptor with openat, renameat, linkat and
 * unlinkat, so files land in the directory that was checked. Whole files are replaced by a synced
 * temporary renamed over the target.
 */
#include "platform/posix/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/posix/paths.h"
#include "platform/posix/users.h"

namespace corvex::posix {

namespace {

std::string errnoText(int e) {
    return std::strerror(e);
}

// Keeps the permission and set-id bits as four octal digits, so a directory mode 040775 gives
// "0775".
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// A descriptor closed when it goes out of scope.
class Fd {
  public:
    // Owns one descriptor, -1 for none; reset closes the current one before taking the new, and
    // copying is refused so each descriptor is closed once.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

// Examines the descriptor rather than the path, so the checks apply to exactly what was opened;
// the owner must be trust.owner or root.
std::optional<std::string> checkOpenDirectory(int fd, const std::filesystem::path& dir,
                                              const DirectoryTrust& trust) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return "cannot examine directory " + dir.string() + ": " + errnoText(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return dir.string() + " is not a directory";
    }
    if (st.st_uid != trust.owner && st.st_uid != 0) {
        return "directory " + dir.string() + " belongs to user " + std::to_string(st.st_uid) +
               ", not to user " + std::to_string(trust.owner) + " or root; it is not used";
    }
    const bool groupWrite = (st.st_mode & S_IWGRP) != 0;
    const bool trustedGroup = trust.writerGroup && st.st_gid == *trust.writerGroup;
    // The others' write bit always rejects; the group write bit rejects unless the group is the
    // writer group, so mode 0775 with gid 50 passes only when writerGroup is 50.
    if ((st.st_mode & S_IWOTH) != 0 || (groupWrite && !trustedGroup)) {
        return "directory " + dir.string() + " may be written by others (mode " +
               octal(st.st_mode) + ", group " + std::to_string(st.st_gid) + "); it is not used";
    }
    return std::nullopt;
}

// Opens `dir` itself (never through a symbolic link at its last component)
// and checks it.
std::optional<std::string> openDirectory(const std::filesystem::path& dir,
                                         const DirectoryTrust& trust, Fd& out) {
    // A bare file name has an empty parent path, which stands for the current directory.
    const std::filesystem::path name = dir.empty() ? std::filesystem::path(".") : dir;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        // Under O_NOFOLLOW and O_DIRECTORY either error may come from a symbolic link at the last
        // component, so lstat tells a link apart from another non-directory for the message.
        if (e == ELOOP || e == ENOTDIR) {
            struct stat st {};
            if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                return "directory " + name.string() +
                       " is a symbolic link; the host does not follow it";
            }
            return name.string() + " is not a directory";
        }
        return "cannot open directory " + name.string() + ": " + errnoText(e);
    }
    // out takes the descriptor before the check, so it is closed with out whether or not the check
    // passes.
    out.reset(fd);
    return checkOpenDirectory(fd, name, trust);
}

std::string leafOf(const std::filesystem::path& file) {
    return file.filename().string();
}

// Loops over short writes and restarts on EINTR; a write of zero bytes counts as failure, and
// callers read errno for the message.
bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> applyModeAndGroup(int fd, const FileWrite& how,
                                             const std::string& name) {
    // A uid of -1 leaves the owner as it is; the mode is set after the group so that bits a change
    // of group may clear are applied last.
    if (how.group && ::fchown(fd, static_cast<uid_t>(-1), *how.group) != 0) {
        return "cannot give " + name + " to group " + std::to_string(*how.group) + ": " +
               errnoText(errno);
    }
    if (::fchmod(fd, how.mode) != 0) {
        return "cannot set the permissions of " + name + ": " + errnoText(errno);
    }
    return std::nullopt;
}

// Shared by all threads and atomic, so no two writes in one process draw the same temporary name.
std::atomic<unsigned> temporaryCounter{0};

}  // namespace

DirectoryTrust DirectoryTrust::forThisProcess() {
    DirectoryTrust trust;
    trust.owner = ::geteuid();
    trust.writerGroup = groupId(adminGroupName());
    return trust;
}

std::optional<std::string> checkDirectory(const std::filesystem::path& dir,
                                          const DirectoryTrust& trust) {
    Fd fd;
    return openDirectory(dir, trust, fd);
}

std::optional<std::string> ensureTrustedDirectory(const std::filesystem::path& dir, mode_t mode,
                                                  const DirectoryTrust& trust,
                                                  ExistingMode existing) {
    const std::filesystem::path name = dir.empty() ? std::filesystem::path(".") : dir;
    struct stat st {};
    // Creates only when nothing at all is at the name; an existing symbolic link is left for
    // openDirectory to reject, as are other lstat errors.
    if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) {
        if (auto error = paths::ensureDirectory(name, mode)) {
            return error;
        }
    }
    Fd fd;
    if (auto problem = openDirectory(name, trust, fd)) {
        return problem;
    }
    // Restrict only removes bits outside mode, never adds, and only on a directory the effective
    // user owns: an existing 0775 with mode 0700 has extra bits 0075 and becomes 0700.
    if (existing == ExistingMode::Restrict && ::fstat(fd.get(), &st) == 0 &&
        st.st_uid == ::geteuid() && (st.st_mode & 07777 & ~mode) != 0 &&
        ::fchmod(fd.get(), st.st_mode & 07777 & mode) != 0) {
        return "cannot restrict the permissions of directory " + name.string() + ": " +
               errnoText(errno);
    }
    return std::nullopt;
}

std::optional<std::string> writeFileSafely(const std::filesystem::path& file,
                                           std::string_view contents, const FileWrite& how) {
    Fd dir;
    if (auto problem = openDirectory(file.parent_path(), how.trust, dir)) {
        return problem;
    }
    const std::string leaf = leafOf(file);
    if (leaf.empty() || leaf == "." || leaf == "..") {
        return "cannot write " + file.string() + ": not a file name";
    }
    // A fresh temporary: O_EXCL never opens what someone else left there.
    std::string temporary;
    Fd out;
    for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
        // For leaf config in process 4242 with counter 7 this is .config.new-4242-7; only EEXIST
        // moves on to the next of 100 names.
        temporary = "." + leaf + ".new-" + std::to_string(::getpid()) + "-" +
                    std::to_string(temporaryCounter.fetch_add(1));
        const int fd = ::openat(dir.get(), temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            out.reset(fd);
        } else if (errno != EEXIST) {
            return "cannot create a temporary file beside " + file.string() + ": " +
                   errnoText(errno);
        }
    }
    if (out.get() < 0) {
        return "cannot create a temporary file beside " + file.string();
    }
    // Each failure after creation removes the temporary, so no partial file is left beside the
    // target.
    auto fail = [&](std::string problem) {
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return std::optional<std::string>(std::move(problem));
    };
    if (!writeAll(out.get(), contents)) {
        return fail("cannot write " + file.string() + ": " + errnoText(errno));
    }
    if (auto problem = applyModeAndGroup(out.get(), how, file.string())) {
        return fail(*problem);
    }
    // The data is synced before the rename, so the target name never points at contents still
    // unwritten to disk; renameat then replaces the old file in one step.
    if (::fsync(out.get()) != 0) {
        return fail("cannot write " + file.string() + " to disk: " + errnoText(errno));
    }
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), leaf.c_str()) != 0) {
        return fail("cannot replace " + file.string() + ": " + errnoText(errno));
    }
    ::fsync(dir.get());
    return std::nullopt;
}

std::optional<std::string> appendToFile(const std::filesystem::path& file, std::string_view bytes,
                                        const FileWrite& how) {
    Fd dir;
    if (auto problem = openDirectory(file.parent_path(), how.trust, dir)) {
        return problem;
    }
    const std::string leaf = leafOf(file);
    // O_NONBLOCK keeps the open from waiting on a FIFO at that name; the fstat below then refuses
    // anything that is not a regular file.
    int fd = ::openat(dir.get(), leaf.c_str(),
                      O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    bool created = false;
    // Only a missing file is created, exclusively and without following a link.
    if (fd < 0 && errno == ENOENT) {
        fd = ::openat(dir.get(), leaf.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, how.mode);
        created = fd >= 0;
    }
    if (fd < 0) {
        if (errno == ELOOP) {
            return file.string() + " is a symbolic link; the host does not follow it";
        }
        return "cannot open " + file.string() + " for writing: " + errnoText(errno);
    }
    Fd out(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return file.string() + " is not a regular file; the host does not write to it";
    }
    // An existing file keeps its mode and group; only one created here gets them, exactly,
    // whatever the umask did to how.mode at creation.
    if (created) {
        if (auto problem = applyModeAndGroup(fd, how, file.string())) {
            return problem;
        }
    }
    // O_APPEND puts each write at the current end, even with other writers.
    if (!writeAll(fd, bytes)) {
        return "cannot write to " + file.string() + ": " + errnoText(errno);
    }
    return std::nullopt;
}

std::optional<std::string> moveAside(const std::filesystem::path& file, std::string_view suffix,
                                     std::filesystem::path& moved, const DirectoryTrust& trust) {
    Fd dir;
    if (auto problem = openDirectory(file.parent_path(), trust, dir)) {
        return problem;
    }
    const std::string leaf = leafOf(file);
    // Tries leaf plus suffix, then .1 up to .999 after it, so events.log with .bad gives
    // events.log.bad, then events.log.bad.1.
    for (int n = 0; n < 1000; ++n) {
        std::string target = leaf + std::string(suffix);
        if (n > 0) {
            target += "." + std::to_string(n);
        }
        // renameat2(RENAME_NOREPLACE) would say this in one call; a link that
        // keeps the old name until the new one exists does it portably.
        if (::linkat(dir.get(), leaf.c_str(), dir.get(), target.c_str(), 0) == 0) {
            ::unlinkat(dir.get(), leaf.c_str(), 0);
            moved = file.parent_path() / target;
            return std::nullopt;
        }
        if (errno != EEXIST) {
            return "cannot keep " + file.string() + " aside: " + errnoText(errno);
        }
    }
    return "cannot keep " + file.string() + " aside: too many earlier copies";
}

}  // namespace corvex::posix
