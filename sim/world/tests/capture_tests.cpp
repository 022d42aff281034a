// The air as a capture: every frame well formed for Wireshark, the data
// readable only with the right WEP key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "contract/records_echo.h"
#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/temp_dir.h"
#include "sim/world/testing/world_fixture.h"

namespace corvex::sim {
namespace {

using corvex::testing::runCommand;
using corvex::testing::TempDir;
using testing::infrastructureConfig;
using testing::key;
using testing::mac;
using testing::openAp;

// The two WEP keys used both to build the cells in record() and to decrypt the capture in count().
// The 40-bit key sits in slot 0 of the infrastructure cell and the 104-bit key in slot 2 of the ad
// hoc cell, so the decrypted pass needs both keys.
const char* kKey40 = "01:02:03:04:05";
const char* kKey104 = "0a:0b:0c:0d:0e:0f:10:11:12:13:14:15:16";

// Records one capture per test in SetUp, keeps the capture path and the number of frames the two
// stations' recorders received, and reads the file back through tshark.
class CaptureTest : public ::testing::Test {
  protected:
    // Recording runs before every test body, so each test sees a finished capture; a fatal
    // assertion inside record() stops the test body from running.
    void SetUp() override { record(); }

    // A WEP cell with shared-key authentication, ARP, pings and echo tests;
    // an open cell; and a WEP ad hoc cell with a 104-bit key.
    void record() {
        // The VirtualClock drives every timer in the world, so each advance() below is the only
        // way time passes.
        VirtualClock clock;
        RadioWorld world(clock, 11);
        // Capture starts before any access point or station is added, so the file holds every
        // frame from the first beacon on.
        world.air().startCapture(path_);
        AccessPointSetup ap = openAp("Secure", "00:1D:7A:AA:00:06", 6, {5, 0});
        // The cell starts out open from openAp and is switched to WEP here; its slot-0 key matches
        // card0's, so shared-key authentication can succeed.
        ap.wep = WepMode::on;
        ap.keys[0] = key(kKey40);
        world.addAccessPoint(ap);
        world.addAccessPoint(openAp("Lobby", "00:1D:7A:AA:00:01", 1, {20, 0}, "open"));
        PeerSetup peer;
        peer.name = "laptop";
        peer.address = mac("00:1D:7A:BB:00:01");
        peer.ip = {192, 168, 5, 1};
        peer.ssid = "adhoc";
        peer.channel = 11;
        peer.wep = true;
        // The peer's key and transmit index are both slot 2, matching card1's configuration below,
        // or the ad hoc data would not decrypt.
        peer.keys[2] = key(kKey104);
        peer.txKey = 2;
        peer.position = {0, 60};
        world.addPeer(peer);

        StationSetup s1;
        s1.name = "card0";
        Station& st = world.addStation(s1);
        // The recorder collects the frames delivered to card0; its size feeds pings_.
        testing::Recorder rec(st, clock);
        StationConfig c = infrastructureConfig();
        c.wepEnabled = true;
        c.sharedKeyAuth = true;
        c.keys[0] = key(kKey40);
        c.ssids = {"corvex"};
        st.enable(c);

        StationSetup s2;
        s2.name = "card1";
        // Placed 5 units from the peer at {0, 60}, so card1 can join the peer's ad hoc cell.
        s2.position = {0, 55};
        Station& adhoc = world.addStation(s2);
        testing::Recorder rec2(adhoc, clock);
        StationConfig a = infrastructureConfig("00:1D:7A:00:00:02");
        a.infrastructure = false;
        a.ssids = {"adhoc"};
        a.wepEnabled = true;
        a.keys[2] = key(kKey104);
        a.txKeyIndex = 2;
        adhoc.enable(a);
        // Lets both stations finish joining before any traffic; a failed ASSERT ends record()
        // here.
        clock.advance(600'000);
        ASSERT_TRUE(st.link().associated);
        ASSERT_TRUE(adhoc.link().associated);

        // One ARP request to the access point's address; its reply is one of the 11 frames pings_
        // expects.
        st.transmit(testing::arpRequest(c.address, {10, 0, 0, 50}, ap.ip), 1);
        for (std::uint16_t i = 0; i < 5; ++i) {
            st.transmit(testing::pingRequest(ap.bssid, c.address, {10, 0, 0, 50}, ap.ip, i, 56), i);
            adhoc.transmit(
                testing::pingRequest(peer.address, a.address, {192, 168, 5, 2}, peer.ip, i, 100),
                i);
            // Each station sends one ping per 20 ms, so 5 rounds give 10 requests and, when all
            // are answered, 10 replies; with the ARP reply that makes 11.
            clock.advance(20'000);
        }
        EchoTestRequest img;
        img.setControl(echocontrol::kStart);
        img.setDestination(ap.bssid);
        img.setDataRate(22);
        img.setPacketSize(100);
        img.setCount(5);
        img.setRetries(1);
        img.setDelay(5);
        // The request is built as a contract image and then parsed, so the test goes through the
        // same parser as a real request: 5 packets of 100 bytes to the access point.
        st.startEcho(parseEchoRequest({img.data(), img.data() + img.size()}));
        clock.advance(200'000);
        // The same request again with the through-AP control, which travels as LLC TEST; 5 out and
        // 5 back give the 10 frames the decrypted filter expects.
        img.setControl(echocontrol::kStartThroughAp);  // a generic access point: LLC TEST
        st.startEcho(parseEchoRequest({img.data(), img.data() + img.size()}));
        clock.advance(200'000);
        world.air().stopCapture();
        // 1 ARP reply plus 5 ping replies per station gives 11.
        pings_ = rec.frames.size() + rec2.frames.size();
    }

    // `command -v` exits with 0 only when tshark is on the path.
    static bool haveTshark() { return runCommand("command -v tshark").status == 0; }

    // Frames that match each display filter (no commas in them), counted in
    // one pass of tshark, optionally decrypting with the keys.
    std::vector<std::size_t> count(const std::vector<std::string>& filters, bool withKeys) const {
        // Turning on checksum checks makes tshark fill in wlan.fcs.status, which two of the plain
        // filters count.
        std::string cmd = "tshark -n -q -r '" + path_.string() + "' -o wlan.check_checksum:TRUE";
        if (withKeys) {
            cmd += " -o wlan.enable_decryption:TRUE";
            cmd += std::string(" -o 'uat:80211_keys:\"wep\",\"") + kKey40 + "\"'";
            cmd += std::string(" -o 'uat:80211_keys:\"wep\",\"") + kKey104 + "\"'";
        }
        // An interval of 0 gives a single row covering the whole capture, with one column pair per
        // filter. Commas separate the filters, so a filter may not contain one.
        cmd += " -z 'io,stat,0";
        for (const auto& f : filters)
            cmd += "," + f;
        cmd += "' 2>/dev/null";
        const std::string out = runCommand(cmd).output;
        // The one data row: "| 0.000 <> 1.039 |    147 | 12069 |      5 |   720 |"
        std::vector<std::size_t> frames;
        auto row = out.find("<>");
        // No row means tshark failed or printed nothing; the empty result makes the test's size
        // check fail.
        if (row == std::string::npos)
            return frames;
        // For the example row, line is "<> 1.039 |    147 | 12069 |      5 |   720 |", which gives
        // the cells "147", "12069", "5" and "720".
        std::string line = out.substr(row, out.find('\n', row) - row);
        std::vector<std::string> cells;
        for (std::size_t pos = line.find('|'); pos != std::string::npos;) {
            std::size_t next = line.find('|', pos + 1);
            if (next == std::string::npos)
                break;
            cells.push_back(line.substr(pos + 1, next - pos - 1));
            pos = next;
        }
        for (std::size_t i = 0; i < cells.size(); i += 2)
            frames.push_back(std::stoul(cells[i]));
        return frames;
    }

    TempDir dir_{"corvex-air-"};
    // Built from dir_, so dir_ must stay declared before path_.
    std::filesystem::path path_ = dir_ / "air.pcap";
    std::size_t pings_ = 0;
};

TEST_F(CaptureTest, EveryFrameIsWellFormedAndDecryptsOnlyWithTheKey) {
    if (!haveTshark())
        GTEST_SKIP() << "tshark is not installed";
    ASSERT_EQ(pings_, 11u) << "ARP reply and ten ping replies reached the hosts";
    const std::string bad = "_ws.malformed || _ws.expert.severity >= \"Warning\"";
    struct Kind {
        std::string filter;
        std::size_t atLeast, atMost;
    };
    // Upper limit for counts that have no real cap.
    const std::size_t any = 1'000'000;
    std::vector<Kind> plain = {
        {"frame", 150, any},
        {bad, 0, 0},
        {"wlan.fcs.status == 0", 0, 0},      // frame check sequence wrong
        {"wlan.fcs.status == 1", 150, any},  // ... and right
        {"wlan.fc.type_subtype == 0x08 && wlan.fixed.capabilities.ess == 1", 10, any},
        {"wlan.fc.type_subtype == 0x08 && wlan.fixed.capabilities.ibss == 1", 3, any},
        {"wlan.fc.type_subtype == 0x04", 11, any},  // probe requests on every channel
        {"wlan.fc.type_subtype == 0x05", 5, any},
        {"wlan.fc.type_subtype == 0x0b && wlan.fixed.auth.alg == 1", 3, 3},  // shared key, 1 hidden
        {"wlan.fc.type_subtype == 0x0b && wlan.fc.protected == 1", 1, 1},
        {"wlan.tag.number == 16", 1, 1},  // the challenge in clear
        {"wlan.fc.type_subtype == 0x00", 1, any},
        {"wlan.fc.type_subtype == 0x01 && wlan.fixed.status_code == 0", 1, any},
        {"wlan.fc.type_subtype == 0x1d", 20, any},
        {"wlan.fc.type_subtype == 0x20 && wlan.fc.protected == 1", 20, any},
        {"radiotap.channel.freq == 2437", 10, any},
        {"icmp || arp", 0, 0},  // encrypted without the key
    };
    std::vector<Kind> decrypted = {
        {bad, 0, 0},
        {"icmp.type == 8", 10, 10},
        {"icmp.type == 0", 10, 10},
        {"arp.opcode == 2", 1, any},
        {"llc.control == 0xf3", 10, 10},  // LLC TEST both ways
        {"llc.type == 0x88b5", 10, any},  // the maker's echo protocol
        {"wlan.tag.number == 16", 2, 2},  // the challenge, also inside the encrypted answer
    };
    // tshark runs twice: once without keys, where the data must stay opaque, and once with both
    // keys.
    for (bool keys : {false, true}) {
        const auto& kinds = keys ? decrypted : plain;
        std::vector<std::string> filters;
        for (const auto& k : kinds)
            filters.push_back(k.filter);
        auto got = count(filters, keys);
        ASSERT_EQ(got.size(), kinds.size()) << "tshark gave no statistics";
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            EXPECT_GE(got[i], kinds[i].atLeast) << kinds[i].filter << (keys ? " (decrypted)" : "");
            EXPECT_LE(got[i], kinds[i].atMost) << kinds[i].filter << (keys ? " (decrypted)" : "");
        }
    }
}

}  // namespace
}  // namespace corvex::sim
