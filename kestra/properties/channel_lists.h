// The channel and transmit-power choices offered for an adapter's channel set
// (RF Network and Home Networking pages), and the channel and power the
// "&Defaults" buttons choose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/records_caps.h"

namespace corvex::kestra {

struct ChannelEntry {
    std::uint16_t channel = 0;
    std::string text;  // "%2d   (%d MHz)", "%2d  (%d MHz)" from 2457 MHz, "14 (2484 MHz)"
};

// The channels of a channel set, in order.
std::vector<ChannelEntry> channelEntries(std::uint16_t channelSet);
// The list position of `channel`, or the first entry (0) when it is not
// listed.
std::size_t channelIndex(const std::vector<ChannelEntry>& entries, std::uint16_t channel);

// The power ceiling of an adapter: its highest level, except 50 (highest
// level 100) or 30 (any other) for channel sets 1, 3, 4 and 6, and 100 for
// channel sets 2, 9, 11 and 12.
std::uint16_t powerCeiling(const CapsRecord& caps);
// The levels (mW, ascending, at most eight, ending at the first 0) not above
// the ceiling.
std::vector<std::uint16_t> powerEntries(const CapsRecord& caps);
// The list text of a level: "%3d mW".
std::string powerText(std::uint16_t milliwatts);

// What "&Defaults" on RF Network chooses for a channel set; nothing for
// channel sets 11 and 12, which keep channel and power as they are.
struct RadioDefaults {
    std::uint16_t channel = 0;
    std::uint16_t powerMw = 0;
};
std::optional<RadioDefaults> radioDefaults(std::uint16_t channelSet);

}  // namespace corvex::kestra
