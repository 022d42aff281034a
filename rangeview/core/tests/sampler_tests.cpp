// The sampler on a scripted card: grace period, figures, failed reads and
// the alerts.
#include <gtest/gtest.h>

#include "rangeview/core/link_sampler.h"
#include "rangeview/core/testing/rangeview_rig.h"

namespace corvex::rangeview {
namespace {

using testing::associatedStatus;
using testing::RangeViewRig;
using testing::unassociatedStatus;

struct SamplerFixture : ::testing::Test {
    SamplerFixture() { rig.typicalAdapter(); }
    LinkSampler& sampler() { return rig.app->sampler; }
    void sample(std::uint32_t periodMs = 1000) {
        ASSERT_EQ(sampler().sample(true, periodMs), SampleOutcome::kSampled);
    }
    RangeViewRig rig;
};

TEST(GraceLimit, FollowsThePeriod) {
    const struct {
        std::uint32_t period;
        int limit;
    } cases[] = {{60000, 1}, {2000, 1}, {1001, 1}, {1000, 4}, {501, 4}, {500, 8}, {10, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(graceLimit(c.period), c.limit) << c.period;
    }
}

TEST_F(SamplerFixture, LinkIsLostAfterTheGraceSamplesWithNoFigures) {
    // Samples per minute -> the unassociated sample that loses the link.
    const struct {
        std::uint32_t period;
        int lossAt;
    } cases[] = {{1000, 6}, {2000, 3}, {500, 10}};
    for (const auto& c : cases) {
        rig.card.setStatus(associatedStatus());
        sample(c.period);
        ASSERT_TRUE(sampler().linked());
        rig.card.setStatus(unassociatedStatus());
        for (int n = 1; n < c.lossAt; ++n) {
            sample(c.period);
            EXPECT_TRUE(sampler().linked()) << c.period << " sample " << n;
            EXPECT_EQ(sampler().strength(), 0U);
            EXPECT_EQ(sampler().quality(), 0U);
        }
        sample(c.period);
        EXPECT_FALSE(sampler().linked()) << c.period;
        EXPECT_EQ(sampler().ratingSuffix(), " - Not Associated");
    }
}

TEST_F(SamplerFixture, AdHocIsAlwaysLinked) {
    rig.card.setConfig(testing::adHocConfig());
    rig.card.setStatus(unassociatedStatus());
    for (int i = 0; i < 12; ++i) {
        sample(2000);
        EXPECT_TRUE(sampler().linked());
        EXPECT_FALSE(sampler().infrastructure());
    }
}

TEST_F(SamplerFixture, RawStrengthRaisesTheMaximum) {
    rig.card.setCaps(testing::meterCaps(swcaps::kSignalQuality));
    StatusRecord st = associatedStatus();
    st.setRawSignalStrength(60);
    st.setSignalQuality(64);
    rig.card.setStatus(st);
    sample();
    EXPECT_EQ(sampler().strength(), 100U);
    EXPECT_EQ(rig.scale.strengthMaximum(), 60);
    EXPECT_EQ(sampler().quality(), 50U);  // 64 of the starting maximum 128
    st.setRawSignalStrength(30);
    rig.card.setStatus(st);
    sample();
    EXPECT_EQ(sampler().strength(), 50U);
}

TEST_F(SamplerFixture, BeaconQuality) {
    rig.card.setCaps(testing::meterCaps(0));
    Statistics32 stats;
    stats.setLength(Statistics32::kSize);
    sampler().setBeaconBaseline(stats);
    // Received beacons, elapsed ms, beacon period -> quality with jitter 0.
    const struct {
        std::uint32_t received;
        std::uint32_t elapsedMs;
        std::uint16_t beaconPeriod;
        unsigned quality;
    } cases[] = {
        {10, 1000, 100, 100},                     // 100 + 5
        {5, 1000, 100, 55},   {0, 1000, 100, 5},  // nothing heard still gives the offset
        {3, 1000, 0, 5},                          // zero divisor: the last beacon quality
        {3, 50, 100, 5},                          // nothing expected: the last beacon quality
        {2, 1000, 100, 25},                       // and then measured again
    };
    std::uint32_t received = 0;
    std::uint32_t elapsed = 0;
    for (const auto& c : cases) {
        received += c.received;
        elapsed += c.elapsedMs * 1000;
        stats.setValue(Statistics32::kRxBeacons, received);
        stats.setValue(Statistics32::kElapsedMicros, elapsed);
        rig.card.setStats(stats);
        StatusRecord st = associatedStatus();
        st.setBeaconPeriod(c.beaconPeriod);
        rig.card.setStatus(st);
        sample();
        EXPECT_EQ(sampler().quality(), c.quality) << c.received << "/" << c.elapsedMs;
    }
}

TEST_F(SamplerFixture, LinkLossForgetsTheBeaconQuality) {
    rig.card.setCaps(testing::meterCaps(0));
    Statistics32 stats;
    stats.setLength(Statistics32::kSize);
    sampler().setBeaconBaseline(stats);
    stats.setValue(Statistics32::kRxBeacons, 5);
    stats.setValue(Statistics32::kElapsedMicros, 1'000'000);
    rig.card.setStats(stats);
    sample();
    EXPECT_EQ(sampler().quality(), 55U);
    rig.card.setStatus(unassociatedStatus());
    for (int i = 0; i < 3; ++i) {
        sample(2000);
    }
    ASSERT_FALSE(sampler().linked());
    // Associated again with no time elapsed: nothing expected, so the last
    // beacon quality, which the loss forgot.
    rig.card.setStatus(associatedStatus());
    sample();
    EXPECT_EQ(sampler().quality(), 0U);
}

TEST_F(SamplerFixture, FailedStatusReadEndsTheSampleWithoutLink) {
    sample();
    ASSERT_TRUE(sampler().linked());
    rig.card.fail("ReadRID FF50", 1);
    sample();
    EXPECT_FALSE(sampler().linked());
    EXPECT_EQ(sampler().strength(), 0U);
    EXPECT_EQ(sampler().quality(), 0U);
}

TEST_F(SamplerFixture, FailedConfigurationReadKeepsTheLastOne) {
    rig.card.setConfig(testing::adHocConfig());
    rig.card.setStatus(unassociatedStatus());
    sample();
    ASSERT_FALSE(sampler().infrastructure());
    rig.card.setConfig(testing::infrastructureConfig());
    rig.card.fail("GetConfiguration");
    rig.card.fail("GetCaps");
    for (int i = 0; i < 4; ++i) {
        sample(2000);
        EXPECT_TRUE(sampler().linked());  // still ad hoc as last read
    }
}

TEST_F(SamplerFixture, StatusIsReadAtTheMetersLength) {
    sample();
    EXPECT_EQ(rig.card.countOf("ReadRID FF50 180"), 1U);
}

TEST_F(SamplerFixture, AccessPointName) {
    // A name filling all 16 bytes, followed in the record by the address:
    // the name stops at 16 bytes.
    rig.card.setStatus(associatedStatus(testing::kLobbyAp, "ABCDEFGHIJKLMNOPQRS"));
    sample();
    EXPECT_EQ(sampler().apName(), "ABCDEFGHIJKLMNOP");
    // Control characters from the air read as spaces; short names are padded.
    rig.card.setStatus(associatedStatus(testing::kLobbyAp, "Ha\nll"));
    sample();
    EXPECT_EQ(sampler().apName(), "Ha ll           ");
    // An empty name keeps the one known.
    rig.card.setStatus(associatedStatus(testing::kLobbyAp, ""));
    sample();
    EXPECT_EQ(sampler().apName(), "Ha ll           ");
}

TEST_F(SamplerFixture, Ratings) {
    // Strength percent and quality (of the maximum 100) -> rating.
    const struct {
        std::uint16_t strength;
        std::uint16_t quality;
        std::string_view suffix;
    } cases[] = {{76, 128, " - Excellent"}, {75, 128, " - Good"},  // both must exceed 75
                 {100, 97, " - Good"},                             // quality 97 * 100 / 128 = 75
                 {41, 128, " - Good"},      {40, 128, " - Fair"},
                 {21, 30, " - Fair"},       {20, 128, " - Poor"}};
    for (const auto& c : cases) {
        StatusRecord st = associatedStatus();
        st.setSignalStrengthPercent(c.strength);
        st.setSignalQuality(c.quality);
        rig.card.setStatus(st);
        sample();
        EXPECT_EQ(sampler().ratingSuffix(), c.suffix) << c.strength << "/" << c.quality;
    }
}

TEST_F(SamplerFixture, Alerts) {
    // The first sample alerts whatever the link.
    sample();
    EXPECT_TRUE(sampler().alerts().flashAndBeep);
    sample();
    EXPECT_FALSE(sampler().alerts().flashAndBeep);
    // Another access point: one alert.
    rig.card.setStatus(associatedStatus(testing::kAtticAp, "Attic"));
    sample();
    EXPECT_TRUE(sampler().alerts().flashAndBeep);
    sample();
    EXPECT_FALSE(sampler().alerts().flashAndBeep);
    // Loss: one alert that empties the history.
    rig.card.setStatus(unassociatedStatus());
    for (int i = 0; i < 3; ++i) {
        sample(2000);
    }
    const Alert lost = sampler().alerts();
    EXPECT_TRUE(lost.flashAndBeep);
    EXPECT_TRUE(lost.clearHistory);
    sample(2000);
    EXPECT_FALSE(sampler().alerts().flashAndBeep);
    // Back with the same access point: no alert; with another: one.
    rig.card.setStatus(associatedStatus(testing::kAtticAp, "Attic"));
    sample();
    EXPECT_FALSE(sampler().alerts().flashAndBeep);
    rig.card.setStatus(unassociatedStatus());
    for (int i = 0; i < 3; ++i) {
        sample(2000);
        sampler().alerts();
    }
    rig.card.setStatus(associatedStatus(testing::kLobbyAp, "Lobby"));
    sample();
    EXPECT_TRUE(sampler().alerts().flashAndBeep);
}

TEST_F(SamplerFixture, FirstSampleWithoutLinkAlertsOnce) {
    rig.card.fail("ReadRID FF50");
    sample();
    EXPECT_TRUE(sampler().alerts().flashAndBeep);
    sample();
    EXPECT_FALSE(sampler().alerts().flashAndBeep);
}

TEST_F(SamplerFixture, RemovedAdapterEndsTheSampling) {
    rig.card.inserted = false;
    EXPECT_EQ(sampler().sample(true, 1000), SampleOutcome::kAdapterGone);
}

}  // namespace
}  // namespace corvex::rangeview
