// The whole-number edit fields of the programs' dialogs: what their text
// reads as, and the standard message for a number outside the field's range.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvex {

// A whole number, optionally signed, with nothing else around it but spaces.
std::optional<int> parseNumber(std::string_view text);

// The standard message for a number outside an edit field's range.
std::string rangeMessage(int lowest, int highest);

}  // namespace corvex
