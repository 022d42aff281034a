// Private requests of the records: configuration, status, statistics, access
// points, SSIDs and capabilities read and written, the stored copies, and any
// record to or from the caller's data area.
#include "driver/hw/control.h"
#include "driver/hw/rid.h"
#include "driver/ndis/request_internal.h"

namespace corvex::driver {

namespace {

// A record read into the information buffer: `size` bytes, -1 on failure or
// when the buffer is shorter.
LONG ReadInto(_CARD* card, bool (*get)(_CARD*, UCHAR*), UCHAR* buffer, ULONG length, ULONG size) {
    // The length is checked before the card is woken, so a short buffer costs no wake-up. On
    // success the count is `size`, not `length`: a 1000-byte buffer for an 800-byte record answers
    // 800.
    if (buffer == nullptr || length < size) {
        return PRIVATE_FAILED;
    }
    if (!cmdAwaken(card)) {
        return PRIVATE_CANNOT_WAKE;
    }
    return get(card, buffer) ? static_cast<LONG>(size) : PRIVATE_FAILED;
}

// A record written from the information buffer.
template <typename Write>
LONG WriteFrom(_CARD* card, Write write, const UCHAR* buffer, ULONG length, ULONG size) {
    // Same order as ReadInto, and a longer buffer still answers `size` on success.
    if (buffer == nullptr || length < size) {
        return PRIVATE_FAILED;
    }
    if (!cmdAwaken(card)) {
        return PRIVATE_CANNOT_WAKE;
    }
    return write(card, buffer) ? static_cast<LONG>(size) : PRIVATE_FAILED;
}

// The record requests (read, write, write leaving the MAC as it is): a record
// to or from the caller's data area, through a bounce buffer rounded up to
// whole words so that the odd record length's extra byte never reaches the
// caller's memory.
LONG RecordRequest(_CARD* card, NDIS_OID oid, const UCHAR* buffer, ULONG length) {
    if (buffer == nullptr || length < request_layout::kRecordBufferBytes) {
        return PRIVATE_FAILED;
    }
    const ULONG address = loadLe32(buffer + request_layout::kRecordAddress);
    const ULONG bytes = loadLe32(buffer + request_layout::kRecordLength);
    const USHORT record = loadLe16(buffer + request_layout::kRecordNumber);
    const bool read = oid == oid::kRecordRead;
    // Writing the configuration record through this path is refused before anything is mapped or
    // woken; the configuration has its own write requests.
    if (!read && record == rid::kConfiguration) {
        return PRIVATE_FAILED;
    }
    // A null mapping fails the request before the card is woken.
    UCHAR* area = NdisMapCallerMemory(address, bytes);
    if (area == nullptr) {
        return PRIVATE_FAILED;
    }
    if (!cmdAwaken(card)) {
        return PRIVATE_CANNOT_WAKE;
    }
    // Rounds up to an even length: 7 gives 8, and 8 stays 8. RidGet reads into the whole rounded
    // buffer.
    const ULONG rounded = bytes + (bytes & 1);
    PVOID bounce = nullptr;
    NDIS_PHYSICAL_ADDRESS highest{-1};
    // A zero-length request answers 0 without allocating, and a failed allocation answers
    // PRIVATE_FAILED; in both cases the card has already been woken.
    if (rounded == 0 || NdisAllocateMemory(&bounce, rounded, 0, highest) != NDIS_STATUS_SUCCESS ||
        bounce == nullptr) {
        return rounded == 0 ? 0 : PRIVATE_FAILED;
    }
    UCHAR* b = static_cast<UCHAR*>(bounce);
    // Zeroed so that the pad byte, and any byte RidGet does not fill, holds no stale heap
    // contents.
    NdisZeroMemory(b, rounded);
    bool ok = false;
    if (read) {
        ok = RidGet(card, record, b, rounded);
        if (ok) {
            // Only `bytes` go back to the caller, so with 7 requested the eighth byte, the
            // padding, stays in the bounce buffer.
            NdisMoveMemory(area, b, bytes);
        }
    } else {
        NdisMoveMemory(b, area, bytes);
        // The write passes the unrounded length, so the pad byte is never sent. Only the three
        // record codes reach this function, so any code other than kRecordWrite here is the
        // ignore-MAC write.
        ok = oid == oid::kRecordWrite ? RidSet(card, record, b, bytes, true)
                                      : RidSetIgnoreMAC(card, record, b, bytes);
    }
    // Freed on both the success and the failure paths before the result is formed.
    NdisFreeMemory(bounce, rounded, 0);
    return ok ? static_cast<LONG>(bytes) : PRIVATE_FAILED;
}

}  // namespace

// Paired codes such as kReadConfig and kReadConfig2 share one handler, so both give the same
// answer.
LONG PrivateRecordRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known) {
    *known = true;
    switch (oid) {
        case oid::kReadConfig:
        case oid::kReadConfig2:
            return ReadInto(card, cmdConfigGet, buffer, length, rid_size::kConfiguration);
        case oid::kWriteConfig:
        case oid::kWriteConfig2:
            return WriteFrom(
                card, [](_CARD* c, const UCHAR* b) { return cmdConfigSet(c, b, true); }, buffer,
                length, rid_size::kConfiguration);
        case oid::kReadStatus:
        case oid::kReadStatus2:
            return ReadInto(card, cmdStatusGet, buffer, length, rid_size::kStatusDriver);
        case oid::kStats16Delta:
        case oid::kStats16Delta2:
            return ReadInto(card, cmdStatisticsGet, buffer, length, rid_size::kStats16);
        case oid::kStats16DeltaClear:
        case oid::kStats16DeltaClear2:
            // The clear variants also go through ReadInto, so the buffer still receives a full
            // kStats16 record.
            return ReadInto(card, cmdStatisticsClear, buffer, length, rid_size::kStats16);
        case oid::kReadApList:
            return ReadInto(card, cmdAPsGet, buffer, length, rid_size::kApList);
        case oid::kWriteApList:
            return WriteFrom(
                card, [](_CARD* c, const UCHAR* b) { return cmdAPsSet(c, b, true); }, buffer,
                length, rid_size::kApList);
        case oid::kReadSsidList:
            return ReadInto(card, cmdSSIDGet, buffer, length, rid_size::kSsidList);
        case oid::kWriteSsidList:
            return WriteFrom(
                card, [](_CARD* c, const UCHAR* b) { return cmdSSIDSet(c, b, true); }, buffer,
                length, rid_size::kSsidList);
        case oid::kReadCaps:
            return ReadInto(card, cmdCapsGet, buffer, length, rid_size::kCapabilitiesDriver);
        case oid::kStats32Delta:
            return ReadInto(card, cmdStatistics32Get, buffer, length, rid_size::kStats32Delta);
        case oid::kStats32DeltaClear:
            return ReadInto(card, cmdStatistics32Clear, buffer, length, rid_size::kStats32Delta);
        case oid::kRecordRead:
        case oid::kRecordWrite:
        case oid::kRecordWriteIgnoreMac:
            return RecordRequest(card, oid, buffer, length);
        // The EE codes use the same record sizes as the live configuration, access point and SSID
        // requests.
        case oid::kEeReadConfig:
            return ReadInto(card, EEReadConfig, buffer, length, rid_size::kConfiguration);
        case oid::kEeWriteConfig:
            return WriteFrom(card, EEWriteConfig, buffer, length, rid_size::kConfiguration);
        case oid::kEeReadApList:
            return ReadInto(card, EEReadAPS, buffer, length, rid_size::kApList);
        case oid::kEeWriteApList:
            return WriteFrom(card, EEWriteAPS, buffer, length, rid_size::kApList);
        case oid::kEeReadSsidList:
            return ReadInto(card, EEReadSSIDS, buffer, length, rid_size::kSsidList);
        case oid::kEeWriteSsidList:
            return WriteFrom(card, EEWriteSSIDS, buffer, length, rid_size::kSsidList);
        default:
            *known = false;
            return 0;
    }
}

}  // namespace corvex::driver
