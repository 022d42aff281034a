// The configuration records: the configuration proper (0xFF10), the SSID list
// (0xFF11) and the access point list (0xFF12). The programs read and write the
// three together (GetConfiguration / SetConfiguration); the driver merges its
// keywords into them at every bring-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "contract/records_base.h"
#include "contract/records_text.h"

namespace corvex {

// Operating modes (configuration offset 0x02; only the low byte is tested).
namespace opmode {
inline constexpr std::uint16_t kAdHoc = 0;
inline constexpr std::uint16_t kInfrastructure = 1;
}  // namespace opmode

// Authentication flags (configuration offset 0x3E). Exactly one of open
// system and shared key is set.
namespace auth {
inline constexpr std::uint16_t kOpenSystem = 0x0001;
inline constexpr std::uint16_t kSharedKey = 0x0002;
inline constexpr std::uint16_t kWepEnabled = 0x0100;
inline constexpr std::uint16_t kMixedCells = 0x0200;
}  // namespace auth

// Power save modes (configuration offset 0x50).
namespace powersave {
inline constexpr std::uint16_t kCam = 0;      // constantly awake
inline constexpr std::uint16_t kPsp = 1;      // maximum power saving
inline constexpr std::uint16_t kFastPsp = 2;  // fast power saving
}  // namespace powersave

// Modulation (configuration offset 0x78 and the modulation record).
namespace modulation {
inline constexpr std::uint16_t kUnset = 0;  // reads as MOK
inline constexpr std::uint16_t kCck = 1;
inline constexpr std::uint16_t kMok = 2;
}  // namespace modulation

// Radio headers (configuration offset 0x7A).
namespace radioheaders {
inline constexpr std::uint16_t kNotApplicable = 0;
inline constexpr std::uint16_t kLong = 1;
inline constexpr std::uint16_t kShort = 2;
}  // namespace radioheaders

// Antenna choice, per direction (configuration offset 0x72).
namespace antenna {
inline constexpr std::uint8_t kDefault = 0;
inline constexpr std::uint8_t kRightOnly = 1;
inline constexpr std::uint8_t kLeftOnly = 2;
inline constexpr std::uint8_t kDiversity = 3;
}  // namespace antenna

// Profile flags (configuration offset 0x7C), bits 0-1; other bits are carried.
namespace profile {
inline constexpr std::uint16_t kMask = 0x0003;
inline constexpr std::uint16_t kEnterprise = 0x0000;
inline constexpr std::uint16_t kHome = 0x0001;
}  // namespace profile

// Transmit rates, in 500 kbit/s units.
namespace rate {
inline constexpr std::uint8_t k500K = 1;
inline constexpr std::uint8_t k1M = 2;
inline constexpr std::uint8_t k2M = 4;
inline constexpr std::uint8_t k5M5 = 11;
inline constexpr std::uint8_t k11M = 22;
// Bit 7 of a configured rate entry marks a basic rate; it is ignored on reading.
inline constexpr std::uint8_t kValueMask = 0x7F;
}  // namespace rate

// ---- Configuration record (RID 0xFF10), 156 bytes ---------------------------

class CfgX200 : public RecordImage<156> {
  public:
    // Field table. Fields not listed are carried unchanged.
    static constexpr U16 kOperatingMode{0x02};
    static constexpr U16 kReceiveMode{0x04};
    static constexpr U16 kFragmentationThreshold{0x06};
    static constexpr U16 kRtsThreshold{0x08};
    static constexpr Bytes<6> kMacAddress{0x0A};
    static constexpr Bytes<8> kRates{0x10};
    static constexpr U16 kShortRetryLimit{0x18};
    static constexpr U16 kLongRetryLimit{0x1A};
    static constexpr U16 kTxMsduLifetime{0x1C};
    static constexpr U16 kRxMsduLifetime{0x1E};
    static constexpr U16 kStationary{0x20};
    static constexpr U16 kScanMode{0x30};
    static constexpr U16 kProbeDelay{0x32};
    static constexpr U16 kProbeEnergyTimeout{0x34};
    static constexpr U16 kProbeResponseTimeout{0x36};
    static constexpr U16 kBeaconListenTimeout{0x38};
    static constexpr U16 kJoinNetTimeout{0x3A};
    static constexpr U16 kAuthTimeout{0x3C};
    static constexpr U16 kAuthFlags{0x3E};
    static constexpr U16 kAssociationTimeout{0x40};
    static constexpr U16 kSpecifiedApTimeout{0x42};
    static constexpr U16 kOfflineScanInterval{0x44};
    static constexpr U16 kOfflineScanDuration{0x46};
    static constexpr U16 kLinkLossDelay{0x48};
    static constexpr U16 kMaxBeaconLostTime{0x4A};
    static constexpr U16 kRefreshInterval{0x4C};
    static constexpr U16 kPowerSaveMode{0x50};
    static constexpr U16 kSleepForDtims{0x52};
    static constexpr U16 kListenInterval{0x54};
    static constexpr U16 kFastListenInterval{0x56};
    static constexpr U16 kListenDecay{0x58};
    static constexpr U16 kFastListenDelay{0x5A};
    static constexpr U16 kBeaconPeriod{0x60};
    static constexpr U16 kAtimDuration{0x62};
    static constexpr U16 kHopDwellPeriod{0x64};
    static constexpr U16 kChannel{0x66};
    static constexpr U16 kDtimPeriod{0x6A};
    static constexpr U16 kAntennaSelection{0x72};
    static constexpr U16 kTransmitPower{0x74};
    static constexpr U16 kRssiThreshold{0x76};
    static constexpr U16 kModulation{0x78};
    static constexpr U16 kRadioHeaders{0x7A};
    static constexpr U16 kProfileFlags{0x7C};
    static constexpr Bytes<16> kNodeName{0x80};
    static constexpr U16 kArlThreshold{0x90};
    static constexpr U16 kArlDecay{0x92};
    static constexpr U16 kArlDelay{0x94};
    static constexpr U16 kMagicPacketMode{0x98};

