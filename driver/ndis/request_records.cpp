// Private requests of the records: configuration, status, statistics, access
// points, SSIDs and capabilities read and written, the stored copies, and any
// record to or from the caller's data area.
#include "driver/hw/control.h"
#include "driver/hw/rid.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/request_internal.h"

namespace corvex::driver {

namespace {

// Record and range request buffers.
constexpr ULONG kRecordBufferBytes = 10;

// A record read into the information buffer: `size` bytes, -1 on failure or
// when the buffer is shorter.
LONG ReadInto(_CARD* card, bool (*get)(_CARD*, UCHAR*), UCHAR* buffer, ULONG length, ULONG size) {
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
    if (buffer == nullptr || length < size) {
        return PRIVATE_FAILED;
    }
    if (!cmdAwaken(card)) {
        return PRIVATE_CANNOT_WAKE;
    }
    return write(card, buffer) ? static_cast<LONG>(size) : PRIVATE_FAILED;
}

// 0xFF01001D, 0xFF01001E, 0xFF010030: a record to or from the caller's data
// area, through a bounce buffer rounded up to whole words so that the odd
// record length's extra byte never reaches the caller's memory.
LONG RecordRequest(_CARD* card, NDIS_OID oid, const UCHAR* buffer, ULONG length) {
    if (buffer == nullptr || length < kRecordBufferBytes) {
        return PRIVATE_FAILED;
    }
    const ULONG address = GetU32(buffer);
    const ULONG bytes = GetU32(buffer + 4);
    const USHORT rid = GetU16(buffer + 8);
    const bool read = oid == 0xFF01001D;
    if (!read && rid == RID_CONFIG) {
        return PRIVATE_FAILED;
    }
    UCHAR* area = NdisMapCallerMemory(address, bytes);
    if (area == nullptr) {
        return PRIVATE_FAILED;
    }
    if (!cmdAwaken(card)) {
        return PRIVATE_CANNOT_WAKE;
    }
    const ULONG rounded = bytes + (bytes & 1);
    PVOID bounce = nullptr;
    NDIS_PHYSICAL_ADDRESS highest{-1};
    if (rounded == 0 || NdisAllocateMemory(&bounce, rounded, 0, highest) != NDIS_STATUS_SUCCESS ||
        bounce == nullptr) {
        return rounded == 0 ? 0 : PRIVATE_FAILED;
    }
    UCHAR* b = static_cast<UCHAR*>(bounce);
    NdisZeroMemory(b, rounded);
    bool ok = false;
    if (read) {
        ok = RidGet(card, rid, b, rounded);
        if (ok) {
            NdisMoveMemory(area, b, bytes);
        }
    } else {
        NdisMoveMemory(b, area, bytes);
        ok = oid == 0xFF01001E ? RidSet(card, rid, b, bytes, true)
                               : RidSetIgnoreMAC(card, rid, b, bytes);
    }
    NdisFreeMemory(bounce, rounded, 0);
    return ok ? static_cast<LONG>(bytes) : PRIVATE_FAILED;
}

}  // namespace

LONG PrivateRecordRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known) {
    *known = true;
    switch (oid) {
        case 0xFF000009:
        case 0xFF010008:
            return ReadInto(card, cmdConfigGet, buffer, length, kConfigBytes);
        case 0xFF00000A:
        case 0xFF010009:
            return WriteFrom(
                card, [](_CARD* c, const UCHAR* b) { return cmdConfigSet(c, b, true); }, buffer,
                length, kConfigBytes);
        case 0xFF00000B:
        case 0xFF01000F:
            return ReadInto(card, cmdStatusGet, buffer, length, kStatusBytes);
        case 0xFF00000C:
        case 0xFF01000E:
            return ReadInto(card, cmdStatisticsGet, buffer, length, kStatistics16Bytes);
        case 0xFF00000D:
        case 0xFF010010:
            return ReadInto(card, cmdStatisticsClear, buffer, length, kStatistics16Bytes);
        case 0xFF01000A:
            return ReadInto(card, cmdAPsGet, buffer, length, kApListBytes);
        case 0xFF01000B:
            return WriteFrom(
                card, [](_CARD* c, const UCHAR* b) { return cmdAPsSet(c, b, true); }, buffer,
                length, kApListBytes);
        case 0xFF01000C:
            return ReadInto(card, cmdSSIDGet, buffer, length, kSsidListBytes);
        case 0xFF01000D:
            return WriteFrom(
                card, [](_CARD* c, const UCHAR* b) { return cmdSSIDSet(c, b, true); }, buffer,
                length, kSsidListBytes);
        case 0xFF010011:
            return ReadInto(card, cmdCapsGet, buffer, length, kCapsBytes);
        case 0xFF01001B:
            return ReadInto(card, cmdStatistics32Get, buffer, length, kStatistics32Bytes);
        case 0xFF01001C:
            return ReadInto(card, cmdStatistics32Clear, buffer, length, kStatistics32Bytes);
        case 0xFF01001D:
        case 0xFF01001E:
        case 0xFF010030:
            return RecordRequest(card, oid, buffer, length);
        case 0xFF010029:
            return ReadInto(card, EEReadConfig, buffer, length, kConfigBytes);
        case 0xFF01002A:
            return WriteFrom(card, EEWriteConfig, buffer, length, kConfigBytes);
        case 0xFF01002B:
            return ReadInto(card, EEReadAPS, buffer, length, kApListBytes);
        case 0xFF01002C:
            return WriteFrom(card, EEWriteAPS, buffer, length, kApListBytes);
        case 0xFF01002D:
            return ReadInto(card, EEReadSSIDS, buffer, length, kSsidListBytes);
        case 0xFF01002E:
            return WriteFrom(card, EEWriteSSIDS, buffer, length, kSsidListBytes);
        default:
            *known = false;
            return 0;
    }
}

}  // namespace corvex::driver
