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

// The requests that drive the adapter: they issue commands, move records or
// reach its registers and memory. While the firmware update engine owns the
// adapter (from the begin request until the engine ends) any of them would
// break the boot loader's dialogue, so they answer PRIVATE_UPDATE_RUNNING and
// do nothing; the update's own requests and those answered from the driver's
// state go on.
bool DrivesTheAdapter(NDIS_OID oid) {
    switch (oid) {
        case oid::kRadioOn:
        case oid::kRadioOff:
        case oid::kMacEnabled:
        case oid::kAssociated:
        case oid::kAssociated2:
        case oid::kCurrentBssid:
        case oid::kCurrentBssid2:
        case oid::kRawSignalStrength:
        case oid::kReadConfig:
        case oid::kReadConfig2:
        case oid::kWriteConfig:
        case oid::kWriteConfig2:
        case oid::kReadStatus:
        case oid::kReadStatus2:
        case oid::kStats16Delta:
        case oid::kStats16Delta2:
        case oid::kStats16DeltaClear:
        case oid::kStats16DeltaClear2:
        case oid::kReadApList:
        case oid::kWriteApList:
        case oid::kReadSsidList:
        case oid::kWriteSsidList:
        case oid::kReadCaps:
        case oid::kSoftReset:
        case oid::kStats32Delta:
        case oid::kStats32DeltaClear:
        case oid::kRecordRead:
        case oid::kRecordWrite:
        case oid::kRecordWriteIgnoreMac:
        case oid::kRegisterRead:
        case oid::kRegisterWrite:
        case oid::kMemoryRead:
        case oid::kMemoryWrite:
        case oid::kEeReadConfig:
        case oid::kEeWriteConfig:
        case oid::kEeReadApList:
        case oid::kEeWriteApList:
        case oid::kEeReadSsidList:
        case oid::kEeWriteSsidList:
            return true;
        default:
            return false;
    }
}

LONG PrivateRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known) {
    if (card->FirmwareUpdateMode && DrivesTheAdapter(oid)) {
        *known = true;
        return PRIVATE_UPDATE_RUNNING;
    }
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
