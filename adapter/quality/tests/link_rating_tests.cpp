// The rating words, the signal-to-noise ratio and the texts of the scale.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "adapter/quality/link_rating.h"

namespace corvex::quality {
namespace {

// The cases pin the borders of the scale: both values above 75 give Excellent, both above 40 Good,
// both above 20 Fair, anything else Poor, so the weaker of the two decides; 76 and 75 give Good,
// 90 and 40 give Fair, 20 and 100 give Poor.
TEST(LinkRatingTest, ComparesStrictlyFromExcellentDown) {
    struct Case {
        unsigned strength;
        unsigned quality;
        std::string_view word;
    };
    for (const Case c : {
             Case{76, 76, "Excellent"},
             Case{100, 100, "Excellent"},
             Case{76, 75, "Good"},
             Case{75, 76, "Good"},
             Case{75, 75, "Good"},
             Case{41, 41, "Good"},
             Case{90, 40, "Fair"},
             Case{40, 90, "Fair"},
             Case{21, 21, "Fair"},
             Case{20, 100, "Poor"},
             Case{100, 20, "Poor"},
             Case{0, 0, "Poor"},
         }) {
        // Puts the failing pair of inputs into the failure message, since every case shares one
        // EXPECT.
        SCOPED_TRACE(testing::Message() << c.strength << " " << c.quality);
        EXPECT_EQ(ratingWord(rateLink(c.strength, c.quality)), c.word);
    }
}

// The cases give noise minus signal, and 0 whenever signal is not below noise: 95 and 60 give 35,
// 60 and 70 give 0, and 255 and 0 give 255 with no wrap.
TEST(LinkRatingTest, SignalToNoiseRatioIsFlooredAtZero) {
    struct Case {
        std::uint8_t noise;
        std::uint8_t signal;
        unsigned snr;
    };
    for (const Case c : {Case{95, 60, 35}, Case{60, 70, 0}, Case{70, 70, 0}, Case{255, 0, 255}}) {
        // The int{} casts make the uint8_t fields print as numbers instead of characters.
        SCOPED_TRACE(testing::Message() << int{c.noise} << " " << int{c.signal});
        EXPECT_EQ(signalToNoiseRatio(c.noise, c.signal), c.snr);
    }
    EXPECT_EQ(snrText(35), "35 dB");
    EXPECT_EQ(snrText(0), "0 dB");
}

// The second argument is shown negated; a first argument of 100 or more (100, 130) adds "> ",
// while 99 and 0 do not.
TEST(LinkRatingTest, DbmMeterTextMarksTheSaturatedTable) {
    EXPECT_EQ(dbmMeterText(99, 60), "-60 dBm");
    EXPECT_EQ(dbmMeterText(0, 95), "-95 dBm");
    EXPECT_EQ(dbmMeterText(100, 40), "> -40 dBm");
    EXPECT_EQ(dbmMeterText(130, 40), "> -40 dBm");
}

// In these cases a dBm display always names the noise level; otherwise signalQuality picks quality
// or beacons, and the status report and linktest add Current where the site survey does not.
TEST(LinkRatingTest, LabelsFollowTheWindowAndTheDisplay) {
    struct Case {
        ScaleUser user;
        bool dbm;
        bool signalQuality;
        std::string_view quality;
    };
    for (const Case c : {
             Case{ScaleUser::kStatusReport, false, true, "Current Signal Quality"},
             Case{ScaleUser::kStatusReport, false, false, "Current Beacons Received"},
             Case{ScaleUser::kStatusReport, true, true, "Current Noise Level"},
             Case{ScaleUser::kLinktest, true, false, "Current Noise Level"},
             Case{ScaleUser::kLinktest, false, false, "Current Beacons Received"},
             Case{ScaleUser::kSiteSurvey, false, true, "Signal Quality"},
             Case{ScaleUser::kSiteSurvey, false, false, "Beacons Received"},
             Case{ScaleUser::kSiteSurvey, true, false, "Noise Level"},
         }) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.user) << c.dbm << c.signalQuality);
        EXPECT_EQ(qualityMeterLabel(c.user, c.dbm, c.signalQuality), c.quality);
    }
    EXPECT_EQ(strengthMeterLabel(ScaleUser::kStatusReport), "Current Signal Strength");
    EXPECT_EQ(strengthMeterLabel(ScaleUser::kSiteSurvey), "Signal Strength");
    EXPECT_EQ(ratingLabel(false), "Overall Link Quality");
    EXPECT_EQ(ratingLabel(true), "Signal To Noise Ratio");
}

}  // namespace
}  // namespace corvex::quality
