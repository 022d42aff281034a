// The driver's private request codes and the standard codes its clients use.
//
// Every private request travels as a query: its outcome is the signed 32-bit
// value the driver leaves in the bytes-written count (bytes moved, or one of
// the failure values below); the NDIS status is always success.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvex::oid {

// ---- Standard codes -----------------------------------------------------------------------------
inline constexpr std::uint32_t kGenSupportedList = 0x00010101;
inline constexpr std::uint32_t kGenHardwareStatus = 0x00010102;
inline constexpr std::uint32_t kGenLinkSpeed = 0x00010107;
inline constexpr std::uint32_t kGenVendorDescription = 0x0001010D;
inline constexpr std::uint32_t kGenCurrentPacketFilter = 0x0001010E;
inline constexpr std::uint32_t kGenMediaConnectStatus = 0x00010114;
inline constexpr std::uint32_t kGenVendorDriverVersion = 0x00010116;
inline constexpr std::uint32_t k8023PermanentAddress = 0x01010101;
inline constexpr std::uint32_t k8023CurrentAddress = 0x01010102;
inline constexpr std::uint32_t k80211Bssid = 0x0D010101;

// ---- Private codes ------------------------------------------------------------------------------
inline constexpr std::uint32_t kRadioOn = 0xFF000003;            // cmdEnable
inline constexpr std::uint32_t kRadioOff = 0xFF000004;           // cmdDisable
inline constexpr std::uint32_t kMacEnabled = 0xFF000005;         // u32
inline constexpr std::uint32_t kDriverVersion = 0xFF000006;      // text
inline constexpr std::uint32_t kAssociated = 0xFF000007;         // u32 (also 0xFF010005)
inline constexpr std::uint32_t kCurrentBssid = 0xFF000008;       // 6 bytes (also 0xFF010004)
inline constexpr std::uint32_t kReadConfig = 0xFF000009;         // 156 (also 0xFF010008)
inline constexpr std::uint32_t kWriteConfig = 0xFF00000A;        // 156 (also 0xFF010009)
inline constexpr std::uint32_t kReadStatus = 0xFF00000B;         // 116 (also 0xFF01000F)
inline constexpr std::uint32_t kStats16Delta = 0xFF00000C;       // 192 (also 0xFF01000E)
inline constexpr std::uint32_t kStats16DeltaClear = 0xFF00000D;  // 192 (also 0xFF010010)

