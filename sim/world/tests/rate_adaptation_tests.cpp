// Rate adaptation from transmit outcomes: the steps of the automatic rate
// fallback, the fall-back within a retry series, and a station and its
// access point stepping down and up again along a walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "sim/world/rate_control.h"
#include "sim/world/testing/world_fixture.h"

namespace corvex::sim {
namespace {

using testing::infrastructureConfig;
using testing::openAp;

TxOutcome outcome(bool acknowledged, unsigned retries) {
    TxOutcome o;
    o.acknowledged = acknowledged;
    o.retries = retries;
    return o;
}

TEST(RateControl, StepsFromOutcomes) {
    const TxOutcome firstTry = outcome(true, 0), secondTry = outcome(true, 1),
                    third = outcome(true, 2), lost = outcome(false, 7);
    struct Case {
        const char* what;
        std::vector<TxOutcome> outcomes;
        std::uint8_t rate;
    } cases[] = {
        {"starts at the fastest", {}, 22},
        {"one failed attempt is not enough", {secondTry}, 22},
        {"failures must follow each other", {secondTry, firstTry, secondTry}, 22},
        {"two failed attempts in a row", {secondTry, secondTry}, 11},
        {"two failed attempts in one series", {third}, 11},
        {"a lost frame", {lost}, 11},
        {"down to the slowest and no further", {lost, lost, lost, lost, lost}, 2},
        {"nine successes stay down",
         {lost, firstTry, firstTry, firstTry, firstTry, firstTry, firstTry, firstTry, firstTry,
          firstTry},
         11},
        {"ten successes probe up",
         {lost, firstTry, firstTry, firstTry, firstTry, firstTry, firstTry, firstTry, firstTry,
          firstTry, firstTry},
         22},
        {"a failed probe drops back at once",
         {lost, firstTry, firstTry, firstTry, firstTry, firstTry, firstTry, firstTry, firstTry,
          firstTry, firstTry, secondTry},
         11},
        {"a probe that works stays",
         {lost, firstTry, firstTry, firstTry, firstTry, firstTry, firstTry, firstTry, firstTry,
          firstTry, firstTry, firstTry, secondTry},
         22},
    };
    for (const auto& c : cases) {
        RateControl rc({11, 2, 22, 4, 22});
        for (const auto& o : c.outcomes)
            rc.report(o);
        EXPECT_EQ(rc.rate(), c.rate) << c.what;
    }
    EXPECT_EQ(RateControl(std::vector<std::uint8_t>{}).rate(), 0);
    EXPECT_TRUE(RateControl(std::vector<std::uint8_t>{}).series(3).empty());
}

TEST(RateControl, RetrySeriesFallsBackTwoAttemptsAtATime) {
    RateControl rc({2, 4, 11, 22});
    EXPECT_EQ(rc.series(7), (std::vector<std::uint8_t>{22, 22, 11, 11, 4, 4, 2, 2}));
    EXPECT_EQ(rc.series(0), (std::vector<std::uint8_t>{22}));
    rc.report(outcome(false, 7));
    EXPECT_EQ(rc.series(9), (std::vector<std::uint8_t>{11, 11, 4, 4, 2, 2, 2, 2, 2, 2}));
}

class RateWalk : public testing::WorldFixture {
  protected:
    static constexpr std::size_t kPings = 60;

    struct Leg {
        std::uint8_t up = 0;    // the station's most frequent rate
        std::uint8_t down = 0;  // the access point's towards the station
        std::size_t lost = 0;   // the station's frames lost for good
    };

    // Pings the access point with 1400 bytes from `x` metres away, noting
    // the rates after each ping.
    Leg pingFrom(Station& st, const AccessPoint& ap, double x) {
        st.moveTo({x, 0});
        const std::size_t before = events(0).done.size();
        std::map<std::uint8_t, int> up, down;
        const MacAddress self = infrastructureConfig().address;
        for (std::size_t i = 0; i < kPings; ++i) {
            st.transmit(testing::pingRequest(kAp, self, {10, 0, 0, 50}, {10, 0, 0, 1},
                                             static_cast<std::uint16_t>(seq_), 1400),
                        static_cast<std::uint32_t>(seq_));
            ++seq_;
            runMs(30);
            ++up[st.link().txRate];
            ++down[ap.rateFor(self)];
        }
        runMs(200);
        auto mode = [](const std::map<std::uint8_t, int>& m) {
            return std::max_element(
                       m.begin(), m.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; })
                ->first;
        };
        Leg leg{mode(up), mode(down), 0};
        for (std::size_t i = before; i < events(0).done.size(); ++i)
            leg.lost += events(0).done[i].second ? 0 : 1;
        return leg;
    }

    const MacAddress kAp = testing::mac("00:1D:7A:AA:00:01");
    std::size_t seq_ = 1;
};

TEST_F(RateWalk, StationAndAccessPointStepDownAndUpAlongAWalk) {
    // 15 dBm from the station, 17 dBm from the access point, path loss
    // exponent 3: the station's SNR at the access point is 11 dB at 100 m,
    // 8.6 dB at 120 m, 6.6 dB at 140 m and 4.9 dB at 160 m.
    const AccessPoint& ap = world.addAccessPoint(openAp("West", "00:1D:7A:AA:00:01", 1, {0, 0}));
    Station& st = addStation("card0", {10, 0});
    st.enable(infrastructureConfig());
    runMs(500);
    ASSERT_TRUE(st.link().associated);

    // The rates each way stay within one step of where the loss curves put
    // them, downlink (2 dB stronger) at or above uplink; at 120 m the
    // station's 5.5 Mbit/s loses about one frame in eight and its rate
    // moves between 2 and 11 Mbit/s.
    struct Step {
        double x;
        std::uint8_t upLow, upHigh;
        std::uint8_t downLow, downHigh;
    } walk[] = {
        {10, 22, 22, 22, 22}, {110, 11, 22, 11, 22}, {130, 4, 11, 11, 22}, {140, 2, 4, 4, 11},
        {160, 2, 2, 2, 4},    {120, 4, 22, 11, 22},  {10, 22, 22, 22, 22},
    };
    std::size_t lost = 0;
    for (const auto& step : walk) {
        const Leg leg = pingFrom(st, ap, step.x);
        EXPECT_GE(leg.up, step.upLow) << step.x << " m";
        EXPECT_LE(leg.up, step.upHigh) << step.x << " m";
        EXPECT_GE(leg.down, step.downLow) << step.x << " m";
        EXPECT_LE(leg.down, step.downHigh) << step.x << " m";
        lost += leg.lost;
        ASSERT_TRUE(st.link().associated) << step.x << " m";
    }
    // The retry series ends at 1 Mbit/s, where even 160 m is easy: hardly a
    // frame is lost for good anywhere on the walk.
    EXPECT_LE(lost, 2u);
}

}  // namespace
}  // namespace corvex::sim
