/*
 * Converts record values to and from text: MAC addresses in colon-hex form, byte runs as
 * hexadecimal, IPv4 addresses in dotted form, and fixed-width NUL-padded name fields. parseMac
 * reads each digit through hexDigitValue. macText and parseMac treat the all-zero address and the
 * empty text as each other's form, so either one survives a round trip.
 */
#include "contract/records_text.h"

#include <algorithm>

#include <fmt/format.h>

namespace corvex {

bool isZeroMac(const MacAddress& mac) noexcept {
    return std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; });
}

std::string macText(const MacAddress& mac) {
    if (isZeroMac(mac)) {
        return {};
    }
    // Each byte becomes two upper-case digits with a leading zero, so a first byte of 0x0A prints
    // as "0A".
    return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", mac[0], mac[1], mac[2], mac[3],
                       mac[4], mac[5]);
}

std::optional<std::uint8_t> hexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    return std::nullopt;
}

std::optional<MacAddress> parseMac(std::string_view text) {
    MacAddress mac{};
    if (text.empty()) {
        return mac;
    }
    // Colon form: "XX:XX:XX:XX:XX:XX"; plain form: twelve digits.
    const bool colons = text.size() == 17;
    if (!colons && text.size() != 12) {
        return std::nullopt;
    }
    // In the colon form, byte i has its digits at 3i and 3i+1 and its separator at 3i+2, so the
    // last byte reads indexes 15 and 16 of 17. In the plain form, byte i has its digits at 2i and
    // 2i+1.
    const std::size_t step = colons ? 3 : 2;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const std::size_t at = i * step;
        const auto hi = hexDigitValue(text[at]);
        const auto lo = hexDigitValue(text[at + 1]);
        if (!hi || !lo) {
            return std::nullopt;
        }
        // The last byte has no separator after it, and 3i+2 would be index 17, past the end.
        if (colons && i + 1 < mac.size() && text[at + 2] != ':') {
            return std::nullopt;
        }
        // The high digit is shifted four bits, so "A5" gives 0xA5.
        mac[i] = static_cast<std::uint8_t>((*hi << 4) | *lo);
    }
    return mac;
}

std::string hexText(std::span<const std::uint8_t> bytes) {
    // Each nibble indexes the digit table, so 0x3C gives '3' then 'C'.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

std::string ipv4Text(const Ipv4Address& ip) {
    return fmt::format("{}.{}.{}.{}", ip[0], ip[1], ip[2], ip[3]);
}

std::string fixedText(std::span<const std::uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

void setFixedText(std::span<std::uint8_t> field, std::string_view text) noexcept {
    // Zero-filling first leaves NUL padding after a short text. For an 8-byte field, "abc" gives
    // a, b, c and five zeros, and a 10-character text keeps only its first 8.
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    const std::size_t n = std::min(field.size(), text.size());
    std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), field.begin(),
                   [](char c) { return static_cast<std::uint8_t>(c); });
}

}  // namespace corvex