    static constexpr std::size_t kRateCount = kRates.kWidth;
    static constexpr std::size_t kNodeNameSize = kNodeName.kWidth;
    // The transmit MSDU lifetime the driver sets whenever it starts.
    static constexpr std::uint16_t kDriverTxMsduLifetime = 1500;

    // Zero-filled, with the length word set to 156.
    CfgX200() noexcept { setLength(kSize); }

    std::uint16_t operatingMode() const noexcept { return get(kOperatingMode); }
    void setOperatingMode(std::uint16_t v) noexcept { set(kOperatingMode, v); }
    // Ad hoc when the low byte of the operating mode is zero.
    bool isAdHoc() const noexcept { return (operatingMode() & 0xFF) == opmode::kAdHoc; }

    std::uint16_t receiveMode() const noexcept { return get(kReceiveMode); }
    void setReceiveMode(std::uint16_t v) noexcept { set(kReceiveMode, v); }
    std::uint16_t fragmentationThreshold() const noexcept { return get(kFragmentationThreshold); }
    void setFragmentationThreshold(std::uint16_t v) noexcept { set(kFragmentationThreshold, v); }
    std::uint16_t rtsThreshold() const noexcept { return get(kRtsThreshold); }
    void setRtsThreshold(std::uint16_t v) noexcept { set(kRtsThreshold, v); }

    // MAC address override; all zero means "use the factory address".
    MacAddress macAddress() const noexcept { return toArray(get(kMacAddress)); }
    void setMacAddress(const MacAddress& mac) noexcept { set(kMacAddress, mac); }

    // Transmit rates: eight entries in 500 kbit/s units, zero-filled. rate()
    // reads an entry with bit 7 ignored; rawRates() gives the entries as stored.
    std::array<std::uint8_t, kRateCount> rawRates() const noexcept { return toArray(get(kRates)); }
    std::uint8_t rate(std::size_t index) const;  // index 0..7, else std::out_of_range
    // Stores the given entries and zero-fills the rest. More than eight
    // entries are refused (false) and nothing changes.
    bool setRates(std::span<const std::uint8_t> rates) noexcept;
    // Automatic rate selection: the set {2, 4, 11, 22}.
    void setAutomaticRates() noexcept;
    // A single fixed rate.
    void setFixedRate(std::uint8_t rate) noexcept;
    // Automatic rate selection is in force when the second entry is non-zero.
    bool isAutomaticRate() const noexcept { return rate(1) != 0; }

