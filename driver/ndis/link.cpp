#include "driver/ndis/link.h"

#include <cstring>

#include "contract/records_status.h"
#include "driver/hw/rid.h"

namespace corvex::driver {

// The driver's status reading fits the record and holds the fields read here.
static_assert(rid_size::kStatusDriver <= StatusRecord::kStorage);
static_assert(StatusRecord::kApMacAddress.offset + kMacBytes <= rid_size::kStatusDriver);
static_assert(StatusRecord::kTransmitRate.offset + StatusRecord::kTransmitRate.kWidth <=
              rid_size::kStatusDriver);

void IndicateMediaStatus(_CARD* card, NDIS_STATUS status) {
    card->LastMediaStatus = status;
    NdisMIndicateStatus(card->AdapterHandle, status, nullptr, 0);
    NdisMIndicateStatusComplete(card->AdapterHandle);
}

void UpdateLinkStatus(_CARD* card) {
    if (card->FirmwareUpdateMode) {
        return;  // no record read may cut into the boot loader's dialogue
    }
    StatusRecord status;
    if (!cmdStatusGet(card, status.data())) {
        return;
    }
    const UCHAR newLink = static_cast<UCHAR>(status.modeFlags() & statusmode::kAssociated);
    const MacAddress bssid = status.apMacAddress();
    const bool newCell = std::memcmp(bssid.data(), card->LastBssid, kMacBytes) != 0;
    // A new BSSID while the link stays up is a roam: it counts as a change.
    if (newLink == card->LinkFlag && !(newLink != 0 && newCell)) {
        return;
    }
    card->LinkFlag = newLink;
    if (newLink != 0) {
        const bool indicateConnect =
            newCell || card->LastMediaStatus == NDIS_STATUS_MEDIA_DISCONNECT;
        std::memcpy(card->LastBssid, bssid.data(), kMacBytes);
        if (newCell) {
            IndicateMediaStatus(card, NDIS_STATUS_MEDIA_DISCONNECT);
        }
        if (indicateConnect) {
            IndicateMediaStatus(card, NDIS_STATUS_MEDIA_CONNECT);
        }
        return;
    }
    card->DamperCountdown = card->Damper;
    if (card->Damper == 0) {
        IndicateMediaStatus(card, NDIS_STATUS_MEDIA_DISCONNECT);
    }
}

void UpdateLinkSpeed(_CARD* card) {
    if (card->FirmwareUpdateMode) {
        return;  // the update engine owns the adapter: the last value stands
    }
    StatusRecord status;
    if (!cmdStatusGet(card, status.data())) {
        return;
    }
    // The rate is the low byte of its word.
    card->LinkSpeed = (status.transmitRate() & 0xFFu) * kLinkSpeedPerRateUnit;
}

bool MediaConnected(const _CARD* card) {
    // The operating mode's low byte alone tells ad hoc (0) from infrastructure.
    return card->LinkFlag != 0 || (card->InfrastructureMode & 0xFF) == 0 ||
           (card->Damper != 0 && card->DamperCountdown != 0);
}

}  // namespace corvex::driver
