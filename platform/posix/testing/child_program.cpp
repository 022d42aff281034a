#include "platform/posix/testing/child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace corvex::testing {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The slice a wait for the child's end sleeps between two looks at it.
constexpr milliseconds kExitPollSlice{20};
// How long the output left in the pipe after the end may take to read: a
// grandchild that keeps the pipe open and writes must not hold the test.
constexpr milliseconds kDrainLimit{1000};

int decodeStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// `env` first, then every variable of this process that `env` does not set.
std::vector<std::string> childEnvironment(const ChildProgram::Env& env) {
    std::vector<std::string> out;
    for (const auto& [name, value] : env) {
        out.push_back(name + "=" + value);
    }
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (!env.contains(entry.substr(0, entry.find('=')))) {
            out.push_back(entry);
        }
    }
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

ChildProgram::ChildProgram(std::vector<std::string> argv, const Env& env, Output output) {
    eof_ = true;  // until there is a child to read from
    if (argv.empty()) {
        return;
    }
    int fds[2];
    // Close-on-exec: no other child started meanwhile inherits either end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != Output::Stderr) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    }
    if (output != Output::Stdout) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    }
    std::vector<std::string> environment = childEnvironment(env);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(environment);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (pid_ > 0) {
        fd_ = fds[0];
        eof_ = false;
    } else {
        ::close(fds[0]);
    }
}

ChildProgram::~ChildProgram() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool ChildProgram::waitFor(const std::string& text, milliseconds limit) {
    const auto end = Steady::now() + limit;
    while (output_.find(text) == std::string::npos && !eof_) {
        const auto left = std::chrono::ceil<milliseconds>(end - Steady::now());
        if (left.count() <= 0) {
            break;
        }
        readSome(left);
    }
    return output_.find(text) != std::string::npos;
}

int ChildProgram::waitExit(milliseconds limit) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto end = Steady::now() + limit;
    while (!exited_) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            status_ = decodeStatus(status);
        } else if (r < 0 && errno != EINTR) {
            exited_ = true;  // not ours to wait for any more: nothing to kill
        } else if (Steady::now() >= end) {
            return -1;
        } else {
            readSome(kExitPollSlice);
        }
    }
    const auto drainEnd = Steady::now() + kDrainLimit;
    while (Steady::now() < drainEnd && readSome(milliseconds(0))) {
    }
    return status_;
}

int ChildProgram::stop(milliseconds limit) {
    signal(SIGTERM);
    return waitExit(limit);
}

void ChildProgram::signal(int sig) {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, sig);
    }
}

// Waits up to `timeout` for output and reads what there is; whether it read
// anything. Once the stream has ended it only lets the time pass.
bool ChildProgram::readSome(milliseconds timeout) {
    if (fd_ < 0 || eof_) {
        std::this_thread::sleep_for(timeout);
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    const int ms = static_cast<int>(std::min<milliseconds::rep>(timeout.count(), 60'000));
    if (::poll(&p, 1, ms) <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0) {
        return false;  // interrupted: the caller looks again
    }
    if (n == 0) {
        eof_ = true;
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

CommandResult runCommand(const std::string& commandLine, milliseconds limit,
                         const ChildProgram::Env& env) {
    ChildProgram shell({"/bin/sh", "-c", commandLine}, env, ChildProgram::Output::Both);
    CommandResult result;
    result.status = shell.waitExit(limit);
    result.output = shell.output();
    return result;
}

}  // namespace corvex::testing
