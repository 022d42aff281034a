/*
 * Reads and writes the adapter's configuration records and runs its store commands. A read masks
 * interrupts through WaitLastCmd, selects the record with the read command, positions BAP 1 at its
 * start and copies the data out. A write does the same, copies the data in, then commits with the
 * write command. After a successful WaitLastCmd, every path pops the mask exactly once. The
 * wrappers fix each record's id and size, and the EE helpers pair a transfer with a store command.
 */
#include "driver/hw/rid.h"

#include "driver/hw/bap.h"
#include "driver/hw/cmd.h"
#include "driver/hw/control.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"

namespace corvex::driver {

namespace {

// Issues the read-direction record command for `rid` after WaitLastCmd has
// pushed the mask, and waits for it. On failure the mask is popped again.
bool SelectRecord(_CARD* card, USHORT rid) {
    // The read command always goes out here with rid in Param0; on success the pushed mask stays
    // in place for the caller.
    card->CurrentCommand = CMD_RID_READ;
    WriteCommand(card, rid);
    if (!WaitComplete(card, kCompleteBudgetUs)) {
        PopMask(card);
        return false;
    }
    return true;
}

// The write sequence shared by RidSet and RidSetIgnoreMAC, entered with the
// mask pushed; pops it on every path. `reenable`: enable the MAC afterwards.
bool WriteRecord(_CARD* card, USHORT rid, const UCHAR* buffer, ULONG length, ULONG commitUs,
                 bool reenable) {
    // The MAC is enabled again only when the caller asks and ReenableAfterWrite is set. The EE
    // writers pass false and enable it after the store command.
    bool again = reenable && card->ReenableAfterWrite;
    if (!SelectRecord(card, rid)) {
        if (again) {
            // SelectRecord has already popped the mask, so cmdEnable's exec pushes and pops its
            // own.
            cmdEnable(card);
        }
        return false;
    }
    // BAP 1 is positioned at offset 0 of the record just selected, named by the same rid.
    if (!BapSet(card, X200_SELECT1, rid, 0)) {
        PopMask(card);
        if (again) {
            cmdEnable(card);
        }
        return false;
    }
    X200WriteData(card, X200_DATA1, buffer, length);
    // The commit goes straight to Command: the record is still selected.
    card->CmdComplete = FALSE;
    // The flags are set as WriteCommand sets them, so IsCmdComplete watches for the commit's own
    // event.
    card->CmdWatchdog = 1;
    X200WriteWord(card, X200_COMMAND, CMD_RID_WRITE);
    card->LastCommand = CMD_RID_WRITE;
    // commitUs is kCompleteBudgetUs from RidSet and kCommitIgnoreMacBudgetUs from RidSetIgnoreMAC.
    if (!WaitComplete(card, commitUs)) {
        PopMask(card);
        if (again) {
            cmdEnable(card);
        }
        // Nothing more will come of this commit; let the next command go.
        card->CmdComplete = TRUE;
        return false;
    }
    (void)GetCmdStatus(card, CMD_ANY);
    PopMask(card);
    if (again) {
        cmdEnable(card);
    }
    return true;
}

}  // namespace

bool RidGet(_CARD* card, USHORT rid, UCHAR* buffer, ULONG length) {
    if (!WaitLastCmd(card, kPrevCmdRecordUs)) {
        return false;
    }
    if (!SelectRecord(card, rid)) {
        // SelectRecord has already popped the mask here, so cmdEnable runs with IntEn restored.
        if (card->ReenableAfterWrite) {
            cmdEnable(card);
        }
        return false;
    }
    if (!BapSet(card, X200_SELECT1, rid, 0)) {
        // Stale bytes must not reach the caller: the read fails.
        PopMask(card);
        return false;
    }
    // length is the caller's buffer size; the wrappers below pass the fixed rid_size of each
    // record.
    X200ReadData(card, X200_DATA1, buffer, length);
    (void)GetCmdStatus(card, CMD_ANY);
    PopMask(card);
    return true;
}

bool RidSet(_CARD* card, USHORT rid, const UCHAR* buffer, ULONG length, bool reenable) {
    if (!WaitLastCmd(card, kPrevCmdRecordUs)) {
        return false;
    }
    // ReenableAfterWrite is set only by a successful cmdEnable. cmdDisable runs under the mask
    // pushed above, and its own exec nests a push and pop inside it.
    if (card->ReenableAfterWrite) {
        cmdDisable(card);
    }
    return WriteRecord(card, rid, buffer, length, kCompleteBudgetUs, reenable);
}

bool RidSetIgnoreMAC(_CARD* card, USHORT rid, const UCHAR* buffer, ULONG length) {
    if (!WaitLastCmd(card, kPrevCmdRecordUs)) {
        return false;
    }
    // This path never disables the MAC and passes reenable as false, so the MAC state is
    // untouched; only the commit budget differs from RidSet.
    return WriteRecord(card, rid, buffer, length, kCommitIgnoreMacBudgetUs, false);
}

bool cmdCapsGet(_CARD* card, UCHAR* caps) {
    return RidGet(card, rid::kCapabilities, caps, rid_size::kCapabilitiesDriver);
}

bool cmdConfigGet(_CARD* card, UCHAR* config) {
    return RidGet(card, rid::kConfiguration, config, rid_size::kConfiguration);
}

bool cmdConfigSet(_CARD* card, const UCHAR* config, bool reenable) {
    return RidSet(card, rid::kConfiguration, config, rid_size::kConfiguration, reenable);
}

bool cmdSSIDGet(_CARD* card, UCHAR* ssids) {
    return RidGet(card, rid::kSsidList, ssids, rid_size::kSsidList);
}

bool cmdSSIDSet(_CARD* card, const UCHAR* ssids, bool reenable) {
    return RidSet(card, rid::kSsidList, ssids, rid_size::kSsidList, reenable);
}

bool cmdAPsGet(_CARD* card, UCHAR* aps) {
    return RidGet(card, rid::kApList, aps, rid_size::kApList);
}

bool cmdAPsSet(_CARD* card, const UCHAR* aps, bool reenable) {
    return RidSet(card, rid::kApList, aps, rid_size::kApList, reenable);
}

bool cmdStatusGet(_CARD* card, UCHAR* status) {
    return RidGet(card, rid::kStatus, status, rid_size::kStatusDriver);
}

bool cmdStatisticsGet(_CARD* card, UCHAR* stats) {
    return RidGet(card, rid::kStats16Delta, stats, rid_size::kStats16);
}

// The clear variants are reads as well; only the record id differs from the plain statistics
// reads.
bool cmdStatisticsClear(_CARD* card, UCHAR* stats) {
    return RidGet(card, rid::kStats16DeltaClear, stats, rid_size::kStats16);
}

bool cmdStatistics32Get(_CARD* card, UCHAR* stats) {
    return RidGet(card, rid::kStats32Delta, stats, rid_size::kStats32Delta);
}

bool cmdStatistics32Clear(_CARD* card, UCHAR* stats) {
    return RidGet(card, rid::kStats32DeltaClear, stats, rid_size::kStats32Delta);
}

static bool RunStoreCommand(_CARD* card, USHORT code) {
    card->CurrentCommand = code;
    // The completion wait runs only when exec wrote the command.
    return exec(card, kPrevCmdControlUs) && WaitComplete(card, kCompleteBudgetUs);
}

bool EEReadConfigCmd(_CARD* card) {
    return RunStoreCommand(card, CMD_EE_READ);
}

bool EEWriteConfigCmd(_CARD* card) {
    return RunStoreCommand(card, CMD_EE_WRITE);
}

// The record is read only after the store read completed.
bool EEReadConfig(_CARD* card, UCHAR* config) {
    return EEReadConfigCmd(card) && cmdConfigGet(card, config);
}

bool EEReadSSIDS(_CARD* card, UCHAR* ssids) {
    return EEReadConfigCmd(card) && cmdSSIDGet(card, ssids);
}

bool EEReadAPS(_CARD* card, UCHAR* aps) {
    return EEReadConfigCmd(card) && cmdAPsGet(card, aps);
}

static bool SaveAndEnable(_CARD* card, bool written) {
    // If the record write failed, the store write and the enable are skipped; if the store write
    // fails, the enable is skipped.
    return written && EEWriteConfigCmd(card) && cmdEnable(card);
}

bool EEWriteConfig(_CARD* card, const UCHAR* config) {
    // Passing reenable as false keeps RidSet from enabling the MAC before the store write;
    // SaveAndEnable enables it afterwards.
    return SaveAndEnable(card, cmdConfigSet(card, config, false));
}

bool EEWriteSSIDS(_CARD* card, const UCHAR* ssids) {
    return SaveAndEnable(card, cmdSSIDSet(card, ssids, false));
}

bool EEWriteAPS(_CARD* card, const UCHAR* aps) {
    return SaveAndEnable(card, cmdAPsSet(card, aps, false));
}

}  // namespace corvex::driver
