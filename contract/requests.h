// The driver's private request codes and the standard codes its clients use,
// and the one table that says, for each, what it does: direction, fixed
// information buffer sizes, the record a fixed-record request moves, and
// whether the driver host keeps it to privileged callers.
//
// Every private request travels as a query: its outcome is the signed 32-bit
// value the driver leaves in the bytes-written count (bytes moved, or one of
// the failure values below); the NDIS status is always success.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contract/records_rid.h"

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
inline constexpr std::uint32_t kRadioOn = 0xFF000003;
inline constexpr std::uint32_t kRadioOff = 0xFF000004;
inline constexpr std::uint32_t kMacEnabled = 0xFF000005;
inline constexpr std::uint32_t kDriverVersion = 0xFF000006;
inline constexpr std::uint32_t kAssociated = 0xFF000007;
inline constexpr std::uint32_t kCurrentBssid = 0xFF000008;
inline constexpr std::uint32_t kReadConfig = 0xFF000009;
inline constexpr std::uint32_t kWriteConfig = 0xFF00000A;
inline constexpr std::uint32_t kReadStatus = 0xFF00000B;
inline constexpr std::uint32_t kStats16Delta = 0xFF00000C;
inline constexpr std::uint32_t kStats16DeltaClear = 0xFF00000D;

inline constexpr std::uint32_t kNotSupported1 = 0xFF010001;
inline constexpr std::uint32_t kRawSignalStrength = 0xFF010002;
inline constexpr std::uint32_t kNotSupported3 = 0xFF010003;
inline constexpr std::uint32_t kCurrentBssid2 = 0xFF010004;
inline constexpr std::uint32_t kAssociated2 = 0xFF010005;
inline constexpr std::uint32_t kSsid1Keyword = 0xFF010006;
inline constexpr std::uint32_t kNotSupported7 = 0xFF010007;
inline constexpr std::uint32_t kReadConfig2 = 0xFF010008;
inline constexpr std::uint32_t kWriteConfig2 = 0xFF010009;
inline constexpr std::uint32_t kReadApList = 0xFF01000A;
inline constexpr std::uint32_t kWriteApList = 0xFF01000B;
inline constexpr std::uint32_t kReadSsidList = 0xFF01000C;
inline constexpr std::uint32_t kWriteSsidList = 0xFF01000D;
inline constexpr std::uint32_t kStats16Delta2 = 0xFF01000E;
inline constexpr std::uint32_t kReadStatus2 = 0xFF01000F;
inline constexpr std::uint32_t kStats16DeltaClear2 = 0xFF010010;
inline constexpr std::uint32_t kReadCaps = 0xFF010011;
inline constexpr std::uint32_t kNothing12 = 0xFF010012;
inline constexpr std::uint32_t kFlashBegin = 0xFF010013;
inline constexpr std::uint32_t kFlashStatus = 0xFF010014;
inline constexpr std::uint32_t kFlashBlock = 0xFF010015;
inline constexpr std::uint32_t kFlashStart = 0xFF010016;
inline constexpr std::uint32_t kCardType = 0xFF010017;
inline constexpr std::uint32_t kCardType2 = 0xFF010018;
inline constexpr std::uint32_t kSoftReset = 0xFF010019;
inline constexpr std::uint32_t kAdapterAnswers = 0xFF01001A;
inline constexpr std::uint32_t kStats32Delta = 0xFF01001B;
inline constexpr std::uint32_t kStats32DeltaClear = 0xFF01001C;
inline constexpr std::uint32_t kRecordRead = 0xFF01001D;
inline constexpr std::uint32_t kRecordWrite = 0xFF01001E;
inline constexpr std::uint32_t kFormFactor = 0xFF01001F;
inline constexpr std::uint32_t kNothing20 = 0xFF010020;
inline constexpr std::uint32_t kNothing21 = 0xFF010021;
inline constexpr std::uint32_t kAwake = 0xFF010022;
inline constexpr std::uint32_t kStayAwake = 0xFF010023;
inline constexpr std::uint32_t kHostSleepAllowed = 0xFF010024;
inline constexpr std::uint32_t kRegisterRead = 0xFF010025;
inline constexpr std::uint32_t kRegisterWrite = 0xFF010026;
inline constexpr std::uint32_t kMemoryRead = 0xFF010027;
inline constexpr std::uint32_t kMemoryWrite = 0xFF010028;
inline constexpr std::uint32_t kEeReadConfig = 0xFF010029;
inline constexpr std::uint32_t kEeWriteConfig = 0xFF01002A;
inline constexpr std::uint32_t kEeReadApList = 0xFF01002B;
inline constexpr std::uint32_t kEeWriteApList = 0xFF01002C;
inline constexpr std::uint32_t kEeReadSsidList = 0xFF01002D;
inline constexpr std::uint32_t kEeWriteSsidList = 0xFF01002E;
inline constexpr std::uint32_t kStateDump = 0xFF01002F;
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

