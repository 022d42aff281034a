/*
 * Implements the configuration record methods that go beyond a single field read or write:
 * index-checked entry access, bit-field updates that replace some bits of a word and keep the
 * rest, and readings that map stored codes to effective values. Bad entry indexes throw
 * std::out_of_range through one shared check, and setRates refuses an over-long list by returning
 * false with nothing changed.
 */
#include "contract/records_config.h"

#include <algorithm>
#include <stdexcept>

namespace corvex {

namespace {

// Valid indexes run 0..count-1; an index equal to count already throws with the given message.
void checkIndex(std::size_t index, std::size_t count, const char* what) {
    if (index >= count) {
        throw std::out_of_range(what);
    }
}

}  // namespace

// ---- CfgX200 -------------------------------------------------------------------

std::uint8_t CfgX200::rate(std::size_t index) const {
    checkIndex(index, kRateCount, "transmit rate index beyond the eight entries");
    // Bit 7 is dropped, so a stored 0x82 reads as 2.
    return get(kRates)[index] & rate::kValueMask;
}

bool CfgX200::setRates(std::span<const std::uint8_t> rates) noexcept {
    if (rates.size() > kRateCount) {
        return false;
    }
    // Zeroing the whole field first means no old rate survives past the new entries; an empty span
    // clears all eight.
    auto field = span(kRates);
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    std::copy(rates.begin(), rates.end(), field.begin());
    return true;
}

void CfgX200::setAutomaticRates() noexcept {
    static constexpr std::array<std::uint8_t, 4> kAll{rate::k1M, rate::k2M, rate::k5M5, rate::k11M};
    // Entry 1 becomes non-zero, which is what isAutomaticRate tests.
    setRates(kAll);
}

void CfgX200::setFixedRate(std::uint8_t r) noexcept {
    // Only entry 0 is set and entry 1 is zeroed, so isAutomaticRate then reads false.
    setRates(std::span(&r, 1));
}

std::uint16_t CfgX200::effectivePowerSaveMode() const noexcept {
    // Every value other than 3 and 4, 0 to 2 included, is returned as stored.
    const std::uint16_t mode = powerSaveMode();
    // The adapter may report PSP and fast PSP as 3 and 4.
    return (mode == 3 || mode == 4) ? static_cast<std::uint16_t>(mode - 2) : mode;
}

void CfgX200::setReceiveAntenna(std::uint8_t choice) noexcept {
    // Bits 0-1 are cleared and replaced by the low two bits of choice; 0x0301 with choice 2
    // becomes 0x0302.
    const auto rest = static_cast<std::uint16_t>(antennaSelection() & ~0x0003u);
    setAntennaSelection(static_cast<std::uint16_t>(rest | (choice & 0x3)));
}

void CfgX200::setTransmitAntenna(std::uint8_t choice) noexcept {
    const auto rest = static_cast<std::uint16_t>(antennaSelection() & ~0x0300u);
    setAntennaSelection(static_cast<std::uint16_t>(rest | ((choice & 0x3) << 8)));
}

std::uint16_t CfgX200::effectiveModulation() const noexcept {
    const std::uint16_t mod = modulation();
    // Only 0 is remapped; every other code passes through unchanged.
    return mod == modulation::kUnset ? modulation::kMok : mod;
}

void CfgX200::setProfile(std::uint16_t choice) noexcept {
    // Bits of choice outside the mask are dropped; 0x0102 with kHome becomes 0x0101.
    const auto rest = static_cast<std::uint16_t>(profileFlags() & ~profile::kMask);
    setProfileFlags(static_cast<std::uint16_t>(rest | (choice & profile::kMask)));
}

// ---- SsidList ------------------------------------------------------------------

std::uint16_t SsidList::ssidLength(std::size_t index) const {
    checkIndex(index, kEntries, "SSID index beyond the three entries");
    return get(kSsidLength[index]);
}

std::span<const std::uint8_t, SsidList::kMaxSsid> SsidList::ssidBytes(std::size_t index) const {
    checkIndex(index, kEntries, "SSID index beyond the three entries");
    return get(kSsid[index]);
}

std::string SsidList::ssid(std::size_t index) const {
    const auto bytes = ssidBytes(index);
    // The adapter's length word may exceed the field; the field bounds it.
    const std::size_t n = std::min<std::size_t>(ssidLength(index), kMaxSsid);
    // A stored length of 40 gives all 32 field bytes; bytes after a shorter length are left out.
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

bool SsidList::setSsid(std::size_t index, std::string_view text) {
    // The index is checked before the size, so a bad index throws even for an over-long text.
    checkIndex(index, kEntries, "SSID index beyond the three entries");
    if (text.size() > kMaxSsid) {
        return false;
    }
    set(kSsidLength[index], static_cast<std::uint16_t>(text.size()));
    // Zeroing first clears bytes left by a longer previous SSID; a text of exactly 32 fills the
    // field.
    auto field = span(kSsid[index]);
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    std::transform(text.begin(), text.end(), field.begin(),
                   [](char c) { return static_cast<std::uint8_t>(c); });
    return true;
}

void SsidList::setSsidLength(std::size_t index, std::uint16_t length) {
    // The length is not checked against 32; ssid() caps it when reading.
    checkIndex(index, kEntries, "SSID index beyond the three entries");
    set(kSsidLength[index], length);
}

// ---- ApList --------------------------------------------------------------------

MacAddress ApList::accessPoint(std::size_t index) const {
    checkIndex(index, kEntries, "access point index beyond the four entries");
    return toArray(get(kAccessPoint[index]));
}

void ApList::setAccessPoint(std::size_t index, const MacAddress& mac) {
    checkIndex(index, kEntries, "access point index beyond the four entries");
    set(kAccessPoint[index], mac);
}

// ---- The set -------------------------------------------------------------------

void normaliseLengths(CfgX200& config, SsidList& ssids, ApList& aps) noexcept {
    // Each length word is set to its record's full size, whatever value it held before.
    config.setLength(CfgX200::kSize);
    ssids.setLength(SsidList::kSize);
    aps.setLength(ApList::kSize);
}

}  // namespace corvex
