#include "sim/world/phy.h"

#include <algorithm>
#include <cmath>

namespace corvex::sim::phy {

namespace {

// SNR (dB) at which half of all 1000-byte frames are lost, and the steepness
// of the loss curve around it (per dB). Differential BPSK and QPSK with the
// Barker code are robust; CCK trades processing gain for rate.
struct RateModel {
    std::uint8_t rate;
    double snrHalfLossDb;
};
constexpr RateModel kRateModels[] = {
    {1, -1.0}, {kRate1, 1.0}, {kRate2, 4.0}, {kRate5_5, 7.0}, {kRate11, 10.0},
};
constexpr double kLossSlopePerDb = 1.2;
constexpr double kReferenceBytes = 1000.0;

// Overlap of 22 MHz channels 5 MHz apart, by channel separation.
constexpr double kOverlapDb[] = {0.0, 1.5, 5.7, 14.3, 22.7};
constexpr double kContentionLimitDb = 10.0;

// Raw quality 128 is reached at this SNR.
constexpr double kFullQualitySnrDb = 40.0;
constexpr std::uint16_t kQualityMax = 128;

constexpr double kAutoRateLossLimit = 0.1;

}  // namespace

bool isValidChannel(std::uint16_t channel) {
    return channel >= kFirstChannel && channel <= kLastChannel;
}

bool isValidRate(std::uint8_t rate) {
    return std::any_of(std::begin(kRateModels), std::end(kRateModels),
                       [rate](const RateModel& m) { return m.rate == rate; });
}

std::uint16_t channelFrequencyMhz(std::uint16_t channel) {
    if (channel >= 14)
        return 2484;
    return static_cast<std::uint16_t>(2407 + 5 * channel);
}

double channelOverlapDb(std::uint16_t a, std::uint16_t b) {
    // Channel 14 sits 12 MHz above channel 13; count it as 2.4 channels away.
    double fa = channelFrequencyMhz(a), fb = channelFrequencyMhz(b);
    double separation = std::fabs(fa - fb) / 5.0;
    auto steps = static_cast<std::size_t>(std::lround(separation));
    if (steps >= std::size(kOverlapDb))
        return kNoOverlapDb;
    return kOverlapDb[steps];
}

bool channelsContend(std::uint16_t a, std::uint16_t b) {
    return channelOverlapDb(a, b) < kContentionLimitDb;
}

double pathLossDb(double meters, double exponent, double referenceLossDb) {
    double d = std::max(meters, 1.0);
    return referenceLossDb + 10.0 * exponent * std::log10(d);
}

double dbmToMw(double dbm) {
    return std::pow(10.0, dbm / 10.0);
}
double mwToDbm(double mw) {
    return mw <= 0.0 ? -200.0 : 10.0 * std::log10(mw);
}
double addDbm(double a, double b) {
    return mwToDbm(dbmToMw(a) + dbmToMw(b));
}

double packetErrorRate(double snrDb, std::uint8_t rate, std::size_t bytes) {
    double half = kRateModels[std::size(kRateModels) - 1].snrHalfLossDb;
    for (const auto& m : kRateModels) {
        if (m.rate == rate)
            half = m.snrHalfLossDb;
    }
    double lossRef = 1.0 / (1.0 + std::exp(kLossSlopePerDb * (snrDb - half)));
    double survive = std::pow(1.0 - lossRef, static_cast<double>(bytes) / kReferenceBytes);
    return std::clamp(1.0 - survive, 0.0, 1.0);
}

Micros frameAirtime(std::size_t bytes, std::uint8_t rate, bool shortPreamble) {
    if (rate == 0)
        rate = kRate1;
    Micros preamble = (shortPreamble && rate > kRate1) ? kShortPreambleUs : kLongPreambleUs;
    // bits / (rate * 0.5 Mbit/s) = bytes * 16 / rate microseconds, rounded up.
    Micros payload = (static_cast<Micros>(bytes) * 16 + rate - 1) / rate;
    return preamble + payload;
}

std::uint32_t contentionWindow(unsigned attempt) {
    std::uint64_t cw = kCwMin + 1;
    for (unsigned i = 0; i < attempt && cw <= kCwMax; ++i)
        cw *= 2;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(cw - 1, kCwMax));
}

std::uint8_t controlResponseRate(std::uint8_t dataRate, const std::vector<std::uint8_t>& basic) {
    std::uint8_t best = 0, lowest = 0;
    for (std::uint8_t r : basic) {
        r &= 0x7F;
        if (r <= dataRate && r > best)
            best = r;
        if (lowest == 0 || r < lowest)
            lowest = r;
    }
    if (best)
        return best;
    return lowest ? lowest : kRate1;
}

std::uint8_t selectRate(double snrDb, const std::vector<std::uint8_t>& allowed) {
    std::uint8_t lowest = 0;
    for (std::uint8_t r : allowed) {
        if (lowest == 0 || r < lowest)
            lowest = r;
    }
    // Fastest first: on a good link the first estimate of the loss decides.
    unsigned below = 0x100;  // every rate tried so far was this fast or faster
    for (;;) {
        std::uint8_t candidate = 0;
        for (std::uint8_t r : allowed) {
            if (r < below && r > candidate)
                candidate = r;
        }
        if (candidate == 0)
            return lowest;
        if (packetErrorRate(snrDb, candidate, 1000) < kAutoRateLossLimit)
            return candidate;
        below = candidate;
    }
}

std::uint16_t qualityFromSnr(double snrDb) {
    double q = std::round(snrDb * kQualityMax / kFullQualitySnrDb);
    return static_cast<std::uint16_t>(std::clamp(q, 0.0, static_cast<double>(kQualityMax)));
}

}  // namespace corvex::sim::phy