    std::uint16_t shortRetryLimit() const noexcept { return get(kShortRetryLimit); }
    void setShortRetryLimit(std::uint16_t v) noexcept { set(kShortRetryLimit, v); }
    std::uint16_t longRetryLimit() const noexcept { return get(kLongRetryLimit); }
    void setLongRetryLimit(std::uint16_t v) noexcept { set(kLongRetryLimit, v); }
    std::uint16_t txMsduLifetime() const noexcept { return get(kTxMsduLifetime); }
    void setTxMsduLifetime(std::uint16_t v) noexcept { set(kTxMsduLifetime, v); }
    std::uint16_t rxMsduLifetime() const noexcept { return get(kRxMsduLifetime); }
    void setRxMsduLifetime(std::uint16_t v) noexcept { set(kRxMsduLifetime, v); }
    std::uint16_t stationary() const noexcept { return get(kStationary); }
    void setStationary(std::uint16_t v) noexcept { set(kStationary, v); }
    std::uint16_t scanMode() const noexcept { return get(kScanMode); }
    void setScanMode(std::uint16_t v) noexcept { set(kScanMode, v); }
    std::uint16_t probeDelay() const noexcept { return get(kProbeDelay); }
    void setProbeDelay(std::uint16_t v) noexcept { set(kProbeDelay, v); }
    std::uint16_t probeEnergyTimeout() const noexcept { return get(kProbeEnergyTimeout); }
    void setProbeEnergyTimeout(std::uint16_t v) noexcept { set(kProbeEnergyTimeout, v); }
    std::uint16_t probeResponseTimeout() const noexcept { return get(kProbeResponseTimeout); }
    void setProbeResponseTimeout(std::uint16_t v) noexcept { set(kProbeResponseTimeout, v); }
    std::uint16_t beaconListenTimeout() const noexcept { return get(kBeaconListenTimeout); }
    void setBeaconListenTimeout(std::uint16_t v) noexcept { set(kBeaconListenTimeout, v); }
    std::uint16_t joinNetTimeout() const noexcept { return get(kJoinNetTimeout); }
    void setJoinNetTimeout(std::uint16_t v) noexcept { set(kJoinNetTimeout, v); }
    std::uint16_t authTimeout() const noexcept { return get(kAuthTimeout); }
    void setAuthTimeout(std::uint16_t v) noexcept { set(kAuthTimeout, v); }

    // Authentication flags, auth::k*.
    std::uint16_t authFlags() const noexcept { return get(kAuthFlags); }
    void setAuthFlags(std::uint16_t v) noexcept { set(kAuthFlags, v); }
    bool wepEnabled() const noexcept { return (authFlags() & auth::kWepEnabled) != 0; }
    bool openSystem() const noexcept { return (authFlags() & auth::kOpenSystem) != 0; }

    std::uint16_t associationTimeout() const noexcept { return get(kAssociationTimeout); }
    void setAssociationTimeout(std::uint16_t v) noexcept { set(kAssociationTimeout, v); }
    std::uint16_t specifiedApTimeout() const noexcept { return get(kSpecifiedApTimeout); }
    void setSpecifiedApTimeout(std::uint16_t v) noexcept { set(kSpecifiedApTimeout, v); }
    std::uint16_t offlineScanInterval() const noexcept { return get(kOfflineScanInterval); }
    void setOfflineScanInterval(std::uint16_t v) noexcept { set(kOfflineScanInterval, v); }
    std::uint16_t offlineScanDuration() const noexcept { return get(kOfflineScanDuration); }
    void setOfflineScanDuration(std::uint16_t v) noexcept { set(kOfflineScanDuration, v); }
    std::uint16_t linkLossDelay() const noexcept { return get(kLinkLossDelay); }
    void setLinkLossDelay(std::uint16_t v) noexcept { set(kLinkLossDelay, v); }
    std::uint16_t maxBeaconLostTime() const noexcept { return get(kMaxBeaconLostTime); }
    void setMaxBeaconLostTime(std::uint16_t v) noexcept { set(kMaxBeaconLostTime, v); }
    std::uint16_t refreshInterval() const noexcept { return get(kRefreshInterval); }
    void setRefreshInterval(std::uint16_t v) noexcept { set(kRefreshInterval, v); }

    // Power save mode as stored. The adapter may report 3 or 4 for PSP and
    // fast PSP; effectivePowerSaveMode() reads those as 1 and 2.
    std::uint16_t powerSaveMode() const noexcept { return get(kPowerSaveMode); }
    void setPowerSaveMode(std::uint16_t v) noexcept { set(kPowerSaveMode, v); }
    std::uint16_t effectivePowerSaveMode() const noexcept;

