#include "driver/ndis/card_timer.h"

#include "driver/hw/control.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/firmware_update.h"
#include "driver/ndis/link.h"
#include "driver/ndis/send.h"
#include "driver/ndis/send_queue.h"

namespace corvex::driver {

void StartCardTimer(_CARD* card) {
    NdisMInitializeTimer(&card->CardTimer, card->AdapterHandle, CardTimerCallback, card);
    NdisMSetTimer(&card->CardTimer, kCardTimerMs);
    card->CardTimerInitialized = TRUE;
}

void CardTimerCallback(PVOID SystemSpecific1, PVOID FunctionContext, PVOID SystemSpecific2,
                       PVOID SystemSpecific3) {
    (void)SystemSpecific1;
    (void)SystemSpecific2;
    (void)SystemSpecific3;
    PCARD card = static_cast<PCARD>(FunctionContext);
    NdisMSetTimer(&card->CardTimer, kCardTimerMs);

    if (CardServicesNotReady(card)) {
        return;
    }
    if (card->StayAwake != 0) {
        --card->StayAwake;
    }
    // A command still unanswered at the fifth tick is kicked. On a ready
    // adapter whatever it was left undone (a record half-written, the MAC
    // disabled around it), so the adapter asks for a bring-up, which the next
    // hang check turns into a reset; one that never came up (its firmware
    // does not run) is not brought up again and again. The update engine's
    // boot loader dialogue is never kicked.
    if (card->CmdWatchdog != 0 && !card->FirmwareUpdateMode) {
        ++card->CmdWatchdog;
        if (card->CmdWatchdog > kWatchdogKickTicks) {
            card->CmdWatchdog = 0;
            card->LastCommand = 1;
            X200WriteWord(card, X200_COMMAND, CMD_WATCHDOG);
            if (card->AdapterReady) {
                card->BringUpNeeded = TRUE;
            }
        }
    }
    // An update begun and then left alone ends.
    FlashIdleTick(card);
    // A card that stopped answering sends nothing more: nobody waits on the
    // queued packets.
    if (!IsCardInserted(card)) {
        AckPendingPackets(card);
    }
    if (card->LinkFlag == 0 && card->Damper != 0 && card->DamperCountdown != 0) {
        --card->DamperCountdown;
        if (card->DamperCountdown == 0) {
            IndicateMediaStatus(card, NDIS_STATUS_MEDIA_DISCONNECT);
        }
    }
}

}  // namespace corvex::driver
