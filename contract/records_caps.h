// The capabilities record (RID 0xFF00), 130 bytes. The driver reads 128; the
// hardware level at 0x80 exists only when the length word exceeds 128.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/records_base.h"
#include "contract/records_text.h"

namespace corvex {

// Hardware capability bits (capabilities offset 0x72).
namespace hwcaps {
// CCK modulation available (clear: MOK only).
inline constexpr std::uint16_t kCck = 0x0001;
// WEP at all data rates (clear: WEP only at 1 and 2 Mbps).
inline constexpr std::uint16_t kWepAllRates = 0x0004;
// Newer radio: modulation fixed to CCK and set without the modulation record,
// short radio headers selectable, signal-strength table valid, firmware
// images checked before loading.
inline constexpr std::uint16_t kNewerRadio = 0x0008;
}  // namespace hwcaps

// Software capability bits (capabilities offset 0x7C).
namespace swcaps {
inline constexpr std::uint16_t kSignalQuality = 0x0004;    // status offset 0x6C valid
inline constexpr std::uint16_t kStrengthPercent = 0x0008;  // status offset 0x72 valid
inline constexpr std::uint16_t kActiveSurvey = 0x0020;     // records 0xFF70 / 0xFF71
inline constexpr std::uint16_t kWepWithAutoRate = 0x0040;  // WEP with automatic rates
inline constexpr std::uint16_t kFourKeys = 0x0080;         // four keys, transmit key, mixed cells
inline constexpr std::uint16_t kKeys128 = 0x0100;          // 128-bit keys
}  // namespace swcaps

// Channel sets (capabilities offset 0x4E).
namespace channelset {
inline constexpr std::uint16_t kNorthAmerica = 0;
inline constexpr std::uint16_t kEtsi = 1;
inline constexpr std::uint16_t kJapan = 2;
inline constexpr std::uint16_t kSpain = 3;
inline constexpr std::uint16_t kFrance = 4;
inline constexpr std::uint16_t kBelgium = 5;
inline constexpr std::uint16_t kIsrael = 6;
inline constexpr std::uint16_t kCanada = 7;
inline constexpr std::uint16_t kUnnamed = 8;
inline constexpr std::uint16_t kJapanWideband = 9;
inline constexpr std::uint16_t kTest = 0xFFFF;
}  // namespace channelset

// Name of a channel set as the status report shows it: "North America",
// "ETSI", "Japan", "Spain", "France", "Belgium", "Israel", "Canada",
// "Japan Wideband", "Test"; "Unknown" for set 8 and any other value.
std::string_view channelSetName(std::uint16_t channelSet) noexcept;

// Boot block version word as "V%d.%d%d" of bits 8-11, 4-7 and 0-3
// (0x0114 gives "V1.14").
std::string bootBlockVersionText(std::uint16_t word);

class CapsRecord : public RecordImage<130> {
  public:
    // A reading of this length or less holds no hardware level.
    static constexpr std::uint16_t kLengthWithoutHardwareLevel = 128;
    static constexpr std::size_t kPowerLevelCount = 8;

    static constexpr U16 kModelCode{0x06};
    static constexpr Bytes<32> kManufacturerName{0x08};
    static constexpr Bytes<8> kFirmwareVersion{0x38};
    static constexpr Bytes<6> kFactoryMacAddress{0x46};
    static constexpr U16 kChannelSet{0x4E};
    static constexpr Bytes<6> kCallId{0x50};
    static constexpr std::array<U16, kPowerLevelCount> kPowerLevel{
        U16{0x60}, U16{0x62}, U16{0x64}, U16{0x66}, U16{0x68}, U16{0x6A}, U16{0x6C}, U16{0x6E}};
    static constexpr U16 kHardwareCaps{0x72};
    static constexpr U16 kSoftwareCaps{0x7C};
    static constexpr U16 kBootBlockVersion{0x7E};
    static constexpr U16 kHardwareLevel{0x80};

