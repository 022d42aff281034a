// Adapter control: enabling and disabling the MAC, soft reset, magic-packet
// mode, host sleep and wake, the interrupt mask, the PC Card configuration
// registers, and the presence test.
//
// Runs at initialization and halt (passive) and in the request, deferred and
// timer paths (dispatch); serialized by the miniport.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// cmdEnable: command 0x0701, then waits up to 1 s for completion. The
// MAC-enabled and re-enable flags take the result. Returns it.
bool cmdEnable(_CARD* card);
// cmdDisable: command 0x0002, then waits up to 1 s; clears the MAC-enabled
// flag only when completion was seen. Returns true when it completed.
bool cmdDisable(_CARD* card);
// cmdReset: cmdDisable, then command 0x0004 without a completion wait.
// Always returns true.
bool cmdReset(_CARD* card);
// cmdMagicPacket: command 0x0086 (keep listening for wake-up frames), no
// completion wait. Returns true when the command was written.
bool cmdMagicPacket(_CARD* card);

// cmdSleep: lets the adapter sleep (EvAck := 0x0100, awake flag := 0).
// cmdAwaken: wakes a sleeping adapter with two wake requests and waits up to
// 100 ms for its awake event. Returns the awake flag. The driver never turns
// host sleep on, so the adapter is always awake and this returns at once.
void cmdSleep(_CARD* card);
bool cmdAwaken(_CARD* card);

// IsCardInserted: IntEn reads anything but 0xFFFF. Any context.
bool IsCardInserted(_CARD* card);

// InitInterrupts: current mask := 0x0097 and IntEn := it.
void InitInterrupts(_CARD* card);

// InitStatusChangeReg: lets the PC Card signal status changes (Pin
// Replacement Register := 0x0F, 50 ms, then bit 0x40 of the Card
// Configuration and Status Register). Only with the attribute window mapped;
// returns whether it was.
bool InitStatusChangeReg(_CARD* card);

// AttributeWrite / AttributeRead: one byte of PC Card attribute memory at
// `offset`, only while the window is mapped (a read without it gives 0xFF).
// Returns whether the window was there.
bool AttributeWrite(_CARD* card, ULONG offset, UCHAR value);
UCHAR AttributeRead(_CARD* card, ULONG offset);

}  // namespace corvex::driver
