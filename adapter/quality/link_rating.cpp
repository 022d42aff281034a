/*
 * Maps ratings, ratios and display modes to the fixed words and formatted texts the windows show;
 * the meter labels consult each user's rules for the "Current " prefix.
 */
#include "adapter/quality/link_rating.h"

#include <fmt/format.h>

namespace corvex::quality {

std::string_view ratingWord(LinkRating rating) noexcept {
    switch (rating) {
        case LinkRating::kExcellent:
            return "Excellent";
        case LinkRating::kGood:
            return "Good";
        case LinkRating::kFair:
            return "Fair";
        case LinkRating::kPoor:
            // kPoor falls through to the shared return, so a value outside the four named ratings
            // also reads "Poor".
            break;
    }
    return "Poor";
}

std::string snrText(unsigned snr) {
    return fmt::format("{} dB", snr);
}

std::string dbmMeterText(int barPercent, unsigned dbmMagnitude) {
    // At 100 or more the reading is a lower bound: bar 100 with magnitude 40 gives "> -40 dBm".
    return barPercent >= 100 ? fmt::format("> -{} dBm", dbmMagnitude)
                             : fmt::format("-{} dBm", dbmMagnitude);
}

std::string_view ratingLabel(bool dbmDisplay) noexcept {
    return dbmDisplay ? "Signal To Noise Ratio" : "Overall Link Quality";
}

std::string_view strengthMeterLabel(ScaleUser user) noexcept {
    return rulesFor(user).currentPrefix ? "Current Signal Strength" : "Signal Strength";
}

std::string_view qualityMeterLabel(ScaleUser user, bool dbmDisplay,
                                   bool signalQualityReported) noexcept {
    // Each text once, with the prefix in front; the short forms are its tails.
    std::string_view text = dbmDisplay              ? "Current Noise Level"
                            : signalQualityReported ? "Current Signal Quality"
                                                    : "Current Beacons Received";
    if (!rulesFor(user).currentPrefix) {
        // Strips the eight characters of "Current ", turning "Current Noise Level" into "Noise
        // Level" within the same literal.
        text.remove_prefix(std::string_view("Current ").size());
    }
    return text;
}

}  // namespace corvex::quality