    // Zero-filled, length word 0: no reading yet.
    CapsRecord() noexcept = default;

    // Model code, looked up by the driver's model table.
    std::uint16_t modelCode() const noexcept { return get(kModelCode); }
    void setModelCode(std::uint16_t v) noexcept { set(kModelCode, v); }

    // Manufacturer name (32 bytes) and firmware version text (8 bytes),
    // NUL-padded.
    std::string manufacturerName() const { return fixedText(get(kManufacturerName)); }
    void setManufacturerName(std::string_view v) noexcept {
        setFixedText(span(kManufacturerName), v);
    }
    std::string firmwareVersion() const { return fixedText(get(kFirmwareVersion)); }
    void setFirmwareVersion(std::string_view v) noexcept {
        setFixedText(span(kFirmwareVersion), v);
    }

    MacAddress factoryMacAddress() const noexcept { return toArray(get(kFactoryMacAddress)); }
    void setFactoryMacAddress(const MacAddress& mac) noexcept { set(kFactoryMacAddress, mac); }

    // Channel set, channelset::k*.
    std::uint16_t channelSet() const noexcept { return get(kChannelSet); }
    void setChannelSet(std::uint16_t v) noexcept { set(kChannelSet, v); }

    // Call ID (Japan and Japan Wideband): six bytes of two BCD digits each.
    std::array<std::uint8_t, 6> callId() const noexcept { return toArray(get(kCallId)); }
    void setCallId(const std::array<std::uint8_t, 6>& id) noexcept { set(kCallId, id); }
    // At least one call ID byte is non-zero.
    bool hasCallId() const noexcept;
    // Each byte's high nibble then low nibble, each as a decimal number, no
    // separators (bytes 0x12 0x3A give "12310").
    std::string callIdText() const;

    // Transmit power levels in mW, ascending; the list ends at the first 0.
    std::uint16_t powerLevel(std::size_t index) const;  // 0..7, else std::out_of_range
    void setPowerLevel(std::size_t index, std::uint16_t mw);
    // The levels up to the first zero (all eight when none is zero).
    std::vector<std::uint16_t> powerLevels() const;
    // The last of powerLevels(), 0 when there is none.
    std::uint16_t highestPowerLevel() const;

    // Hardware and software capability words, hwcaps::k* and swcaps::k*.
    std::uint16_t hardwareCaps() const noexcept { return get(kHardwareCaps); }
    void setHardwareCaps(std::uint16_t v) noexcept { set(kHardwareCaps, v); }
    bool hasHardware(std::uint16_t bit) const noexcept { return (hardwareCaps() & bit) != 0; }
    std::uint16_t softwareCaps() const noexcept { return get(kSoftwareCaps); }
    void setSoftwareCaps(std::uint16_t v) noexcept { set(kSoftwareCaps, v); }
    bool hasSoftware(std::uint16_t bit) const noexcept { return (softwareCaps() & bit) != 0; }

    std::uint16_t bootBlockVersion() const noexcept { return get(kBootBlockVersion); }
    void setBootBlockVersion(std::uint16_t v) noexcept { set(kBootBlockVersion, v); }
    std::string bootBlockVersionText() const {
        return corvex::bootBlockVersionText(bootBlockVersion());
    }

    // Hardware level checked against a firmware image; nullopt when the
    // length word is 128 or less (the field is then absent).
    std::optional<std::uint16_t> hardwareLevel() const noexcept;
    void setHardwareLevel(std::uint16_t v) noexcept { set(kHardwareLevel, v); }

    bool operator==(const CapsRecord&) const = default;
};

static_assert(sizeof(CapsRecord) == 130 && CapsRecord::kSize == 130);
static_assert(CapsRecord::kPowerLevel.back().offset + 2 <= CapsRecord::kHardwareCaps.offset);
static_assert(CapsRecord::kHardwareLevel.offset == CapsRecord::kLengthWithoutHardwareLevel);

using _STCAPS = CapsRecord;

}  // namespace corvex
