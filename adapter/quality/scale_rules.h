// Who reads the link quality scale, and the small ways their readings differ.
//
// The status report, the linktest and the site survey of the client utility,
// and the link meter program, all turn the same status, capabilities,
// configuration and statistics records into the same figures; they differ only
// in the handful of switches below. Keeping the differences in one table means
// a window names itself and gets its rules, instead of each carrying its own
// copy of the arithmetic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvex::quality {

enum class ScaleUser : std::uint8_t {
    kStatusReport,  // the client utility's status report
    kLinktest,      // the client utility's linktest
    kSiteSurvey,    // the client utility's site survey (250 ms samples)
    kLinkMeter,     // the link meter program
};

struct ScaleRules {
    // The strength percentage is limited to 100. Only the normalized strength
    // reported by the adapter can exceed 100; the others show it as it is.
    bool clampStrength;
    // Added to every beacon-based quality before the 0..4 jitter.
    std::uint16_t beaconOffset;
    // In ad hoc mode, once any beacon was heard in the interval, the beacons
    // the station sent itself count as heard too.
    bool countOwnBeacons;
    // No beacon heard in the interval gives a quality of 0, not offset + jitter.
    bool zeroWhenNoneHeard;
    // The figures are live only while the radio is on (and associated or ad hoc).
    bool liveNeedsRadioOn;
    // dBm display may be offered (the link meter never shows dBm).
    bool offersDbm;
    // The meter labels carry the "Current " prefix.
    bool currentPrefix;
};

// One row per ScaleUser, in its order.
inline constexpr std::array<ScaleRules, 4> kScaleRules{{
    // kStatusReport
    {.clampStrength = false,
     .beaconOffset = 5,
     .countOwnBeacons = true,
     .zeroWhenNoneHeard = true,
     .liveNeedsRadioOn = true,
     .offersDbm = true,
     .currentPrefix = true},
    // kLinktest
    {.clampStrength = true,
     .beaconOffset = 5,
     .countOwnBeacons = true,
     .zeroWhenNoneHeard = true,
     .liveNeedsRadioOn = false,
     .offersDbm = true,
     .currentPrefix = true},
    // kSiteSurvey
    {.clampStrength = false,
     .beaconOffset = 0,
     .countOwnBeacons = true,
     .zeroWhenNoneHeard = true,
     .liveNeedsRadioOn = false,
     .offersDbm = true,
     .currentPrefix = false},
    // kLinkMeter
    {.clampStrength = true,
     .beaconOffset = 5,
     .countOwnBeacons = false,
     .zeroWhenNoneHeard = false,
     .liveNeedsRadioOn = false,
     .offersDbm = false,
     .currentPrefix = false},
}};

constexpr const ScaleRules& rulesFor(ScaleUser user) noexcept {
    return kScaleRules[static_cast<std::size_t>(user)];
}

static_assert(rulesFor(ScaleUser::kStatusReport).liveNeedsRadioOn &&
                  !rulesFor(ScaleUser::kLinkMeter).offersDbm &&
                  rulesFor(ScaleUser::kSiteSurvey).beaconOffset == 0,
              "the rows follow the ScaleUser order");

}  // namespace corvex::quality
