#include "driver/ndis/link.h"

#include <cstring>

#include "driver/hw/rid.h"

namespace corvex::driver {

void IndicateMediaStatus(_CARD* card, NDIS_STATUS status) {
    card->LastMediaStatus = status;
    NdisMIndicateStatus(card->AdapterHandle, status, nullptr, 0);
    NdisMIndicateStatusComplete(card->AdapterHandle);
}

void UpdateLinkStatus(_CARD* card) {
    UCHAR status[kStatusBytes];
    if (!cmdStatusGet(card, status)) {
        return;
    }
    const USHORT flags =
        static_cast<USHORT>(status[kStatusFlagsOffset] | (status[kStatusFlagsOffset + 1] << 8));
    const UCHAR newLink = static_cast<UCHAR>(flags & kStatusLinkBit);
    const UCHAR* bssid = status + kStatusBssidOffset;
    const bool newCell = std::memcmp(bssid, card->LastBssid, kMacBytes) != 0;
    // A new BSSID while the link stays up is a roam: it counts as a change.
    if (newLink == card->LinkFlag && !(newLink != 0 && newCell)) {
        return;
    }
    card->LinkFlag = newLink;
    if (newLink != 0) {
        const bool indicateConnect =
            newCell || card->LastMediaStatus == NDIS_STATUS_MEDIA_DISCONNECT;
        std::memcpy(card->LastBssid, bssid, kMacBytes);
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
    UCHAR status[kStatusBytes];
    if (!cmdStatusGet(card, status)) {
        return;
    }
    card->LinkSpeed = status[kStatusRateOffset] * kLinkSpeedPerRateUnit;
}

bool MediaConnected(const _CARD* card) {
    // The operating mode's low byte alone tells ad hoc (0) from infrastructure.
    return card->LinkFlag != 0 || (card->InfrastructureMode & 0xFF) == 0 ||
           (card->Damper != 0 && card->DamperCountdown != 0);
}

}  // namespace corvex::driver
