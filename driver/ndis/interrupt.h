// The adapter's interrupt: the service routine that claims it, the deferred
// handler that works off the adapter's events, and the NDIS reset handler.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// cbIsr: NDIS ISR handler, at device interrupt level. Claims the interrupt
// (both outputs TRUE) when EvStat shows one of the adapter's events: masks the
// adapter (IntEn := 0) and keeps the events for the deferred handler. Not
// claimed: card-services card not ready, no event, or 0xFFFF (card gone).
void cbIsr(PBOOLEAN InterruptRecognized, PBOOLEAN QueueMiniportHandleInterrupt,
           NDIS_HANDLE MiniportAdapterContext);

// cbHandleInterrupt: NDIS HandleInterrupt handler (deferred, dispatch level).
// Works off the pending events in a fixed order: awake, wake request, command
// complete, receive, transmit done, transmit failed, link; acknowledges the
// rest and restores the interrupt mask.
void cbHandleInterrupt(NDIS_HANDLE MiniportAdapterContext);

// cbResetCard: NDIS Reset handler. A ready adapter only has its queued
// packets completed; a present adapter that is not ready is brought up again
// (its queued packets completed first); a vanished one stops sending.
// Returns NDIS_STATUS_SUCCESS with *AddressingReset FALSE.
// A firmware update under way is ended first (FlashAbandon); an adapter that
// asked for a bring-up (BringUpNeeded) is brought up like one not ready.
NDIS_STATUS cbResetCard(PBOOLEAN AddressingReset, NDIS_HANDLE MiniportAdapterContext);

// cbCheckForHang: NDIS CheckForHang handler, asked every two seconds. TRUE
// when the adapter asked for a bring-up (a command the watchdog had to kick
// on a ready adapter, an update cut off half-way) and no update runs: NDIS
// then calls the reset handler, which brings it up.
BOOLEAN cbCheckForHang(NDIS_HANDLE MiniportAdapterContext);

}  // namespace corvex::driver
