/*
 * Sends the MAC control commands through exec and keeps their outcome in card flags. MacEnabled
 * and ReenableAfterWrite follow cmdEnable, and the record writers consult ReenableAfterWrite.
 * Waking polls EvStat directly, and attribute-memory access is checked against the mapped window.
 */
#include "driver/hw/control.h"

#include "driver/hw/cmd.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"

namespace corvex::driver {

bool cmdEnable(_CARD* card) {
    card->CurrentCommand = CMD_ENABLE;
    // The completion wait runs only when exec wrote the command. If either step fails, both flags
    // become false, so later record writes neither disable nor re-enable the MAC.
    bool enabled = exec(card, kPrevCmdControlUs) && WaitComplete(card, kCompleteBudgetUs);
    card->MacEnabled = enabled;
    card->ReenableAfterWrite = enabled;
    return enabled;
}

bool cmdDisable(_CARD* card) {
    card->CurrentCommand = CMD_DISABLE;
    bool done = exec(card, kPrevCmdControlUs) && WaitComplete(card, kCompleteBudgetUs);
    if (done) {
        card->MacEnabled = FALSE;
    }
    return done;
}

bool cmdReset(_CARD* card) {
    // The disable result is ignored, so reset is written even when the disable timed out.
    cmdDisable(card);
    card->CurrentCommand = CMD_RESET;
    (void)exec(card, kPrevCmdControlUs);
    return true;
}

bool cmdMagicPacket(_CARD* card) {
    card->CurrentCommand = CMD_MAGIC_PACKET;
    return exec(card, kPrevCmdControlUs);
}

void cmdSleep(_CARD* card) {
    X200WriteWord(card, X200_EVACK, EV_AWAKE);
    card->Awake = FALSE;
}

bool cmdAwaken(_CARD* card) {
    if (card->Awake) {
        return true;
    }
    // IntEn is zeroed only around the two wake writes; the polling below runs with the saved mask
    // restored.
    USHORT mask = X200ReadWord(card, X200_INTEN);
    X200WriteWord(card, X200_INTEN, 0);
    X200WriteWord(card, X200_EVACK, EV_WAKE);
    X200WriteWord(card, X200_EVACK, EV_WAKE);
    X200WriteWord(card, X200_INTEN, mask);
    // The awake event would reach the deferred handler only after this
    // handler returns, so the wait watches EvStat itself.
    for (ULONG tries = 0; tries < kAwakeTries && !card->Awake; ++tries) {
        if (X200ReadWord(card, X200_EVSTAT) & EV_AWAKE) {
            X200WriteWord(card, X200_EVACK, EV_AWAKE);
            card->Awake = TRUE;
            break;
        }
        StallMilliseconds(1);
    }
    return card->Awake;
}

bool IsCardInserted(_CARD* card) {
    // A reading of IO_ABSENT is taken to mean no card answers on the bus.
    return X200ReadWord(card, X200_INTEN) != IO_ABSENT;
}

void InitInterrupts(_CARD* card) {
    card->CurrentIntMask = kNormalIntMask;
    X200WriteWord(card, X200_INTEN, card->CurrentIntMask);
}

bool AttributeWrite(_CARD* card, ULONG offset, UCHAR value) {
    // offset indexes the mapped window; values at or past kAttributeWindowLength are refused
    // without touching memory.
    if (!card->AttributeMapped || offset >= kAttributeWindowLength) {
        return false;
    }
    NdisWriteRegisterUchar(card->AttributeMemory + offset, value);
    return true;
}

UCHAR AttributeRead(_CARD* card, ULONG offset) {
    UCHAR value = 0xFF;
    if (card->AttributeMapped && offset < kAttributeWindowLength) {
        NdisReadRegisterUchar(card->AttributeMemory + offset, &value);
    }
    return value;
}

bool InitStatusChangeReg(_CARD* card) {
    if (!card->AttributeMapped) {
        return false;
    }
    AttributeWrite(card, ATTR_PRR, PRR_ALL);
    StallMilliseconds(kStatusChangeSettleMs);
    // The read-modify-write keeps the other CCSR bits. The mapped check above means AttributeRead
    // returns a real value here, not 0xFF.
    AttributeWrite(card, ATTR_CCSR, AttributeRead(card, ATTR_CCSR) | CCSR_SIGNAL_CHANGE);
    return true;
}

}  // namespace corvex::driver
