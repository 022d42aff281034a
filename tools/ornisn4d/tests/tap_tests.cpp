// The program's TAP interface in a private network namespace, on real time:
// the system's own ping reaches the world's access points through the
// interface, the driver and the simulated radio, promptly; a flood leaves the
// host's memory flat while the kernel drops what the air cannot carry; WEP
// traffic reaches the Lab; the air capture reads cleanly. Needs root,
// /dev/net/tun and ip; skipped otherwise. Every wait is bounded and the
// namespace is always removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "contract/records_config.h"
#include "host/testing/tap_namespace.h"
#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/testing/wait_until.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kAccessPoint = "10.0.0.1";  // the default world's lobby access point
constexpr const char* kLab = "10.0.0.2";          // its WEP access point
constexpr const char* kOwnAddress = "10.0.0.50/24";

using corvex::host::testing::parsePing;
using corvex::host::testing::TapNamespace;
using corvex::host::testing::tapUnavailableReason;
using corvex::testing::ChildProgram;
using corvex::testing::runCommand;
using corvex::testing::TempDir;
using corvex::testing::waitUntil;

// One run of a command (the program, maybe behind a wrapper) with its own
// CORVEX_ROOT, its standard error read through a pipe.
ChildProgram process(std::vector<std::string> args, const std::filesystem::path& root) {
    return ChildProgram(std::move(args), {{"CORVEX_ROOT", root.string()}});
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        out += "0123456789ABCDEF"[b >> 4];
        out += "0123456789ABCDEF"[b & 0x0F];
    }
    return out;
}

// Lines of tshark's summary that show an echo reply.
long EchoReplies(const std::string& tsharkOutput) {
    long n = 0;
    for (auto at = tsharkOutput.find("Echo (ping) reply"); at != std::string::npos;
         at = tsharkOutput.find("Echo (ping) reply", at + 1)) {
        ++n;
    }
    return n;
}

bool CanMakeTaps() {
    return !tapUnavailableReason().has_value();
}

unsigned long Counter(const TapNamespace& ns, const std::string& name) {
    return static_cast<unsigned long>(ns.counter("ctap0", name));
}

TEST(TapInterface, PingReachesTheAccessPointThroughDriverAndRadio) {
    if (!CanMakeTaps()) {
        GTEST_SKIP() << "needs root, /dev/net/tun and ip";
    }
    TapNamespace ns("corvex-tap");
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
    TapNamespace ns("corvex-tap");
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

// ---- A running host with its interface up ---------------------------------------------------

// The host in a namespace of its own, its interface ctap0 up, associated and
// addressed, its socket at a known place; stopped and removed whatever
// happens.
class TapHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = tapUnavailableReason()) {
            GTEST_SKIP() << *why;
        }
    }

    // Starts the host with `extra` arguments; false (with the reason
    // recorded as a failure) when the interface does not come up.
    bool start(std::vector<std::string> extra = {}) {
        if (!ns_.ok()) {
            ADD_FAILURE() << "no namespace";
            return false;
        }
        std::vector<std::string> args{kIp,        "netns",          "exec",
                                      ns_.name(), ORNISN4D_PROGRAM, "--tap",
                                      "ctap0",    "--socket",       socket().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // Under AddressSanitizer freed blocks wait in a quarantine of up to
        // 256 MB before they are reused, which would read as growth; a
        // small one keeps the host's memory what the host itself holds.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions =
            (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) +
            "quarantine_size_mb=1";
        daemon_.emplace(args, ChildProgram::Env{{"CORVEX_ROOT", root_.path().string()},
                                                {"ASAN_OPTIONS", asanOptions}});
        if (!daemon_->started() || !daemon_->waitFor("TAP interface ctap0", 60s)) {
            ADD_FAILURE() << "the host did not make its interface: " << daemon_->output();
            return false;
        }
        const bool carrier = waitUntil(
            [&] { return ns_.exec("ip link show ctap0").find("LOWER_UP") != std::string::npos; },
            30s, 100ms);
        int status = -1;
        ns_.exec(std::string("ip addr add ") + kOwnAddress + " dev ctap0", &status);
        if (!carrier || status != 0) {
            ADD_FAILURE() << "no link on ctap0: " << ns_.exec("ip link show ctap0")
                          << daemon_->output();
            return false;
        }
        return true;
    }
    std::filesystem::path socket() const { return root_.path() / "ornisn4d.sock"; }
    std::string ping(const std::string& options, const char* to) {
        return ns_.exec("ping " + options + " " + to);
    }
    std::string radioctl(const std::string& arguments) {
        return runCommand(std::string(RADIOCTL_PROGRAM) + " --socket " + socket().string() + " " +
                          arguments)
            .output;
    }
    int stop() { return daemon_ ? daemon_->stop(20s) : -1; }
    std::string output() const { return daemon_ ? daemon_->output() : std::string(); }

    TapNamespace ns_{"corvex-tap"};
    TempDir root_{"ornisn4d-tap."};
    std::optional<ChildProgram> daemon_;
};

