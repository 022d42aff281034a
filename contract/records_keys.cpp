/*
 * Builds WEP key entries for writing, reads their key bytes back and resolves the stored
 * modulation. Every factory starts from the zero-filled record with length word 25, so the fields
 * it leaves unset stay zero.
 */
#include "contract/records_keys.h"

#include <algorithm>

namespace corvex {

std::optional<WepKeyRecord> WepKeyRecord::forKey(std::uint16_t keyIndex,
                                                 std::span<const std::uint8_t> key) noexcept {
    WepKeyRecord r;
    // A key over 13 bytes gives nullopt before any other field is set.
    if (!r.setKey(key)) {
        return std::nullopt;
    }
    r.setKeyIndex(keyIndex);
    r.setMacAddress(kEntryAddress);
    return r;
}

WepKeyRecord WepKeyRecord::cleared(std::uint16_t keyIndex) noexcept {
    WepKeyRecord r;
    r.setKeyIndex(keyIndex);
    r.setMacAddress(kEntryAddress);
    return r;
}

WepKeyRecord WepKeyRecord::transmitKeySelector(std::uint16_t transmitKey) noexcept {
    WepKeyRecord r;
    r.setKeyIndex(kSelectorIndex);
    r.setTransmitKeyIndex(transmitKey);
    return r;
}

std::span<const std::uint8_t> WepKeyRecord::key() const noexcept {
    // The stored length may exceed the field; the field bounds it.
    const std::size_t n = std::min<std::size_t>(keyLength(), kMaxKey);
    return std::span<const std::uint8_t>(get(kKey)).first(n);
}

bool WepKeyRecord::setKey(std::span<const std::uint8_t> key) noexcept {
    if (key.size() > kMaxKey) {
        return false;
    }
    setKeyLength(static_cast<std::uint16_t>(key.size()));
    auto field = span(kKey);
    // Clearing the whole field first keeps no bytes of a longer earlier key: a 5-byte key written
    // over a 13-byte one leaves bytes 5-12 zero.
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    std::copy(key.begin(), key.end(), field.begin());
    return true;
}

std::uint16_t ModulationRecord::effectiveModulation() const noexcept {
    const std::uint16_t mod = modulation();
    return mod == modulation::kUnset ? modulation::kMok : mod;
}

}  // namespace corvex
