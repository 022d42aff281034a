// Private requests of the radio and the adapter's state: radio on and off,
// association and signal from the status record, versions and texts, card
// type and presence, staying awake.
#include <algorithm>
#include <cstring>

#include "driver/globals.h"
#include "driver/hw/control.h"
#include "driver/hw/rid.h"
#include "driver/ndis/request_internal.h"

namespace corvex::driver {

namespace {

constexpr ULONG kStayAwakeSeconds = 3;

// Status record offsets the requests use.
constexpr ULONG kStatusModeFlags = 8;
constexpr ULONG kStatusRawSignal = 12;
constexpr ULONG kStatusBssid = 64;
constexpr USHORT kModeAssociated = 0x0020;

bool StatusRead(_CARD* card, UCHAR* status) {
    return cmdStatusGet(card, status);
}

// A text keyword or version, zero-terminated, cut to the buffer.
LONG CopyText(const char* text, ULONG textLength, UCHAR* buffer, ULONG length) {
    if (buffer == nullptr || length == 0) {
        return PRIVATE_FAILED;
    }
    const ULONG n = std::min(textLength, length - 1);
    NdisMoveMemory(buffer, text, n);
    buffer[n] = 0;
    return static_cast<LONG>(n);
}

LONG ReturnU32(UCHAR* buffer, ULONG length, ULONG value) {
    if (buffer == nullptr || length < 4) {
        return PRIVATE_FAILED;
    }
    PutU32(buffer, value);
    return 4;
}

}  // namespace

LONG PrivateAdapterRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known) {
    *known = true;
    switch (oid) {
        case 0xFF000003:
        case 0xFF000004: {
            if (!cmdAwaken(card)) {
                return PRIVATE_CANNOT_WAKE;
            }
            const bool on = oid == 0xFF000003;
            card->TransmitEnabled = on ? TRUE : FALSE;
            return (on ? cmdEnable(card) : cmdDisable(card)) ? 0 : PRIVATE_FAILED;
        }
        case 0xFF000005:
            if (buffer == nullptr || length < 4) {
                return PRIVATE_FAILED;
            }
            if (!cmdAwaken(card)) {
                return PRIVATE_CANNOT_WAKE;
            }
            return ReturnU32(buffer, length, card->MacEnabled ? 1 : 0);
        case 0xFF000006:
            return CopyText(Ver_FileVersionStr, static_cast<ULONG>(std::strlen(Ver_FileVersionStr)),
                            buffer, length);
        case 0xFF01001F:
            return CopyText(card->FormFactor,
                            static_cast<ULONG>(strnlen(card->FormFactor, kFormFactorChars)), buffer,
                            length);
        case 0xFF000007:
        case 0xFF010005:
        case 0xFF010002:
        case 0xFF000008:
        case 0xFF010004: {
            const bool bssid = oid == 0xFF000008 || oid == 0xFF010004;
            const ULONG size = bssid ? kMacBytes : 4;
            if (buffer == nullptr || length < size) {
                return PRIVATE_FAILED;
            }
            if (!cmdAwaken(card)) {
                return PRIVATE_CANNOT_WAKE;
            }
            UCHAR status[kStatusBytes];
            if (!StatusRead(card, status)) {
                return PRIVATE_FAILED;
            }
            if (bssid) {
                NdisMoveMemory(buffer, status + kStatusBssid, kMacBytes);
                return static_cast<LONG>(kMacBytes);
            }
            if (oid == 0xFF010002) {
                return ReturnU32(buffer, length, GetU16(status + kStatusRawSignal));
            }
            return ReturnU32(buffer, length,
                             (GetU16(status + kStatusModeFlags) & kModeAssociated) ? 1 : 0);
        }
        case 0xFF010001:
        case 0xFF010003:
        case 0xFF010007:
            return PRIVATE_NOT_SUPPORTED;
        case 0xFF010006:
            if (buffer == nullptr || length < kSsidBytes) {
                return PRIVATE_FAILED;
            }
            NdisMoveMemory(buffer, card->Ssid1, kSsidBytes);
            return static_cast<LONG>(kSsidBytes);
        case 0xFF010012:
        case 0xFF010020:
        case 0xFF010021:
            return 0;
        case 0xFF010017:
        case 0xFF010018:
            return ReturnU32(buffer, length, card->CardType);
        case 0xFF01001A:
            return ReturnU32(buffer, length, IsCardInserted(card) ? 1 : 0);
        case 0xFF010022:
            return ReturnU32(buffer, length, card->Awake ? 1 : 0);
        case 0xFF010023:
            if (buffer == nullptr || length < 4) {
                return PRIVATE_FAILED;
            }
            card->StayAwake = GetU32(buffer) != 0 ? kStayAwakeSeconds : 0;
            return 0;
        case 0xFF010024:
            // The driver never lets the host sleep.
            return ReturnU32(buffer, length, 0);
        default:
            *known = false;
            return 0;
    }
}

}  // namespace corvex::driver
