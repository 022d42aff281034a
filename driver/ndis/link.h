// Link tracking: association changes turned into media connect and
// disconnect indications (with the media-disconnect damper), the link speed,
// and the media state the information requests report.
//
// Runs in the deferred interrupt handler, the card timer and the request
// path; serialized by NDIS.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

inline constexpr ULONG kLinkSpeedPerRateUnit = 5000;  // 500 kbit/s in 100 bit/s units

// UpdateLinkStatus: re-reads the status record after a link event; a change
// of the link bit, or a new BSSID while it stays set, updates the link flag
// and indicates media connect / disconnect (a new cell shows as disconnect
// then connect; a loss waits for the damper). An unreadable status record
// changes nothing.
void UpdateLinkStatus(_CARD* card);

// UpdateLinkSpeed: link speed := rate × 5000 (100 bit/s units) from the
// status record; kept as it was when the record cannot be read.
void UpdateLinkSpeed(_CARD* card);

// IndicateMediaStatus: records `status` as the last indicated media status
// and indicates it to the protocols.
void IndicateMediaStatus(_CARD* card, NDIS_STATUS status);

// MediaConnected: the media state OID_GEN_MEDIA_CONNECT_STATUS reports:
// connected while the link flag is set, in ad hoc mode, or while a damper
// counts down a loss.
bool MediaConnected(const _CARD* card);

}  // namespace corvex::driver
