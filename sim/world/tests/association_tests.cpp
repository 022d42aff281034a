// Joining cells as the adapter's firmware does: SSID list, specified access
// points, WEP and authentication, rates, ad hoc cells, roaming, losing the
// link; and the link figures the status record reports.
#include <gtest/gtest.h>

#include "sim/world/testing/world_fixture.h"

namespace corvex::sim {
namespace {

using testing::infrastructureConfig;
using testing::key;
using testing::mac;
using testing::openAp;

class Association : public testing::WorldFixture {};

// Secure is nearest but requires WEP, which a station without WEP refuses. Far is farther than
// Lobby, so Lobby wins on signal.
TEST_F(Association, AnySsidJoinsTheStrongestOpenAccessPoint) {
    world.addAccessPoint(openAp("Lobby", "00:1D:7A:AA:00:01", 1, {10, 0}));
    AccessPointSetup secure = openAp("Secure", "00:1D:7A:AA:00:06", 6, {3, 0});
    secure.wep = WepMode::on;
    secure.keys[0] = key("0102030405");
    world.addAccessPoint(secure);
    world.addAccessPoint(openAp("Far", "00:1D:7A:AA:00:0B", 11, {40, 0}));
    Station& st = addStation("card0", {0, 0});
    st.enable(infrastructureConfig());
    runMs(500);

    ASSERT_EQ(events(0).links.size(), 1u) << "one link change: associated";
    LinkState l = st.link();
    EXPECT_TRUE(l.associated);
    EXPECT_EQ(l.bssid, mac("00:1D:7A:AA:00:01"));
    EXPECT_EQ(l.ssid, "corvex");
    EXPECT_EQ(l.apName, "Lobby");
    EXPECT_EQ(l.apIp, (Ipv4Address{10, 0, 0, 1}));
    EXPECT_EQ(l.channel, 1);
    EXPECT_EQ(l.beaconPeriodKus, 100);
    // The highest of the station's rates, expected at 10 m.
    EXPECT_EQ(l.txRate, 22);
    EXPECT_EQ(events(0).links[0].bssid, l.bssid);
    // The station ends on channel 1, but every channel is tuned during the scan, so channel 6
    // beacons are counted too.
    EXPECT_GT(events(0).beacons[6], 0u) << "beacons of every channel are heard while scanning";
}

// Every station sits at the origin: Near is 5 m away with "alpha", Mid 15 m and Other 20 m both
// with "beta".
TEST_F(Association, SsidListAndSpecifiedAccessPoints) {
    world.addAccessPoint(openAp("Near", "00:1D:7A:AA:00:01", 1, {5, 0}, "alpha"));
    world.addAccessPoint(openAp("Mid", "00:1D:7A:AA:00:02", 6, {15, 0}, "beta"));
    world.addAccessPoint(openAp("Other", "00:1D:7A:AA:00:03", 11, {20, 0}, "beta"));
    // Expected outcomes by case. With no filter, Near wins as loudest. "beta" picks Mid over the
    // weaker Other, and either entry of a list may match. A specified access point wins even
    // though it is weaker, and the specified list's order beats signal. "gamma" matches nothing.
    // Near passes "alpha" but fails the specified list, which counts as an access point mismatch.
    struct Case {
        std::vector<std::string> ssids;
        std::vector<MacAddress> specified;
        std::optional<MacAddress> expected;
    } cases[] = {
        {{}, {}, mac("00:1D:7A:AA:00:01")},
        {{"beta"}, {}, mac("00:1D:7A:AA:00:02")},
        {{"gamma", "beta"}, {}, mac("00:1D:7A:AA:00:02")},
        {{}, {mac("00:1D:7A:AA:00:03")}, mac("00:1D:7A:AA:00:03")},
        {{"beta"}, {mac("00:1D:7A:AA:00:03"), mac("00:1D:7A:AA:00:02")}, mac("00:1D:7A:AA:00:03")},
        {{"gamma"}, {}, std::nullopt},
        {{"alpha"}, {mac("00:1D:7A:AA:00:09")}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Station& st = addStation("card" + std::to_string(i), {0, 0});
        StationConfig c = infrastructureConfig();
        // A distinct address per case keeps each station apart from the earlier ones, which are
        // disabled but remain in the world.
        c.address[5] = static_cast<std::uint8_t>(0x10 + i);
        c.ssids = cases[i].ssids;
        c.specifiedAps = cases[i].specified;
        st.enable(c);
        runMs(600);
        if (cases[i].expected) {
            EXPECT_TRUE(st.link().associated) << "case " << i;
            EXPECT_EQ(st.link().bssid, *cases[i].expected) << "case " << i;
        } else {
            EXPECT_FALSE(st.link().associated) << "case " << i;
            // A station that never joins reports no link change at all.
            EXPECT_TRUE(events(i).links.empty()) << "case " << i;
            EXPECT_GT(events(i).counter(Statistics32::kSsidMismatches) +
                          events(i).counter(Statistics32::kApMismatches),
                      0u)
                << "case " << i;
        }
        // Disabling at the end of each case means the next case's station is the only one enabled.
        st.disable();
    }
}

// One row gives the access point's WEP and authentication modes, the station's WEP, shared-key
// authentication, mixed-cell allowance and key, and the expected outcome.
struct WepCase {
    const char* name;
    WepMode apWep;
    AuthMode apAuth;
    bool stationWep;
    bool sharedKey;
    bool allowMixed;
    const char* stationKey;
    bool associates;
    bool dataGetsThrough;
};

class WepAssociation : public testing::WorldFixture,
                       public ::testing::WithParamInterface<WepCase> {};

TEST_P(WepAssociation, KeysAndAuthentication) {
    const WepCase& c = GetParam();
    AccessPointSetup ap = openAp("Secure", "00:1D:7A:AA:00:06", 6, {5, 0});
    ap.wep = c.apWep;
    ap.auth = c.apAuth;
    ap.keys[0] = key("0102030405");
    AccessPoint& node = world.addAccessPoint(ap);
    Station& st = addStation("card0", {0, 0});
    StationConfig cfg = infrastructureConfig();
    cfg.wepEnabled = c.stationWep;
    cfg.sharedKeyAuth = c.sharedKey;
    cfg.allowMixedCells = c.allowMixed;
    cfg.keys[0] = key(c.stationKey);
    st.enable(cfg);
    runMs(600);
    ASSERT_EQ(st.link().associated, c.associates);
    if (!c.associates) {
        // Of these cases, auth rejections are asserted only when both sides use WEP and the
        // station authenticates with shared key.
        if (c.stationWep && c.apWep != WepMode::off && c.sharedKey) {
            EXPECT_GT(events(0).counter(Statistics32::kAuthRejects), 0u);
        }
        return;
    }
    // A ping to the access point's own IP.
    st.transmit(testing::pingRequest(ap.bssid, cfg.address, {10, 0, 0, 50}, ap.ip, 1, 32), 11);
    runMs(50);
    ASSERT_EQ(events(0).done.size(), 1u);
    EXPECT_TRUE(events(0).done[0].second) << "the frame is acknowledged either way";
    bool replied = !events(0).frames.empty() && testing::isPingReply(events(0).frames[0], 1);
    EXPECT_EQ(replied, c.dataGetsThrough);
    // A wrong key shows up at the access point as WEP errors.
    if (!c.dataGetsThrough && c.stationWep) {
        EXPECT_GT(node.wepErrors(), 0u);
    }
}

// Open authentication never tests the key, so wrong_key_open joins but its data fails, while
// wrong_key_shared fails to join. A WEP station refuses an open cell. A mixed cell takes a station
// without WEP, but takes a WEP station only with allowMixedCells. The row name becomes the test
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, WepAssociation,
    ::testing::Values(WepCase{"open_no_wep", WepMode::off, AuthMode::both, false, false, false,
                              "0102030405", true, true},
                      WepCase{"right_key_open", WepMode::on, AuthMode::both, true, false, false,
                              "0102030405", true, true},
                      WepCase{"wrong_key_open", WepMode::on, AuthMode::both, true, false, false,
                              "0102030406", true, false},
                      WepCase{"right_key_shared", WepMode::on, AuthMode::both, true, true, false,
                              "0102030405", true, true},
                      WepCase{"wrong_key_shared", WepMode::on, AuthMode::both, true, true, false,
                              "0102030406", false, false},
                      WepCase{"station_without_wep", WepMode::on, AuthMode::both, false, false,
                              false, "0102030405", false, false},
                      WepCase{"wep_station_open_cell", WepMode::off, AuthMode::both, true, false,
                              false, "0102030405", false, false},
                      WepCase{"shared_refused_by_open_only", WepMode::on, AuthMode::open, true,
                              true, false, "0102030405", false, false},
                      WepCase{"open_refused_by_shared_only", WepMode::on, AuthMode::sharedKey, true,
                              false, false, "0102030405", false, false},
                      WepCase{"mixed_cell_without_wep", WepMode::mixed, AuthMode::both, false,
                              false, false, "0102030405", true, true},
                      WepCase{"mixed_cell_not_allowed", WepMode::mixed, AuthMode::both, true, false,
                              false, "0102030405", false, false},
                      WepCase{"mixed_cell_allowed", WepMode::mixed, AuthMode::both, true, false,
                              true, "0102030405", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The access point offers only 22 and the station only 2, so no common rate exists and a rate
// mismatch is counted.
TEST_F(Association, NoCommonRateIsARateMismatch) {
    AccessPointSetup ap = openAp("Fast", "00:1D:7A:AA:00:01", 1, {5, 0});
    ap.rates = {22};
    ap.basicRates = {22};
    world.addAccessPoint(ap);
    Station& st = addStation("card0", {0, 0});
    StationConfig c = infrastructureConfig();
    c.rates = {2};
    st.enable(c);
    runMs(600);
    EXPECT_FALSE(st.link().associated);
    EXPECT_GT(events(0).counter(Statistics32::kRateMismatches), 0u);
    // Enabling again with 22 joins, and with a single usable rate rateTowards returns it directly.
    c.rates = {22};
    st.enable(c);
    runMs(600);
    EXPECT_TRUE(st.link().associated);
    EXPECT_EQ(st.link().txRate, 22);
}

// The joiner asks for channel 9, but scanning finds the peer's cell on channel 3.
TEST_F(Association, AdHocJoinsAPeerCellOrStartsItsOwn) {
    PeerSetup peer;
    peer.name = "laptop";
    peer.address = mac("00:1D:7A:BB:00:01");
    peer.ip = {192, 168, 5, 1};
    peer.ssid = "adhoc";
    peer.channel = 3;
    peer.position = {8, 0};
    Peer& p = world.addPeer(peer);

    Station& joiner = addStation("card0", {0, 0});
    StationConfig c = infrastructureConfig();
    c.infrastructure = false;
    c.ssids = {"adhoc"};
    c.channel = 9;
    joiner.enable(c);
    runMs(600);
    LinkState l = joiner.link();
    ASSERT_TRUE(l.associated);
    EXPECT_EQ(l.bssid, p.cellBssid());
    EXPECT_EQ(l.channel, 3) << "a joined cell keeps its channel";
    EXPECT_GT(l.rawStrength, 0);
    // In an ad hoc cell the ping goes straight to the peer's address rather than through a BSSID.
    joiner.transmit(testing::pingRequest(peer.address, c.address, {192, 168, 5, 2}, peer.ip, 4, 32),
                    1);
    runMs(50);
    ASSERT_FALSE(events(0).frames.empty());
    EXPECT_TRUE(testing::isPingReply(events(0).frames.back(), 4));

    // The SSID "lonely" matches no cell, so the founder creates one on its configured channel 9
    // with a random local BSSID.
    Station& founder = addStation("card1", {0, 5});
    StationConfig f = infrastructureConfig("00:1D:7A:00:00:02");
    f.infrastructure = false;
    f.ssids = {"lonely"};
    f.channel = 9;
    founder.enable(f);
    runMs(3000);
    LinkState own = founder.link();
    ASSERT_TRUE(own.associated) << "a station that finds no cell starts one";
    EXPECT_EQ(own.channel, 9);
    EXPECT_EQ(own.bssid[0] & 0x03, 0x02) << "locally administered, individual";
    EXPECT_EQ(own.ssid, "lonely");
    EXPECT_GT(events(1).counter(Statistics32::kTxBeacons), 20u);
    EXPECT_EQ(events(1).counter(Statistics32::kRxBeacons), 0u) << "alone: only its own beacons";

    // With the founder's SSID and channel, this station finds the founder's cell and joins it
    // instead of starting another.
    Station& second = addStation("card2", {3, 5});
    StationConfig s = f;
    s.address = mac("00:1D:7A:00:00:03");
    second.enable(s);
    runMs(3000);
    EXPECT_EQ(second.link().bssid, own.bssid);
    EXPECT_GT(events(1).counter(Statistics32::kRxBeacons), 0u)
        << "now it hears the other member's beacons";
    EXPECT_GT(events(2).counter(Statistics32::kTxBeacons), 0u);
}

// After the move to 92 m, the station is 8 m from East and 92 m from West.
TEST_F(Association, RoamingDropsTheLinkThenRaisesItWithTheNewBssid) {
    world.addAccessPoint(openAp("West", "00:1D:7A:AA:00:01", 1, {0, 0}));
    world.addAccessPoint(openAp("East", "00:1D:7A:AA:00:06", 6, {100, 0}));
    Station& st = addStation("card0", {5, 0});
    st.enable(infrastructureConfig());
    runMs(500);
    ASSERT_EQ(st.link().bssid, mac("00:1D:7A:AA:00:01"));
    world.moveStation(0, {92, 0});
    runMs(3000);
    const auto& links = events(0).links;
    // Exactly three changes: up with West, down, then up with East.
    ASSERT_EQ(links.size(), 3u);
    EXPECT_TRUE(links[0].associated);
    EXPECT_EQ(links[0].bssid, mac("00:1D:7A:AA:00:01"));
    EXPECT_FALSE(links[1].associated) << "the old cell is left first";
    EXPECT_TRUE(links[2].associated);
    EXPECT_EQ(links[2].bssid, mac("00:1D:7A:AA:00:06"));
    EXPECT_EQ(links[2].channel, 6);
    EXPECT_LT(events(0).linkTimes[1], events(0).linkTimes[2]);
    // After the roam, West no longer lists the station.
    EXPECT_FALSE(world.findAccessPoint("West")->hasStation(st.config().address));
}

// West at 5 m is preferred over East at 30 m until it goes off.
TEST_F(Association, AccessPointOffLosesTheLinkAndTheStationMovesOn) {
    world.addAccessPoint(openAp("West", "00:1D:7A:AA:00:01", 1, {5, 0}));
    world.addAccessPoint(openAp("East", "00:1D:7A:AA:00:06", 6, {30, 0}));
    Station& st = addStation("card0", {0, 0});
    st.enable(infrastructureConfig());
    runMs(500);
    ASSERT_EQ(st.link().bssid, mac("00:1D:7A:AA:00:01"));
    Micros off = clock.now();
    ASSERT_TRUE(world.setAccessPointUp("West", false));
    runMs(2000);
    const auto& links = events(0).links;
    ASSERT_EQ(links.size(), 3u);
    EXPECT_FALSE(links[1].associated);
    Micros lostAfter = events(0).linkTimes[1] - off;
    // 102400 us is one 100 Kus beacon period, so the loss must be noticed within about one period
    // of the missed-beacon limit.
    EXPECT_GE(lostAfter, (Station::kBeaconLossLimit - 1) * 102'400u);
    EXPECT_LE(lostAfter, (Station::kBeaconLossLimit + 2) * 102'400u);
    EXPECT_EQ(links[2].bssid, mac("00:1D:7A:AA:00:06"));
    EXPECT_GE(events(0).counter(Statistics32::kMissedBeacons), Station::kBeaconLossLimit);
    EXPECT_FALSE(world.setAccessPointUp("Nowhere", true));
    // setAccessPointUp accepts a name or a BSSID in text form, and returns false when neither
    // matches.
    EXPECT_TRUE(world.setAccessPointUp("00:1D:7A:AA:00:01", true)) << "found by BSSID too";
}

TEST_F(Association, DisableLeavesAtOnceAndFailsFurtherFrames) {
    world.addAccessPoint(openAp("West", "00:1D:7A:AA:00:01", 1, {5, 0}));
    Station& st = addStation("card0", {0, 0});
    StationConfig c = infrastructureConfig();
    auto frame = testing::ethernet(mac("00:1D:7A:AA:00:01"), c.address, 0x0800,
                                   std::vector<std::uint8_t>(46, 0));
    // Tag 1's failure is reported during the following runMs.
    st.transmit(frame, 1);  // not enabled yet: fails
    st.enable(c);
    runMs(500);
    ASSERT_TRUE(st.link().associated);
    st.transmit(frame, 2);
    st.transmit(frame, 3);
    st.disable();  // frames in flight are reported as failed
    EXPECT_FALSE(st.link().associated);
    // Tags 2 and 3 fail later, outside disable(), so only tag 1 has been reported so far.
    EXPECT_EQ(events(0).done.size(), 1u) << "nothing is reported from inside the call";
    runMs(10);
    st.transmit(frame, 4);
    runMs(10);
    // Tag 4 fails as well because the station is disabled.
    ASSERT_EQ(events(0).done.size(), 4u);
    for (const auto& [tag, ok] : events(0).done)
        EXPECT_FALSE(ok) << "tag " << tag;
    // Disable adds exactly one link change, the drop.
    ASSERT_EQ(events(0).links.size(), 2u);
    EXPECT_FALSE(events(0).links[1].associated);
}

TEST_F(Association, StrengthAndQualityFallWithDistance) {
    world.addAccessPoint(openAp("West", "00:1D:7A:AA:00:01", 1, {0, 0}));
    Station& st = addStation("card0", {1, 0});
    st.enable(infrastructureConfig());
    runMs(500);
    ASSERT_TRUE(st.link().associated);
    LinkState previous = st.link();
    // At 1 m the signal fills the scale. Noise is reported as a magnitude, so 96 stands for -96
    // dBm.
    EXPECT_EQ(previous.strengthPercent, 100);
    EXPECT_EQ(previous.noiseDbm, 96);
    // Each step must lower raw strength strictly and must never raise quality, percent or rate.
    for (double d : {2.0, 5.0, 10.0, 20.0, 40.0, 70.0}) {
        st.moveTo({d, 0});
        LinkState l = st.link();
        EXPECT_LT(l.rawStrength, previous.rawStrength) << d << " m";
        EXPECT_LE(l.quality, previous.quality) << d << " m";
        EXPECT_LE(l.strengthPercent, previous.strengthPercent) << d << " m";
        EXPECT_LE(l.txRate, previous.txRate) << d << " m";
        SignalTableEntry e = signalTableEntry(l.rawStrength);
        EXPECT_EQ(l.strengthPercent, e.percent);
        previous = l;
    }
    // 70 m: 17 dBm less 95.4 dB is -78 dBm, an SNR of 17.6 dB.
    EXPECT_NEAR(signalTableEntry(previous.rawStrength).dbmMagnitude, 78, 2);
    EXPECT_NEAR(previous.quality, 58, 4);
}

TEST_F(Association, ScriptedSignalReplacesPathLoss) {
    world.addAccessPoint(openAp("West", "00:1D:7A:AA:00:01", 1, {0, 0}));
    StationSetup setup;
    setup.name = "card0";
    setup.position = {1, 0};
    // The script runs from -45 dBm at time 0 to -85 dBm at 10 s, and the link reads values in
    // between.
    setup.signals["West"] = {{0, -45.0}, {10'000'000, -85.0}};
    Station& st = world.addStation(setup);
    testing::Recorder rec(st, clock);
    st.enable(infrastructureConfig());
    runMs(500);
    ASSERT_TRUE(st.link().associated);
    EXPECT_NEAR(signalTableEntry(st.link().rawStrength).dbmMagnitude, 47, 1);
    runMs(4500);  // half way: -65 dBm
    EXPECT_NEAR(signalTableEntry(st.link().rawStrength).dbmMagnitude, 65, 1);
    // A new script takes effect at once, and a single point holds its value.
    EXPECT_TRUE(world.setSignalScript("card0", "West", {{0, -60.0}}));
    EXPECT_NEAR(signalTableEntry(st.link().rawStrength).dbmMagnitude, 60, 1);
    // An unknown access point name is refused.
    EXPECT_FALSE(world.setSignalScript("card0", "Nobody", {{0, -60.0}}));
}

TEST_F(Association, BeaconsCountedPerPeriodAndLostToInterference) {
    world.addAccessPoint(openAp("West", "00:1D:7A:AA:00:01", 1, {0, 0}));
    world.addInterferer({"oven", 1, -87.5, false});  // SINR 0.9 dB: some beacons lost
    // Both interferers are added switched off and turned on later by setInterference.
    world.addInterferer({"far-oven", 11, -60.0, false});
    StationSetup setup;
    setup.name = "card0";
    setup.signals["West"] = {{0, -86.0}};
    Station& st = world.addStation(setup);
    testing::Recorder rec(st, clock);
    st.enable(infrastructureConfig());
    runMs(1000);
    ASSERT_TRUE(st.link().associated);
    LinkState quiet = st.link();

    // 10.24 s hold exactly 100 beacon periods of 100 Kus.
    std::uint64_t before = rec.counter(Statistics32::kRxBeacons);
    runMs(10240);
    std::uint64_t heard = rec.counter(Statistics32::kRxBeacons) - before;
    EXPECT_GE(heard, 99u);
    EXPECT_LE(heard, 101u);
    // With no interference, not a single beacon is missed.
    EXPECT_EQ(rec.counter(Statistics32::kMissedBeacons), 0u);

    ASSERT_TRUE(world.setInterference("far-oven", true));
    EXPECT_EQ(st.link().noiseDbm, quiet.noiseDbm) << "channel 11 does not reach channel 1";
    ASSERT_TRUE(world.setInterference("oven", true));
    LinkState noisy = st.link();
    EXPECT_LT(noisy.noiseDbm, quiet.noiseDbm) << "louder noise: smaller magnitude";
    EXPECT_GT(noisy.noisePercent, quiet.noisePercent);
    EXPECT_LT(noisy.quality, quiet.quality);
    before = rec.counter(Statistics32::kRxBeacons);
    runMs(10240);
    heard = rec.counter(Statistics32::kRxBeacons) - before;
    // With the oven on, between 40 and 95 of 100 beacons get through, yet the link is kept.
    EXPECT_LT(heard, 95u);
    EXPECT_GT(heard, 40u);
    EXPECT_GT(rec.counter(Statistics32::kMissedBeacons), 5u);
    EXPECT_TRUE(st.link().associated);
    EXPECT_FALSE(world.setInterference("nothing", true));
}

TEST_F(Association, PowerSaveHearsOnlyTheDtimBeacons) {
    AccessPointSetup ap = openAp("West", "00:1D:7A:AA:00:01", 1, {5, 0});
    ap.dtimPeriod = 4;
    world.addAccessPoint(ap);
    Station& awake = addStation("card0", {0, 0});
    Station& dozing = addStation("card1", {0, 1});
    awake.enable(infrastructureConfig());
    StationConfig c = infrastructureConfig("00:1D:7A:00:00:02");
    // This station dozes between DTIM beacons.
    c.powerSaveMode = 1;
    dozing.enable(c);
    runMs(1000);
    ASSERT_TRUE(awake.link().associated);
    ASSERT_TRUE(dozing.link().associated);
    // Probe responses carry no DTIM period: it comes from the beacons,
    // whichever the scan heard first.
    EXPECT_EQ(awake.link().dtimPeriod, 4);
    EXPECT_EQ(dozing.link().dtimPeriod, 4);
    std::uint64_t a0 = events(0).counter(Statistics32::kRxBeacons),
                  d0 = events(1).counter(Statistics32::kRxBeacons);
    runMs(10240);  // 100 beacon periods, 25 of them DTIMs
    EXPECT_NEAR(static_cast<double>(events(0).counter(Statistics32::kRxBeacons) - a0), 100.0, 1.0);
    // With DTIM period 4, the dozing station hears one beacon in four, 25 of 100.
    EXPECT_NEAR(static_cast<double>(events(1).counter(Statistics32::kRxBeacons) - d0), 25.0, 1.0);
    EXPECT_EQ(events(1).counter(Statistics32::kMissedBeacons), 0u) << "sleeping is not missing";
    EXPECT_TRUE(dozing.link().associated);
}

// The access point is on channel 6. Each -70 dBm interferer is added on, read and switched off
// before the next, moving from channel 10 toward 6, so the noise percent must rise strictly at
// each step.
TEST_F(Association, AdjacentChannelsInterfereLessThanTheSameChannel) {
    world.addAccessPoint(openAp("West", "00:1D:7A:AA:00:01", 6, {10, 0}));
    Station& st = addStation("card0", {0, 0});
    st.enable(infrastructureConfig());
    runMs(500);
    ASSERT_TRUE(st.link().associated);
    // Starting from 0 means the first reading must already show some noise.
    std::uint16_t previous = 0;
    for (std::uint16_t ch : {10, 9, 8, 7, 6}) {
        world.addInterferer({"i" + std::to_string(ch), ch, -70.0, true});
        LinkState l = st.link();
        EXPECT_GT(l.noisePercent, previous) << "channel " << ch;
        previous = l.noisePercent;
        world.setInterference("i" + std::to_string(ch), false);
    }
}

}  // namespace
}  // namespace corvex::sim
