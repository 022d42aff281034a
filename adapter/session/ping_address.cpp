/*
 * Turns dotted IPv4 text into four bytes, or nullopt when any check fails: the length and dot
 * count first, then each group's digits and its dot, then the all-zero and all-255 addresses.
 */
#include "adapter/session/ping_address.h"

#include <algorithm>

namespace corvex::session {

std::optional<std::array<std::uint8_t, 4>> linktestAddress(std::string_view text) {
    if (text.size() < 7 || text.size() > 15 || std::count(text.begin(), text.end(), '.') != 3) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 4> out{};
    std::size_t at = 0;
    for (std::size_t group = 0; group < 4; ++group) {
        unsigned value = 0;
        std::size_t digits = 0;
        // At most three digits a group, so "010" reads as 10; in the first three groups a fourth
        // digit is refused because no dot follows it.
        while (at < text.size() && digits < 3 && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++digits;
            ++at;
        }
        if (digits == 0 || value > 255) {
            return std::nullopt;
        }
        out[group] = static_cast<std::uint8_t>(value);
        if (group < 3) {
            // The first three groups end with their dot.
            if (at >= text.size() || text[at] != '.') {
                return std::nullopt;
            }
            ++at;
        } else if (digits < 3 && at < text.size()) {
            // A character after fewer than three digits of the last group.
            return std::nullopt;
        }
    }
    const std::array<std::uint8_t, 4> none{0, 0, 0, 0};
    const std::array<std::uint8_t, 4> all{255, 255, 255, 255};
    // These two pass every digit check but are still refused as addresses.
    if (out == none || out == all) {
        return std::nullopt;
    }
    return out;
}

}  // namespace corvex::session
