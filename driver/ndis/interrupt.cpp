#include "driver/ndis/interrupt.h"

#include "driver/hw/bap.h"
#include "driver/hw/control.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/bring_up.h"
#include "driver/ndis/firmware_update.h"
#include "driver/ndis/link.h"
#include "driver/ndis/receive.h"
#include "driver/ndis/send.h"
#include "driver/ndis/send_queue.h"

namespace corvex::driver {

namespace {

// The driver never lets the adapter sleep on its own (no keyword turns host
// sleep on), so the adapter stays awake and the sleep rules below stay idle.
constexpr bool kHostSleep = false;

constexpr USHORT kAdapterEvents = 0x7FFF;

// Sends queued packets until one cannot go; at most the queue's length.
void DrainSendQueue(_CARD* card) {
    for (ULONG n = 0; n < kSendQueueSlots && DoNextSend(card); ++n) {
    }
}

void TransmitFinished(_CARD* card, USHORT event) {
    const USHORT fid = X200ReadWord(card, X200_TXCOMPLFID);
    FidRingPut(card, fid);  // a full ring loses the id
    X200WriteWord(card, X200_EVACK, event);
    card->PendingEvents = static_cast<USHORT>(card->PendingEvents & ~event);
    DrainSendQueue(card);
}

}  // namespace

void cbIsr(PBOOLEAN InterruptRecognized, PBOOLEAN QueueMiniportHandleInterrupt,
           NDIS_HANDLE MiniportAdapterContext) {
    PCARD card = static_cast<PCARD>(MiniportAdapterContext);
    *InterruptRecognized = FALSE;
    *QueueMiniportHandleInterrupt = FALSE;
    if (CardServicesNotReady(card)) {
        return;
    }
    const USHORT events = X200ReadWord(card, X200_EVSTAT);
    if ((events & kAdapterEvents) == 0 || events == IO_ABSENT) {
        return;
    }
    if (card->BusType == NdisInterfacePci && !kHostSleep && events == EV_AWAKE) {
        return;
    }
    X200WriteWord(card, X200_INTEN, 0);
    card->PendingEvents = events;
    card->InterruptCaptured = TRUE;
    *InterruptRecognized = TRUE;
    *QueueMiniportHandleInterrupt = TRUE;
}

void cbHandleInterrupt(NDIS_HANDLE MiniportAdapterContext) {
    PCARD card = static_cast<PCARD>(MiniportAdapterContext);
    if (CardServicesNotReady(card)) {
        return;
    }
    if (!card->InterruptCaptured) {
        card->PendingEvents = X200ReadWord(card, X200_EVSTAT);
        X200WriteWord(card, X200_INTEN, 0);
    }
    card->InterruptCaptured = FALSE;

    if (card->PendingEvents & EV_AWAKE) {
        card->Awake = TRUE;
        card->PendingEvents = static_cast<USHORT>(card->PendingEvents & ~EV_AWAKE);
        DrainSendQueue(card);
    }
    if (card->PendingEvents & EV_WAKE) {
        X200WriteWord(card, X200_EVACK, EV_WAKE);
        card->PendingEvents = static_cast<USHORT>(card->PendingEvents & ~EV_WAKE);
    }
    if (card->PendingEvents & EV_CMD) {
        X200WriteWord(card, X200_EVACK, EV_CMD);
        card->CmdComplete = TRUE;
        card->CmdWatchdog = 0;
        card->PendingEvents = static_cast<USHORT>(card->PendingEvents & ~EV_CMD);
    }
    if ((card->PendingEvents & EV_RX) && RxFidSetup(card)) {
        RcvDpc(card);
    }
    if (card->PendingEvents & EV_TX) {
        TransmitFinished(card, EV_TX);
    }
    if (card->PendingEvents & EV_TXEXC) {
        TransmitFinished(card, EV_TXEXC);
    }
    if (card->PendingEvents & EV_LINK) {
        UpdateLinkStatus(card);
        X200WriteWord(card, X200_EVACK, EV_LINK);
        card->PendingEvents = static_cast<USHORT>(card->PendingEvents & ~EV_LINK);
    }
    if (card->PendingEvents != 0) {
        X200WriteWord(card, X200_EVACK, card->PendingEvents);
    }
    card->PendingEvents = 0;

    if (kHostSleep && card->StayAwake == 0) {
        cmdSleep(card);
    }
    if (card->StayAwake != 0) {
        card->CurrentIntMask = static_cast<USHORT>(card->CurrentIntMask & ~EV_AWAKE);
    }
    X200WriteWord(card, X200_INTEN, card->CurrentIntMask);
}

NDIS_STATUS cbResetCard(PBOOLEAN AddressingReset, NDIS_HANDLE MiniportAdapterContext) {
    PCARD card = static_cast<PCARD>(MiniportAdapterContext);
    *AddressingReset = FALSE;
    // A reset comes when the card leaves or enters its slot (or the system
    // finds the adapter hung): an update begun before it can never finish.
    FlashAbandon(card);
    const bool bringUp = card->BringUpNeeded != FALSE;
    card->BringUpNeeded = FALSE;
    if (IsCardInserted(card) && !CardServicesNotReady(card)) {
        // Every queued packet is completed before the queue is emptied, also
        // when the adapter is brought up again.
        AckPendingPackets(card);
        if (!card->AdapterReady || bringUp) {
            FidRingClear(card);
            X200WriteWord(card, X200_INTEN, 0);
            InitHW(card);
            InitInterrupts(card);
        }
    } else if (card->AdapterReady) {
        card->TransmitEnabled = FALSE;
        card->AdapterReady = FALSE;
    }
    return NDIS_STATUS_SUCCESS;
}

BOOLEAN cbCheckForHang(NDIS_HANDLE MiniportAdapterContext) {
    const _CARD* card = static_cast<const _CARD*>(MiniportAdapterContext);
    return card->BringUpNeeded && !card->FirmwareUpdateMode ? TRUE : FALSE;
}

}  // namespace corvex::driver
