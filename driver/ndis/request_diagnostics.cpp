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

// PC Card soft reset through the Configuration Option Register.
constexpr UCHAR COR_SOFT_RESET = 0x80;
constexpr ULONG kSoftResetHoldMs = 50;
constexpr ULONG kSoftResetSettleMs = 700;

// The register and memory requests: registers or auxiliary memory to or from the
// caller's data area; the range must lie inside the register block or the
// auxiliary memory.
LONG RangeRequest(_CARD* card, NDIS_OID oid, const UCHAR* buffer, ULONG length) {
    if (buffer == nullptr || length < request_layout::kRangeBufferBytes) {
        return PRIVATE_FAILED;
    }
    const ULONG start = loadLe32(buffer + request_layout::kRangeStart);
    const ULONG address = loadLe32(buffer + request_layout::kRangeAddress);
    // Only the count's low 16 bits are used.
    const ULONG count = static_cast<USHORT>(loadLe32(buffer + request_layout::kRangeCount));
    const bool registers = oid == oid::kRegisterRead || oid == oid::kRegisterWrite;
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
        case oid::kRegisterRead:
            if (!X200ReadBytes(card, area, start, count)) {
                return PRIVATE_FAILED;
            }
            break;
        case oid::kRegisterWrite:
            if (!X200WriteBytes(card, area, start, count)) {
                return PRIVATE_FAILED;
            }
            break;
        case oid::kMemoryRead:
            X200ReadAuxBytes(card, area, start, count);
            break;
        default:
            X200WriteAuxBytes(card, area, start, count);
            break;
    }
    return static_cast<LONG>(count);
}

// The PC Card soft reset. Without an attribute window nothing is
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
        case oid::kSoftReset:
            return SoftReset(card);
        case oid::kRegisterRead:
        case oid::kRegisterWrite:
        case oid::kMemoryRead:
        case oid::kMemoryWrite:
            return RangeRequest(card, oid, buffer, length);
        case oid::kStateDump:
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
