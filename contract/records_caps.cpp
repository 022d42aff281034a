/*
 * Implements the capabilities record's derived views: names and formatted text for channel sets,
 * boot block versions and call IDs, bounds-checked access to the eight transmit power entries, and
 * the hardware level gated by the length word. The list helpers read through powerLevel, so every
 * index they use passes checkPowerIndex.
 */
#include "contract/records_caps.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace corvex {

std::string_view channelSetName(std::uint16_t channelSet) noexcept {
    switch (channelSet) {
        case channelset::kNorthAmerica:
            return "North America";
        case channelset::kEtsi:
            return "ETSI";
        case channelset::kJapan:
            return "Japan";
        case channelset::kSpain:
            return "Spain";
        case channelset::kFrance:
            return "France";
        case channelset::kBelgium:
            return "Belgium";
        case channelset::kIsrael:
            return "Israel";
        case channelset::kCanada:
            return "Canada";
        case channelset::kJapanWideband:
            return "Japan Wideband";
        case channelset::kTest:
            return "Test";
        default:  // set 8 has no name either
            return "Unknown";
    }
}

std::string bootBlockVersionText(std::uint16_t word) {
    // Each nibble prints as a decimal number, so 0x0235 gives "V2.35". Bits 12-15 are dropped, and
    // a nibble above 9 prints two digits.
    return fmt::format("V{}.{}{}", (word >> 8) & 0xF, (word >> 4) & 0xF, word & 0xF);
}

bool CapsRecord::hasCallId() const noexcept {
    const auto id = get(kCallId);
    // An all-zero field counts as no call ID.
    return std::any_of(id.begin(), id.end(), [](std::uint8_t b) { return b != 0; });
}

std::string CapsRecord::callIdText() const {
    std::string text;
    for (std::uint8_t b : get(kCallId)) {
        // Each nibble as a decimal number: a nibble above 9 gives two digits.
        text += fmt::format("{}{}", b >> 4, b & 0x0F);
    }
    return text;
}

namespace {

void checkPowerIndex(std::size_t index) {
    // Shared by the getter and the setter, so neither indexes kPowerLevel past its eight
    // descriptors.
    if (index >= CapsRecord::kPowerLevelCount) {
        throw std::out_of_range("transmit power level index beyond the eight entries");
    }
}

}  // namespace

std::uint16_t CapsRecord::powerLevel(std::size_t index) const {
    checkPowerIndex(index);
    return get(kPowerLevel[index]);
}

void CapsRecord::setPowerLevel(std::size_t index, std::uint16_t mw) {
    checkPowerIndex(index);
    set(kPowerLevel[index], mw);
}

std::vector<std::uint16_t> CapsRecord::powerLevels() const {
    std::vector<std::uint16_t> levels;
    for (std::size_t i = 0; i < kPowerLevelCount; ++i) {
        const std::uint16_t mw = powerLevel(i);
        // The first zero ends the list and later entries are ignored, so stored levels 1, 5, 30,
        // 0, 100 give {1, 5, 30}.
        if (mw == 0) {
            break;
        }
        levels.push_back(mw);
    }
    return levels;
}

std::uint16_t CapsRecord::highestPowerLevel() const {
    const auto levels = powerLevels();
    // Relies on the stored levels being ascending; for {1, 5, 30} this returns 30.
    return levels.empty() ? 0 : levels.back();
}

std::optional<std::uint16_t> CapsRecord::hardwareLevel() const noexcept {
    // The field at 0x80 counts only when the length word reaches past it. A length of 128 ends
    // just before it, while 130 includes it.
    if (length() <= kLengthWithoutHardwareLevel) {
        return std::nullopt;
    }
    return get(kHardwareLevel);
}

}  // namespace corvex
