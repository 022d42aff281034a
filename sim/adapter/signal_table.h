// The adapter's signal-strength table: raw signal strength (the index the
// status record reports) to percent and dBm. The radio world uses the
// inverse to turn a received level into the raw figure.
#pragma once

#include <algorithm>
#include <cstdint>

namespace corvex::sim {

struct SignalLevel {
    std::uint8_t percent = 0;
    std::uint8_t dbmMagnitude = 0;  // the signal is minus this many dBm
};

// The radio measures from -100 dBm (raw 0) to -30 dBm (raw 255), linearly.
inline constexpr int kWeakestDbm = -100;
inline constexpr int kStrongestDbm = -30;

constexpr SignalLevel signalLevel(std::uint8_t raw) {
    const int dbm = kWeakestDbm + (raw * (kStrongestDbm - kWeakestDbm) + 127) / 255;
    return SignalLevel{static_cast<std::uint8_t>((raw * 100 + 127) / 255),
                       static_cast<std::uint8_t>(-dbm)};
}

// The raw strength for a received level in dBm (clamped to the measured range).
constexpr std::uint8_t rawStrengthForDbm(int dbm) {
    const int clamped = std::clamp(dbm, kWeakestDbm, kStrongestDbm);
    return static_cast<std::uint8_t>(((clamped - kWeakestDbm) * 255 + 35) /
                                     (kStrongestDbm - kWeakestDbm));
}

static_assert(signalLevel(0).dbmMagnitude == 100 && signalLevel(255).dbmMagnitude == 30);
static_assert(signalLevel(255).percent == 100 && signalLevel(0).percent == 0);
static_assert(rawStrengthForDbm(-100) == 0 && rawStrengthForDbm(-30) == 255);
static_assert(signalLevel(rawStrengthForDbm(-65)).dbmMagnitude == 65);

}  // namespace corvex::sim
