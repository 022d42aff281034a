#include "driver/ndis/card_timer.h"

#include "driver/hw/control.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"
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
    // A parameterless command still unanswered at the fifth tick is kicked.
    if (card->CmdWatchdog != 0) {
        ++card->CmdWatchdog;
        if (card->CmdWatchdog > kWatchdogKickTicks) {
            card->CmdWatchdog = 0;
            card->LastCommand = 1;
            X200WriteWord(card, X200_COMMAND, CMD_WATCHDOG);
        }
    }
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
