/*
 * Reads an edit field's text as an int and words the out-of-range message: parsing trims spaces at
 * both ends and drops one leading '+' before std::from_chars reads the rest.
 */
#include "adapter/card/number_field.h"

#include <charconv>

#include <fmt/format.h>

namespace corvex {

std::optional<int> parseNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text, overflow or any leftover character gives nullopt: " 12 " reads as 12, while
    // "12a" and "++5" do not read.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string rangeMessage(int lowest, int highest) {
    return fmt::format("Please enter an integer between {} and {}.", lowest, highest);
}

}  // namespace corvex
