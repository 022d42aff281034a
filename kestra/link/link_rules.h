// The rules of the linktest and the site survey that need no window: the
// address and MAC texts they accept, the linktest's percentages, the texts
// of link speed and channel, the echo test's success figure, and the ping
// command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/records.h"

namespace corvex::kestra::link {

// ---- Linktest ---------------------------------------------------------------------------

// The linktest's address field: empty passes as empty; otherwise four
// groups of decimal digits, each below 256, 7 to 15 characters with exactly
// three dots (the fourth group is read up to three digits, anything after
// them ignored). Returns the normalised "%d.%d.%d.%d" text (decimal: a
// leading zero is no octal sign), or nothing when the text is refused,
// "0.0.0.0" and "255.255.255.255" among them.
std::optional<std::string> normalizeIpAddress(std::string_view text);

// Percent of the packets received since Start: delta x 100 / count, at most
// 100; 0 for a count of 0.
unsigned percentReceived(std::uint32_t received, std::uint32_t receivedAtStart,
                         std::uint32_t count);
// Percent transmitted: the packets not failed since Start of the count, at
// most 100; 0 when failures since Start reach the count, for a count of 0,
// and while the adapter's unicast-transmitted counter is 0.
unsigned percentTransmitted(std::uint32_t failed, std::uint32_t failedAtStart, std::uint32_t count,
                            std::uint32_t unicastTransmitted);

// The association state in the linktest's words: "Error", "Associated", "Ad
// Hoc Mode", "Configured", "Not Associated". Ad hoc: operating mode 0.
std::string associationState(std::uint16_t modeFlags, std::uint16_t operatingMode);

// A transmit rate (500 kbit/s units) as the status report writes it: 1
// "500 Kbps", 11 "5.5 Mbps", others rate / 2 + " Mbps".
std::string rateText(std::uint16_t rate);
// The same rate in Mbps for the session rows.
double rateMbps(std::uint16_t rate);

// ---- Ping -------------------------------------------------------------------------------

struct PingRequest {
    std::string address;  // normalised
    std::uint32_t count = 4;
    std::uint32_t size = 100;
    bool continuous = false;
};

// The system's ping through interface `interfaceName`:
// ping -n [-c COUNT] -s SIZE -I NAME ADDRESS.
std::vector<std::string> systemPingArgs(const PingRequest& request,
                                        const std::string& interfaceName);
// The driver host's ping: RADIOCTL --adapter N ping [-c COUNT] -s SIZE ADDRESS.
std::vector<std::string> hostPingArgs(const PingRequest& request, const std::string& radioctl,
                                      std::uint32_t adapter);

// ---- Site survey ------------------------------------------------------------------------

// The survey's link speed text: 1 "500 Kbps", 2 "1 Mbps", 4 "2 Mbps", 11
// "5.5 Mbps", 22 "11 Mbps", anything else empty.
std::string surveyRateText(std::uint16_t rate);
// The link speed graph's bar: 2 gives 25, 4 50, 11 75, 22 100, else 0.
int surveyRateBar(std::uint16_t rate);
// "%d    (%d MHz)"; channel set 2 uses 2484 MHz; sets 6, 11 and 12 "Unknown".
std::string channelText(std::uint16_t channel, std::uint16_t channelSet);

// Percent successful: (200 x sent - 100 x (lost to source + 2 x lost to
// target)) / (2 x sent), kept within 0..100; 0 when nothing was sent.
int successPercent(std::uint16_t sent, std::uint16_t lostToTarget, std::uint16_t lostToSource);
// Percent complete: sent x 100 / count, at most 100 (0 for a count of 0).
int percentComplete(std::uint16_t sent, std::uint16_t count);

// The destination setting as six bytes: after removing ':', '-' and
// spaces, exactly twelve hexadecimal digits, else six zeros.
MacAddress destinationBytes(std::string_view text);

// The setup dialog's destination field: empty stays empty; otherwise the
// hexadecimal digits in order (others skipped) must be exactly twelve, and
// the address neither all zeros nor all ones. Gives the upper-case text
// with colons, or nothing when refused.
std::optional<std::string> normalizeMacText(std::string_view text);

}  // namespace corvex::kestra::link