inline constexpr std::uint32_t kNotSupported1 = 0xFF010001;
inline constexpr std::uint32_t kRawSignalStrength = 0xFF010002;
inline constexpr std::uint32_t kNotSupported3 = 0xFF010003;
inline constexpr std::uint32_t kCurrentBssid2 = 0xFF010004;
inline constexpr std::uint32_t kAssociated2 = 0xFF010005;
inline constexpr std::uint32_t kSsid1Keyword = 0xFF010006;
inline constexpr std::uint32_t kNotSupported7 = 0xFF010007;
inline constexpr std::uint32_t kReadConfig2 = 0xFF010008;
inline constexpr std::uint32_t kWriteConfig2 = 0xFF010009;
inline constexpr std::uint32_t kReadApList = 0xFF01000A;     // 26
inline constexpr std::uint32_t kWriteApList = 0xFF01000B;    // 26
inline constexpr std::uint32_t kReadSsidList = 0xFF01000C;   // 104
inline constexpr std::uint32_t kWriteSsidList = 0xFF01000D;  // 104
inline constexpr std::uint32_t kStats16Delta2 = 0xFF01000E;
inline constexpr std::uint32_t kReadStatus2 = 0xFF01000F;
inline constexpr std::uint32_t kStats16DeltaClear2 = 0xFF010010;
inline constexpr std::uint32_t kReadCaps = 0xFF010011;  // 128
inline constexpr std::uint32_t kNothing12 = 0xFF010012;
inline constexpr std::uint32_t kFlashBegin = 0xFF010013;
inline constexpr std::uint32_t kFlashStatus = 0xFF010014;  // 12 bytes
inline constexpr std::uint32_t kFlashBlock = 0xFF010015;   // 1024-byte block in
inline constexpr std::uint32_t kFlashStart = 0xFF010016;
inline constexpr std::uint32_t kCardType = 0xFF010017;  // u32 (also 0xFF010018)
inline constexpr std::uint32_t kCardType2 = 0xFF010018;
inline constexpr std::uint32_t kSoftReset = 0xFF010019;
inline constexpr std::uint32_t kAdapterAnswers = 0xFF01001A;     // u32
inline constexpr std::uint32_t kStats32Delta = 0xFF01001B;       // 384
inline constexpr std::uint32_t kStats32DeltaClear = 0xFF01001C;  // 384
inline constexpr std::uint32_t kRecordRead = 0xFF01001D;         // record-access buffer
inline constexpr std::uint32_t kRecordWrite = 0xFF01001E;        // record-access buffer
inline constexpr std::uint32_t kFormFactor = 0xFF01001F;         // text
inline constexpr std::uint32_t kNothing20 = 0xFF010020;
inline constexpr std::uint32_t kNothing21 = 0xFF010021;
inline constexpr std::uint32_t kAwake = 0xFF010022;             // u32
inline constexpr std::uint32_t kStayAwake = 0xFF010023;         // u32 in
inline constexpr std::uint32_t kHostSleepAllowed = 0xFF010024;  // u32
inline constexpr std::uint32_t kRegisterRead = 0xFF010025;      // register buffer
inline constexpr std::uint32_t kRegisterWrite = 0xFF010026;
inline constexpr std::uint32_t kMemoryRead = 0xFF010027;  // memory buffer
inline constexpr std::uint32_t kMemoryWrite = 0xFF010028;
inline constexpr std::uint32_t kEeReadConfig = 0xFF010029;
inline constexpr std::uint32_t kEeWriteConfig = 0xFF01002A;
inline constexpr std::uint32_t kEeReadApList = 0xFF01002B;
inline constexpr std::uint32_t kEeWriteApList = 0xFF01002C;
inline constexpr std::uint32_t kEeReadSsidList = 0xFF01002D;
inline constexpr std::uint32_t kEeWriteSsidList = 0xFF01002E;
inline constexpr std::uint32_t kStateDump = 0xFF01002F;  // 139,136 bytes
inline constexpr std::uint32_t kRecordWriteIgnoreMac = 0xFF010030;

// True for the driver's private range (0xFF0000xx and 0xFF01xxxx).
constexpr bool isPrivate(std::uint32_t code) noexcept {
    return (code & 0xFFFFFF00u) == 0xFF000000u || (code & 0xFFFF0000u) == 0xFF010000u;
}

}  // namespace corvex::oid

namespace corvex::private_result {

// Outcomes a private request carries in its bytes-written count.
inline constexpr std::int32_t kFailed = -1;
inline constexpr std::int32_t kNotSupported = -2;
inline constexpr std::int32_t kUpdateRunning = -100;
inline constexpr std::int32_t kNoUpdateBegun = -200;
inline constexpr std::int32_t kCannotWake = -1000;

}  // namespace corvex::private_result

namespace corvex::request_layout {

// Record-access buffer (0xFF01001D, 0xFF01001E, 0xFF010030).
inline constexpr std::size_t kRecordAddress = 0;  // u32 address of the caller's data area
inline constexpr std::size_t kRecordLength = 4;   // u32 length in bytes
inline constexpr std::size_t kRecordNumber = 8;   // u16 record number
inline constexpr std::size_t kRecordBufferBytes = 10;

// Register and memory buffer (0xFF010025 to 0xFF010028).
inline constexpr std::size_t kRangeStart = 0;    // u32 register offset or memory address
inline constexpr std::size_t kRangeAddress = 4;  // u32 address of the caller's data area
inline constexpr std::size_t kRangeCount = 8;    // u32 byte count (low 16 bits used)
inline constexpr std::size_t kRangeBufferBytes = 12;

// Firmware update status (0xFF010014): stage, percent, milliseconds left.
inline constexpr std::size_t kFlashStatusBytes = 12;
inline constexpr std::size_t kFlashBlockBytes = 1024;
inline constexpr std::size_t kFlashBlocks = 128;

// The whole adapter state the state dump copies.
inline constexpr std::size_t kStateDumpBytes = 139136;

static_assert(kRecordNumber + 2 == kRecordBufferBytes);
static_assert(kRangeCount + 4 == kRangeBufferBytes);
static_assert(kFlashBlockBytes * kFlashBlocks == 131072);

}  // namespace corvex::request_layout