    std::uint16_t sleepForDtims() const noexcept { return get(kSleepForDtims); }
    void setSleepForDtims(std::uint16_t v) noexcept { set(kSleepForDtims, v); }
    std::uint16_t listenInterval() const noexcept { return get(kListenInterval); }
    void setListenInterval(std::uint16_t v) noexcept { set(kListenInterval, v); }
    std::uint16_t fastListenInterval() const noexcept { return get(kFastListenInterval); }
    void setFastListenInterval(std::uint16_t v) noexcept { set(kFastListenInterval, v); }
    std::uint16_t listenDecay() const noexcept { return get(kListenDecay); }
    void setListenDecay(std::uint16_t v) noexcept { set(kListenDecay, v); }
    std::uint16_t fastListenDelay() const noexcept { return get(kFastListenDelay); }
    void setFastListenDelay(std::uint16_t v) noexcept { set(kFastListenDelay, v); }
    std::uint16_t beaconPeriod() const noexcept { return get(kBeaconPeriod); }
    void setBeaconPeriod(std::uint16_t v) noexcept { set(kBeaconPeriod, v); }
    std::uint16_t atimDuration() const noexcept { return get(kAtimDuration); }
    void setAtimDuration(std::uint16_t v) noexcept { set(kAtimDuration, v); }
    std::uint16_t hopDwellPeriod() const noexcept { return get(kHopDwellPeriod); }
    void setHopDwellPeriod(std::uint16_t v) noexcept { set(kHopDwellPeriod, v); }
    std::uint16_t channel() const noexcept { return get(kChannel); }
    void setChannel(std::uint16_t v) noexcept { set(kChannel, v); }
    std::uint16_t dtimPeriod() const noexcept { return get(kDtimPeriod); }
    void setDtimPeriod(std::uint16_t v) noexcept { set(kDtimPeriod, v); }

    // Antenna selection: bits 0-1 receive, bits 8-9 transmit, antenna::k*.
    std::uint16_t antennaSelection() const noexcept { return get(kAntennaSelection); }
    void setAntennaSelection(std::uint16_t v) noexcept { set(kAntennaSelection, v); }
    std::uint8_t receiveAntenna() const noexcept { return antennaSelection() & 0x3; }
    std::uint8_t transmitAntenna() const noexcept { return (antennaSelection() >> 8) & 0x3; }
    // Replace one direction's two bits, keeping every other bit.
    void setReceiveAntenna(std::uint8_t choice) noexcept;
    void setTransmitAntenna(std::uint8_t choice) noexcept;

    // Transmit power in mW; 0 = the highest level allowed.
    std::uint16_t transmitPower() const noexcept { return get(kTransmitPower); }
    void setTransmitPower(std::uint16_t v) noexcept { set(kTransmitPower, v); }
    std::uint16_t rssiThreshold() const noexcept { return get(kRssiThreshold); }
    void setRssiThreshold(std::uint16_t v) noexcept { set(kRssiThreshold, v); }

    // Modulation as stored; effectiveModulation() reads 0 as MOK.
    std::uint16_t modulation() const noexcept { return get(kModulation); }
    void setModulation(std::uint16_t v) noexcept { set(kModulation, v); }
    std::uint16_t effectiveModulation() const noexcept;

    std::uint16_t radioHeaders() const noexcept { return get(kRadioHeaders); }
    void setRadioHeaders(std::uint16_t v) noexcept { set(kRadioHeaders, v); }

    // Profile flags: bits 0-1 choose the profile (profile::k*), the other bits
    // are carried unchanged.
    std::uint16_t profileFlags() const noexcept { return get(kProfileFlags); }
    void setProfileFlags(std::uint16_t v) noexcept { set(kProfileFlags, v); }
    bool runsHomeProfile() const noexcept { return (profileFlags() & profile::kHome) != 0; }
    // Sets bits 0-1 to the given profile, keeping the other bits.
    void setProfile(std::uint16_t choice) noexcept;

    // Client name: 16 bytes, NUL-padded, not necessarily NUL-terminated.
    std::string nodeName() const { return fixedText(get(kNodeName)); }
    void setNodeName(std::string_view name) noexcept { setFixedText(span(kNodeName), name); }
    std::span<const std::uint8_t, 16> nodeNameBytes() const noexcept { return get(kNodeName); }