namespace corvex::flashstage {

// Stages of a firmware update, the first word of the update status.
inline constexpr std::uint32_t kBegun = 1;
inline constexpr std::uint32_t kErasing = 2;
inline constexpr std::uint32_t kWriting = 4;
inline constexpr std::uint32_t kRestarting = 6;
inline constexpr std::uint32_t kFailed = 7;
inline constexpr std::uint32_t kComplete = 8;

}  // namespace corvex::flashstage

namespace corvex::request_layout {

// Record-access buffer (oid::kRecordRead, kRecordWrite, kRecordWriteIgnoreMac).
inline constexpr std::size_t kRecordAddress = 0;  // u32 address of the caller's data area
inline constexpr std::size_t kRecordLength = 4;   // u32 length in bytes
inline constexpr std::size_t kRecordNumber = 8;   // u16 record number
inline constexpr std::size_t kRecordBufferBytes = 10;

// Register and memory buffer (oid::kRegisterRead to kMemoryWrite).
inline constexpr std::size_t kRangeStart = 0;    // u32 register offset or memory address
inline constexpr std::size_t kRangeAddress = 4;  // u32 address of the caller's data area
inline constexpr std::size_t kRangeCount = 8;    // u32 byte count (low 16 bits used)
inline constexpr std::size_t kRangeBufferBytes = 12;

// Firmware update status (oid::kFlashStatus): three u32 words.
inline constexpr std::size_t kFlashStage = 0;
inline constexpr std::size_t kFlashPercent = 4;
inline constexpr std::size_t kFlashMillisecondsLeft = 8;
inline constexpr std::size_t kFlashStatusBytes = 12;
inline constexpr std::size_t kFlashBlockBytes = 1024;
inline constexpr std::size_t kFlashBlocks = 128;

// The whole adapter state the state dump copies.
inline constexpr std::size_t kStateDumpBytes = 139136;

static_assert(kRecordNumber + 2 == kRecordBufferBytes);
static_assert(kRangeCount + 4 == kRangeBufferBytes);
static_assert(kFlashMillisecondsLeft + 4 == kFlashStatusBytes);
static_assert(kFlashBlockBytes * kFlashBlocks == 131072);

}  // namespace corvex::request_layout

namespace corvex {

// What a request does. Standard requests are queries or sets; every private
// request travels as a query and either reads (the adapter, or the driver's
// view of it) or writes (changes the adapter or the driver's state).
enum class RequestDirection : std::uint8_t {
    kQuery,
    kSet,
    kQueryAndSet,
    kRead,
    kWrite,
};

// Where the record of a fixed-record request lives: the adapter's working
// copy, or its non-volatile memory.
enum class RecordStore : std::uint8_t {
    kNone,
    kWorking,
    kNonVolatile,
};

// One request code and everything the driver, the driver host and the access
// library agree on about it.
struct RequestEntry {
    // Information buffer size that is not fixed (text, lists, the caller's data).
    static constexpr std::uint32_t kVaries = 0xFFFFFFFFu;

