// The address a link test pings, as the linktest and `radioctl ping` take
// it from their user.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvex::session {

// An IPv4 address of 7 to 15 characters: four groups of decimal digits
// (leading zeros allowed and dropped, never octal), each below 256, the
// fourth read up to three digits (the rest is not read); neither 0.0.0.0 nor
// 255.255.255.255. Nothing when the text is refused.
std::optional<std::array<std::uint8_t, 4>> linktestAddress(std::string_view text);

}  // namespace corvex::session
