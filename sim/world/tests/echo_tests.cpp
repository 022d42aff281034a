// The echo test of the site survey, run by the station against an access
// point or an ad hoc peer, reported through the 0xFF71 results image.
#include <gtest/gtest.h>

#include "sim/world/echo.h"
#include "sim/world/testing/world_fixture.h"

namespace corvex::sim {
namespace {

using testing::infrastructureConfig;
using testing::mac;
using testing::openAp;

const MacAddress kApMac = mac("00:1D:7A:AA:00:01");

std::uint16_t u16(const std::vector<std::uint8_t>& r, std::size_t off) {
    return static_cast<std::uint16_t>(r[off] | (r[off + 1] << 8));
}
std::uint32_t u32(const std::vector<std::uint8_t>& r, std::size_t off) {
    return u16(r, off) | (static_cast<std::uint32_t>(u16(r, off + 2)) << 16);
}

// A request image as the site survey writes it to record 0xFF70.
EchoRequest request(std::uint16_t control, const MacAddress& to, std::uint16_t count,
                    std::uint16_t size = 512, std::uint16_t delayMs = 10, std::uint16_t retries = 1,
                    std::uint16_t txType = 0, std::uint16_t rate = 22) {
    std::vector<std::uint8_t> img(kEchoRecordBytes, 0);
    auto put = [&img](std::size_t off, std::uint16_t v) {
        img[off] = static_cast<std::uint8_t>(v);
        img[off + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put(0, kEchoRecordBytes);
    put(echo_request::kControl, control);
    put(4, 18);
    std::copy(to.begin(), to.end(), img.begin() + echo_request::kDestination);
    put(echo_request::kTxType, txType);
    put(echo_request::kRate, rate);
    put(echo_request::kSize, size);
    put(echo_request::kCount, count);
    put(echo_request::kRetries, retries);
    put(echo_request::kDelay, delayMs);
    return parseEchoRequest(img);
}

class EchoTest : public testing::WorldFixture {
  protected:
    Station& associate(Position at = {5, 0}) {
        world.addAccessPoint(openAp("Lobby", "00:1D:7A:AA:00:01", 1, {0, 0}));
        StationSetup setup;
        setup.name = "card0";
        setup.position = at;
        Station& st = world.addStation(setup);
        recorders.push_back(std::make_unique<testing::Recorder>(st, clock));
        st.enable(infrastructureConfig());
        runMs(500);
        EXPECT_TRUE(st.link().associated);
        return st;
    }
};

TEST(EchoRecords, RequestParsedFromItsImage) {
    EchoRequest r = request(0x4001, kApMac, 100, 1450, 50, 1, 1, 11);
    EXPECT_EQ(r.control, 0x4001);
    EXPECT_EQ(r.destination, kApMac);
    EXPECT_EQ(r.txType, 1);
    EXPECT_EQ(r.rate, 11);
    EXPECT_EQ(r.size, 1450);
    EXPECT_EQ(r.count, 100);
    EXPECT_EQ(r.retries, 1);
    EXPECT_EQ(r.delayMs, 50);
    EXPECT_EQ(r.raw.size(), kEchoRecordBytes);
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
    r.totalTimeUs = 0x12345678;
    r.addSample(100, 200);
    r.addSample(90, 210);
    auto img = r.image();
    ASSERT_EQ(img.size(), 134u);
    EXPECT_EQ(u16(img, 0), 134);
    EXPECT_EQ(u16(img, 2), 2);
    EXPECT_EQ(u16(img, 6), 10);
    EXPECT_EQ(u16(img, 8), 1);
    EXPECT_EQ(u16(img, 10), 2);
    EXPECT_EQ(u16(img, 12), 3);
    EXPECT_EQ(u32(img, 14), 0x12345678u);
    EXPECT_EQ(u16(img, 18), 90);
    EXPECT_EQ(u16(img, 20), 100);
    EXPECT_EQ(u32(img, 22), 190u);
    EXPECT_EQ(u16(img, 26), 200);
    EXPECT_EQ(u16(img, 28), 210);
    EXPECT_EQ(u32(img, 30), 410u);
}

TEST_F(EchoTest, RunsToCompletionAgainstTheAccessPointWithProgress) {
    Station& st = associate();
    EXPECT_EQ(u16(st.echoResults(), echo_result::kStatus), 0) << "inactive before any test";
    st.startEcho(request(kEchoStart, kApMac, 20, 512, 10));
    runMs(100);
    auto mid = st.echoResults();
    EXPECT_EQ(u16(mid, echo_result::kStatus), 1);
    EXPECT_GT(u16(mid, echo_result::kSent), 0);
    EXPECT_LT(u16(mid, echo_result::kSent), 20);
    runMs(500);
    auto r = st.echoResults();
    EXPECT_EQ(u16(r, echo_result::kStatus), 2);
    EXPECT_EQ(u16(r, echo_result::kSent), 20);
    EXPECT_EQ(u16(r, echo_result::kLostToTarget), 0);
    EXPECT_EQ(u16(r, echo_result::kLostToSource), 0);
    EXPECT_GE(u32(r, echo_result::kTotalTimeUs), 20u * 2000u);
    LinkState l = st.link();
    EXPECT_EQ(u16(r, echo_result::kMinStrength), l.rawStrength);
    EXPECT_EQ(u16(r, echo_result::kMaxStrength), l.rawStrength);
    EXPECT_EQ(u32(r, echo_result::kTotalStrength), 20u * l.rawStrength);
    EXPECT_EQ(u32(r, echo_result::kTotalQuality), 20u * l.quality);
    EXPECT_TRUE(events(0).frames.empty()) << "echo frames never reach the host";
}

TEST_F(EchoTest, GenericAndMulticastRequestsAreAnsweredToo) {
    Station& st = associate();
    st.startEcho(request(kEchoStart | kEchoGenericDestination, kApMac, 10));
    runMs(500);
    EXPECT_EQ(u16(st.echoResults(), echo_result::kStatus), 2);
    EXPECT_EQ(u16(st.echoResults(), echo_result::kLostToTarget), 0);
    st.startEcho(request(kEchoStart, kApMac, 10, 100, 10, 1, 1));
    runMs(500);
    auto r = st.echoResults();
    EXPECT_EQ(u16(r, echo_result::kStatus), 2);
    EXPECT_EQ(u16(r, echo_result::kSent), 10);
    EXPECT_EQ(u16(r, echo_result::kLostToTarget) + u16(r, echo_result::kLostToSource), 0);
}

TEST_F(EchoTest, LossesAndRetriesFromAWeakLink) {
    world.addAccessPoint(openAp("Lobby", "00:1D:7A:AA:00:01", 1, {0, 0}));
    StationSetup setup;
    setup.name = "card0";
    setup.signals["Lobby"] = {{0, -87.0}};
    Station& st = world.addStation(setup);
    testing::Recorder rec(st, clock);
    st.enable(infrastructureConfig());
    runMs(500);
    ASSERT_TRUE(st.link().associated);

    st.startEcho(request(kEchoStart, kApMac, 100, 1450, 5, 0));  // no retries
    runMs(2000);
    auto none = st.echoResults();
    ASSERT_EQ(u16(none, echo_result::kStatus), 2);
    EXPECT_EQ(u16(none, echo_result::kTotalRetries), 0);
    std::uint16_t lostWithout =
        u16(none, echo_result::kLostToTarget) + u16(none, echo_result::kLostToSource);
    EXPECT_GT(lostWithout, 10);
    EXPECT_GT(u16(none, echo_result::kLostToTarget), 0);
    EXPECT_GT(u16(none, echo_result::kLostToSource), 0) << "replies are lost on the way back too";

    st.startEcho(request(kEchoStart, kApMac, 100, 1450, 5, 1));  // default retries
    runMs(10000);
    auto with = st.echoResults();
    ASSERT_EQ(u16(with, echo_result::kStatus), 2);
    EXPECT_GT(u16(with, echo_result::kTotalRetries), 20);
    EXPECT_LT(u16(with, echo_result::kLostToTarget), u16(none, echo_result::kLostToTarget));
}

TEST_F(EchoTest, StopAbortsAndErrorsEndTheTest) {
    Station& st = associate();
    st.startEcho(request(kEchoStart, kApMac, 500, 512, 20));
    runMs(100);
    st.startEcho(request(kEchoStop, kApMac, 500));
    auto r = st.echoResults();
    EXPECT_EQ(u16(r, echo_result::kStatus), 0x8000);
    std::uint16_t sent = u16(r, echo_result::kSent);
    runMs(500);
    EXPECT_EQ(u16(st.echoResults(), echo_result::kSent), sent) << "nothing more is sent";
    EXPECT_EQ(u16(st.echoResults(), echo_result::kStatus), 0x8000);

    // The access point goes away in the middle of a test.
    st.startEcho(request(kEchoStart, kApMac, 500, 512, 20));
    runMs(100);
    world.setAccessPointUp("Lobby", false);
    runMs(2000);
    EXPECT_EQ(u16(st.echoResults(), echo_result::kStatus), 0x4000);

    // No cell at all.
    st.startEcho(request(kEchoStart, kApMac, 5));
    runMs(10);
    EXPECT_EQ(u16(st.echoResults(), echo_result::kStatus), 0x4000);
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
    c.infrastructure = false;
    c.ssids = {"adhoc"};
    st.enable(c);
    runMs(600);
    ASSERT_TRUE(st.link().associated);
    st.startEcho(request(kEchoStart, peer.address, 25, 300, 5));
    runMs(500);
    auto r = st.echoResults();
    EXPECT_EQ(u16(r, echo_result::kStatus), 2);
    EXPECT_EQ(u16(r, echo_result::kSent), 25);
    EXPECT_EQ(u16(r, echo_result::kLostToTarget) + u16(r, echo_result::kLostToSource), 0);

    // Nobody owns the destination: every request is lost on the way out.
    st.startEcho(request(kEchoStart, mac("00:00:00:00:00:00"), 5, 100, 5));
    runMs(500);
    r = st.echoResults();
    EXPECT_EQ(u16(r, echo_result::kStatus), 2);
    EXPECT_EQ(u16(r, echo_result::kLostToTarget), 5);
}

}  // namespace
}  // namespace corvex::sim
