/*
 * Converts registry keyword values into the readings that the NDIS configuration calls give a
 * driver. A hand-written scanner reads integers with blanks, a sign, a base and a "0x" prefix. A
 * hex-pair parser reads network addresses. readKeyword chooses between taking a DWORD as it is and
 * parsing text by the requested parameter type. None of it keeps state.
 */
#include "platform/ndishost/keywords.h"

namespace corvex::ndishost {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Accepts hexadecimal digits in either case for every base; parseKeywordInteger rejects a digit at
// or above its base, so 'A' ends a base-10 number.
int digitValue(char c) {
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

}  // namespace

std::optional<std::uint32_t> parseKeywordInteger(std::string_view text, unsigned base) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // "0x" overrides the requested base, so "0x1F" read as NdisParameterInteger gives 31, and
    // "-0x10" is accepted too. A bare "0x" fails, because no digits follow it.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i]);
        // Scanning stops at the first character that is not a digit of the base. The check after
        // the loop then fails unless only blanks remain: "12 " gives 12, but "12z" fails.
        if (d < 0 || static_cast<unsigned>(d) >= base) {
            break;
        }
        value = value * base + static_cast<unsigned>(d);
        // Checked after every digit while the value is still held in 64 bits, so a value past 32
        // bits is caught before the 64-bit value itself could wrap; "4294967296" fails.
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
        ++digits;
    }
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    if (digits == 0 || i != text.size()) {
        return std::nullopt;
    }
    auto result = static_cast<std::uint32_t>(value);
    // Negation wraps modulo 2^32: "-1" gives 0xFFFFFFFF, "-0" gives 0, and "-4294967295" gives 1.
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

// Only even lengths from 2 to 12 pass: "00A0C9" gives the bytes 0x00, 0xA0, 0xC9, while "" and
// "0A0" fail.
std::optional<std::vector<std::uint8_t>> parseNetworkAddress(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0 || text.size() > 12) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digitValue(text[i]);
        const int lo = digitValue(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

KeywordReading readKeyword(const RegValue& value, ndis::NDIS_PARAMETER_TYPE requested) {
    KeywordReading r;
    // A DWORD wins whatever type was asked for, even NdisParameterString. If its number cannot be
    // had, the reading stays at its default failure.
    if (value.type == RegType::Dword) {
        if (const auto* n = value.number()) {
            r.status = ndis::NDIS_STATUS_SUCCESS;
            r.type = ndis::NdisParameterInteger;
            r.integer = *n;
        }
        return r;
    }
    if (value.type != RegType::Sz && value.type != RegType::ExpandSz) {
        return r;
    }
    const std::string* text = value.text();
    if (text == nullptr) {
        return r;
    }
    // Only text values get here. An integer reading reports the requested type, so a hex request
    // comes back as NdisParameterHexInteger.
    switch (requested) {
        case ndis::NdisParameterInteger:
        case ndis::NdisParameterHexInteger:
            if (auto n = parseKeywordInteger(
                    *text, requested == ndis::NdisParameterHexInteger ? 16 : 10)) {
                r.status = ndis::NDIS_STATUS_SUCCESS;
                r.type = requested;
                r.integer = *n;
            }
            return r;
        case ndis::NdisParameterString:
            r.status = ndis::NDIS_STATUS_SUCCESS;
            r.type = ndis::NdisParameterString;
            r.text = *text;
            return r;
        // Any other requested type fails, even for text.
        default:
            return r;
    }
}

}  // namespace corvex::ndishost
