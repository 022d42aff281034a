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

// Value stored in card->StayAwake when a stay-awake request carries a nonzero word; a zero word
// stores 0.
constexpr ULONG kStayAwakeSeconds = 3;

// The driver's reading of the status record holds every field the requests
// use.
static_assert(rid_size::kStatusDriver <= StatusRecord::kStorage);
// Keeps the access point address inside the bytes cmdStatusGet fills, so apMacAddress() never
// reads past the driver's reading of the record.
static_assert(StatusRecord::kApMacAddress.offset + kMacBytes <= rid_size::kStatusDriver);

// Fills the record's storage through cmdStatusGet; a false result becomes PRIVATE_FAILED in the
// caller.
bool StatusRead(_CARD* card, StatusRecord& status) {
    return cmdStatusGet(card, status.data());
}

// A text keyword or version, zero-terminated, cut to the buffer.
LONG CopyText(const char* text, ULONG textLength, UCHAR* buffer, ULONG length) {
    // The buffer must hold at least the terminator, so an empty buffer fails.
    if (buffer == nullptr || length == 0) {
        return PRIVATE_FAILED;
    }
    // Leaves one byte for the terminator: text of 10 bytes into a 6-byte buffer copies 5, writes 0
    // at index 5 and returns 5, which excludes the terminator.
    const ULONG n = std::min(textLength, length - 1);
    NdisMoveMemory(buffer, text, n);
    buffer[n] = 0;
    return static_cast<LONG>(n);
}

// Writes the value as 4 little-endian bytes and returns 4; bytes past the fourth are left
// untouched.
LONG ReturnU32(UCHAR* buffer, ULONG length, ULONG value) {
    if (buffer == nullptr || length < 4) {
        return PRIVATE_FAILED;
    }
    storeLe32(buffer, value);
    return 4;
}

}  // namespace

// Returns the signed private result; *known is cleared only for a code this switch does not
// handle, so the caller can tell it apart from a result of 0.
LONG PrivateAdapterRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known) {
    *known = true;
    switch (oid) {
        case oid::kRadioOn:
        case oid::kRadioOff: {
            // TransmitEnabled is recorded before the enable or disable command, whatever its
            // outcome; success returns 0.
            if (!cmdAwaken(card)) {
                return PRIVATE_CANNOT_WAKE;
            }
            const bool on = oid == oid::kRadioOn;
            card->TransmitEnabled = on ? TRUE : FALSE;
            return (on ? cmdEnable(card) : cmdDisable(card)) ? 0 : PRIVATE_FAILED;
        }
        case oid::kMacEnabled:
            // The length is checked before waking, so a short buffer never wakes the adapter.
            if (buffer == nullptr || length < 4) {
                return PRIVATE_FAILED;
            }
            if (!cmdAwaken(card)) {
                return PRIVATE_CANNOT_WAKE;
            }
            return ReturnU32(buffer, length, card->MacEnabled ? 1 : 0);
        case oid::kDriverVersion:
            return CopyText(Ver_FileVersionStr, static_cast<ULONG>(std::strlen(Ver_FileVersionStr)),
                            buffer, length);
        case oid::kFormFactor:
            // strnlen bounds the scan at kFormFactorChars, so the text need not be
            // zero-terminated.
            return CopyText(card->FormFactor,
                            static_cast<ULONG>(strnlen(card->FormFactor, kFormFactorChars)), buffer,
                            length);
        case oid::kAssociated:
        case oid::kAssociated2:
        case oid::kRawSignalStrength:
        case oid::kCurrentBssid:
        case oid::kCurrentBssid2: {
            // A BSSID needs kMacBytes and the other codes 4 bytes; the buffer is checked before
            // waking and reading the status record.
            const bool bssid = oid == oid::kCurrentBssid || oid == oid::kCurrentBssid2;
            const ULONG size = bssid ? kMacBytes : 4;
            if (buffer == nullptr || length < size) {
                return PRIVATE_FAILED;
            }
            if (!cmdAwaken(card)) {
                return PRIVATE_CANNOT_WAKE;
            }
            StatusRecord status;
            if (!StatusRead(card, status)) {
                return PRIVATE_FAILED;
            }
            if (bssid) {
                const MacAddress ap = status.apMacAddress();
                NdisMoveMemory(buffer, ap.data(), kMacBytes);
                return static_cast<LONG>(kMacBytes);
            }
            if (oid == oid::kRawSignalStrength) {
                return ReturnU32(buffer, length, status.rawSignalStrength());
            }
            return ReturnU32(buffer, length, status.isAssociated() ? 1 : 0);
        }
        case oid::kNotSupported1:
        case oid::kNotSupported3:
        case oid::kNotSupported7:
            // These codes are known but answer PRIVATE_NOT_SUPPORTED, unlike the default case.
            return PRIVATE_NOT_SUPPORTED;
        case oid::kSsid1Keyword:
            // The keyword is copied raw at its full size, with no terminator added.
            if (buffer == nullptr || length < kSsidBytes) {
                return PRIVATE_FAILED;
            }
            NdisMoveMemory(buffer, card->Ssid1, kSsidBytes);
            return static_cast<LONG>(kSsidBytes);
        case oid::kNothing12:
        case oid::kNothing20:
        case oid::kNothing21:
            // Accepted with nothing written and a result of 0.
            return 0;
        case oid::kCardType:
        case oid::kCardType2:
            // Answered from the card's fields without waking the adapter.
            return ReturnU32(buffer, length, card->CardType);
        case oid::kAdapterAnswers:
            return ReturnU32(buffer, length, IsCardInserted(card) ? 1 : 0);
        case oid::kAwake:
            return ReturnU32(buffer, length, card->Awake ? 1 : 0);
        case oid::kStayAwake:
            if (buffer == nullptr || length < 4) {
                return PRIVATE_FAILED;
            }
            // Any nonzero word, for example 1, sets 3 seconds.
            card->StayAwake = loadLe32(buffer) != 0 ? kStayAwakeSeconds : 0;
            return 0;
        case oid::kHostSleepAllowed:
            // The driver never lets the host sleep.
            return ReturnU32(buffer, length, 0);
        default:
            *known = false;
            return 0;
    }
}

}  // namespace corvex::driver
