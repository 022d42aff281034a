// Probe and shutdown of the adapter, and the command-event settling of its
// bring-up. The bring-up itself, which merges the keywords into the records
// and logs its failures, is the NDIS layer's (ndis/bring_up.h).
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// FindCard: probes the register block: presence test on Param0, the
// auxiliary-memory signature, then a no-op command, watching for the boot
// loader. Passive (initialization, reset). Returns true when the no-op
// completed within 4000 ms or the boot loader answered.
bool FindCard(_CARD* card);

// SettleCommandEvent: waits up to `tries` milliseconds for the command event,
// then acknowledges it whether it came or not, leaving the command interface
// idle. Passive (bring-up). Returns nothing.
void SettleCommandEvent(_CARD* card, ULONG tries);

// CardShutdown: masks the adapter's interrupts; a ready adapter is woken and
// then put into magic-packet mode when one is configured, else disabled.
// Halt (passive) and the system's shutdown. Returns nothing.
void CardShutdown(_CARD* card);

// MagicPacketConfigured: the MagicPacketMode keyword's low 16 bits are not
// 0xFFFF.
bool MagicPacketConfigured(const _CARD* card);

}  // namespace corvex::driver
