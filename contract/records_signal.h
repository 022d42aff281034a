// The signal-strength table (RID 0xFF04), 514 bytes: u16 length, then 256
// two-byte entries indexed by the status record's raw signal strength. An
// entry's low byte is the strength in percent, its high byte the strength as a
// dBm magnitude (the signal is minus that many dBm).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "contract/records_base.h"

namespace corvex {

class CapsRecord;

struct SignalEntry {
    std::uint8_t percent = 0;
    std::uint8_t dbm = 0;  // magnitude: the signal is -dbm dBm

    bool operator==(const SignalEntry&) const = default;
};

class SignalStrengthTable : public RecordImage<514> {
  public:
    static constexpr std::size_t kEntries = 256;
    static constexpr std::size_t kFirstEntry = 0x02;

    // Zero-filled, length word 0: not usable until read. The programs clear
    // the table before every read.
    SignalStrengthTable() noexcept = default;

    // The length read back is exactly 514.
    bool hasValidLength() const noexcept { return length() == kSize; }
    // Usable for dBm display: valid length and a newer radio (hardware
    // capability 0x0008). After re-insertion the programs judge by the length
    // alone (hasValidLength()).
    bool usable(bool newerRadio) const noexcept { return hasValidLength() && newerRadio; }
    bool usable(const CapsRecord& caps) const noexcept;

    // Entry for a raw signal strength; nullopt beyond the 256 entries.
    std::optional<SignalEntry> entry(std::uint16_t rawStrength) const noexcept;
    // Sets entry index 0..255; any other index throws std::out_of_range.
    void setEntry(std::size_t index, SignalEntry e);

    bool operator==(const SignalStrengthTable&) const = default;
};

static_assert(sizeof(SignalStrengthTable) == 514 && SignalStrengthTable::kSize == 514);
static_assert(SignalStrengthTable::kFirstEntry + 2 * SignalStrengthTable::kEntries ==
              SignalStrengthTable::kSize);

}  // namespace corvex
