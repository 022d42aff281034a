/*
 * Test helpers that run the TAP host in a network namespace and measure it from outside.
 * TapNamespace creates its namespace with ip(8) when constructed, deletes it when destroyed, and
 * runs commands, counter reads and UDP floods inside it. InsideNamespace moves only the calling
 * thread into the namespace and back out. The free functions read a process's memory and processor
 * time from /proc, and parsePing reads the summary ping prints at the end.
 */
#include "host/testing/tap_namespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/posix/testing/child_program.h"

namespace corvex::host::testing {

namespace {

constexpr const char* kIp = "/usr/sbin/ip";

}  // namespace

// Checks root, then /dev/net/tun, then ip, and returns the first thing missing.
std::optional<std::string> tapUnavailableReason() {
    if (geteuid() != 0) {
        return "needs root to make a network namespace and a TAP interface";
    }
    if (!std::filesystem::exists("/dev/net/tun")) {
        return "needs /dev/net/tun";
    }
    if (!std::filesystem::exists(kIp)) {
        return std::string("needs ") + kIp;
    }
    return std::nullopt;
}

TapNamespace::TapNamespace(const std::string& prefix)
    : name_(prefix + "-" + std::to_string(getpid())) {
    ok_ = corvex::testing::runCommand(std::string(kIp) + " netns add " + name_).status == 0;
}

TapNamespace::~TapNamespace() {
    // The delete runs even when the add failed, and its result is ignored.
    corvex::testing::runCommand(std::string(kIp) + " netns delete " + name_);
}

InsideNamespace::InsideNamespace(const TapNamespace& ns) {
    // The thread's own network namespace is kept open so the destructor can return to it. setns
    // affects only the calling thread.
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) {
        ::close(target);
    }
}

InsideNamespace::~InsideNamespace() {
    if (home_ >= 0) {
        // The thread switches back only if it actually entered the namespace, but the descriptor
        // is closed in every case.
        if (ok_) {
            ::setns(home_, CLONE_NEWNET);
        }
        ::close(home_);
    }
}

std::string TapNamespace::exec(const std::string& command, int* status) const {
    // `timeout 60` bounds each command, so a command that hangs cannot stall the test forever.
    const auto result = corvex::testing::runCommand("timeout 60 " + std::string(kIp) +
                                                    " netns exec " + name_ + " " + command);
    if (status != nullptr) {
        *status = result.status;
    }
    return result.output;
}

std::uint64_t TapNamespace::counter(const std::string& interface, const std::string& name) const {
    const std::string text = exec("cat /sys/class/net/" + interface + "/statistics/" + name);
    // Output that is not a number, such as an error for a missing interface, reads as 0.
    return std::strtoull(text.c_str(), nullptr, 10);
}

pid_t TapNamespace::process(const std::string& comm) const {
    std::istringstream pids(exec(std::string(kIp) + " netns pids " + name_));
    for (std::string line; std::getline(pids, line);) {
        // strtol gives 0 for a line that is not a number, and the pid > 0 check below skips it.
        const pid_t pid = static_cast<pid_t>(std::strtol(line.c_str(), nullptr, 10));
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (pid > 0 && std::getline(in, name) && name == comm) {
            return pid;
        }
    }
    return -1;
}

std::uint64_t TapNamespace::floodUdp(const std::string& ip, std::size_t bytes,
                                     std::chrono::milliseconds duration) const {
    // Everything the child needs is made before the fork: it only makes
    // system calls.
    const std::string path = "/run/netns/" + name_;
    const int nsFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0) {
        return 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    // An address that cannot be parsed returns 0 without forking.
    if (::inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) {
        ::close(nsFd);
        return 0;
    }
    std::vector<char> payload(bytes, 'x');
    int report[2];
    if (::pipe(report) != 0) {
        ::close(nsFd);
        return 0;
    }
    const pid_t child = ::fork();
    // The child enters the namespace on its own copy of the descriptor, so the parent's network
    // namespace is left as it was.
    if (child == 0) {
        std::uint64_t sent = 0;
        if (::setns(nsFd, CLONE_NEWNET) == 0) {
            const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
            const auto end = std::chrono::steady_clock::now() + duration;
            while (s >= 0 && std::chrono::steady_clock::now() < end) {
                // The clock is read once per burst of 64 sends. MSG_DONTWAIT means a full socket
                // buffer makes a send fail and not count, rather than block.
                for (int burst = 0; burst < 64; ++burst) {
                    if (::sendto(s, payload.data(), payload.size(), MSG_DONTWAIT,
                                 reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) {
                        ++sent;
                    }
                }
            }
        }
        // The count goes back to the parent through the pipe, and if setns or socket failed the
        // count is 0.
        [[maybe_unused]] const auto n = ::write(report[1], &sent, sizeof sent);
        ::_exit(0);
    }
    ::close(nsFd);
    ::close(report[1]);
    std::uint64_t sent = 0;
    // If fork failed, nothing is read and 0 is returned.
    if (child > 0) {
        if (::read(report[0], &sent, sizeof sent) != static_cast<ssize_t>(sizeof sent)) {
            sent = 0;
        }
        ::waitpid(child, nullptr, 0);
    }
    ::close(report[0]);
    return sent;
}

long residentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // "VmRSS:" is 6 characters long, and strtol skips the spaces before the kB figure.
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

double processorSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) {
        return -1;
    }
    // The fields after the command name, which may hold spaces: state is
    // field 3, utime and stime fields 14 and 15.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    // Skipping ") " makes the state field come first, which is why the loop below starts counting
    // at 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) {
            utime = std::strtoull(field.c_str(), nullptr, 10);
        } else if (n == 15) {
            stime = std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    // Ticks are converted to seconds. For example, a utime of 250 plus a stime of 50 at 100 ticks
    // per second gives 3.0.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::optional<PingSummary> parsePing(const std::string& output) {
    PingSummary p;
    std::smatch m;
    const std::regex counts(R"((\d+) packets transmitted, (\d+) received)");
    // Without the transmitted and received counts there is no summary.
    if (!std::regex_search(output, m, counts)) {
        return std::nullopt;
    }
    p.transmitted = std::stoi(m[1]);
    p.received = std::stoi(m[2]);
    const std::regex rtt(R"(= ([0-9.]+)/([0-9.]+)/([0-9.]+)/)");
    // When ping printed no round-trip line, for example when nothing came back, the three times
    // stay 0.
    if (std::regex_search(output, m, rtt)) {
        p.minMs = std::stod(m[1]);
        p.avgMs = std::stod(m[2]);
        p.maxMs = std::stod(m[3]);
    }
    return p;
}

}  // namespace corvex::host::testing