TEST_F(TapHostTest, PingsGoThroughPromptlyWithTheLargestLookahead) {
    ASSERT_TRUE(start());
    // The bridge asked for a lookahead the adapter can give, and got it.
    EXPECT_TRUE(daemon_->waitFor("ctap0: lookahead ", 10s)) << output();
    ping("-c 2 -W 2", kAccessPoint);  // the neighbour entry
    const auto small = parsePing(ping("-c 20 -i 0.05 -W 2", kAccessPoint));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->received, 20);
    // The air's own round trip for 56 bytes is a little over 2 ms; a frame
    // that waited for the host's next timer took 11 to 14 ms.
    EXPECT_LT(small->avgMs, 6.0) << "min " << small->minMs << " max " << small->maxMs;
    EXPECT_EQ(stop(), 0) << output();
    EXPECT_TRUE(std::regex_search(output(), std::regex(R"(ctap0: lookahead \d+ bytes)")))
        << output();
    EXPECT_EQ(output().find("refused"), std::string::npos) << output();
}

TEST_F(TapHostTest, AFloodLeavesTheHostsMemoryFlatAndTheKernelDropsTheExcess) {
    ASSERT_TRUE(start());
    ping("-c 2 -W 2", kAccessPoint);  // the neighbour entry, so the flood goes straight out
    const pid_t host = ns_.process("ornisn4d");
    ASSERT_GT(host, 0);
    const long before = corvex::host::testing::residentKb(host);
    const unsigned long droppedBefore = Counter(ns_, "tx_dropped");
    const auto sent = ns_.floodUdp(kAccessPoint, 1400, 3s);
    const long after = corvex::host::testing::residentKb(host);
    ASSERT_GT(before, 0);
    EXPECT_GT(sent, 10'000u) << "the flood must outrun the air many times over";
    // The frames the host holds are a small ring; unread ones stay in the
    // kernel's queue, which drops what does not fit and counts it.
    EXPECT_LT(after - before, 32 * 1024) << before << " kB before, " << after << " kB after";
    EXPECT_GT(Counter(ns_, "tx_dropped") - droppedBefore, 0u);
    // Once the kernel's queue has drained through the air, pings go through.
    const bool answered = waitUntil(
        [&] {
            return parsePing(ping("-c 1 -W 1", kAccessPoint))
                       .value_or(corvex::host::testing::PingSummary{})
                       .received == 1;
        },
        20s, 200ms);
    EXPECT_TRUE(answered) << output();
    EXPECT_EQ(stop(), 0) << output();
}

TEST_F(TapHostTest, AnInterfaceDeletedUnderTheHostIsLetGoWithoutSpinning) {
    ASSERT_TRUE(start());
    const pid_t host = ns_.process("ornisn4d");
    ASSERT_GT(host, 0);
    int status = -1;
    ns_.exec("ip link delete ctap0", &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(daemon_->waitFor("no more frames are taken from it", 10s)) << output();
    const double before = corvex::host::testing::processorSeconds(host);
    const auto start = std::chrono::steady_clock::now();
    // Another command waits two seconds, while the host would spin if it did.
    ns_.exec("sleep 2");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = corvex::host::testing::processorSeconds(host) - before;
    EXPECT_LT(used, 0.25 * seconds) << used << " s of processor time in " << seconds << " s";
    EXPECT_NE(radioctl("status").find("\"associated\":true"), std::string::npos)
        << "the host goes on serving its clients";
    EXPECT_EQ(stop(), 0) << output();
}

TEST_F(TapHostTest, WepPingReachesTheLabAfterTheCardLeavesTheLobby) {
    const auto capture = root_.path() / "air.pcap";
    ASSERT_TRUE(start({"--capture", capture.string()}));
    ASSERT_EQ(parsePing(ping("-c 2 -W 2", kAccessPoint))
                  .value_or(corvex::host::testing::PingSummary{})
                  .received,
              2)
        << output();
    // The Lab's SSID, its key 1 as the transmit key, WEP on: what a user
    // sets, the radio off while the configuration is written.
    const std::string done = "\"ndis_status\":0";
    corvex::SsidList ssids;
    ssids.setSsid(0, "corvex-lab");
    EXPECT_NE(radioctl("radio off").find("off"), std::string::npos);
    EXPECT_NE(radioctl("request WriteSsidList --in " + Hex(ssids.bytes())).find(done),
              std::string::npos);
    // OID_802_11_ADD_WEP: length 17, key index 0 with the transmit bit, the
    // 5 bytes of the Lab's key 1.
    EXPECT_NE(
        radioctl("request 0x0D010113 --set --in 1100000000000080050000000123456789").find(done),
        std::string::npos);
    std::smatch m;
    const std::string read = radioctl("request ReadConfig");
    ASSERT_TRUE(std::regex_search(read, m, std::regex(R"x("data":"([0-9A-F]+)")x"))) << read;
    corvex::CfgX200 config;
    const std::string hex = m[1];
    ASSERT_EQ(hex.size(), 2 * config.size());
    for (std::size_t n = 0; n < config.size(); ++n) {
        config.data()[n] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * n, 2), nullptr, 16));
    }
    config.setAuthFlags(config.authFlags() | corvex::auth::kWepEnabled);
    EXPECT_NE(radioctl("request WriteConfig --in " + Hex(config.bytes())).find(done),
              std::string::npos);
    EXPECT_NE(radioctl("radio on").find("on"), std::string::npos);
    const bool inLab = waitUntil(
        [&] { return radioctl("status").find("\"ap_name\":\"Lab\"") != std::string::npos; }, 20s,
        200ms);
    ASSERT_TRUE(inLab) << radioctl("status");

    const auto lab = parsePing(ping("-c 4 -i 0.2 -W 2", kLab));
    ASSERT_TRUE(lab.has_value());
    EXPECT_EQ(lab->received, 4) << output();
    EXPECT_EQ(stop(), 0) << output();

    // The capture shows the Lab's replies with its key 1, and only with it.
    if (!std::filesystem::exists("/usr/bin/tshark")) {
        GTEST_SKIP() << "tshark is not installed: the capture is not decrypted";
    }
    const std::string replies =
        "/usr/bin/tshark -r " + capture.string() + " -Y 'icmp.type == 0 && ip.src == " + kLab + "'";
    const auto opened = runCommand(
        replies + " -o wlan.enable_decryption:TRUE -o 'uat:80211_keys:\"wep\",\"01:23:45:67:89\"'");
    EXPECT_GE(EchoReplies(opened.output), 4) << opened.output;
    const auto closed = runCommand(replies);
    EXPECT_EQ(EchoReplies(closed.output), 0) << closed.output;
}

