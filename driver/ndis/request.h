// The miniport's information requests: the standard queries and sets NDIS
// and the protocols use, and the driver's private requests (queries only)
// through which the adapter access library reads and writes records, switches
// the radio, reaches registers and memory and loads new firmware.
//
// NDIS serializes the handlers with the send, interrupt and timer paths of
// the adapter (dispatch level); every request runs to completion before its
// handler returns.
#pragma once

#include "contract/requests.h"
#include "driver/card.h"

namespace corvex::driver {

// The standard codes answered and the private codes listed, in order.
inline constexpr ULONG kSupportedOidCount = 88;
extern const NDIS_OID SkylaneSupportedOids[kSupportedOidCount];
// GetSupOidSize: bytes of the supported list (352).
ULONG GetSupOidSize();

// Outcomes of a private request (carried in the bytes-written count), under
// the driver's names.
inline constexpr LONG PRIVATE_FAILED = private_result::kFailed;
inline constexpr LONG PRIVATE_NOT_SUPPORTED = private_result::kNotSupported;
inline constexpr LONG PRIVATE_UPDATE_RUNNING = private_result::kUpdateRunning;
inline constexpr LONG PRIVATE_NO_UPDATE = private_result::kNoUpdateBegun;
inline constexpr LONG PRIVATE_CANNOT_WAKE = private_result::kCannotWake;

// cbQueryInformation: NDIS QueryInformation handler. A null adapter means the
// first entry of AdapterArray (NDIS_STATUS_INVALID_OID when it is empty).
// Standard codes answer from the table with the length rule
// (NDIS_STATUS_INVALID_LENGTH and the needed size for a short buffer); every
// other code goes to ExtendedOids.
NDIS_STATUS cbQueryInformation(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                               PVOID InformationBuffer, ULONG InformationBufferLength,
                               PULONG BytesWritten, PULONG BytesNeeded);

// cbSetInformation: NDIS SetInformation handler: packet filter, lookahead,
// multicast list, adding and removing keys; anything else
// NDIS_STATUS_INVALID_OID.
NDIS_STATUS cbSetInformation(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                             PVOID InformationBuffer, ULONG InformationBufferLength,
                             PULONG BytesRead, PULONG BytesNeeded);

// ExtendedOids: the private requests. Returns NDIS_STATUS_SUCCESS with the
// signed result in *BytesWritten and 0 in *BytesNeeded, or
// NDIS_STATUS_INVALID_OID for a code it does not know. Never reads or writes
// past the information buffer.
NDIS_STATUS ExtendedOids(_CARD* card, NDIS_OID Oid, PVOID InformationBuffer,
                         ULONG InformationBufferLength, PULONG BytesWritten, PULONG BytesNeeded);

// cmdAddWEP: writes one key record from an NDIS_802_11_WEP request (and the
// transmit key record for bit 31 of the index). NDIS_STATUS_INVALID_DATA for
// an index above 3, a key length outside 1-13, a buffer shorter than
// 12 + key length, or a Length field shorter than 12 + key length or longer
// than the buffer (nothing is written then); NDIS_STATUS_NOT_SUPPORTED /
// NDIS_STATUS_NOT_ACCEPTED when the first / second write fails.
NDIS_STATUS cmdAddWEP(_CARD* card, const UCHAR* buffer, ULONG length);
// cmdRemoveWEP: clears the four keys. NDIS_STATUS_NOT_SUPPORTED on the first
// failed write.
NDIS_STATUS cmdRemoveWEP(_CARD* card);

// UpdateCounters: refreshes the frame counters from the 32-bit delta
// statistics, only while the adapter is awake.
void UpdateCounters(_CARD* card);

}  // namespace corvex::driver
