// Shared by the information requests (request_*.cpp), private to the NDIS
// layer: the adapter a request is for and the families of private requests.
// Request buffers are little-endian; the handlers read and write them with
// the contract's loadLe16/loadLe32/storeLe16/storeLe32, and name every
// request code, record number, record size and buffer offset after the
// contract (contract/requests.h, contract/records*.h).
//
//   request_standard.cpp     the supported list and the standard queries
//   request_set.cpp          the standard sets and the keys
//   request_private.cpp      ExtendedOids: each private code to its family
//   request_adapter.cpp      radio on and off, the adapter's state and texts
//   request_records.cpp      records: read, written, stored, to a data area
//   request_firmware.cpp     the firmware update
//   request_diagnostics.cpp  registers and memory, soft reset, the card image
#pragma once

#include "contract/records.h"
#include "contract/requests.h"
#include "driver/globals.h"
#include "driver/ndis/request.h"

namespace corvex::driver {

// The longest lookahead the driver indicates and accepts.
inline constexpr ULONG kMaxLookahead = 242;

// The adapter a request is for. NDIS hands the adapter's own context; a null
// context (the Windows 9x companion driver) means the first AdapterArray
// entry, which must be there.
inline PCARD SelectAdapter(NDIS_HANDLE context) {
    if (context == nullptr) {
        return AdapterArray[0];
    }
    return static_cast<PCARD>(context);
}

// The adapter a query is for: as SelectAdapter, and only an adapter listed in
// AdapterArray answers (one that initialized after the table was full runs,
// but no query reaches it). Null when there is none.
inline PCARD SelectListedAdapter(NDIS_HANDLE context) {
    const PCARD card = SelectAdapter(context);
    for (PCARD listed : AdapterArray) {
        if (listed != nullptr && listed == card) {
            return card;
        }
    }
    return nullptr;
}

// The families of private requests. Each answers the codes it knows with
// *known set and the signed result of request.h (PRIVATE_*, or the bytes
// moved); for any other code it clears *known and answers 0. `buffer` is
// null when the information buffer is empty. Dispatch level, serialized with
// the adapter's other handlers.
LONG PrivateAdapterRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known);
LONG PrivateRecordRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known);
LONG PrivateFirmwareRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known);
LONG PrivateDiagnosticRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known);

}  // namespace corvex::driver
