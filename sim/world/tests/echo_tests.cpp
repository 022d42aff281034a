// The echo test of the site survey, run by the station against an access
// point or an ad hoc peer, reported through the 0xFF71 results image.
#include <gtest/gtest.h>

#include <algorithm>

#include "contract/records_echo.h"
#include "sim/world/echo.h"
#include "sim/world/testing/world_fixture.h"

namespace corvex::sim {
namespace {

using testing::infrastructureConfig;
using testing::mac;
using testing::openAp;

// The same address is given to the lobby access point by `associate` and by the weak-link test, so
// requests aimed here reach that access point.
const MacAddress kApMac = mac("00:1D:7A:AA:00:01");

// A results image read through the contract's view of record 0xFF71.
EchoTestResult resultOf(const std::vector<std::uint8_t>& image) {
    EchoTestResult r;
    // Clearing first leaves any field a short image lacks at zero, and `copy_n` takes at most
    // `kSize` bytes, so a longer image cannot overrun the view.
    r.clear();
    std::copy_n(image.begin(), std::min(image.size(), EchoTestResult::kSize), r.data());
    return r;
}

// A request image as the site survey writes it to record 0xFF70.
EchoRequest request(std::uint16_t control, const MacAddress& to, std::uint16_t count,
                    std::uint16_t size = 512, std::uint16_t delayMs = 10, std::uint16_t retries = 1,
                    std::uint16_t txType = 0, std::uint16_t rate = 22) {
    EchoTestRequest img;
    img.setControl(control);
    // The parameter length is set to the full parameter block so the parser reads every field
    // written below.
    img.setParameterLength(EchoTestRequest::kParameterBytes);
    img.setDestination(to);
    img.setTransmitType(txType);
    img.setDataRate(rate);
    img.setPacketSize(size);
    img.setCount(count);
    img.setRetries(retries);
    img.setDelay(delayMs);
    // The request goes through `parseEchoRequest` from its raw bytes, so the tests exercise the
    // same path a written record takes, not the setters alone.
    return parseEchoRequest({img.data(), img.data() + img.size()});
}

// Tests built on this fixture share its world, clock and recorder list; `associate` must run
// before an echo is started, since a start with no cell ends in error.
class EchoTest : public testing::WorldFixture {
  protected:
    Station& associate(Position at = {5, 0}) {
        world.addAccessPoint(openAp("Lobby", "00:1D:7A:AA:00:01", 1, {0, 0}));
        StationSetup setup;
        setup.name = "card0";
        setup.position = at;
        Station& st = world.addStation(setup);
        // The recorder is kept in the fixture's list so it outlives this helper and keeps watching
        // the station for the rest of the test.
        recorders.push_back(std::make_unique<testing::Recorder>(st, clock));
        st.enable(infrastructureConfig());
        // Half a second of virtual time is given for the association; `EXPECT` rather than
        // `ASSERT` is used because gtest's fatal assertions cannot return from a function that
        // returns a reference.
        runMs(500);
        EXPECT_TRUE(st.link().associated);
        return st;
    }
};

TEST(EchoRecords, RequestParsedFromItsImage) {
    // Arguments after the count are size, delay, retries, transmit type and rate: 1450 bytes, 50
    // ms, 1 retry, type 1, rate 11.
    EchoRequest r = request(echocontrol::kStartThroughAp, kApMac, 100, 1450, 50, 1, 1, 11);
    EXPECT_EQ(r.control, echocontrol::kStartThroughAp);
    EXPECT_EQ(r.destination, kApMac);
    EXPECT_EQ(r.txType, 1);
    EXPECT_EQ(r.rate, 11);
    EXPECT_EQ(r.size, 1450);
    EXPECT_EQ(r.count, 100);
    EXPECT_EQ(r.retries, 1);
    EXPECT_EQ(r.delayMs, 50);
    EXPECT_EQ(r.raw.size(), EchoTestRequest::kSize);
    // Only four bytes: control still parses from them, while count lies past them and must read as
    // zero rather than as stray memory.
    EchoRequest shortImage = parseEchoRequest({0x86, 0, 1, 0});
    EXPECT_EQ(shortImage.control, 1);
    EXPECT_EQ(shortImage.count, 0) << "fields past a short image read as zero";
}

TEST(EchoRecords, ResultsImageLayout) {
    echo::Results r;
    r.status = EchoStatus::echoComplete;
    r.sent = 10;
    r.lostToTarget = 1;
    r.lostToSource = 2;
    r.totalRetries = 3;
    // A value with four distinct bytes shows the 32-bit time lands in the image with its bytes in
    // order.
    r.totalTimeUs = 0x12345678;
    // Each sample is a quality and a strength, tracked apart: quality 100 then 90 gives min 90,
    // max 100, total 190; strength 200 then 210 gives min 200, max 210, total 410.
    r.addSample(100, 200);
    r.addSample(90, 210);
    auto img = r.image();
    // Asserted first, because `resultOf` would zero-fill a short image and hide missing fields.
    ASSERT_EQ(img.size(), EchoTestResult::kSize);
    const EchoTestResult res = resultOf(img);
    EXPECT_EQ(res.length(), EchoTestResult::kSize);
    EXPECT_EQ(res.testStatus(), echostatus::kEchoComplete);
    EXPECT_EQ(res.packetsSent(), 10);
    EXPECT_EQ(res.lostToTarget(), 1);
    EXPECT_EQ(res.lostToSource(), 2);
    EXPECT_EQ(res.totalRetries(), 3);
    EXPECT_EQ(res.totalTimeMicros(), 0x12345678u);
    EXPECT_EQ(res.minQuality(), 90);
    EXPECT_EQ(res.maxQuality(), 100);
    EXPECT_EQ(res.totalQuality(), 190u);
    EXPECT_EQ(res.minStrength(), 200);
    EXPECT_EQ(res.maxStrength(), 210);
    EXPECT_EQ(res.totalStrength(), 410u);
}

TEST_F(EchoTest, RunsToCompletionAgainstTheAccessPointWithProgress) {
    Station& st = associate();
    EXPECT_EQ(resultOf(st.echoResults()).testStatus(), echostatus::kInactive)
        << "inactive before any test";
    // Twenty 512-byte packets 10 ms apart cannot all go within the next 100 ms, so the status is
    // read mid-test.
    st.startEcho(request(echocontrol::kStart, kApMac, 20, 512, 10));
    runMs(100);
    auto mid = st.echoResults();
    EXPECT_EQ(resultOf(mid).testStatus(), echostatus::kActive);
    EXPECT_GT(resultOf(mid).packetsSent(), 0);
    EXPECT_LT(resultOf(mid).packetsSent(), 20);
    runMs(500);
    auto r = st.echoResults();
    EXPECT_EQ(resultOf(r).testStatus(), echostatus::kEchoComplete);
    EXPECT_EQ(resultOf(r).packetsSent(), 20);
    EXPECT_EQ(resultOf(r).lostToTarget(), 0);
    EXPECT_EQ(resultOf(r).lostToSource(), 0);
    // At least 2000 µs per packet over 20 packets: 40 000 µs in all.
    EXPECT_GE(resultOf(r).totalTimeMicros(), 20u * 2000u);
    LinkState l = st.link();
    // The station does not move, so every sample sees the link's raw strength: min and max equal
    // it and the total is 20 times it.
    EXPECT_EQ(resultOf(r).minStrength(), l.rawStrength);
    EXPECT_EQ(resultOf(r).maxStrength(), l.rawStrength);
    EXPECT_EQ(resultOf(r).totalStrength(), 20u * l.rawStrength);
    EXPECT_EQ(resultOf(r).totalQuality(), 20u * l.quality);
    EXPECT_TRUE(events(0).frames.empty()) << "echo frames never reach the host";
}

TEST_F(EchoTest, GenericAndMulticastRequestsAreAnsweredToo) {
    Station& st = associate();
    st.startEcho(request(echocontrol::kStart | echocontrol::kGenericDestination, kApMac, 10));
    runMs(500);
    EXPECT_EQ(resultOf(st.echoResults()).testStatus(), echostatus::kEchoComplete);
    EXPECT_EQ(resultOf(st.echoResults()).lostToTarget(), 0);
    // A 100-byte request with transmit type 1, read once the previous test has completed.
    st.startEcho(request(echocontrol::kStart, kApMac, 10, 100, 10, 1, 1));
    runMs(500);
    auto r = st.echoResults();
    EXPECT_EQ(resultOf(r).testStatus(), echostatus::kEchoComplete);
    EXPECT_EQ(resultOf(r).packetsSent(), 10);
    EXPECT_EQ(resultOf(r).lostToTarget() + resultOf(r).lostToSource(), 0);
}

TEST_F(EchoTest, LossesAndRetriesFromAWeakLink) {
    world.addAccessPoint(openAp("Lobby", "00:1D:7A:AA:00:01", 1, {0, 0}));
    StationSetup setup;
    setup.name = "card0";
    // A fixed -87 dBm from time zero makes the link weak enough to lose frames in both directions.
    setup.signals["Lobby"] = {{0, -87.0}};
    Station& st = world.addStation(setup);
    testing::Recorder rec(st, clock);
    st.enable(infrastructureConfig());
    runMs(500);
    ASSERT_TRUE(st.link().associated);

    // With zero retries, 100 packets of 1450 bytes 5 ms apart fit in the 2000 ms run that follows.
    st.startEcho(request(echocontrol::kStart, kApMac, 100, 1450, 5, 0));  // no retries
    runMs(2000);
    auto none = st.echoResults();
    ASSERT_EQ(resultOf(none).testStatus(), echostatus::kEchoComplete);
    EXPECT_EQ(resultOf(none).totalRetries(), 0);
    std::uint16_t lostWithout = resultOf(none).lostToTarget() + resultOf(none).lostToSource();
    EXPECT_GT(lostWithout, 10);
    EXPECT_GT(resultOf(none).lostToTarget(), 0);
    EXPECT_GT(resultOf(none).lostToSource(), 0) << "replies are lost on the way back too";

    st.startEcho(request(echocontrol::kStart, kApMac, 100, 1450, 5, 1));  // default retries
    // Ten seconds are allowed because retries lengthen every exchange.
    runMs(10000);
    auto with = st.echoResults();
    ASSERT_EQ(resultOf(with).testStatus(), echostatus::kEchoComplete);
    EXPECT_GT(resultOf(with).totalRetries(), 20);
    // Retrying must cut the outbound losses below those of the run without retries.
    EXPECT_LT(resultOf(with).lostToTarget(), resultOf(none).lostToTarget());
}

TEST_F(EchoTest, StopAbortsAndErrorsEndTheTest) {
    Station& st = associate();
    st.startEcho(request(echocontrol::kStart, kApMac, 500, 512, 20));
    runMs(100);
    // A stop takes effect at once: the results are read without advancing the clock.
    st.startEcho(request(echocontrol::kStop, kApMac, 500));
    auto r = st.echoResults();
    EXPECT_EQ(resultOf(r).testStatus(), echostatus::kAborted);
    std::uint16_t sent = resultOf(r).packetsSent();
    runMs(500);
    EXPECT_EQ(resultOf(st.echoResults()).packetsSent(), sent) << "nothing more is sent";
    EXPECT_EQ(resultOf(st.echoResults()).testStatus(), echostatus::kAborted);

    // The access point goes away in the middle of a test.
    st.startEcho(request(echocontrol::kStart, kApMac, 500, 512, 20));
    runMs(100);
    // The access point vanishes about 100 ms into a 500-packet test, so the station loses its cell
    // while packets are still going out.
    world.setAccessPointUp("Lobby", false);
    runMs(2000);
    EXPECT_EQ(resultOf(st.echoResults()).testStatus(), echostatus::kError);

    // No cell at all.
    st.startEcho(request(echocontrol::kStart, kApMac, 5));
    runMs(10);
    EXPECT_EQ(resultOf(st.echoResults()).testStatus(), echostatus::kError);
}

TEST_F(EchoTest, AgainstAnAdHocPeer) {
    PeerSetup peer;
    peer.name = "laptop";
    peer.address = mac("00:1D:7A:BB:00:01");
    peer.ssid = "adhoc";
    peer.channel = 11;
    peer.position = {10, 0};
    world.addPeer(peer);
    Station& st = addStation("card0", {0, 0});
    StationConfig c = infrastructureConfig();
    // Ad hoc mode with an SSID matching the peer's, so the station joins the peer rather than an
    // access point.
    c.infrastructure = false;
    c.ssids = {"adhoc"};
    st.enable(c);
    runMs(600);
    ASSERT_TRUE(st.link().associated);
    st.startEcho(request(echocontrol::kStart, peer.address, 25, 300, 5));
    runMs(500);
    auto r = st.echoResults();
    EXPECT_EQ(resultOf(r).testStatus(), echostatus::kEchoComplete);
    EXPECT_EQ(resultOf(r).packetsSent(), 25);
    EXPECT_EQ(resultOf(r).lostToTarget() + resultOf(r).lostToSource(), 0);

    // Nobody owns the destination: every request is lost on the way out.
    st.startEcho(request(echocontrol::kStart, mac("00:00:00:00:00:00"), 5, 100, 5));
    runMs(500);
    r = st.echoResults();
    EXPECT_EQ(resultOf(r).testStatus(), echostatus::kEchoComplete);
    // Losing all five to the target still ends as complete: losses alone do not turn the test into
    // an error.
    EXPECT_EQ(resultOf(r).lostToTarget(), 5);
}

}  // namespace
}  // namespace corvex::sim
