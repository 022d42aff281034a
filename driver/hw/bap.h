// The buffer layer: positioning the two buffer access paths (BAPs) inside an
// adapter buffer, allocating transmit buffers and handing them to the
// adapter, and the ring of free transmit buffers.
//
// Runs at initialization (passive) and in the send, deferred and request
// paths (dispatch); serialized by the miniport.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// BapSet: positions the path whose select register is `select` (Select0 or
// Select1) on buffer `id` at byte `offset`. Returns true when the adapter
// reports done, or when 3000 µs pass without a definite answer; false when
// the path stays busy past 1000 µs or reports an error.
bool BapSet(_CARD* card, USHORT select, USHORT id, USHORT offset);

// BapStuck: recovery for a path that shows no progress: with the interrupts
// masked, rewrite id and offset and clear the mailbox, then rewrite them once
// more with the mask restored. Returns nothing.
void BapStuck(_CARD* card, USHORT select, USHORT id, USHORT offset);

// RxFidSetup: BAP 0 on the buffer named by RxFID at offset 0x34. Deferred
// handler. Returns the BapSet result.
bool RxFidSetup(_CARD* card);

// AllocNextFid: allocates one transmit buffer (2102 bytes) and writes its
// transmit header. Initialization. Returns the buffer id, or 0 on any failure;
// the saved mask is restored on every path.
USHORT AllocNextFid(_CARD* card);

// XmitOpen: takes the buffer at the head of the free ring (without removing
// it), positions BAP 1 at offset 0x36 and writes length - 12. Send path.
// Returns false when no buffer is free or the path cannot be positioned.
bool XmitOpen(_CARD* card, ULONG length);
// XmitClose: transmit command for the buffer XmitOpen chose; only when the
// command is accepted does the buffer leave the free ring. Returns that.
bool XmitClose(_CARD* card);

// The free transmit buffer ring: kFreeFidSlots slots, one always empty.
bool FidRingEmpty(const _CARD* card);
bool FidRingFull(const _CARD* card);
ULONG FidRingCount(const _CARD* card);
// FidRingPut: appends `id`; returns false (the id is lost) when full.
bool FidRingPut(_CARD* card, USHORT id);
// FidRingClear: empties the ring.
void FidRingClear(_CARD* card);

}  // namespace corvex::driver
