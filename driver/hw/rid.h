// The record layer: reading and writing numbered records (RIDs) through BAP 1,
// the typed record wrappers with the sizes the driver always uses, and the
// non-volatile store of the configuration records.
//
// Runs at initialization (passive) and in the request and deferred paths
// (dispatch); serialized by the miniport. Every exit after the interrupt mask
// was saved restores it.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// RidGet: copies record `rid` into `buffer` (`length` bytes, the record's own
// length word first). Only `length` bytes of the buffer are written, also for
// an odd length. Returns true when the record was read; false when the
// previous command, the record command or the path failed.
bool RidGet(_CARD* card, USHORT rid, UCHAR* buffer, ULONG length);

// RidSet: writes `length` bytes of `buffer` to record `rid`, with the MAC
// disabled around the write while it was enabled; `reenable` enables it again
// afterwards (also after a failure). Returns true when the record was
// committed.
bool RidSet(_CARD* card, USHORT rid, const UCHAR* buffer, ULONG length, bool reenable);

// RidSetIgnoreMAC: as RidSet without disabling or re-enabling the MAC, with a
// 30 s commit wait. Returns true when the record was committed.
bool RidSetIgnoreMAC(_CARD* card, USHORT rid, const UCHAR* buffer, ULONG length);

// Typed wrappers; each returns the RidGet/RidSet result.
bool cmdCapsGet(_CARD* card,
                UCHAR* caps);  // rid::kCapabilities, rid_size::kCapabilitiesDriver bytes
bool cmdConfigGet(_CARD* card,
                  UCHAR* config);  // rid::kConfiguration, rid_size::kConfiguration bytes
bool cmdConfigSet(_CARD* card, const UCHAR* config, bool reenable);
bool cmdSSIDGet(_CARD* card, UCHAR* ssids);  // rid::kSsidList, rid_size::kSsidList bytes
bool cmdSSIDSet(_CARD* card, const UCHAR* ssids, bool reenable);
bool cmdAPsGet(_CARD* card, UCHAR* aps);  // rid::kApList, rid_size::kApList bytes
bool cmdAPsSet(_CARD* card, const UCHAR* aps, bool reenable);
bool cmdStatusGet(_CARD* card, UCHAR* status);     // rid::kStatus, rid_size::kStatusDriver bytes
bool cmdStatisticsGet(_CARD* card, UCHAR* stats);  // rid::kStats16Delta, rid_size::kStats16 bytes
bool cmdStatisticsClear(_CARD* card,
                        UCHAR* stats);  // rid::kStats16DeltaClear, rid_size::kStats16 bytes
bool cmdStatistics32Get(_CARD* card,
                        UCHAR* stats);  // rid::kStats32Delta, rid_size::kStats32Delta bytes
bool cmdStatistics32Clear(_CARD* card,
                          UCHAR* stats);  // rid::kStats32DeltaClear, rid_size::kStats32Delta bytes

// Non-volatile store. EEReadConfigCmd / EEWriteConfigCmd reload / save the
// configuration records and wait up to 1 s for completion; each returns true
// when the command ran and completed.
bool EEReadConfigCmd(_CARD* card);
bool EEWriteConfigCmd(_CARD* card);
// EERead*: reload, then read the record. EEWrite*: write without re-enable,
// save, enable. Each returns true only when every step succeeded.
bool EEReadConfig(_CARD* card, UCHAR* config);
bool EEReadSSIDS(_CARD* card, UCHAR* ssids);
bool EEReadAPS(_CARD* card, UCHAR* aps);
bool EEWriteConfig(_CARD* card, const UCHAR* config);
bool EEWriteSSIDS(_CARD* card, const UCHAR* ssids);
bool EEWriteAPS(_CARD* card, const UCHAR* aps);

}  // namespace corvex::driver
