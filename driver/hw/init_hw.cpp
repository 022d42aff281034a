#include "driver/hw/init_hw.h"

#include <cstring>

#include "contract/records_base.h"
#include "driver/globals.h"
#include "driver/hw/bap.h"
#include "driver/hw/cmd.h"
#include "driver/hw/control.h"
#include "driver/hw/rid.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/keywords.h"
#include "driver/ndis/resources.h"
#include "driver/ndis/send_queue.h"

namespace corvex::driver {

namespace {

// Capabilities record: model code and software capabilities.
constexpr ULONG kCapsModelOffset = 6;
constexpr ULONG kCapsSoftwareOffset = 124;

// Waits up to `tries` milliseconds for the command event, then acknowledges it
// whether it came or not, leaving the command interface idle.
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

// Reads, merges and writes back one configuration record. Logs the step that
// failed. `merge` applies the keywords to the record read.
bool RefreshRecord(_CARD* card, UCHAR* record, bool (*get)(_CARD*, UCHAR*),
                   bool (*set)(_CARD*, const UCHAR*, bool), void (*merge)(_CARD*, UCHAR*),
                   ULONG readStep, ULONG writeStep) {
    if (!get(card, record)) {
        LogError(card, NDIS_ERROR_CODE_HARDWARE_FAILURE, readStep);
        return false;
    }
    merge(card, record);
    if (!set(card, record, true)) {
        LogError(card, NDIS_ERROR_CODE_HARDWARE_FAILURE, writeStep);
        return false;
    }
    return true;
}

}  // namespace

bool MagicPacketConfigured(const _CARD* card) {
    return (card->MagicPacketMode & 0xFFFF) != 0xFFFF;
}

bool FindCard(_CARD* card) {
    card->BootLoader = FALSE;

    // 1. PCI boards: open the bridge to the card and configure the card.
    if (card->BridgeMapped) {
        PUSHORT control = reinterpret_cast<PUSHORT>(card->BridgeMemory + BRIDGE_CONTROL);
        USHORT value = 0;
        NdisReadRegisterUshort(control, &value);
        NdisWriteRegisterUshort(control, static_cast<USHORT>(value | BRIDGE_ENABLE));
        AttributeWrite(card, ATTR_COR, COR_LEVEL_INDEX5);
    }

    // 2. Byte writes the adapter expects before it answers.
    NdisRawWritePortUchar(card->IoBase + X200_PARAM2, 0x00);
    NdisRawWritePortUchar(card->IoBase + X200_PARAM2 + 1, 0x20);
    if (card->IoBase2 != 0) {
        NdisRawWritePortUchar(card->IoBase2 + X200_IO2_PROBE, 0x20);
    }

    // 3. Presence test: Param0 holds what is written to it.
    for (USHORT pattern : PROBE_PATTERNS) {
        X200WriteWord(card, X200_PARAM0, pattern);
        if (X200ReadWord(card, X200_PARAM0) != pattern) {
            return false;
        }
    }

    // 4. Auxiliary memory signature.
    X200WriteWord(card, X200_AUXPAGE, 0);
    X200WriteWord(card, X200_AUXOFFSET, 0);
    if (X200ReadWord(card, X200_AUXDATA) != AUX_SIGNATURE_FIRST) {
        return false;
    }
    if ((X200ReadWord(card, X200_AUXDATA) & AUX_SIGNATURE_MASK) != AUX_SIGNATURE_SECOND) {
        return false;
    }

    // 5. A no-op command; the firmware completes it, a boot loader says so.
    X200WriteWord(card, X200_SWSUPPORT0, 0);
    X200WriteWord(card, X200_SWSUPPORT1, 0);
    X200WriteWord(card, X200_COMMAND, CMD_NOP);

    // 6. While the command register is busy, watch for the boot loader.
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

    // 7. The firmware's answer.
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

    // 8. Leave the command interface idle.
    X200WriteWord(card, X200_EVACK, EV_CMD);
    card->PendingEvents &= static_cast<USHORT>(~EV_CMD);
    card->CmdComplete = TRUE;
    card->CmdWatchdog = 0;

    return completed || card->BootLoader;
}

bool InitFW(_CARD* card) {
    // 1. Start from a clean transmit side and an idle command interface.
    AckPendingPackets(card);
    FidRingClear(card);
    card->CmdComplete = TRUE;
    card->Initializing = TRUE;
    card->Awake = TRUE;
    card->MaskTop = 0;

    // 2. Soft reset and let the firmware restart.
    cmdReset(card);
    StallMilliseconds(kResetSettleMs);

    // 3. Wake-on-LAN needs the card's status-change signal.
    if (MagicPacketConfigured(card)) {
        InitStatusChangeReg(card);
    }

    // 4. The restarted firmware's command event.
    SettleCommandEvent(card, kResetEventTries);

    // 5. Capabilities and model.
    UCHAR caps[kCapsBytes] = {};
    if (cmdCapsGet(card, caps)) {
        card->SoftwareCaps = loadLe16(caps + kCapsSoftwareOffset);
        if (std::strcmp(card->ModelName, CardName) == 0) {
            LookupModel(card, loadLe16(caps + kCapsModelOffset));
        }
    }

    // 6. The three configuration records, with the keywords merged in.
    UCHAR config[kConfigBytes] = {};
    if (!RefreshRecord(card, config, cmdConfigGet, cmdConfigSet, SetUserConfig,
                       INIT_STEP_CONFIG_READ, INIT_STEP_CONFIG_WRITE)) {
        return false;
    }
    UseModelSsid(card);
    UCHAR ssids[kSsidListBytes] = {};
    if (!RefreshRecord(card, ssids, cmdSSIDGet, cmdSSIDSet, SetUserSSID, INIT_STEP_SSID_READ,
                       INIT_STEP_SSID_WRITE)) {
        return false;
    }
    UCHAR aps[kApListBytes] = {};
    if (!RefreshRecord(card, aps, cmdAPsGet, cmdAPsSet, SetUserAPs, INIT_STEP_APS_READ,
                       INIT_STEP_APS_WRITE)) {
        return false;
    }

    // 7. Enable the MAC.
    StallMilliseconds(kPreEnableMs);
    if (!cmdEnable(card)) {
        return false;
    }
    (void)GetCmdStatus(card, CMD_ENABLE);

    // 8. The enable's command event.
    SettleCommandEvent(card, kEnableEventTries);

    // 9. Transmit buffers.
    for (ULONG i = 0; i < kTransmitBuffers && !FidRingFull(card); ++i) {
        USHORT fid = AllocNextFid(card);
        if (fid == 0) {
            LogError(card, NDIS_ERROR_CODE_HARDWARE_FAILURE, INIT_STEP_ALLOC);
            return false;
        }
        FidRingPut(card, fid);
        FidArray[i] = fid;
    }

    // 10. Ready.
    card->Initializing = FALSE;
    card->TransmitEnabled = TRUE;
    card->AdapterReady = TRUE;
    card->CmdComplete = TRUE;
    return true;
}

bool InitHW(_CARD* card) {
    card->TxDataPort = card->IoBase + X200_DATA1;
    card->RxDataPort = card->IoBase + X200_DATA0;
    if (!FindCard(card)) {
        LogError(card, NDIS_ERROR_CODE_ADAPTER_NOT_FOUND, INIT_STEP_PROBE);
        return false;
    }
    if (InitFW(card)) {
        return true;
    }
    // Firmware that does not start still leaves the boot loader to load new
    // firmware into.
    return card->BootLoader != FALSE;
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
