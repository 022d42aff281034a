// The words and texts of the link quality scale: the four-step rating, the
// signal-to-noise ratio, and the labels and meter texts the windows show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "adapter/quality/scale_rules.h"

namespace corvex::quality {

enum class LinkRating : std::uint8_t { kPoor, kFair, kGood, kExcellent };

// Rating thresholds: both figures must lie strictly above a step's threshold.
inline constexpr unsigned kExcellentAbove = 75;
inline constexpr unsigned kGoodAbove = 40;
inline constexpr unsigned kFairAbove = 20;

// Rating for a strength and a quality percentage, tested from Excellent down;
// 75 and 75 rate Good, 20 and 100 rate Poor.
constexpr LinkRating rateLink(unsigned strengthPercent, unsigned qualityPercent) noexcept {
    if (qualityPercent > kExcellentAbove && strengthPercent > kExcellentAbove) {
        return LinkRating::kExcellent;
    }
    if (qualityPercent > kGoodAbove && strengthPercent > kGoodAbove) {
        return LinkRating::kGood;
    }
    if (qualityPercent > kFairAbove && strengthPercent > kFairAbove) {
        return LinkRating::kFair;
    }
    return LinkRating::kPoor;
}

// "Excellent", "Good", "Fair", "Poor".
std::string_view ratingWord(LinkRating rating) noexcept;

// Signal-to-noise ratio in dB from the two dBm magnitudes (both signals are
// minus that many dBm): noise magnitude - signal magnitude, 0 when negative.
// Noise 95 and signal 60 give 35; noise 60 and signal 70 give 0.
constexpr unsigned signalToNoiseRatio(std::uint8_t noiseDbm, std::uint8_t signalDbm) noexcept {
    return noiseDbm > signalDbm ? static_cast<unsigned>(noiseDbm - signalDbm) : 0U;
}

// The ratio as the rating box shows it: "%d dB".
std::string snrText(unsigned snr);

// A meter's figure in dBm display: "-%d dBm", or "> -%d dBm" when the bar is
// at 100 or more (the signal-strength table saturates at the top of its range).
std::string dbmMeterText(int barPercent, unsigned dbmMagnitude);

// Shown in place of figures whenever the link is not live.
inline constexpr std::string_view kNotAssociated = "Not Associated";

// The rating box label: "Signal To Noise Ratio" in dBm display, else
// "Overall Link Quality".
std::string_view ratingLabel(bool dbmDisplay) noexcept;

// The strength meter's label: "Current Signal Strength" in the status report
// and the linktest, "Signal Strength" in the site survey.
std::string_view strengthMeterLabel(ScaleUser user) noexcept;

// The lower meter's label: "Noise Level" in dBm display, else "Signal
// Quality" when the adapter reports signal quality, else "Beacons Received";
// with the "Current " prefix in the status report and the linktest.
std::string_view qualityMeterLabel(ScaleUser user, bool dbmDisplay,
                                   bool signalQualityReported) noexcept;

}  // namespace corvex::quality