TEST_F(TapHostTest, TheAirCaptureHoldsThePingsStampedWithTheWallClock) {
    const auto capture = root_.path() / "air.pcap";
    const auto started = std::chrono::system_clock::now();
    ASSERT_TRUE(start({"--capture", capture.string()}));
    const auto pings = parsePing(ping("-c 3 -i 0.2 -W 2", kAccessPoint));
    ASSERT_TRUE(pings.has_value());
    EXPECT_EQ(pings->received, 3);
    ASSERT_EQ(stop(), 0) << output();
    const auto stopped = std::chrono::system_clock::now();

    // pcap: the global header (24 bytes, link type at 20), then the first
    // record's seconds.
    std::ifstream in(capture, std::ios::binary);
    std::vector<unsigned char> head(28);
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(head.data()), 28)) << "no frame in the capture";
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(head[at] | head[at + 1] << 8 | head[at + 2] << 16 |
                                          static_cast<std::uint32_t>(head[at + 3]) << 24);
    };
    EXPECT_EQ(le32(0), 0xA1B2C3D4u);
    EXPECT_EQ(le32(20), 127u) << "802.11 with radiotap";
    const auto seconds = [](std::chrono::system_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    EXPECT_GE(static_cast<long long>(le32(24)), seconds(started) - 1);
    EXPECT_LE(static_cast<long long>(le32(24)), seconds(stopped) + 1);

    if (!std::filesystem::exists("/usr/bin/tshark")) {
        GTEST_SKIP() << "tshark is not installed: the capture's frames are not decoded";
    }
    const auto expert = runCommand("/usr/bin/tshark -r " + capture.string() + " -q -z expert");
    EXPECT_EQ(expert.status, 0) << expert.output;
    EXPECT_EQ(expert.output.find("Malformed"), std::string::npos) << expert.output;
    const auto replies =
        runCommand("/usr/bin/tshark -r " + capture.string() + " -Y 'icmp.type == 0'");
    EXPECT_GE(EchoReplies(replies.output), 3) << replies.output;
}

}  // namespace
