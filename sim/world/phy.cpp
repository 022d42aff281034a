#include "sim/world/phy.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <map>

namespace corvex::sim::phy {

namespace {

// Rates the physical layer knows (1 = 500 kbit/s, used by nothing but legal).
constexpr std::uint8_t kRates[] = {1, kRate1, kRate2, kRate5_5, kRate11};

// DSSS chips at 11 Mchip/s through a receiver whose noise bandwidth is the
// chip rate: the chip's energy over the noise density equals the SINR, and a
// symbol of n chips gathers n times that.
constexpr double kChipsPerBarkerSymbol = 11.0;
constexpr double kChipsPerCckSymbol = 8.0;
// The PLCP header: 48 bits, at 1 Mbit/s after a long preamble and at
// 2 Mbit/s after a short one.
constexpr double kPlcpHeaderBits = 48.0;
// No bit error rate exceeds that of guessing.
constexpr double kGuessBer = 0.5;

double q(double x) {
    return 0.5 * std::erfc(x / std::sqrt(2.0));
}

// The CCK code's distance spectrum as seen from any codeword: for each
// squared Euclidean distance (in chip energies) the bit errors a decision for
// a codeword that far away costs, averaged over every transmitted codeword
// and divided by the bits the codeword carries. The chip phases are those of
// the 802.11b CCK code word {e^j(p1+p2+p3+p4), e^j(p1+p3+p4), e^j(p1+p2+p4),
// -e^j(p1+p4), e^j(p1+p2+p3), e^j(p1+p3), -e^j(p1+p2), e^j(p1)}; p1 carries
// two bits by differential QPSK and is detected apart, so the spectrum is
// that of the codewords with p1 = 0.
struct DistanceTerm {
    int squaredDistance;
    double bitErrorsPerBit;
};
struct CckCode {
    std::vector<DistanceTerm> spectrum;
    unsigned codewordBits = 0;  // bits besides the two of p1
};

std::array<std::complex<double>, 8> cckCodeword(double p2, double p3, double p4) {
    auto e = [](double a) { return std::polar(1.0, a); };
    return {e(p2 + p3 + p4), e(p3 + p4), e(p2 + p4), -e(p4), e(p2 + p3), e(p3), -e(p2), e(0.0)};
}

CckCode buildCckCode(bool fullRate) {
    constexpr double kPi = 3.14159265358979323846;
    // Dibit (first bit in bit 0) to phase, as the standard maps them.
    const double qpsk[] = {0.0, kPi / 2, kPi, 3 * kPi / 2};
    struct Word {
        unsigned bits;
        std::array<std::complex<double>, 8> chips;
    };
    std::vector<Word> words;
    CckCode code;
    if (fullRate) {
        // 11 Mbit/s: p2, p3 and p4 each carry a dibit.
        code.codewordBits = 6;
        for (unsigned b = 0; b < 64; ++b)
            words.push_back({b, cckCodeword(qpsk[b & 3], qpsk[(b >> 2) & 3], qpsk[(b >> 4) & 3])});
    } else {
        // 5.5 Mbit/s: p2 = d2·pi + pi/2, p3 = 0, p4 = d3·pi.
        code.codewordBits = 2;
        for (unsigned b = 0; b < 4; ++b)
            words.push_back({b, cckCodeword((b & 1) * kPi + kPi / 2, 0.0, ((b >> 1) & 1) * kPi)});
    }
    std::map<int, double> spectrum;
    const double perPair = 1.0 / (static_cast<double>(words.size()) * code.codewordBits);
    for (const auto& a : words) {
        for (const auto& b : words) {
            if (a.bits == b.bits)
                continue;
            double d2 = 0.0;
            for (std::size_t c = 0; c < a.chips.size(); ++c)
                d2 += std::norm(a.chips[c] - b.chips[c]);
            spectrum[static_cast<int>(std::lround(d2))] += std::popcount(a.bits ^ b.bits) * perPair;
        }
    }
    for (const auto& [d2, weight] : spectrum)
        code.spectrum.push_back({d2, weight});
    return code;
}

const CckCode& cckCode(bool fullRate) {
    static const CckCode kHalf = buildCckCode(false);
    static const CckCode kFull = buildCckCode(true);
    return fullRate ? kFull : kHalf;
}

// Overlap of 22 MHz channels 5 MHz apart, by channel separation.
constexpr double kOverlapDb[] = {0.0, 1.5, 5.7, 14.3, 22.7};
constexpr double kContentionLimitDb = 10.0;

// Raw quality 128 is reached at this SNR.
constexpr double kFullQualitySnrDb = 40.0;
constexpr std::uint16_t kQualityMax = 128;

constexpr double kAutoRateLossLimit = 0.1;

}  // namespace

double dbpskBitErrorRate(double ebN0) {
    return kGuessBer * std::exp(-std::max(ebN0, 0.0));
}

double dqpskBitErrorRate(double ebN0) {
    // Gray-coded DQPSK: Q1(a, b) - I0(ab)·exp(-(a² + b²)/2) / 2 with
    // a² = 2·Eb/N0·(1 - 1/sqrt 2) and b² = 2·Eb/N0·(1 + 1/sqrt 2), evaluated
    // in its finite-range integral form, which neither overflows nor loses
    // precision at high Eb/N0:
    //   1/(4 pi) · integral over -pi..pi of (1 - z²)/(1 + 2z·sin t + z²)
    //   · exp(-b²/2 · (1 + 2z·sin t + z²)) dt,   z = a/b.
    constexpr double kPi = 3.14159265358979323846;
    constexpr int kSteps = 256;  // the integrand is smooth and periodic
    const double g = std::max(ebN0, 0.0);
    const double b2 = 2.0 * g * (1.0 + std::sqrt(0.5));
    const double z = std::sqrt((1.0 - std::sqrt(0.5)) / (1.0 + std::sqrt(0.5)));
    double sum = 0.0;
    for (int i = 0; i < kSteps; ++i) {
        const double t = -kPi + (i + 0.5) * (2.0 * kPi / kSteps);
        const double u = 1.0 + 2.0 * z * std::sin(t) + z * z;
        sum += (1.0 - z * z) / u * std::exp(-0.5 * b2 * u);
    }
    return std::min(kGuessBer, sum * (2.0 * kPi / kSteps) / (4.0 * kPi));
}

double cckBitErrorRate(double ecN0, bool fullRate) {
    // Two bits ride on p1 by DQPSK over the whole 8-chip symbol; the others
    // choose the codeword, decided between codewords with the union bound.
    const CckCode& code = cckCode(fullRate);
    const double g = std::max(ecN0, 0.0);
    double codewordBer = 0.0;
    for (const auto& term : code.spectrum)
        codewordBer += term.bitErrorsPerBit * q(std::sqrt(term.squaredDistance * g / 2.0));
    codewordBer = std::min(kGuessBer, codewordBer);
    const double p1Ber = dqpskBitErrorRate(kChipsPerCckSymbol / 2.0 * g);
    return (2.0 * p1Ber + code.codewordBits * codewordBer) / (2.0 + code.codewordBits);
}

double bitErrorRate(double sinrDb, std::uint8_t rate) {
    const double ecN0 = std::pow(10.0, (sinrDb - kImplementationLossDb) / 10.0);
    switch (rate) {
        case 1:  // 500 kbit/s: a bit over two Barker symbols
            return dbpskBitErrorRate(2.0 * kChipsPerBarkerSymbol * ecN0);
        case kRate1:
            return dbpskBitErrorRate(kChipsPerBarkerSymbol * ecN0);
        case kRate2:
            return dqpskBitErrorRate(kChipsPerBarkerSymbol / 2.0 * ecN0);
        case kRate5_5:
            return cckBitErrorRate(ecN0, false);
        default:
            return cckBitErrorRate(ecN0, true);
    }
}

bool isValidChannel(std::uint16_t channel) {
    return channel >= kFirstChannel && channel <= kLastChannel;
}

bool isValidRate(std::uint8_t rate) {
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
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

double packetErrorRate(double sinrDb, std::uint8_t rate, std::size_t bytes, bool shortPreamble) {
    const std::uint8_t headerRate = (shortPreamble && rate > kRate1) ? kRate2 : kRate1;
    const double headerBer = bitErrorRate(sinrDb, headerRate);
    const double bodyBer = bitErrorRate(sinrDb, rate);
    // log1p keeps the tiny error rates of a good link from rounding to zero.
    const double logSurvive = kPlcpHeaderBits * std::log1p(-headerBer) +
                              8.0 * static_cast<double>(bytes) * std::log1p(-bodyBer);
    return std::clamp(-std::expm1(logSurvive), 0.0, 1.0);
}

double sinrForLoss(double loss, std::uint8_t rate, std::size_t bytes, bool shortPreamble) {
    double lo = -20.0, hi = 40.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (packetErrorRate(mid, rate, bytes, shortPreamble) > loss)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2.0;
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
