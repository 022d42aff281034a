// Frames through the world: ARP and ping against an access point, air time
// and throughput, statistics, station to station, and determinism.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/posix/testing/temp_dir.h"
#include "sim/world/testing/world_fixture.h"

namespace corvex::sim {
namespace {

using corvex::testing::TempDir;
using testing::infrastructureConfig;
using testing::mac;
using testing::openAp;

// This must equal the bssid string passed to openAp below, since frames to the access point are
// addressed with it.
const MacAddress kApMac = mac("00:1D:7A:AA:00:01");
const Ipv4Address kApIp{10, 0, 0, 1};
const Ipv4Address kHostIp{10, 0, 0, 50};

class Traffic : public testing::WorldFixture {
  protected:
    // This adds the access point and card0, enables the station, and runs 500 ms, which must be
    // enough to associate. It uses EXPECT rather than ASSERT because ASSERT cannot return a value
    // from a helper.
    Station& associate(Position at = {5, 0}) {
        world.addAccessPoint(openAp("Lobby", "00:1D:7A:AA:00:01", 1, {0, 0}));
        Station& st = addStation("card0", at);
        st.enable(infrastructureConfig());
        runMs(500);
        EXPECT_TRUE(st.link().associated);
        return st;
    }
    // The station's own MAC comes from the same config it was enabled with, so source addresses
    // match the station.
    MacAddress self() const { return infrastructureConfig().address; }
};

TEST_F(Traffic, ArpAndPingAgainstTheAccessPoint) {
    Station& st = associate();
    st.transmit(testing::arpRequest(self(), kHostIp, kApIp), 1);
    runMs(20);
    // The recorder for the first station must now hold exactly one frame, the ARP reply.
    ASSERT_EQ(events(0).frames.size(), 1u);
    const auto& arp = events(0).frames[0];
    // Bytes 12 and 13 are the Ethernet type, 0x0806, which marks ARP.
    EXPECT_EQ(arp[12], 0x08);
    EXPECT_EQ(arp[13], 0x06);
    // In an Ethernet ARP reply, bytes 22 to 27 carry the sender hardware address.
    EXPECT_EQ(std::vector<std::uint8_t>(arp.begin() + 22, arp.begin() + 28),
              std::vector<std::uint8_t>(kApMac.begin(), kApMac.end()))
        << "the access point answers with its own address";

    // The time is taken before transmit, so the round trip covers both directions over the
    // simulated air.
    Micros sent = clock.now();
    st.transmit(testing::pingRequest(kApMac, self(), kHostIp, kApIp, 1, 56), 2);
    runMs(20);
    ASSERT_EQ(events(0).frames.size(), 2u);
    EXPECT_TRUE(testing::isPingReply(events(0).frames[1], 1));
    Micros rtt = events(0).frameTimes[1] - sent;
    EXPECT_GE(rtt, 2000u) << "a ping round trip over 802.11b takes at least about 2 ms";
    EXPECT_LE(rtt, 5000u);

    // ping -l 2048: two fragments each way.
    auto big = testing::pingRequest(kApMac, self(), kHostIp, kApIp, 2, 2048);
    // The first fragment holds the 14-byte Ethernet header plus 1500 bytes of IP: a 20-byte header
    // and 1480 bytes of data.
    std::vector<std::uint8_t> first(big.begin(), big.begin() + 14 + 1500);
    // The second fragment copies the 34 header bytes (14 Ethernet + 20 IP) and then everything
    // from byte 1514 on.
    std::vector<std::uint8_t> second(big.begin(), big.begin() + 34);
    second.insert(second.end(), big.begin() + 14 + 1500, big.end());
    // This rewrites the IP total length (bytes 16-17) and the flags with fragment offset (bytes
    // 20-21). The checksum field at 24-25 must be zero while the 20-byte header checksum is
    // computed.
    auto setFrag = [](std::vector<std::uint8_t>& f, std::uint16_t frag) {
        std::size_t total = f.size() - 14;
        f[16] = static_cast<std::uint8_t>(total >> 8);
        f[17] = static_cast<std::uint8_t>(total);
        f[20] = static_cast<std::uint8_t>(frag >> 8);
        f[21] = static_cast<std::uint8_t>(frag);
        f[24] = f[25] = 0;
        std::uint16_t c = internetChecksum(std::span(f.data() + 14, 20));
        f[24] = static_cast<std::uint8_t>(c >> 8);
        f[25] = static_cast<std::uint8_t>(c);
    };
    // 0x2000 sets more-fragments with offset 0. The second fragment's offset is counted in 8-byte
    // units, 1480 / 8 = 185, and has no more-fragments flag.
    setFrag(first, 0x2000);
    setFrag(second, 1480 / 8);
    st.transmit(first, 3);
    st.transmit(second, 4);
    runMs(50);
    // The reply also comes back in two fragments, so the host sees frames 2 and 3. Frame 2 is a
    // full 1514 bytes, and byte 34, the ICMP type, is 0.
    ASSERT_EQ(events(0).frames.size(), 4u);
    EXPECT_EQ(events(0).frames[2].size(), 14u + 1500u);
    EXPECT_EQ(events(0).frames[2][34], 0) << "echo reply";
}

TEST_F(Traffic, StatisticsOfTheExchanges) {
    Station& st = associate();
    for (std::uint16_t i = 0; i < 50; ++i)
        st.transmit(testing::pingRequest(kApMac, self(), kHostIp, kApIp, i, 56), i);
    // Nobody answers this ARP request, so it produces no frame, but it still completes. That gives
    // 51 completions.
    st.transmit(testing::arpRequest(self(), kHostIp, {10, 0, 0, 99}), 100);
    runMs(500);
    const auto& e = events(0);
    ASSERT_EQ(e.done.size(), 51u);
    for (const auto& [tag, ok] : e.done)
        EXPECT_TRUE(ok) << tag;
    std::size_t replies = 0;
    for (const auto& f : e.frames)
        replies += testing::isPingReply(f, static_cast<std::uint16_t>(replies));
    EXPECT_EQ(replies, 50u);
    EXPECT_EQ(e.counter(Statistics32::kRxAck), 51u)
        << "to the access point even broadcasts are acknowledged";
    EXPECT_GE(e.counter(Statistics32::kTxAck), 50u) << "every reply acknowledged";
    // Each of the 51 transmissions falls into exactly one of the two deferral counters.
    EXPECT_EQ(e.counter(Statistics32::kTxNoDeferral) + e.counter(Statistics32::kTxDeferredProtocol),
              51u);
    EXPECT_GT(e.counter(Statistics32::kTxDeferredProtocol), 0u)
        << "replies and beacons keep the medium busy";
    EXPECT_EQ(e.counter(Statistics32::kTxNoAck), 0u);
    EXPECT_EQ(e.counter(Statistics32::kTxRetriesLong), 0u)
        << "5 m from the access point nothing is lost";
    // Frames the host sent and received are the adapter's to count.
    for (Statistics32::U32 hostCounter :
         {Statistics32::kTxUnicast, Statistics32::kTxBroadcast, Statistics32::kTxBytes,
          Statistics32::kRxUnicast, Statistics32::kRxBytes, Statistics32::kRxPacketsOk,
          Statistics32::kTxFailed})
        EXPECT_EQ(e.counter(hostCounter), 0u) << hostCounter.offset;
}

TEST_F(Traffic, AWeakLinkRetriesAndFails) {
    world.addAccessPoint(openAp("Lobby", "00:1D:7A:AA:00:01", 1, {0, 0}));
    StationSetup setup;
    setup.name = "card0";
    // The signal comes from a script rather than a position: -60 dBm from Lobby starting at time
    // 0.
    setup.signals["Lobby"] = {{0, -60.0}};
    Station& st = world.addStation(setup);
    testing::Recorder rec(st, clock);
    StationConfig c = infrastructureConfig();
    c.rates = {22};  // fixed 11 Mbit/s
    // Each frame gets at most three long retries before it is given up.
    c.longRetryLimit = 3;
    st.enable(c);
    runMs(500);
    ASSERT_TRUE(st.link().associated);
    // -86.8 dBm over a -96 dBm noise floor gives 9.2 dB.
    world.setSignalScript("card0", "Lobby", {{0, -86.8}});  // SNR 9.2 dB: marginal at 11 Mbit/s
    for (std::uint32_t i = 0; i < 100; ++i)
        st.transmit(
            testing::ethernet(kApMac, c.address, 0x88B6, std::vector<std::uint8_t>(1400, 0)), i);
    runMs(3000);
    // Within 3 s every frame must complete, either acknowledged or failed.
    ASSERT_EQ(rec.done.size(), 100u);
    std::size_t failed = 0;
    for (const auto& d : rec.done)
        failed += d.second ? 0 : 1;
    EXPECT_GT(rec.counter(Statistics32::kTxRetriesLong), 50u);
    EXPECT_GT(failed, 5u);
    EXPECT_LT(failed, 95u);
    // Each failed frame counts once in kTxMaxRetries, and each acknowledged one gives one kRxAck.
    // With 20 failures, for example, 80 ACKs are expected.
    EXPECT_EQ(rec.counter(Statistics32::kTxMaxRetries), failed);
    EXPECT_EQ(rec.counter(Statistics32::kRxAck), 100u - failed);
    EXPECT_EQ(rec.counter(Statistics32::kTxNoAck),
              rec.counter(Statistics32::kTxRetriesLong) + failed)
        << "every transmission but the acknowledged ones went without an ACK";
}

// Time from the first transmit until the last completion, for n frames.
Micros timeToSend(VirtualClock& clock, Station& st, testing::Recorder& rec, std::size_t n,
                  std::size_t payload) {
    MacAddress self = infrastructureConfig().address;
    std::size_t before = rec.done.size();
    Micros start = clock.now();
    for (std::size_t i = 0; i < n; ++i)
        st.transmit(testing::ethernet(kApMac, self, 0x88B6, std::vector<std::uint8_t>(payload, 0)),
                    static_cast<std::uint32_t>(i));
    // The clock advances 1 ms at a time until all n frames complete. The result uses the recorded
    // time of the last completion, not the end of the loop.
    while (rec.done.size() < before + n)
        clock.advance(1000);
    return rec.doneTimes.back() - start;
}

TEST_F(Traffic, AirTimeLimitsThroughputLikeEightOhTwoElevenB) {
    Station& st = associate({2, 0});
    Micros big = timeToSend(clock, st, events(0), 600, 1500);
    // 600 × 1500 × 8 = 7.2 million bits. Divided by microseconds, that gives Mbit/s directly.
    double mbps = 600.0 * 1500 * 8 / static_cast<double>(big);
    EXPECT_GT(mbps, 5.0);
    EXPECT_LT(mbps, 6.6) << "no more than about 6 Mbit/s of payload at 11 Mbit/s";

    Micros small = timeToSend(clock, st, events(0), 1100, 46);
    // Frames per second are 1100 × 1e6 divided by the elapsed microseconds.
    double perSecond = 1100.0 * 1e6 / static_cast<double>(small);
    EXPECT_GT(perSecond, 900.0);
    EXPECT_LT(perSecond, 1300.0) << "about 1,100 small frames per second";
}

class NoAirtime : public testing::WorldFixture {
  protected:
    // This fixture differs from the default only in the seed and AirConfig given here. The test
    // below expects this config to turn air time off.
    NoAirtime() : WorldFixture(7, AirConfig{3.0, 40.0, -96.0, 0.0, false}) {}
};

TEST_F(NoAirtime, FramesTakeNoTimeWhenTheLimitIsOff) {
    world.addAccessPoint(openAp("Lobby", "00:1D:7A:AA:00:01", 1, {0, 0}));
    Station& st = addStation("card0", {2, 0});
    st.enable(infrastructureConfig());
    runMs(500);
    ASSERT_TRUE(st.link().associated);
    Micros t = timeToSend(clock, st, events(0), 600, 1500);
    // All 600 frames must complete within the first 1 ms step of timeToSend.
    EXPECT_LE(t, 1000u);
    EXPECT_EQ(events(0).counter(Statistics32::kRxAck), 600u);
}

TEST_F(Traffic, StationToStationThroughTheAccessPoint) {
    world.addAccessPoint(openAp("Lobby", "00:1D:7A:AA:00:01", 1, {0, 0}));
    // Annex sits 200 m away on channel 6, so each station, at 5 m and 195 m, is 5 m from its own
    // access point.
    world.addAccessPoint(openAp("Annex", "00:1D:7A:AA:00:06", 6, {200, 0}));
    Station& a = addStation("card0", {5, 0});
    Station& b = addStation("card1", {195, 0});
    StationConfig ca = infrastructureConfig("00:1D:7A:00:00:01");
    StationConfig cb = infrastructureConfig("00:1D:7A:00:00:02");
    a.enable(ca);
    b.enable(cb);
    runMs(500);
    ASSERT_EQ(a.link().bssid, mac("00:1D:7A:AA:00:01"));
    ASSERT_EQ(b.link().bssid, mac("00:1D:7A:AA:00:06")) << "each near its own access point";

    auto unicast =
        testing::ethernet(cb.address, ca.address, 0x0800, std::vector<std::uint8_t>(64, 7));
    // The counter is read before sending, so the difference covers only this exchange.
    std::uint64_t acksBefore = events(1).counter(Statistics32::kTxAck);
    a.transmit(unicast, 1);
    auto broadcast =
        testing::ethernet(dot11::kBroadcast, ca.address, 0x0806, std::vector<std::uint8_t>(28, 1));
    a.transmit(broadcast, 2);
    runMs(100);
    ASSERT_EQ(events(1).frames.size(), 2u) << "across the distribution system";
    EXPECT_EQ(events(1).frames[0], unicast);
    EXPECT_EQ(events(1).frames[1], broadcast);
    // card0's recorder must stay empty: its own broadcast is not delivered back to it.
    EXPECT_TRUE(events(0).frames.empty()) << "a station does not get its own broadcast back";
    // Only the unicast to card1 is acknowledged, so the difference must be exactly 1.
    EXPECT_EQ(events(1).counter(Statistics32::kTxAck) - acksBefore, 1u)
        << "the broadcast comes down unacknowledged";
}

// This reads the whole file as bytes. A file that cannot be opened yields an empty string.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// These are the results that two runs with the same seed must match: trace lines, capture bytes
// and counters.
struct RunOutcome {
    std::vector<std::string> trace;
    std::string capture;
    std::map<std::uint16_t, std::uint64_t> counts;
};

// One scripted run: two access points, pings, a move, an access point off.
RunOutcome scriptedRun(std::uint64_t seed, const std::filesystem::path& capture) {
    // Each run gets a fresh clock, so both runs start at the same virtual time.
    VirtualClock clock;
    RunOutcome out;
    {
        AirConfig config;
        // With 3 dB of fading, results depend on the seed, which lets a different seed change the
        // capture.
        config.fadingDb = 3.0;
        RadioWorld world(clock, seed, config);
        // Each trace line is prefixed with its virtual time, so a shift in timing alone also
        // breaks equality.
        world.setTrace([&](Micros at, const std::string& line) {
            out.trace.push_back(std::to_string(at) + " " + line);
        });
        // The capture starts before any access point exists, so beacons from the very start are
        // recorded.
        world.air().startCapture(capture);
        world.addAccessPoint(openAp("West", "00:1D:7A:AA:00:01", 1, {0, 0}));
        world.addAccessPoint(openAp("East", "00:1D:7A:AA:00:06", 6, {80, 0}));
        StationSetup setup;
        setup.name = "card0";
        setup.position = {30, 0};
        Station& st = world.addStation(setup);
        testing::Recorder rec(st, clock);
        StationConfig c = infrastructureConfig();
        st.enable(c);
        clock.advance(500'000);
        for (std::uint16_t i = 0; i < 30; ++i) {
            st.transmit(testing::pingRequest(kApMac, c.address, kHostIp, kApIp, i, 500), i);
            clock.advance(5'000);
        }
        // At 75 m the station is 5 m from East. East is switched off two seconds later, and the
        // link changes are recorded.
        world.moveStation(0, {75, 0});
        clock.advance(2'000'000);
        world.setAccessPointUp("East", false);
        clock.advance(2'000'000);
        world.air().stopCapture();
        out.counts = rec.counts;
        // Link changes are appended with their time and BSSID, so roaming decisions must also
        // match between runs.
        for (std::size_t i = 0; i < rec.links.size(); ++i)
            out.trace.push_back("link " + std::to_string(rec.linkTimes[i]) + " " +
                                dot11::formatMac(rec.links[i].bssid));
    }
    out.capture = readAll(capture);
    return out;
}

TEST(Determinism, SameSeedSameWorld) {
    TempDir dir("corvex-determinism-");
    RunOutcome a = scriptedRun(42, dir / "a.pcap");
    RunOutcome b = scriptedRun(42, dir / "b.pcap");
    RunOutcome c = scriptedRun(43, dir / "c.pcap");
    // This keeps two empty or near-empty runs from comparing equal.
    ASSERT_GT(a.trace.size(), 5u);
    EXPECT_EQ(a.trace, b.trace);
    EXPECT_EQ(a.counts, b.counts);
    ASSERT_GT(a.capture.size(), 10'000u);
    // EXPECT_TRUE on == avoids printing the binary capture if the comparison fails.
    EXPECT_TRUE(a.capture == b.capture) << "the same capture, byte for byte";
    EXPECT_FALSE(a.capture == c.capture) << "another seed, another world";
}

}  // namespace
}  // namespace corvex::sim
