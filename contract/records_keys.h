// The WEP key record (RIDs 0xFF15 temporary and 0xFF16 persistent, 25 bytes)
// and the modulation record (RID 0xFF17, 4 bytes).
//
// The key table is read by one read of 0xFF15 followed by reads of 0xFF16,
// each returning the next entry, identified by its key index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "contract/records_base.h"
#include "contract/records_config.h"
#include "contract/records_text.h"

namespace corvex {

class WepKeyRecord : public RecordImage<25> {
  public:
    // Key indexes: 0..3 shared keys 1..4, 4 the home network key, 0xFFFF the
    // transmit-key selector entry.
    static constexpr std::uint16_t kSharedKeys = 4;
    static constexpr std::uint16_t kHomeKeyIndex = 4;
    static constexpr std::uint16_t kSelectorIndex = 0xFFFF;
    // Key lengths in bytes; 0 = not set.
    static constexpr std::uint16_t kKey40Bits = 5;
    static constexpr std::uint16_t kKey128Bits = 13;
    static constexpr std::size_t kMaxKey = 13;
    // The address every key entry carries when written.
    static constexpr MacAddress kEntryAddress{0x01, 0, 0, 0, 0, 0};

    static constexpr U16 kKeyIndex{0x02};
    static constexpr Bytes<6> kMacAddress{0x04};
    static constexpr U16 kTransmitKeyIndex{0x04};  // selector entry: first word of the address
    static constexpr U16 kKeyLength{0x0A};
    static constexpr Bytes<13> kKey{0x0C};

    // Zero-filled, with the length word set to 25.
    WepKeyRecord() noexcept { setLength(kSize); }

    // A key entry ready to write: the index, the entry address 01 00 00 00 00
    // 00, the key's length and bytes. A key over 13 bytes gives nullopt.
    static std::optional<WepKeyRecord> forKey(std::uint16_t keyIndex,
                                              std::span<const std::uint8_t> key) noexcept;
    // A "clear this key" entry: the index, the entry address, key length 0.
    static WepKeyRecord cleared(std::uint16_t keyIndex) noexcept;
    // The transmit-key selector entry: index 0xFFFF, the transmit key index
    // (0..3) in the first word of the address, key length 0.
    static WepKeyRecord transmitKeySelector(std::uint16_t transmitKey) noexcept;

    std::uint16_t keyIndex() const noexcept { return get(kKeyIndex); }
    void setKeyIndex(std::uint16_t v) noexcept { set(kKeyIndex, v); }
    bool isTransmitKeySelector() const noexcept { return keyIndex() == kSelectorIndex; }

    MacAddress macAddress() const noexcept { return toArray(get(kMacAddress)); }
    void setMacAddress(const MacAddress& mac) noexcept { set(kMacAddress, mac); }
    // In the selector entry, the transmit key index.
    std::uint16_t transmitKeyIndex() const noexcept { return get(kTransmitKeyIndex); }
    void setTransmitKeyIndex(std::uint16_t v) noexcept { set(kTransmitKeyIndex, v); }

    // Key length as stored (5, 13, or 0 = not set).
    std::uint16_t keyLength() const noexcept { return get(kKeyLength); }
    void setKeyLength(std::uint16_t v) noexcept { set(kKeyLength, v); }
    // The 13-byte key field as stored.
    std::span<const std::uint8_t, kMaxKey> keyField() const noexcept { return get(kKey); }
    // The key's bytes: key length of them, at most 13.
    std::span<const std::uint8_t> key() const noexcept;
    // Stores length and bytes, zero-filling the rest of the field. A key over
    // 13 bytes is refused (false) and nothing changes.
    bool setKey(std::span<const std::uint8_t> key) noexcept;

    bool operator==(const WepKeyRecord&) const = default;
};

static_assert(sizeof(WepKeyRecord) == 25 && WepKeyRecord::kSize == 25);
static_assert(WepKeyRecord::kKey.offset + WepKeyRecord::kMaxKey == WepKeyRecord::kSize);

class ModulationRecord : public RecordImage<4> {
  public:
    static constexpr U16 kModulation{0x02};

    // Length word 4, modulation 0.
    ModulationRecord() noexcept { setLength(kSize); }
    explicit ModulationRecord(std::uint16_t mod) noexcept : ModulationRecord() {
        setModulation(mod);
    }

    // Same coding as the configuration's modulation (modulation::k*).
    std::uint16_t modulation() const noexcept { return get(kModulation); }
    void setModulation(std::uint16_t v) noexcept { set(kModulation, v); }
    // 0 reads as MOK.
    std::uint16_t effectiveModulation() const noexcept;

    bool operator==(const ModulationRecord&) const = default;
};

static_assert(sizeof(ModulationRecord) == 4 && ModulationRecord::kSize == 4);

}  // namespace corvex
