// The program's TAP interface in a private network namespace, on real time:
// the system's own ping reaches the world's access point through the
// interface, the driver and the simulated radio. Needs root and
// /dev/net/tun; skipped otherwise. Every wait is bounded and the namespace
// is always removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/testing/wait_until.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kAccessPoint = "10.0.0.1";  // the default world's lobby access point
constexpr const char* kOwnAddress = "10.0.0.50/24";

using corvex::testing::ChildProgram;
using corvex::testing::runCommand;
using corvex::testing::TempDir;
using corvex::testing::waitUntil;

// A network namespace of the test's own, removed whatever happens.
class Namespace {
  public:
    Namespace() : name_("corvex-tap-" + std::to_string(getpid())) {
        ok_ = runCommand(std::string(kIp) + " netns add " + name_).status == 0;
    }
    ~Namespace() { runCommand(std::string(kIp) + " netns delete " + name_); }
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    std::string exec(const std::string& command, int* status = nullptr) const {
        const auto result =
            runCommand("timeout 30 " + std::string(kIp) + " netns exec " + name_ + " " + command);
        if (status != nullptr) {
            *status = result.status;
        }
        return result.output;
    }

  private:
    std::string name_;
    bool ok_ = false;
};

// One run of a command (the program, maybe behind a wrapper) with its own
// CORVEX_ROOT, its standard error read through a pipe.
ChildProgram process(std::vector<std::string> args, const std::filesystem::path& root) {
    return ChildProgram(std::move(args), {{"CORVEX_ROOT", root.string()}});
}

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
    TempDir root{"ornisn4d-tap."};
    ChildProgram daemon =
        process({kIp, "netns", "exec", ns.name(), ORNISN4D_PROGRAM, "--tap", "ctap0"}, root.path());
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(daemon.waitFor("TAP interface ctap0", 60s)) << daemon.output();

    // Up, with the adapter's address and the carrier of an associated link.
    const bool carrier = waitUntil(
        [&] { return ns.exec("ip link show ctap0").find("LOWER_UP") != std::string::npos; }, 30s,
        100ms);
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
    TempDir root{"ornisn4d-tap."};
    ChildProgram daemon =
        process({kIp, "netns", "exec", ns.name(), "/usr/bin/setpriv", "--inh-caps=-net_admin",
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
