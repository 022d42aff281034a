#include "driver/hw/init_hw.h"

#include "driver/hw/cmd.h"
#include "driver/hw/control.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"

namespace corvex::driver {

void SettleCommandEvent(_CARD* card, ULONG tries) {
    for (ULONG i = 0; i < tries; ++i) {
        if (X200ReadWord(card, X200_EVSTAT) & EV_CMD) {
            break;
        }
        StallMilliseconds(1);
    }
    X200WriteWord(card, X200_EVACK, EV_CMD);
    card->PendingEvents &= static_cast<USHORT>(~EV_CMD);
    card->CmdComplete = TRUE;
    card->CmdWatchdog = 0;
}

bool MagicPacketConfigured(const _CARD* card) {
    return (card->MagicPacketMode & 0xFFFF) != 0xFFFF;
}

bool FindCard(_CARD* card) {
    card->BootLoader = FALSE;

    // PCI boards: open the bridge to the card and configure the card.
    if (card->BridgeMapped) {
        PUSHORT control = reinterpret_cast<PUSHORT>(card->BridgeMemory + BRIDGE_CONTROL);
        USHORT value = 0;
        NdisReadRegisterUshort(control, &value);
        NdisWriteRegisterUshort(control, static_cast<USHORT>(value | BRIDGE_ENABLE));
        AttributeWrite(card, ATTR_COR, COR_LEVEL_INDEX5);
    }

    // Byte writes the adapter expects before it answers.
    NdisRawWritePortUchar(card->IoBase + X200_PARAM2, 0x00);
    NdisRawWritePortUchar(card->IoBase + X200_PARAM2 + 1, 0x20);
    if (card->IoBase2 != 0) {
        NdisRawWritePortUchar(card->IoBase2 + X200_IO2_PROBE, 0x20);
    }

    // Presence test: Param0 holds what is written to it.
    for (USHORT pattern : PROBE_PATTERNS) {
        X200WriteWord(card, X200_PARAM0, pattern);
        if (X200ReadWord(card, X200_PARAM0) != pattern) {
            return false;
        }
    }

    // Auxiliary memory signature.
    X200WriteWord(card, X200_AUXPAGE, 0);
    X200WriteWord(card, X200_AUXOFFSET, 0);
    if (X200ReadWord(card, X200_AUXDATA) != AUX_SIGNATURE_FIRST) {
        return false;
    }
    if ((X200ReadWord(card, X200_AUXDATA) & AUX_SIGNATURE_MASK) != AUX_SIGNATURE_SECOND) {
        return false;
    }

    // A no-op command; the firmware completes it, a boot loader says so.
    X200WriteWord(card, X200_SWSUPPORT0, 0);
    X200WriteWord(card, X200_SWSUPPORT1, 0);
    X200WriteWord(card, X200_COMMAND, CMD_NOP);

    // While the command register is busy, watch for the boot loader.
    for (ULONG i = 0; i < kProbeTries; ++i) {
        if ((X200ReadWord(card, X200_COMMAND) & CMD_BUSY) == 0) {
            break;
        }
        if ((X200ReadWord(card, X200_SWSUPPORT1) & 0xFF) == SWSUPPORT_BOOTLOADER) {
            card->BootLoader = TRUE;
            break;
        }
        StallMilliseconds(1);
    }

    // The firmware's answer.
    bool completed = false;
    if (!card->BootLoader) {
        for (ULONG i = 0; i < kProbeTries; ++i) {
            if (X200ReadWord(card, X200_EVSTAT) & EV_CMD) {
                completed = true;
                break;
            }
            StallMilliseconds(1);
        }
    }

    // Leave the command interface idle.
    X200WriteWord(card, X200_EVACK, EV_CMD);
    card->PendingEvents &= static_cast<USHORT>(~EV_CMD);
    card->CmdComplete = TRUE;
    card->CmdWatchdog = 0;

    return completed || card->BootLoader;
}

void CardShutdown(_CARD* card) {
    X200WriteWord(card, X200_INTEN, 0);
    if (!card->AdapterReady) {
        return;
    }
    cmdAwaken(card);
    if (MagicPacketConfigured(card)) {
        cmdMagicPacket(card);
    } else {
        cmdDisable(card);
    }
}

}  // namespace corvex::driver
