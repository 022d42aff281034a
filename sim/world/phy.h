// The 802.11b direct-sequence physical layer as the world models it: channel
// frequencies and their 22 MHz overlap, log-distance path loss, the packet
// error rate of each rate by signal-to-noise ratio, and how long a frame
// occupies the air.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace corvex::sim::phy {

// Rates in 500 kbit/s units, as the records carry them.
inline constexpr std::uint8_t kRate1 = 2;
inline constexpr std::uint8_t kRate2 = 4;
inline constexpr std::uint8_t kRate5_5 = 11;
inline constexpr std::uint8_t kRate11 = 22;

// DSSS timing (microseconds).
inline constexpr Micros kSlotUs = 20;
inline constexpr Micros kSifsUs = 10;
inline constexpr Micros kDifsUs = kSifsUs + 2 * kSlotUs;
inline constexpr std::uint32_t kCwMin = 31;
inline constexpr std::uint32_t kCwMax = 1023;
inline constexpr Micros kLongPreambleUs = 192;  // PLCP preamble and header at 1 Mbit/s
inline constexpr Micros kShortPreambleUs = 96;
inline constexpr std::size_t kAckBytes = 14;  // with its FCS

inline constexpr std::uint16_t kFirstChannel = 1;
inline constexpr std::uint16_t kLastChannel = 14;

// Receivers lose a frame entirely below this level.
inline constexpr double kSensitivityDbm = -94.0;

// Thermal noise of a 22 MHz channel plus a typical receiver's noise figure.
inline constexpr double kDefaultNoiseFloorDbm = -96.0;

// A channel separation whose overlap is weaker than this many dB neither
// defers transmitters nor is heard.
inline constexpr double kNoOverlapDb = 1000.0;

bool isValidChannel(std::uint16_t channel);
bool isValidRate(std::uint8_t rate);
std::uint16_t channelFrequencyMhz(std::uint16_t channel);

// Attenuation in dB of a signal sent on channel `a` as heard by a receiver
// tuned to channel `b` (0 for the same channel, kNoOverlapDb for channels five
// or more apart: 22 MHz wide channels 5 MHz apart).
double channelOverlapDb(std::uint16_t a, std::uint16_t b);

// Channels close enough to share the medium: a transmission on one defers
// transmitters on the other.
bool channelsContend(std::uint16_t a, std::uint16_t b);

// Log-distance path loss: referenceLossDb at 1 m, then 10·n·log10(d).
double pathLossDb(double meters, double exponent, double referenceLossDb);

double dbmToMw(double dbm);
double mwToDbm(double mw);
// Power sum of two levels in dBm.
double addDbm(double a, double b);

// Bit error rates of the 802.11b modulations. The receiver's noise bandwidth
// is the chip rate, so a chip's energy over the noise density equals the
// signal-to-interference-plus-noise ratio; a Barker symbol gathers 11 chips, a
// CCK symbol 8.
// DBPSK (1 Mbit/s): exp(-Eb/N0) / 2.
double dbpskBitErrorRate(double ebN0);
// Gray-coded DQPSK (2 Mbit/s): Q1(a, b) - I0(ab)·exp(-(a² + b²)/2) / 2.
double dqpskBitErrorRate(double ebN0);
// CCK (5.5 Mbit/s: 4 bits, 11 Mbit/s: 8 bits in 8 chips): the union bound
// over the code's distance spectrum for the bits that choose the codeword, and
// DQPSK over the symbol for the two that turn its phase.
double cckBitErrorRate(double ecN0, bool fullRate);
// A real receiver falls short of these ideal detectors (timing and carrier
// recovery, chip-by-chip CCK decisions) by about this much: the SINR at its
// antenna counts this much less.
inline constexpr double kImplementationLossDb = 3.0;

// The bit error rate of `rate` at a SINR (dB) at the receiver's antenna.
double bitErrorRate(double sinrDb, std::uint8_t rate);

// Probability that a frame of `bytes` bytes (with FCS) sent at `rate` is lost
// at the given SINR: its PLCP header (48 bits at 1 Mbit/s, or at 2 Mbit/s
// after a short preamble) and every bit of the frame must come through.
double packetErrorRate(double sinrDb, std::uint8_t rate, std::size_t bytes,
                       bool shortPreamble = false);
// The SINR (dB) at which such frames are lost with probability `loss`.
double sinrForLoss(double loss, std::uint8_t rate, std::size_t bytes, bool shortPreamble = false);

// Air time of a frame of `bytes` bytes (with FCS): PLCP preamble and header,
// then the MPDU at the rate. Short preambles apply to 2, 5.5 and 11 Mbit/s.
Micros frameAirtime(std::size_t bytes, std::uint8_t rate, bool shortPreamble);

// Contention window before attempt `attempt` (0 = first transmission).
std::uint32_t contentionWindow(unsigned attempt);

// The rate for the ACK of a frame sent at `dataRate`: the highest basic rate
// not above it, else the lowest basic rate.
std::uint8_t controlResponseRate(std::uint8_t dataRate, const std::vector<std::uint8_t>& basic);

// Automatic rate selection: the highest rate of `allowed` that loses less than
// one frame in ten at this SNR, else the lowest of `allowed`; 0 when empty.
std::uint8_t selectRate(double snrDb, const std::vector<std::uint8_t>& allowed);

// Raw signal quality reported by the adapter (0..128) for an SNR.
std::uint16_t qualityFromSnr(double snrDb);

}  // namespace corvex::sim::phy
