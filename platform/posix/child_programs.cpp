#include "platform/posix/child_programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace corvex::posix {
namespace {

// The path searched when PATH is unset, as the C library's own.
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
// The slice in which terminate() looks again whether the child ended.
constexpr std::uint32_t kTerminateSliceMs = 5;

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A descriptor at 3 or above for `fd` (close-on-exec), closing `fd` when it
// moved: the child's standard streams are 0..2 and must not be overwritten
// by the descriptors it uses to set them up.
int aboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

// Reports errno through `reportFd` and ends the forked child.
[[noreturn]] void failChild(int reportFd) {
    const int err = errno;
    (void)!::write(reportFd, &err, sizeof err);
    ::_exit(127);
}

// In the forked child, up to exec: only async-signal-safe calls. Reports an
// errno through `reportFd` and ends when a step fails.
[[noreturn]] void becomeChild(pid_t parent, int nullFd, int reportFd, const char* path,
                              char* const* args, int maxFd) {
    // Ended with the thread that started us; when that already happened
    // between fork and here, end now.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        failChild(reportFd);
    }
    if (::getppid() != parent) {
        ::_exit(127);
    }
    // Default dispositions (an ignored SIGPIPE or SIGINT would be inherited
    // through exec) and an empty mask.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            ::sigaction(sig, &dfl, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::dup2(nullFd, fd) < 0) {
            failChild(reportFd);
        }
    }
    // Every other descriptor closed, the report pipe moved just above the
    // standard streams (close-on-exec, so a successful exec closes it).
    if (reportFd != STDERR_FILENO + 1) {
        if (::dup2(reportFd, STDERR_FILENO + 1) < 0) {
            failChild(reportFd);
        }
        reportFd = STDERR_FILENO + 1;
        ::fcntl(reportFd, F_SETFD, FD_CLOEXEC);
    }
    if (::close_range(STDERR_FILENO + 2, ~0U, 0) != 0) {
        for (int fd = STDERR_FILENO + 2; fd < maxFd; ++fd) {
            ::close(fd);
        }
    }
    ::execve(path, args, environ);
    failChild(reportFd);
}

}  // namespace

std::optional<std::string> findProgram(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* env = std::getenv("PATH");
    const std::string path = env != nullptr ? env : kDefaultPath;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = path.find(':', begin);
        std::string dir = path.substr(begin, end == std::string::npos ? end : end - begin);
        if (dir.empty()) {
            dir = ".";
        }
        const std::string candidate = dir + "/" + name;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
        if (end == std::string::npos) {
            return std::nullopt;
        }
        begin = end + 1;
    }
}

ChildPrograms::~ChildPrograms() {
    // The program is ending: no grace, and no wait on the clock, whose
    // callbacks may belong to windows already gone.
    for (const auto& [handle, pid] : children_) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

std::optional<int> ChildPrograms::start(const std::vector<std::string>& argv, std::string& error) {
    if (argv.empty()) {
        error = "no program named";
        return std::nullopt;
    }
    const std::optional<std::string> path = findProgram(argv[0]);
    if (!path) {
        error = std::strerror(ENOENT);
        return std::nullopt;
    }
    // Everything the child needs is made here: between fork and exec it may
    // not allocate.
    std::vector<std::string> strings = argv;
    std::vector<char*> args;
    for (std::string& s : strings) {
        args.push_back(s.data());
    }
    args.push_back(nullptr);
    struct rlimit limit {};
    const int maxFd = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536))
                          : 1024;

    int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    nullFd = aboveStandardStreams(nullFd);
    int report[2];
    if (nullFd < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        if (nullFd >= 0) {
            ::close(nullFd);
        }
        return std::nullopt;
    }
    report[0] = aboveStandardStreams(report[0]);
    report[1] = aboveStandardStreams(report[1]);
    auto closeAll = [&] {
        for (const int fd : {nullFd, report[0], report[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    if (report[0] < 0 || report[1] < 0) {
        error = std::strerror(errno);
        closeAll();
        return std::nullopt;
    }

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::strerror(errno);
        closeAll();
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(report[0]);
        becomeChild(parent, nullFd, report[1], path->c_str(), args.data(), maxFd);
    }
    ::close(report[1]);
    report[1] = -1;
    ::close(nullFd);
    nullFd = -1;

    // The report pipe closes unwritten when exec succeeded; otherwise it
    // carries the errno of the step that failed.
    int childErrno = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got != 0) {
        // The child ends at once after reporting.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = std::strerror(got == sizeof childErrno ? childErrno : EIO);
        return std::nullopt;
    }
    const int handle = nextHandle_++;
    children_.emplace(handle, pid);
    return handle;
}

bool ChildPrograms::running(int handle) {
    const auto it = children_.find(handle);
    if (it == children_.end()) {
        return false;
    }
    int status = 0;
    pid_t r = 0;
    do {
        r = ::waitpid(it->second, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
        return true;
    }
    // Ended and reaped here (or, with r < 0, reaped by someone else).
    children_.erase(it);
    return false;
}

void ChildPrograms::terminate(int handle) {
    const auto it = children_.find(handle);
    if (it == children_.end()) {
        return;
    }
    const pid_t pid = it->second;
    children_.erase(it);
    auto reaped = [pid](int options) {
        int status = 0;
        pid_t r = 0;
        do {
            r = ::waitpid(pid, &status, options);
        } while (r < 0 && errno == EINTR);
        return r != 0;  // ended and reaped, or no longer ours
    };
    if (reaped(WNOHANG)) {
        return;
    }
    ::kill(pid, SIGTERM);
    const Micros start = clock_.now();
    while (clock_.now() - start < Micros{kTerminateGraceMs} * 1000) {
        if (reaped(WNOHANG)) {
            return;
        }
        clock_.sleep(kTerminateSliceMs);
    }
    if (reaped(WNOHANG)) {
        return;
    }
    ::kill(pid, SIGKILL);
    reaped(0);
}

std::optional<pid_t> ChildPrograms::processId(int handle) const {
    const auto it = children_.find(handle);
    if (it == children_.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace corvex::posix
