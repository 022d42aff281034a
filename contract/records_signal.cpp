#include "contract/records_signal.h"

#include <stdexcept>

#include "contract/records_caps.h"

namespace corvex {

namespace {

// Entry i is the u16 at 2 + 2 * i: percent in the low byte, dBm in the high.
std::size_t entryOffset(std::size_t index) {
    return SignalStrengthTable::kFirstEntry + 2 * index;
}

}  // namespace

bool SignalStrengthTable::usable(const CapsRecord& caps) const noexcept {
    return usable(caps.hasHardware(hwcaps::kNewerRadio));
}

std::optional<SignalEntry> SignalStrengthTable::entry(std::uint16_t rawStrength) const noexcept {
    if (rawStrength >= kEntries) {
        return std::nullopt;
    }
    const std::uint8_t* p = data() + entryOffset(rawStrength);
    return SignalEntry{p[0], p[1]};
}

void SignalStrengthTable::setEntry(std::size_t index, SignalEntry e) {
    if (index >= kEntries) {
        throw std::out_of_range("signal-strength table index beyond the 256 entries");
    }
    std::uint8_t* p = data() + entryOffset(index);
    p[0] = e.percent;
    p[1] = e.dbm;
}

}  // namespace corvex
