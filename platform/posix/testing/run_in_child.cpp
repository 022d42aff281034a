/*
 * Forks a child that runs a test body, optionally after dropping to another user, and collects the
 * text it reports through a close-on-exec pipe. The child writes its report with writeAll and
 * leaves through _exit(0), so no atexit handlers or stdio flushes of the test runner run in it.
 * The parent reads until the pipe closes or the limit passes, kills the child on a timeout, then
 * reaps it and appends a note for a timeout or an abnormal end.
 */
#include "platform/posix/testing/run_in_child.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

namespace corvex::testing {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// In the child: the body's report, or what kept the body from running.
std::string childReport(const std::function<std::string()>& body,
                        const std::optional<Identity>& as) {
    // Groups first, then the group id, then the user id: once setresuid gives up root, the process
    // can no longer change its groups or gid, so this order cannot be changed. The first failure
    // skips the later calls.
    if (as && (::setgroups(as->groups.size(), as->groups.data()) != 0 ||
               ::setresgid(as->gid, as->gid, as->gid) != 0 ||
               ::setresuid(as->uid, as->uid, as->uid) != 0)) {
        // The body does not run then; this text is the whole report.
        return "could not change to the test user";
    }
    // An exception must not unwind into the test runner's copy in the child.
    try {
        return body();
    } catch (const std::exception& e) {
        return std::string("the child's body threw: ") + e.what();
    } catch (...) {
        return "the child's body threw";
    }
}

// Short writes continue from where they stopped, and EINTR retries. Any other error or a zero-byte
// write ends it silently, which leaves the parent a shorter report.
void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string runInChild(const std::function<std::string()>& body, const std::optional<Identity>& as,
                       milliseconds limit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return "pipe failed";
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "fork failed";
    }
    if (pid == 0) {
        ::close(fds[0]);
        writeAll(fds[1], childReport(body, as));
        ::_exit(0);
    }
    ::close(fds[1]);

    // The report ends when the child closes its end, normally by exiting.
    std::string report;
    bool timedOut = false;
    const auto end = Steady::now() + limit;
    for (;;) {
        // Rounded up, so that less than a millisecond left still polls once instead of counting as
        // a timeout early.
        const auto left = std::chrono::ceil<milliseconds>(end - Steady::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Capped at 60 s to fit poll's int timeout; after each wake the time left is worked out
        // again. A 300 ms limit polls for 300.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        // A poll error other than EINTR stops reading without counting as a timeout; the child is
        // still waited for below.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes means end of file: every write end is closed, normally because the child
        // exited.
        if (n <= 0) {
            break;
        }
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (timedOut) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    // Retried across EINTR, so that the child is reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The timeout note takes the place of the SIGKILL status. Otherwise a signal, or an exit code
    // other than 0, is reported with the raw wait status. Since the child's own path exits 0, that
    // code can only come from the body.
    if (timedOut) {
        report += "child did not finish within " + std::to_string(limit.count()) + " ms";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report += "child ended abnormally (status " + std::to_string(status) + ")";
    }
    return report;
}

}  // namespace corvex::testing
