// Private requests of diagnostics: the register block and auxiliary memory to
// or from the caller's data area, the PC Card soft reset, and the adapter
// state's image.
#include "driver/hw/control.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/request_internal.h"

namespace corvex::driver {

namespace {

constexpr ULONG kAuxMemoryBytes = 0x20000;

constexpr ULONG kRangeBufferBytes = 12;

// PC Card soft reset through the Configuration Option Register.
constexpr UCHAR COR_SOFT_RESET = 0x80;
constexpr ULONG kSoftResetHoldMs = 50;
constexpr ULONG kSoftResetSettleMs = 700;

// 0xFF010025 to 0xFF010028: registers or auxiliary memory to or from the
// caller's data area; the range must lie inside the register block or the
// auxiliary memory.
LONG RangeRequest(_CARD* card, NDIS_OID oid, const UCHAR* buffer, ULONG length) {
    if (buffer == nullptr || length < kRangeBufferBytes) {
        return PRIVATE_FAILED;
    }
    const ULONG start = GetU32(buffer);
    const ULONG address = GetU32(buffer + 4);
    const ULONG count = GetU32(buffer + 8) & 0xFFFF;
    const bool registers = oid == 0xFF010025 || oid == 0xFF010026;
    const ULONG limit = registers ? kIoLength : kAuxMemoryBytes;
    if (start > limit || count > limit - start) {
        return PRIVATE_FAILED;
    }
    UCHAR* area = NdisMapCallerMemory(address, count);
    if (area == nullptr) {
        return PRIVATE_FAILED;
    }
    if (!cmdAwaken(card)) {
        return PRIVATE_CANNOT_WAKE;
    }
    switch (oid) {
        case 0xFF010025:
            if (!X200ReadBytes(card, area, start, count)) {
                return PRIVATE_FAILED;
            }
            break;
        case 0xFF010026:
            if (!X200WriteBytes(card, area, start, count)) {
                return PRIVATE_FAILED;
            }
            break;
        case 0xFF010027:
            X200ReadAuxBytes(card, area, start, count);
            break;
        default:
            X200WriteAuxBytes(card, area, start, count);
            break;
    }
    return static_cast<LONG>(count);
}

// 0xFF010019: the PC Card soft reset. Without an attribute window nothing is
// touched and the request fails.
LONG SoftReset(_CARD* card) {
    if (!cmdAwaken(card)) {
        return PRIVATE_CANNOT_WAKE;
    }
    if (!card->AttributeMapped) {
        return PRIVATE_FAILED;
    }
    AttributeWrite(card, ATTR_COR, COR_SOFT_RESET);
    StallMilliseconds(kSoftResetHoldMs);
    AttributeWrite(card, ATTR_COR, 0x00);
    StallMilliseconds(kSoftResetSettleMs);
    AttributeWrite(card, ATTR_COR, COR_LEVEL_INDEX5);
    StallMilliseconds(kSoftResetHoldMs);
    return 0;
}

}  // namespace

LONG PrivateDiagnosticRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known) {
    *known = true;
    switch (oid) {
        case 0xFF010019:
            return SoftReset(card);
        case 0xFF010025:
        case 0xFF010026:
        case 0xFF010027:
        case 0xFF010028:
            return RangeRequest(card, oid, buffer, length);
        case 0xFF01002F:
            if (buffer == nullptr || length == 0) {
                return static_cast<LONG>(sizeof(_CARD));
            }
            if (length < sizeof(_CARD)) {
                return PRIVATE_FAILED;
            }
            NdisMoveMemory(buffer, card, sizeof(_CARD));
            return static_cast<LONG>(sizeof(_CARD));
        default:
            *known = false;
            return 0;
    }
}

}  // namespace corvex::driver
