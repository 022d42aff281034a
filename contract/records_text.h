// Text forms of record values: MAC addresses, hexadecimal byte runs, IPv4
// addresses and the fixed-width, NUL-padded name fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvex {

using MacAddress = std::array<std::uint8_t, 6>;
using Ipv4Address = std::array<std::uint8_t, 4>;

// True when all six bytes are zero (an unused or "use the factory" address).
bool isZeroMac(const MacAddress& mac) noexcept;

// The MAC text form: six upper-case two-digit hexadecimal numbers joined by
// colons ("00:A0:F8:12:34:56"); an all-zero address gives an empty text.
std::string macText(const MacAddress& mac);

// Reads a MAC address typed in settings: either the colon form above or twelve
// hexadecimal digits without separators, digits of either case. An empty text
// is the all-zero address. Anything else (wrong length, a non-hexadecimal
// digit, a misplaced separator) gives nullopt.
std::optional<MacAddress> parseMac(std::string_view text);

// Two upper-case hexadecimal digits per byte, high digit first, no separators.
std::string hexText(std::span<const std::uint8_t> bytes);

// Value of one hexadecimal digit of either case, or nullopt.
std::optional<std::uint8_t> hexDigitValue(char c) noexcept;

// "%d.%d.%d.%d" of the four octets in record order.
std::string ipv4Text(const Ipv4Address& ip);

// A NUL-padded name field as text: the bytes up to the first zero byte, or
// the whole field when it holds none.
std::string fixedText(std::span<const std::uint8_t> field);

// Writes text into a NUL-padded name field: the field is zero-filled and then
// takes the text's first field.size() characters. A text of exactly the
// field's width leaves no terminating zero, as the adapter expects.
void setFixedText(std::span<std::uint8_t> field, std::string_view text) noexcept;

}  // namespace corvex
