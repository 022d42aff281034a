/*
 * Builds channel and power choices from a channel set and the card's caps. channelRange gives each
 * set's first and last channel, and channelEntries labels each channel with its frequency.
 * powerEntries keeps the caps' levels up to powerCeiling, and radioDefaults gives each set a pair
 * of default values, or none.
 */
#include "kestra/properties/channel_lists.h"

#include <fmt/format.h>

#include <algorithm>

namespace corvex::kestra {

namespace {

struct Range {
    std::uint16_t first;
    std::uint16_t last;
};

// Sets not listed, including 11 and 12, fall back to channels 1 to 11.
Range channelRange(std::uint16_t channelSet) {
    switch (channelSet) {
        case channelset::kEtsi:
            return {1, 13};
        case channelset::kJapan:
            return {14, 14};
        case channelset::kSpain:
            return {10, 11};
        case channelset::kFrance:
            return {10, 13};
        case channelset::kBelgium:
            return {11, 13};
        case channelset::kIsrael:
            return {3, 9};
        case channelset::kCanada:
            return {1, 8};
        case channelset::kJapanWideband:
            return {1, 14};
        default:
            return {1, 11};
    }
}

}  // namespace

std::vector<ChannelEntry> channelEntries(std::uint16_t channelSet) {
    const Range range = channelRange(channelSet);
    std::vector<ChannelEntry> entries;
    for (std::uint16_t n = range.first; n <= range.last; ++n) {
        // Channel n is 2407 + 5n MHz, so 6 gives 2437 and 11 gives 2462; the formula would give
        // 2477 for 14, so 14 has fixed text.
        const int mhz = 2407 + 5 * n;
        std::string text;
        if (n == 14) {
            text = "14 (2484 MHz)";
        } else if (mhz < 2457) {
            text = fmt::format("{:2d}   ({} MHz)", n, mhz);
        } else {
            text = fmt::format("{:2d}  ({} MHz)", n, mhz);
        }
        entries.push_back(ChannelEntry{n, std::move(text)});
    }
    return entries;
}

std::size_t channelIndex(const std::vector<ChannelEntry>& entries, std::uint16_t channel) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const ChannelEntry& e) { return e.channel == channel; });
    // A channel not in the list selects the first entry rather than failing.
    return it == entries.end() ? 0 : static_cast<std::size_t>(it - entries.begin());
}

std::uint16_t powerCeiling(const CapsRecord& caps) {
    const std::uint16_t highest = caps.highestPowerLevel();
    switch (caps.channelSet()) {
        case channelset::kEtsi:
        case channelset::kSpain:
        case channelset::kFrance:
        case channelset::kIsrael:
            // These sets cap power at 50 mW when the card's highest level is 100, and at 30 mW
            // otherwise.
            return highest == 100 ? 50 : 30;
        case channelset::kJapan:
        case channelset::kJapanWideband:
        case 11:
        case 12:
            return 100;
        default:
            return highest;
    }
}

std::vector<std::uint16_t> powerEntries(const CapsRecord& caps) {
    const std::uint16_t ceiling = powerCeiling(caps);
    std::vector<std::uint16_t> levels;
    // Keeps the caps' order and drops levels above the ceiling; e.g. an ETSI card with levels 1,
    // 5, 20, 50, 100 gets 1, 5, 20, 50.
    for (const std::uint16_t level : caps.powerLevels()) {
        if (level <= ceiling) {
            levels.push_back(level);
        }
    }
    return levels;
}

std::string powerText(std::uint16_t milliwatts) {
    return fmt::format("{:3d} mW", milliwatts);
}

// In each case the first number lies inside that set's channelRange, e.g. 14 for Japan and 6 for
// Israel's 3 to 9; sets 11 and 12 have no defaults.
std::optional<RadioDefaults> radioDefaults(std::uint16_t channelSet) {
    switch (channelSet) {
        case channelset::kEtsi:
            return RadioDefaults{7, 50};
        case channelset::kJapan:
            return RadioDefaults{14, 100};
        case channelset::kSpain:
            return RadioDefaults{10, 50};
        case channelset::kFrance:
        case channelset::kBelgium:
            return RadioDefaults{11, 50};
        case channelset::kIsrael:
            return RadioDefaults{6, 50};
        case channelset::kJapanWideband:
            return RadioDefaults{7, 100};
        case 11:
        case 12:
            return std::nullopt;
        default:
            return RadioDefaults{6, 100};
    }
}

}  // namespace corvex::kestra
