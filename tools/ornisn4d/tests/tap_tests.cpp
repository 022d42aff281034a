// The program's TAP interface in a private network namespace, on real time:
// the system's own ping reaches the world's access point through the
// interface, the driver and the simulated radio. Needs root and
// /dev/net/tun; skipped otherwise. Every wait is bounded and the namespace
// is always removed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kAccessPoint = "10.0.0.1";  // the default world's lobby access point
constexpr const char* kOwnAddress = "10.0.0.50/24";

// Runs a command line through the shell; its standard output and error.
std::string Capture(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int s = pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    }
    return out;
}

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ornisn4d-tap.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A network namespace of the test's own, removed whatever happens.
class Namespace {
  public:
    Namespace() : name_("corvex-tap-" + std::to_string(getpid())) {
        int status = 0;
        Capture(std::string(kIp) + " netns add " + name_, &status);
        ok_ = status == 0;
    }
    ~Namespace() { Capture(std::string(kIp) + " netns delete " + name_); }
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    std::string exec(const std::string& command, int* status = nullptr) const {
        return Capture("timeout 30 " + std::string(kIp) + " netns exec " + name_ + " " + command,
                       status);
    }

  private:
    std::string name_;
    bool ok_ = false;
};

// One run of a command (the program, maybe behind a wrapper) with its
// standard error read through a pipe.
class Process {
  public:
    Process(std::vector<std::string> args, const std::filesystem::path& root) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::vector<std::string> env = {"CORVEX_ROOT=" + root.string()};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("CORVEX_ROOT=", 0) != 0) {
                env.emplace_back(*e);
            }
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool started() const { return pid_ > 0; }
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = SteadyClock::now() + limit;
        while (output_.find(text) == std::string::npos && SteadyClock::now() < end) {
            readSome(50);
        }
        return output_.find(text) != std::string::npos;
    }
    int stop(std::chrono::milliseconds limit) {
        kill(pid_, SIGTERM);
        const auto end = SteadyClock::now() + limit;
        while (SteadyClock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                while (readSome(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            readSome(20);
        }
        return -1;
    }
    const std::string& output() const { return output_; }

  private:
    bool readSome(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    std::string output_;
};

bool CanMakeTaps() {
    return geteuid() == 0 && std::filesystem::exists("/dev/net/tun") &&
           std::filesystem::exists(kIp);
}

unsigned long Counter(const Namespace& ns, const std::string& name) {
    const std::string text = ns.exec("cat /sys/class/net/ctap0/statistics/" + name);
    return std::strtoul(text.c_str(), nullptr, 10);
}

TEST(TapInterface, PingReachesTheAccessPointThroughDriverAndRadio) {
    if (!CanMakeTaps()) {
        GTEST_SKIP() << "needs root, /dev/net/tun and ip";
    }
    Namespace ns;
    ASSERT_TRUE(ns.ok());
    TempDir root;
    Process daemon({kIp, "netns", "exec", ns.name(), ORNISN4D_PROGRAM, "--tap", "ctap0"},
                   root.path());
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(daemon.waitFor("TAP interface ctap0", 60s)) << daemon.output();

    // Up, with the adapter's address and the carrier of an associated link.
    bool carrier = false;
    for (auto end = SteadyClock::now() + 30s; SteadyClock::now() < end && !carrier;) {
        carrier = ns.exec("ip link show ctap0").find("LOWER_UP") != std::string::npos;
        if (!carrier) {
            usleep(100'000);
        }
    }
    ASSERT_TRUE(carrier) << ns.exec("ip link show ctap0") << daemon.output();
    EXPECT_NE(ns.exec("ip link show ctap0").find("00:1d:7a:"), std::string::npos)
        << ns.exec("ip link show ctap0");

    int status = -1;
    ns.exec(std::string("ip addr add ") + kOwnAddress + " dev ctap0", &status);
    ASSERT_EQ(status, 0);
    const unsigned long rxBefore = Counter(ns, "rx_packets");
    const unsigned long txBefore = Counter(ns, "tx_packets");
    const std::string ping = ns.exec(std::string("ping -c 4 -W 2 -i 0.3 ") + kAccessPoint, &status);
    EXPECT_EQ(status, 0) << ping;
    EXPECT_NE(ping.find("4 received"), std::string::npos) << ping << daemon.output();
    EXPECT_GE(Counter(ns, "rx_packets") - rxBefore, 4u);
    EXPECT_GE(Counter(ns, "tx_packets") - txBefore, 4u);

    EXPECT_EQ(daemon.stop(20s), 0) << daemon.output();
    // What the bridge moved: at least the four requests and four replies.
    std::smatch m;
    const std::regex moved(R"(TAP interface: (\d+) frame\(s\) sent, (\d+) received)");
    ASSERT_TRUE(std::regex_search(daemon.output(), m, moved)) << daemon.output();
    EXPECT_GE(std::stoul(m[1]), 4u);
    EXPECT_GE(std::stoul(m[2]), 4u);
}

TEST(TapInterface, WithoutNetAdminTheHostSaysSoAndRunsWithoutIt) {
    if (!CanMakeTaps() || !std::filesystem::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root, /dev/net/tun and setpriv";
    }
    Namespace ns;
    ASSERT_TRUE(ns.ok());
    TempDir root;
    Process daemon({kIp, "netns", "exec", ns.name(), "/usr/bin/setpriv", "--inh-caps=-net_admin",
                    "--bounding-set=-net_admin", ORNISN4D_PROGRAM, "--tap", "ctap1"},
                   root.path());
    ASSERT_TRUE(daemon.started());
    EXPECT_TRUE(daemon.waitFor("needs CAP_NET_ADMIN", 60s)) << daemon.output();
    EXPECT_NE(daemon.output().find("running without the TAP interface"), std::string::npos);
    EXPECT_NE(daemon.output().find("1 of 1 adapter(s) running"), std::string::npos);
    EXPECT_EQ(ns.exec("ip link show ctap1").find("ctap1:"), std::string::npos);
    EXPECT_EQ(daemon.stop(20s), 0) << daemon.output();
}

}  // namespace
