/*
 * Implements the window-free helpers that the linktest, ping and site survey code use. They parse
 * and normalise IP and MAC texts, work out percentages from adapter counters, and produce texts
 * for association state, rates and channels. Apart from normalizeIpAddress, which parses through
 * session::linktestAddress, each function works only from its arguments. hexValue and macTextOf
 * are shared by destinationBytes and normalizeMacText, which differ in how they treat characters
 * that aren't hexadecimal digits.
 */
#include "kestra/link/link_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "adapter/session/ping_address.h"

namespace corvex::kestra::link {

namespace {

// Value of one hexadecimal digit in either case, -1 for anything else; callers use -1 to refuse or
// skip a character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Puts a colon before every even position after the first, so "0123456789AB" gives
// "01:23:45:67:89:AB"; an odd-length input leaves its last digit alone.
std::string macTextOf(const std::string& digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && i % 2 == 0) {
            out.push_back(':');
        }
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace

// ---- Linktest ---------------------------------------------------------------------------

std::optional<std::string> normalizeIpAddress(std::string_view text) {
    // Empty input is accepted and returns empty text, leaving the caller to decide what an empty
    // field means.
    if (text.empty()) {
        return std::string();
    }
    const auto address = session::linktestAddress(text);
    if (!address) {
        return std::nullopt;
    }
    const auto& a = *address;
    // Each of the four values is printed in plain decimal, with no padding.
    return fmt::format("{}.{}.{}.{}", a[0], a[1], a[2], a[3]);
}

unsigned percentReceived(std::uint32_t received, std::uint32_t receivedAtStart,
                         std::uint32_t count) {
    if (count == 0) {
        return 0;
    }
    // The subtraction is done in 32 bits, so a counter that wrapped since Start still gives the
    // right delta (start 4294967294, now 5: delta 7). Widening to 64 bits keeps delta x 100 from
    // overflowing; delta 3 of count 4 gives 75.
    const std::uint64_t delta = static_cast<std::uint32_t>(received - receivedAtStart);
    return static_cast<unsigned>(std::min<std::uint64_t>(delta * 100 / count, 100));
}

unsigned percentTransmitted(std::uint32_t failed, std::uint32_t failedAtStart, std::uint32_t count,
                            std::uint32_t unicastTransmitted) {
    if (count == 0 || unicastTransmitted == 0) {
        return 0;
    }
    // Failures since Start, taken modulo 2^32 as in percentReceived; count 4 with one failure
    // gives (4 - 1) x 100 / 4 = 75.
    const std::uint64_t failures = static_cast<std::uint32_t>(failed - failedAtStart);
    if (failures >= count) {
        return 0;
    }
    return static_cast<unsigned>(std::min<std::uint64_t>((count - failures) * 100 / count, 100));
}

std::string associationState(std::uint16_t modeFlags, std::uint16_t operatingMode) {
    // Error outranks association; ad hoc is reported only when not associated, and Configured only
    // outside ad hoc.
    if ((modeFlags & statusmode::kError) != 0) {
        return "Error";
    }
    if ((modeFlags & statusmode::kAssociated) != 0) {
        return "Associated";
    }
    if (operatingMode == 0) {
        return "Ad Hoc Mode";
    }
    if ((modeFlags & statusmode::kConfigured) != 0) {
        return "Configured";
    }
    return "Not Associated";
}

std::string rateText(std::uint16_t rate) {
    if (rate == 1) {
        return "500 Kbps";
    }
    if (rate == 11) {
        return "5.5 Mbps";
    }
    // Integer halving: 22 gives "11 Mbps", and odd rates other than 1 and 11 round down, so 3
    // gives "1 Mbps".
    return fmt::format("{} Mbps", rate / 2);
}

double rateMbps(std::uint16_t rate) {
    return rate / 2.0;
}

// ---- Ping -------------------------------------------------------------------------------

std::vector<std::string> systemPingArgs(const PingRequest& request,
                                        const std::string& interfaceName) {
    std::vector<std::string> argv{"ping", "-n"};
    // Without -c the ping runs until it is terminated.
    if (!request.continuous) {
        argv.insert(argv.end(), {"-c", std::to_string(request.count)});
    }
    argv.insert(argv.end(),
                {"-s", std::to_string(request.size), "-I", interfaceName, request.address});
    return argv;
}

std::vector<std::string> hostPingArgs(const PingRequest& request, const std::string& radioctl,
                                      std::uint32_t adapter) {
    std::vector<std::string> argv{radioctl, "--adapter", std::to_string(adapter), "ping"};
    if (!request.continuous) {
        argv.insert(argv.end(), {"-c", std::to_string(request.count)});
    }
    argv.insert(argv.end(), {"-s", std::to_string(request.size), request.address});
    return argv;
}

// ---- Site survey ------------------------------------------------------------------------

std::string surveyRateText(std::uint16_t rate) {
    switch (rate) {
        case 1:
            return "500 Kbps";
        case 2:
            return "1 Mbps";
        case 4:
            return "2 Mbps";
        case 11:
            return "5.5 Mbps";
        case 22:
            return "11 Mbps";
        default:
            return {};
    }
}

int surveyRateBar(std::uint16_t rate) {
    switch (rate) {
        case 2:
            return 25;
        case 4:
            return 50;
        case 11:
            return 75;
        case 22:
            return 100;
        default:
            return 0;
    }
}

std::string channelText(std::uint16_t channel, std::uint16_t channelSet) {
    if (channelSet == 6 || channelSet == 11 || channelSet == 12) {
        return "Unknown";
    }
    // Channel set 2 and channels of 14 or more keep 2484 MHz; others get 2407 + 5 x channel, so
    // channel 6 gives "6    (2437 MHz)".
    int mhz = 2484;
    if (channelSet != 2 && channel < 14) {
        mhz = 2407 + 5 * channel;
    }
    return fmt::format("{}    ({} MHz)", channel, mhz);
}

int successPercent(std::uint16_t sent, std::uint16_t lostToTarget, std::uint16_t lostToSource) {
    if (sent == 0) {
        return 0;
    }
    // Worked in 64 bits so 200 x 65535 cannot overflow. Sent 10, with 1 lost to target and 2 to
    // source, gives (2000 - 400) / 20 = 80. Losses to the target weigh double, and the clamp keeps
    // heavy losses from going negative.
    const std::int64_t s = sent;
    const std::int64_t value =
        (200 * s - 100 * (lostToSource + 2 * std::int64_t{lostToTarget})) / (2 * s);
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, 100));
}

