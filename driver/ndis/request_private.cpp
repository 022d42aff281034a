// The private requests: each code goes to the family that answers it.
//
//   request_adapter.cpp      radio on and off, the adapter's state and texts
//   request_records.cpp      records: read, written, stored, to a data area
//   request_firmware.cpp     the firmware update
//   request_diagnostics.cpp  registers and memory, soft reset, the card image
#include "driver/ndis/request_internal.h"

namespace corvex::driver {

namespace {

// Result of a private request.
NDIS_STATUS Result(PULONG written, LONG value) {
    *written = static_cast<ULONG>(value);
    return NDIS_STATUS_SUCCESS;
}

using PrivateFamily = LONG (*)(_CARD*, NDIS_OID, UCHAR*, ULONG, bool*);
constexpr PrivateFamily kPrivateFamilies[] = {
    PrivateAdapterRequest,
    PrivateRecordRequest,
    PrivateFirmwareRequest,
    PrivateDiagnosticRequest,
};

LONG PrivateRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known) {
    for (PrivateFamily family : kPrivateFamilies) {
        const LONG result = family(card, oid, buffer, length, known);
        if (*known) {
            return result;
        }
    }
    return 0;
}

}  // namespace

NDIS_STATUS ExtendedOids(_CARD* card, NDIS_OID Oid, PVOID InformationBuffer,
                         ULONG InformationBufferLength, PULONG BytesWritten, PULONG BytesNeeded) {
    *BytesNeeded = 0;
    *BytesWritten = 0;
    bool known = false;
    UCHAR* buffer = InformationBufferLength != 0 ? static_cast<UCHAR*>(InformationBuffer) : nullptr;
    const LONG result = PrivateRequest(card, Oid, buffer, InformationBufferLength, &known);
    if (!known) {
        return NDIS_STATUS_INVALID_OID;
    }
    return Result(BytesWritten, result);
}

}  // namespace corvex::driver
