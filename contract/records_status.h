// The status record (RID 0xFF50). The record is 128 bytes; the driver reads
// its first 116 bytes and the link meter reads 180, so the type holds 180.
// Fields at 0x74 and above exist only when the record's length word is at
// least 128; the accessors for them say so with an optional.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "contract/records_base.h"
#include "contract/records_text.h"

namespace corvex {

// Mode flags (status offset 0x08).
namespace statusmode {
inline constexpr std::uint16_t kConfigured = 0x0001;
inline constexpr std::uint16_t kAssociated = 0x0020;  // or joined, in ad hoc
inline constexpr std::uint16_t kError = 0x8000;
}  // namespace statusmode

class StatusRecord : public RecordImage<128, 180> {
  public:
    // Length from which the extended fields (0x74 and above) are present.
    static constexpr std::uint16_t kExtendedLength = 128;

    static constexpr U16 kModeFlags{0x08};
    static constexpr U16 kRawSignalStrength{0x0C};
    static constexpr U16 kSsidLength{0x0E};
    static constexpr Bytes<32> kSsid{0x10};
    static constexpr Bytes<16> kApName{0x30};
    static constexpr Bytes<6> kApMacAddress{0x40};
    static constexpr U16 kBeaconPeriod{0x58};
    static constexpr U16 kDtimPeriod{0x5A};
    static constexpr U16 kChannel{0x60};
    static constexpr U16 kSignalQuality{0x6C};
    static constexpr U16 kTransmitRate{0x6E};
    static constexpr U16 kSignalStrengthPercent{0x72};
    static constexpr U16 kShortRadioHeaders{0x74};  // needs length 128
    static constexpr Bytes<4> kApIpAddress{0x76};   // needs length 128
    static constexpr U8 kNoisePercent{0x7A};
    static constexpr U8 kNoiseDbm{0x7B};

    // Zero-filled, length word 0: no reading yet, so no extended fields.
    StatusRecord() noexcept = default;

    // Mode flags, statusmode::k*.
    std::uint16_t modeFlags() const noexcept { return get(kModeFlags); }
    void setModeFlags(std::uint16_t v) noexcept { set(kModeFlags, v); }
    bool isAssociated() const noexcept { return (modeFlags() & statusmode::kAssociated) != 0; }

    // Raw signal strength: the index into the signal-strength table.
    std::uint16_t rawSignalStrength() const noexcept { return get(kRawSignalStrength); }
    void setRawSignalStrength(std::uint16_t v) noexcept { set(kRawSignalStrength, v); }

    // Current SSID: length word as stored, and the text of that many bytes
    // (at most 32).
    std::uint16_t ssidLength() const noexcept { return get(kSsidLength); }
    void setSsidLength(std::uint16_t v) noexcept { set(kSsidLength, v); }
    std::string ssid() const;
    // Sets length and bytes; a text over 32 bytes is refused (false).
    bool setSsid(std::string_view text) noexcept;

    // Associated access point name, NUL-padded, and its MAC address.
    std::string apName() const { return fixedText(get(kApName)); }
    std::span<const std::uint8_t, 16> apNameBytes() const noexcept { return get(kApName); }
    void setApName(std::string_view name) noexcept { setFixedText(span(kApName), name); }
    MacAddress apMacAddress() const noexcept { return toArray(get(kApMacAddress)); }
    void setApMacAddress(const MacAddress& mac) noexcept { set(kApMacAddress, mac); }

    // Beacon period (Kus) and DTIM period of the cell.
    std::uint16_t beaconPeriod() const noexcept { return get(kBeaconPeriod); }
    void setBeaconPeriod(std::uint16_t v) noexcept { set(kBeaconPeriod, v); }
    std::uint16_t dtimPeriod() const noexcept { return get(kDtimPeriod); }
    void setDtimPeriod(std::uint16_t v) noexcept { set(kDtimPeriod, v); }

    std::uint16_t channel() const noexcept { return get(kChannel); }
    void setChannel(std::uint16_t v) noexcept { set(kChannel, v); }

    // Raw signal quality (meaningful with software capability 0x0004).
    std::uint16_t signalQuality() const noexcept { return get(kSignalQuality); }
    void setSignalQuality(std::uint16_t v) noexcept { set(kSignalQuality, v); }

    // Current transmit rate in 500 kbit/s units (1, 2, 4, 11, 22).
    std::uint16_t transmitRate() const noexcept { return get(kTransmitRate); }
    void setTransmitRate(std::uint16_t v) noexcept { set(kTransmitRate, v); }

    // Signal strength in percent (meaningful with software capability 0x0008).
    std::uint16_t signalStrengthPercent() const noexcept { return get(kSignalStrengthPercent); }
    void setSignalStrengthPercent(std::uint16_t v) noexcept { set(kSignalStrengthPercent, v); }

    // True when the length word says the fields from 0x74 on are present.
    bool hasExtendedFields() const noexcept { return length() >= kExtendedLength; }

    // Short radio headers in use; nullopt when the record is too short to say.
    std::optional<bool> shortRadioHeaders() const noexcept;
    void setShortRadioHeaders(std::uint16_t v) noexcept { set(kShortRadioHeaders, v); }

    // Associated access point IPv4 address, octets in record order; nullopt
    // when the record is too short to hold it.
    std::optional<Ipv4Address> apIpAddress() const noexcept;
    // Present and all four octets non-zero.
    bool apIpAddressKnown() const noexcept;
    void setApIpAddress(const Ipv4Address& ip) noexcept { set(kApIpAddress, ip); }

    // Noise level in percent and as a dBm magnitude.
    std::uint8_t noisePercent() const noexcept { return get(kNoisePercent); }
    void setNoisePercent(std::uint8_t v) noexcept { set(kNoisePercent, v); }
    std::uint8_t noiseDbm() const noexcept { return get(kNoiseDbm); }
    void setNoiseDbm(std::uint8_t v) noexcept { set(kNoiseDbm, v); }

    bool operator==(const StatusRecord&) const = default;
};

static_assert(sizeof(StatusRecord) == 180);
static_assert(StatusRecord::kSize == 128 && StatusRecord::kStorage == 180);
static_assert(StatusRecord::kShortRadioHeaders.offset >= 116,
              "the driver's 116-byte reading holds no extended field");

using _STSTATUS = StatusRecord;

}  // namespace corvex
