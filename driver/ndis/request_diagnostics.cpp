// Private requests of diagnostics: the register block and auxiliary memory to
// or from the caller's data area, the PC Card soft reset, and the adapter
// state's image.
#include <cstddef>

#include "driver/hw/control.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/request_internal.h"

namespace corvex::driver {

namespace {

constexpr ULONG kAuxMemoryBytes = 0x20000;
constexpr ULONG kLastRegisterOffset = kIoLength - 2;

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
    // The registers are 16-bit ports: a run starts on one of them (an even
    // offset from 0x00 to 0x3E), never between two.
    if (registers && ((start & 1) != 0 || start > kLastRegisterOffset)) {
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

// The adapter state as the state dump hands it out: the bytes of `_CARD`
// with every host address (handles, mapped windows, queued packets, the
// host's timer and interrupt bookkeeping) zeroed, so that the reader learns
// nothing of the host's memory.
void CopyStateWithoutAddresses(const _CARD* card, UCHAR* buffer) {
    NdisMoveMemory(buffer, card, sizeof(_CARD));
    struct Field {
        std::size_t offset;
        std::size_t size;
    };
    static constexpr Field kHostAddresses[] = {
        {offsetof(CARD_FIELDS, SendQueue), sizeof(CARD_FIELDS::SendQueue)},
        {offsetof(CARD_FIELDS, AdapterHandle), sizeof(CARD_FIELDS::AdapterHandle)},
        {offsetof(CARD_FIELDS, ConfigurationContext), sizeof(CARD_FIELDS::ConfigurationContext)},
        {offsetof(CARD_FIELDS, PortMapping), sizeof(CARD_FIELDS::PortMapping)},
        {offsetof(CARD_FIELDS, PortMapping2), sizeof(CARD_FIELDS::PortMapping2)},
        {offsetof(CARD_FIELDS, AttributeMemory), sizeof(CARD_FIELDS::AttributeMemory)},
        {offsetof(CARD_FIELDS, BridgeMemory), sizeof(CARD_FIELDS::BridgeMemory)},
        {offsetof(CARD_FIELDS, Interrupt), sizeof(CARD_FIELDS::Interrupt)},
        {offsetof(CARD_FIELDS, CardTimer), sizeof(CARD_FIELDS::CardTimer)},
        {offsetof(CARD_FIELDS, FlashTimer), sizeof(CARD_FIELDS::FlashTimer)},
    };
    for (const Field& f : kHostAddresses) {
        NdisZeroMemory(buffer + f.offset, static_cast<ULONG>(f.size));
    }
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
            CopyStateWithoutAddresses(card, buffer);
            return static_cast<LONG>(sizeof(_CARD));
        default:
            *known = false;
            return 0;
    }
}

}  // namespace corvex::driver