int percentComplete(std::uint16_t sent, std::uint16_t count) {
    if (count == 0) {
        return 0;
    }
    // The uint16 operands widen to int, so sent x 100 fits; 3 sent of 4 gives 75.
    return std::min(sent * 100 / count, 100);
}

MacAddress destinationBytes(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c == ':' || c == '-' || c == ' ') {
            continue;
        }
        // Any other non-hex character refuses the whole text and yields six zero bytes, whereas
        // normalizeMacText skips such characters.
        if (hexValue(c) < 0) {
            return {};
        }
        digits.push_back(c);
    }
    MacAddress mac{};
    if (digits.size() != 12) {
        return mac;
    }
    for (std::size_t i = 0; i < 6; ++i) {
        // Each byte is a digit pair read high nibble first.
        mac[i] =
            static_cast<std::uint8_t>(hexValue(digits[2 * i]) * 16 + hexValue(digits[2 * i + 1]));
    }
    return mac;
}

std::optional<std::string> normalizeMacText(std::string_view text) {
    if (text.empty()) {
        return std::string();
    }
    std::string digits;
    for (char c : text) {
        // Every non-hex character is dropped, so "01-23-45-67-89-ab" and "0123 4567 89AB" both
        // give twelve digits.
        if (hexValue(c) >= 0) {
            digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    // Compared after upper-casing, so lower-case all-ones text is refused as well.
    if (digits.size() != 12 || digits == "000000000000" || digits == "FFFFFFFFFFFF") {
        return std::nullopt;
    }
    return macTextOf(digits);
}

}  // namespace corvex::kestra::link
