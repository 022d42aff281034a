// Runs a piece of a test in a forked child, optionally as another user, and
// brings back what it found. The child reports failures as text: an empty
// report means every check in it passed.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvex::testing {

struct Identity {
    uid_t uid = 65534;  // nobody
    gid_t gid = 65534;  // nogroup
    std::vector<gid_t> groups;
};

// Starts `body` in a child process, dropping to `as` first when given (the
// caller must be the superuser for that). Returns the child's report, or a
// description of how the child failed to finish.
inline std::string runInChild(const std::function<std::string()>& body,
                              const std::optional<Identity>& as = std::nullopt) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return "pipe failed";
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "fork failed";
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::string report;
        if (as && (::setgroups(as->groups.size(), as->groups.data()) != 0 ||
                   ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0)) {
            report = "could not change to the test user";
        } else {
            report = body();
        }
        const char* p = report.data();
        std::size_t left = report.size();
        while (left > 0) {
            ssize_t n = ::write(fds[1], p, left);
            if (n <= 0) {
                break;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report += "child ended abnormally (status " + std::to_string(status) + ")";
    }
    return report;
}

}  // namespace corvex::testing