    std::uint16_t arlThreshold() const noexcept { return get(kArlThreshold); }
    void setArlThreshold(std::uint16_t v) noexcept { set(kArlThreshold, v); }
    std::uint16_t arlDecay() const noexcept { return get(kArlDecay); }
    void setArlDecay(std::uint16_t v) noexcept { set(kArlDecay, v); }
    std::uint16_t arlDelay() const noexcept { return get(kArlDelay); }
    void setArlDelay(std::uint16_t v) noexcept { set(kArlDelay, v); }
    std::uint16_t magicPacketMode() const noexcept { return get(kMagicPacketMode); }
    void setMagicPacketMode(std::uint16_t v) noexcept { set(kMagicPacketMode, v); }

    bool operator==(const CfgX200&) const = default;
};

static_assert(sizeof(CfgX200) == 156 && CfgX200::kSize == 156);
static_assert(CfgX200::kMagicPacketMode.offset + 4 == CfgX200::kSize, "last word is spare");

// ---- SSID list (RID 0xFF11), 104 bytes ----------------------------------------

class SsidList : public RecordImage<104> {
  public:
    static constexpr std::size_t kEntries = 3;
    static constexpr std::size_t kMaxSsid = 32;
    // Entry i: its u16 length, then its 32 bytes.
    static constexpr std::array<U16, kEntries> kSsidLength{U16{0x02}, U16{0x24}, U16{0x46}};
    static constexpr std::array<Bytes<32>, kEntries> kSsid{Bytes<32>{0x04}, Bytes<32>{0x26},
                                                           Bytes<32>{0x48}};

    // Zero-filled (three empty entries), with the length word set to 104.
    SsidList() noexcept { setLength(kSize); }

    // Entry index 0..2; any other index throws std::out_of_range.
    // The length word as stored (the adapter may report more than 32).
    std::uint16_t ssidLength(std::size_t index) const;
    // The SSID's bytes: its length, at most 32.
    std::string ssid(std::size_t index) const;
    std::span<const std::uint8_t, kMaxSsid> ssidBytes(std::size_t index) const;
    // Sets the entry: its length and bytes, zero-filled after them. A text
    // longer than 32 is refused (false) and nothing changes.
    bool setSsid(std::size_t index, std::string_view text);
    // Raw access to the length word, for carrying adapter values unchanged.
    void setSsidLength(std::size_t index, std::uint16_t length);

    bool operator==(const SsidList&) const = default;
};

static_assert(sizeof(SsidList) == 104 && SsidList::kSize == 104);
static_assert(SsidList::kSsid[2].offset + SsidList::kMaxSsid == SsidList::kSize);

// ---- Access point list (RID 0xFF12), 26 bytes --------------------------------

class ApList : public RecordImage<26> {
  public:
    static constexpr std::size_t kEntries = 4;
    static constexpr std::array<Bytes<6>, kEntries> kAccessPoint{Bytes<6>{0x02}, Bytes<6>{0x08},
                                                                 Bytes<6>{0x0E}, Bytes<6>{0x14}};

    // Zero-filled (four unused entries), with the length word set to 26.
    ApList() noexcept { setLength(kSize); }

    // Entry index 0..3; any other index throws std::out_of_range.
    // An unused entry is all zero.
    MacAddress accessPoint(std::size_t index) const;
    void setAccessPoint(std::size_t index, const MacAddress& mac);

    bool operator==(const ApList&) const = default;
};

static_assert(sizeof(ApList) == 26 && ApList::kSize == 26);
static_assert(ApList::kAccessPoint[3].offset + 6 == ApList::kSize);

// ---- The three together -------------------------------------------------------

// A configuration set as GetConfiguration delivers and SetConfiguration takes it.
struct ConfigSet {
    CfgX200 config;
    SsidList ssids;
    ApList aps;

    bool operator==(const ConfigSet&) const = default;
};

// After GetConfiguration the three length words are set to 156, 104 and 26
// before the records are compared, copied or written back.
void normaliseLengths(CfgX200& config, SsidList& ssids, ApList& aps) noexcept;
inline void normaliseLengths(ConfigSet& set) noexcept {
    normaliseLengths(set.config, set.ssids, set.aps);
}

// The system's own names for these record types.
using _CFG_X200 = CfgX200;
using _STSSID = SsidList;
using _STAPLIST = ApList;

}  // namespace corvex