    std::uint32_t code;
    std::string_view name;
    RequestDirection direction;
    std::uint32_t bytesIn;   // bytes the request takes from the information buffer
    std::uint32_t bytesOut;  // bytes it answers in the information buffer
    std::uint16_t record;    // the record a fixed-record request moves; 0 = none
    RecordStore store;
    // A query of it needs a privileged caller (every set does). Record reads
    // through kRecordRead are judged by their record: isPrivilegedRecordRead().
    bool privileged;

    constexpr bool isFixedRecord() const noexcept { return record != 0; }
    // Bytes of the record a fixed-record request moves.
    constexpr std::uint32_t recordBytes() const noexcept {
        return direction == RequestDirection::kWrite ? bytesIn : bytesOut;
    }
};

namespace detail {

using D = RequestDirection;
using S = RecordStore;
inline constexpr std::uint32_t kVaries = RequestEntry::kVaries;
inline constexpr bool kPrivileged = true;
inline constexpr bool kOpen = false;

constexpr RequestEntry standard(std::uint32_t code, std::string_view name, D direction,
                                std::uint32_t in, std::uint32_t out) {
    return {code, name, direction, in, out, 0, S::kNone, kOpen};
}
constexpr RequestEntry call(std::uint32_t code, std::string_view name, D direction,
                            std::uint32_t in, std::uint32_t out, bool privileged) {
    return {code, name, direction, in, out, 0, S::kNone, privileged};
}
constexpr RequestEntry readRecord(std::uint32_t code, std::string_view name, std::uint16_t record,
                                  std::size_t bytes, bool privileged, S store = S::kWorking) {
    return {code, name, D::kRead, 0, static_cast<std::uint32_t>(bytes), record, store, privileged};
}
constexpr RequestEntry writeRecord(std::uint32_t code, std::string_view name, std::uint16_t record,
                                   std::size_t bytes, S store = S::kWorking) {
    return {code, name,   D::kWrite, static_cast<std::uint32_t>(bytes),
            0,    record, store,     kPrivileged};
}

}  // namespace detail

// Every request code the driver's clients use, in code order.
inline constexpr std::array kRequests{
    // clang-format off
    detail::standard(oid::kGenSupportedList, "OID_GEN_SUPPORTED_LIST", detail::D::kQuery, 0, detail::kVaries),
    detail::standard(oid::kGenHardwareStatus, "OID_GEN_HARDWARE_STATUS", detail::D::kQuery, 0, 4),
    detail::standard(oid::kGenLinkSpeed, "OID_GEN_LINK_SPEED", detail::D::kQuery, 0, 4),
    detail::standard(oid::kGenVendorDescription, "OID_GEN_VENDOR_DESCRIPTION", detail::D::kQuery, 0, detail::kVaries),
    detail::standard(oid::kGenCurrentPacketFilter, "OID_GEN_CURRENT_PACKET_FILTER", detail::D::kQueryAndSet, 4, 4),
    detail::standard(oid::kGenMediaConnectStatus, "OID_GEN_MEDIA_CONNECT_STATUS", detail::D::kQuery, 0, 4),
    detail::standard(oid::kGenVendorDriverVersion, "OID_GEN_VENDOR_DRIVER_VERSION", detail::D::kQuery, 0, 4),
    detail::standard(oid::k8023PermanentAddress, "OID_802_3_PERMANENT_ADDRESS", detail::D::kQuery, 0, 6),
    detail::standard(oid::k8023CurrentAddress, "OID_802_3_CURRENT_ADDRESS", detail::D::kQuery, 0, 6),
    detail::standard(oid::k80211Bssid, "OID_802_11_BSSID", detail::D::kQuery, 0, 6),

    detail::call(oid::kRadioOn, "RadioOn", detail::D::kWrite, 0, 0, detail::kPrivileged),
    detail::call(oid::kRadioOff, "RadioOff", detail::D::kWrite, 0, 0, detail::kPrivileged),
    detail::call(oid::kMacEnabled, "MacEnabled", detail::D::kRead, 0, 4, detail::kOpen),
    detail::call(oid::kDriverVersion, "DriverVersion", detail::D::kRead, 0, detail::kVaries, detail::kOpen),
    detail::call(oid::kAssociated, "Associated", detail::D::kRead, 0, 4, detail::kOpen),
    detail::call(oid::kCurrentBssid, "CurrentBssid", detail::D::kRead, 0, 6, detail::kOpen),
    detail::readRecord(oid::kReadConfig, "ReadConfig", rid::kConfiguration, rid_size::kConfiguration, detail::kOpen),
    detail::writeRecord(oid::kWriteConfig, "WriteConfig", rid::kConfiguration, rid_size::kConfiguration),
    detail::readRecord(oid::kReadStatus, "ReadStatus", rid::kStatus, rid_size::kStatusDriver, detail::kOpen),
    detail::readRecord(oid::kStats16Delta, "Stats16Delta", rid::kStats16Delta, rid_size::kStats16, detail::kOpen),
    // The read clears the counters other programs watch.
    detail::readRecord(oid::kStats16DeltaClear, "Stats16DeltaClear", rid::kStats16DeltaClear, rid_size::kStats16, detail::kPrivileged),

    detail::call(oid::kNotSupported1, "NotSupported1", detail::D::kRead, 0, 0, detail::kOpen),
    detail::call(oid::kRawSignalStrength, "RawSignalStrength", detail::D::kRead, 0, 4, detail::kOpen),
    detail::call(oid::kNotSupported3, "NotSupported3", detail::D::kRead, 0, 0, detail::kOpen),
    detail::call(oid::kCurrentBssid2, "CurrentBssid2", detail::D::kRead, 0, 6, detail::kOpen),
    detail::call(oid::kAssociated2, "Associated2", detail::D::kRead, 0, 4, detail::kOpen),
    detail::call(oid::kSsid1Keyword, "Ssid1Keyword", detail::D::kRead, 0, 32, detail::kOpen),
    detail::call(oid::kNotSupported7, "NotSupported7", detail::D::kRead, 0, 0, detail::kOpen),
    detail::readRecord(oid::kReadConfig2, "ReadConfig2", rid::kConfiguration, rid_size::kConfiguration, detail::kOpen),
    detail::writeRecord(oid::kWriteConfig2, "WriteConfig2", rid::kConfiguration, rid_size::kConfiguration),
    detail::readRecord(oid::kReadApList, "ReadApList", rid::kApList, rid_size::kApList, detail::kOpen),
    detail::writeRecord(oid::kWriteApList, "WriteApList", rid::kApList, rid_size::kApList),
    detail::readRecord(oid::kReadSsidList, "ReadSsidList", rid::kSsidList, rid_size::kSsidList, detail::kOpen),
    detail::writeRecord(oid::kWriteSsidList, "WriteSsidList", rid::kSsidList, rid_size::kSsidList),
    detail::readRecord(oid::kStats16Delta2, "Stats16Delta2", rid::kStats16Delta, rid_size::kStats16, detail::kOpen),
    detail::readRecord(oid::kReadStatus2, "ReadStatus2", rid::kStatus, rid_size::kStatusDriver, detail::kOpen),
    detail::readRecord(oid::kStats16DeltaClear2, "Stats16DeltaClear2", rid::kStats16DeltaClear, rid_size::kStats16, detail::kPrivileged),
    detail::readRecord(oid::kReadCaps, "ReadCaps", rid::kCapabilities, rid_size::kCapabilitiesDriver, detail::kOpen),
    detail::call(oid::kNothing12, "Nothing12", detail::D::kRead, 0, 0, detail::kOpen),
    detail::call(oid::kFlashBegin, "FlashBegin", detail::D::kWrite, 0, 0, detail::kPrivileged),
    detail::call(oid::kFlashStatus, "FlashStatus", detail::D::kRead, 0, request_layout::kFlashStatusBytes, detail::kOpen),
    detail::call(oid::kFlashBlock, "FlashBlock", detail::D::kWrite, request_layout::kFlashBlockBytes, 0, detail::kPrivileged),
    detail::call(oid::kFlashStart, "FlashStart", detail::D::kWrite, 0, 0, detail::kPrivileged),
    detail::call(oid::kCardType, "CardType", detail::D::kRead, 0, 4, detail::kOpen),
    detail::call(oid::kCardType2, "CardType2", detail::D::kRead, 0, 4, detail::kOpen),
    detail::call(oid::kSoftReset, "SoftReset", detail::D::kWrite, 0, 0, detail::kPrivileged),
    detail::call(oid::kAdapterAnswers, "AdapterAnswers", detail::D::kRead, 0, 4, detail::kOpen),
    detail::readRecord(oid::kStats32Delta, "Stats32Delta", rid::kStats32Delta, rid_size::kStats32Delta, detail::kOpen),
    detail::readRecord(oid::kStats32DeltaClear, "Stats32DeltaClear", rid::kStats32DeltaClear, rid_size::kStats32Delta, detail::kPrivileged),
    detail::call(oid::kRecordRead, "RecordRead", detail::D::kRead, request_layout::kRecordBufferBytes, 0, detail::kOpen),
    detail::call(oid::kRecordWrite, "RecordWrite", detail::D::kWrite, request_layout::kRecordBufferBytes, 0, detail::kPrivileged),
    detail::call(oid::kFormFactor, "FormFactor", detail::D::kRead, 0, detail::kVaries, detail::kOpen),
    detail::call(oid::kNothing20, "Nothing20", detail::D::kRead, 0, 0, detail::kOpen),
    detail::call(oid::kNothing21, "Nothing21", detail::D::kRead, 0, 0, detail::kOpen),
    detail::call(oid::kAwake, "Awake", detail::D::kRead, 0, 4, detail::kOpen),
    // Keeps the adapter awake a few seconds: the driver's timer, open to all.
    detail::call(oid::kStayAwake, "StayAwake", detail::D::kWrite, 4, 0, detail::kOpen),
    detail::call(oid::kHostSleepAllowed, "HostSleepAllowed", detail::D::kRead, 0, 4, detail::kOpen),
    // Raw register and memory access, reads included.
    detail::call(oid::kRegisterRead, "RegisterRead", detail::D::kRead, request_layout::kRangeBufferBytes, 0, detail::kPrivileged),
    detail::call(oid::kRegisterWrite, "RegisterWrite", detail::D::kWrite, request_layout::kRangeBufferBytes, 0, detail::kPrivileged),
    detail::call(oid::kMemoryRead, "MemoryRead", detail::D::kRead, request_layout::kRangeBufferBytes, 0, detail::kPrivileged),
    detail::call(oid::kMemoryWrite, "MemoryWrite", detail::D::kWrite, request_layout::kRangeBufferBytes, 0, detail::kPrivileged),
    // The non-volatile reads reload the working copy from non-volatile memory.
    detail::readRecord(oid::kEeReadConfig, "EeReadConfig", rid::kConfiguration, rid_size::kConfiguration, detail::kPrivileged, detail::S::kNonVolatile),
    detail::writeRecord(oid::kEeWriteConfig, "EeWriteConfig", rid::kConfiguration, rid_size::kConfiguration, detail::S::kNonVolatile),
    detail::readRecord(oid::kEeReadApList, "EeReadApList", rid::kApList, rid_size::kApList, detail::kPrivileged, detail::S::kNonVolatile),
    detail::writeRecord(oid::kEeWriteApList, "EeWriteApList", rid::kApList, rid_size::kApList, detail::S::kNonVolatile),
    detail::readRecord(oid::kEeReadSsidList, "EeReadSsidList", rid::kSsidList, rid_size::kSsidList, detail::kPrivileged, detail::S::kNonVolatile),
    detail::writeRecord(oid::kEeWriteSsidList, "EeWriteSsidList", rid::kSsidList, rid_size::kSsidList, detail::S::kNonVolatile),
    // The whole driver state, keys included.
    detail::call(oid::kStateDump, "StateDump", detail::D::kRead, 0, request_layout::kStateDumpBytes, detail::kPrivileged),
    detail::call(oid::kRecordWriteIgnoreMac, "RecordWriteIgnoreMac", detail::D::kWrite, request_layout::kRecordBufferBytes, 0, detail::kPrivileged),
    // clang-format on
};

namespace detail {

constexpr bool inCodeOrder() {
    for (std::size_t i = 1; i < kRequests.size(); ++i) {
        if (kRequests[i - 1].code >= kRequests[i].code) {
            return false;
        }
    }
    return true;
}

constexpr bool privateCodesTravelAsQueries() {
    for (const RequestEntry& e : kRequests) {
        const bool standardDirection =
            e.direction == D::kQuery || e.direction == D::kSet || e.direction == D::kQueryAndSet;
        if (oid::isPrivate(e.code) == standardDirection) {
            return false;
        }
    }
    return true;
}

constexpr bool fixedRecordsAreWhole() {
    for (const RequestEntry& e : kRequests) {
        if (e.isFixedRecord() != (e.store != S::kNone)) {
            return false;
        }
        if (e.isFixedRecord() && (e.recordBytes() == 0 || e.recordBytes() == kVaries ||
                                  (e.bytesIn != 0 && e.bytesOut != 0))) {
            return false;
        }
    }
    return true;
}

}  // namespace detail

static_assert(detail::inCodeOrder(), "request codes sorted and unique");
static_assert(detail::privateCodesTravelAsQueries(),
              "private codes read or write; standard codes query or set");
static_assert(detail::fixedRecordsAreWhole(),
              "a fixed-record request moves one whole record one way");

// The entry of a code; nullptr for a code no client uses.
constexpr const RequestEntry* findRequest(std::uint32_t code) noexcept {
    const auto it =
        std::lower_bound(kRequests.begin(), kRequests.end(), code,
                         [](const RequestEntry& e, std::uint32_t c) { return e.code < c; });
    return it != kRequests.end() && it->code == code ? &*it : nullptr;
}

// The entry of a name; nullptr for a name no entry has.
constexpr const RequestEntry* findRequestNamed(std::string_view name) noexcept {
    for (const RequestEntry& e : kRequests) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

// Name of a code: its entry's, or an empty view for a code without one.
constexpr std::string_view requestName(std::uint32_t code) noexcept {
    const RequestEntry* e = findRequest(code);
    return e != nullptr ? e->name : std::string_view{};
}

// Records whose reading through oid::kRecordRead needs privilege: the key
// records carry key bytes, and reading a delta-and-clear statistics record
// clears the counters other programs watch.
inline constexpr std::array<std::uint16_t, 4> kPrivilegedRecordReads{
    rid::kFirstWepKey, rid::kNextWepKey, rid::kStats16DeltaClear, rid::kStats32DeltaClear};

constexpr bool isPrivilegedRecordRead(std::uint16_t record) noexcept {
    return std::find(kPrivilegedRecordReads.begin(), kPrivilegedRecordReads.end(), record) !=
           kPrivilegedRecordReads.end();
}

static_assert(findRequest(oid::kReadConfig)->record == rid::kConfiguration &&
              findRequest(oid::kReadConfig)->recordBytes() == 156);
static_assert(findRequest(0xFF010031) == nullptr && findRequest(0) == nullptr);

}  // namespace corvex
