// Record numbers ("RIDs") of the adapter, the sizes in which the programs and
// the driver move them, and the captions the record dump shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvex {

namespace rid {

inline constexpr std::uint16_t kCapabilities = 0xFF00;
inline constexpr std::uint16_t kApInformation = 0xFF01;
inline constexpr std::uint16_t kRadioInformation = 0xFF02;
inline constexpr std::uint16_t kRadioRssiCalibration = 0xFF03;
inline constexpr std::uint16_t kSignalStrengthTable = 0xFF04;
inline constexpr std::uint16_t kConfiguration = 0xFF10;
inline constexpr std::uint16_t kSsidList = 0xFF11;
inline constexpr std::uint16_t kApList = 0xFF12;
inline constexpr std::uint16_t kDriverName = 0xFF13;
inline constexpr std::uint16_t kEncapsulation = 0xFF14;
// Read: first entry of the key table. Write: a temporary (volatile) key.
inline constexpr std::uint16_t kFirstWepKey = 0xFF15;
// Read: the next entry of the key table. Write: a persistent key.
inline constexpr std::uint16_t kNextWepKey = 0xFF16;
inline constexpr std::uint16_t kModulation = 0xFF17;
inline constexpr std::uint16_t kFilledInConfig = 0xFF20;
inline constexpr std::uint16_t kFactoryDefaultConfig = 0xFF21;
inline constexpr std::uint16_t kStatus = 0xFF50;
inline constexpr std::uint16_t kBeaconsPerFrequency = 0xFF51;
inline constexpr std::uint16_t kCarrierDetectsPerFrequency = 0xFF52;
inline constexpr std::uint16_t kStats16Cumulative = 0xFF60;
inline constexpr std::uint16_t kStats16Delta = 0xFF61;
inline constexpr std::uint16_t kStats16DeltaClear = 0xFF62;
inline constexpr std::uint16_t kStats32Cumulative = 0xFF68;
inline constexpr std::uint16_t kStats32Delta = 0xFF69;
inline constexpr std::uint16_t kStats32DeltaClear = 0xFF6A;
inline constexpr std::uint16_t kEchoTestRequest = 0xFF70;
inline constexpr std::uint16_t kEchoTestResult = 0xFF71;
inline constexpr std::uint16_t kStatsByBitRate = 0xFFD0;

}  // namespace rid

// Sizes in which the records are read and written. Each record type also
// carries its own kSize; these name the other readings in use.
namespace rid_size {

inline constexpr std::size_t kCapabilities = 130;
inline constexpr std::size_t kCapabilitiesDriver = 128;  // the driver's reading
inline constexpr std::size_t kConfiguration = 156;
inline constexpr std::size_t kSsidList = 104;
inline constexpr std::size_t kApList = 26;
inline constexpr std::size_t kWepKey = 25;
inline constexpr std::size_t kModulation = 4;
inline constexpr std::size_t kSignalStrengthTable = 514;
inline constexpr std::size_t kStatus = 128;
inline constexpr std::size_t kStatusDriver = 116;  // the driver's reading
inline constexpr std::size_t kStatusMeter = 180;   // the link meter's reading
inline constexpr std::size_t kStats16 = 192;
inline constexpr std::size_t kStats32 = 532;
inline constexpr std::size_t kStats32Delta = 384;  // 0xFF69 and 0xFF6A
inline constexpr std::size_t kEchoTest = 134;

}  // namespace rid_size

// Caption of a record in the record dump; "Unknown RID" for a record without
// one (including 0xFF04, 0xFF70 and 0xFF71, which have no dump caption).
std::string_view ridCaption(std::uint16_t record) noexcept;

}  // namespace corvex
