#include "driver/ndis/bring_up.h"

#include <cstring>

#include "contract/records_base.h"
#include "contract/records_caps.h"
#include "driver/globals.h"
#include "driver/hw/bap.h"
#include "driver/hw/cmd.h"
#include "driver/hw/control.h"
#include "driver/hw/init_hw.h"
#include "driver/hw/rid.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/keywords.h"
#include "driver/ndis/resources.h"
#include "driver/ndis/send_queue.h"

namespace corvex::driver {

namespace {

// The driver's reading of the capabilities record holds the model code and
// the software capabilities.
static_assert(CapsRecord::kSoftwareCaps.offset + CapsRecord::kSoftwareCaps.kWidth <=
              rid_size::kCapabilitiesDriver);
static_assert(CapsRecord::kModelCode.offset + CapsRecord::kModelCode.kWidth <=
              rid_size::kCapabilitiesDriver);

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

bool InitFW(_CARD* card) {
    // Start from a clean transmit side and an idle command interface.
    AckPendingPackets(card);
    FidRingClear(card);
    card->CmdComplete = TRUE;
    card->Initializing = TRUE;
    card->Awake = TRUE;
    card->MaskTop = 0;

    // Soft reset and let the firmware restart.
    cmdReset(card);
    StallMilliseconds(kResetSettleMs);

    // Wake-on-LAN needs the card's status-change signal.
    if (MagicPacketConfigured(card)) {
        InitStatusChangeReg(card);
    }

    // The restarted firmware's command event.
    SettleCommandEvent(card, kResetEventTries);

    // Capabilities and model.
    UCHAR caps[rid_size::kCapabilitiesDriver] = {};
    if (cmdCapsGet(card, caps)) {
        card->SoftwareCaps = loadLe16(caps + CapsRecord::kSoftwareCaps.offset);
        if (std::strcmp(card->ModelName, CardName) == 0) {
            LookupModel(card, loadLe16(caps + CapsRecord::kModelCode.offset));
        }
    }

    // The three configuration records, with the keywords merged in.
    UCHAR config[rid_size::kConfiguration] = {};
    if (!RefreshRecord(card, config, cmdConfigGet, cmdConfigSet, SetUserConfig,
                       INIT_STEP_CONFIG_READ, INIT_STEP_CONFIG_WRITE)) {
        return false;
    }
    UseModelSsid(card);
    UCHAR ssids[rid_size::kSsidList] = {};
    if (!RefreshRecord(card, ssids, cmdSSIDGet, cmdSSIDSet, SetUserSSID, INIT_STEP_SSID_READ,
                       INIT_STEP_SSID_WRITE)) {
        return false;
    }
    UCHAR aps[rid_size::kApList] = {};
    if (!RefreshRecord(card, aps, cmdAPsGet, cmdAPsSet, SetUserAPs, INIT_STEP_APS_READ,
                       INIT_STEP_APS_WRITE)) {
        return false;
    }

    // Enable the MAC.
    StallMilliseconds(kPreEnableMs);
    if (!cmdEnable(card)) {
        return false;
    }
    (void)GetCmdStatus(card, CMD_ENABLE);

    // The enable's command event.
    SettleCommandEvent(card, kEnableEventTries);

    // Transmit buffers.
    for (ULONG i = 0; i < kTransmitBuffers && !FidRingFull(card); ++i) {
        USHORT fid = AllocNextFid(card);
        if (fid == 0) {
            LogError(card, NDIS_ERROR_CODE_HARDWARE_FAILURE, INIT_STEP_ALLOC);
            return false;
        }
        FidRingPut(card, fid);
        FidArray[i] = fid;
    }

    // Ready.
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

}  // namespace corvex::driver
