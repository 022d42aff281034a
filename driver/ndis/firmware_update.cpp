#include "driver/ndis/firmware_update.h"

#include <algorithm>

#include "driver/hw/cmd.h"
#include "driver/hw/control.h"
#include "driver/hw/flash.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/bring_up.h"

namespace corvex::driver {

namespace {

constexpr LONG kFlashRunning = 1;
constexpr LONG kFlashDone = 0;
constexpr LONG kFlashFailed = -1;
constexpr LONG kDelayAfterReset = 3000;
constexpr LONG kDelayAfterEnter = 500;
constexpr LONG kDelayAfterLoad = 7000;
constexpr LONG kDelayAfterImage = 2000;
constexpr LONG kDelayAfterGo = 1000;
constexpr LONG kMaxTick = 10;

LONG ClampTick(LONG delay) {
    return std::clamp<LONG>(delay, 1, kMaxTick);
}

// Milliseconds left are kept as a signed count in the status word: a slow
// boot loader runs past the nominal time and the count goes below zero.
LONG MsLeft(const _CARD* card) {
    return static_cast<LONG>(card->FlashStatus[2]);
}

// Runs step `card->FlashStep`. Returns false when the step failed.
bool RunStep(_CARD* card) {
    switch (card->FlashStep) {
        case 1:
            cmdReset(card);
            card->FlashDelay = kDelayAfterReset;
            return true;
        case 2:
            FlashEnterBootLoader(card);
            card->FlashDelay = kDelayAfterEnter;
            return true;
        case 3:
            return WaitBusy(card);
        case 4:
            return FlashGetChar(card, FLASH_PROMPT, true, kFlashPromptUs);
        case 5:
            return FlashPutChar(card, FLASH_LOAD, kFlashEchoUs);
        case 6: {
            const bool echoed = FlashPutChar(card, FLASH_CR, kFlashEchoUs);
            card->FlashDelay = kDelayAfterLoad;
            return echoed;
        }
        case 7:
            return FlashGetChar(card, FLASH_ESC, true, kFlashPromptUs);
        case 8:
            return FlashWrite1kBlock(card, card->FlashBlocksWritten) == 0;
        case 9:
            return FlashGetChar(card, FLASH_PROMPT, true, kFlashPromptUs);
        case 10:
            return FlashPutChar(card, FLASH_GO, kFlashEchoUs);
        case 11:
            return FlashPutChar(card, FLASH_CR, kFlashEchoUs);
        case 12:
            (void)WaitComplete(card, kCompleteBudgetUs);
            AckCommand(card);
            card->FlashDelay = kDelayAfterGo;
            return true;
        case 13:
            (void)WaitComplete(card, kCompleteBudgetUs);
            AckCommand(card);
            if (!InitFW(card)) {
                return false;
            }
            InitInterrupts(card);
            card->FlashResult = kFlashDone;
            return true;
        default:
            return false;
    }
}

}  // namespace

bool FlashUpdateRunning(const _CARD* card) {
    return card->FirmwareUpdateMode != FALSE;
}

LONG FlashInit(_CARD* card) {
    if (card->FirmwareUpdateMode) {
        return -100;
    }
    card->StayAwake = kFlashStayAwakeSeconds;
    card->FlashStatus[0] = FLASH_STAGE_BEGUN;
    card->FlashStatus[1] = 0;
    card->FlashStatus[2] = static_cast<ULONG>(kFlashNominalMs);
    card->FlashStep = 1;
    card->FlashDelay = 0;
    card->FlashResult = kFlashDone;  // begun, not yet started
    card->FlashBlocksWritten = 0;
    card->FlashCopyOffset = 0;
    card->FlashIdleSeconds = 0;
    const USHORT saved = X200ReadWord(card, X200_INTEN);
    X200WriteWord(card, X200_INTEN, 0);
    (void)PushMask(card, saved);
    card->FirmwareUpdateMode = TRUE;
    return 0;
}

LONG FlashCopyNextBlock(_CARD* card, const UCHAR* block, ULONG length) {
    if (!card->FirmwareUpdateMode) {
        return -200;
    }
    if (block == nullptr || length < kFirmwareBlockBytes) {
        return -1;
    }
    card->StayAwake = kFlashStayAwakeSeconds;
    card->FlashIdleSeconds = 0;
    if (card->FlashCopyOffset <= kFirmwareImageBytes - kFirmwareBlockBytes) {
        NdisMoveMemory(card->FlashImage + card->FlashCopyOffset, block, kFirmwareBlockBytes);
        card->FlashCopyOffset += kFirmwareBlockBytes;
    }
    return 0;
}

void FlashInitTimer(_CARD* card) {
    if (card->FlashTimerInitialized) {
        return;
    }
    NdisMInitializeTimer(&card->FlashTimer, card->AdapterHandle, FlashTimerCallback, card);
    card->FlashTimerInitialized = TRUE;
}

LONG FlashStart(_CARD* card) {
    if (!card->FirmwareUpdateMode) {
        return -200;
    }
    if (card->FlashResult == kFlashRunning) {
        return -100;
    }
    FlashInitTimer(card);
    FlashStartFlashing(card);
    return 0;
}

void FlashStartFlashing(_CARD* card) {
    if (card->FlashStep == 1) {
        card->CmdComplete = TRUE;
        card->Initializing = TRUE;
    }
    card->FlashResult = kFlashRunning;

    const LONG tick = ClampTick(card->FlashDelay);
    const LONG left = MsLeft(card) - tick;
    card->FlashStatus[2] = static_cast<ULONG>(left);
    card->FlashStatus[1] = static_cast<ULONG>(100 - (left * 100) / kFlashNominalMs);

    card->FlashDelay -= tick;
    if (card->FlashDelay > 0) {
        NdisMSetTimer(&card->FlashTimer, static_cast<UINT>(tick));
        return;
    }

    card->FlashDelay = kMaxTick;
    const bool ok = RunStep(card);
    if (!ok) {
        card->FlashResult = kFlashFailed;
    }
    // Step 8 repeats until the whole image is written.
    const bool moreBlocks =
        ok && card->FlashStep == 8 && card->FlashBlocksWritten < kFirmwareBlocks;
    if (ok && card->FlashStep == 8 && !moreBlocks) {
        card->FlashDelay = kDelayAfterImage;
    }
    if (!moreBlocks) {
        card->FlashStep += 1;
    }

    if (card->FlashResult == kFlashRunning) {
        NdisMSetTimer(&card->FlashTimer, static_cast<UINT>(ClampTick(card->FlashDelay)));
        const ULONG step = card->FlashStep;
        card->FlashStatus[0] = step <= 7   ? FLASH_STAGE_ERASING
                               : step == 8 ? FLASH_STAGE_WRITING
                                           : FLASH_STAGE_RESTARTING;
        return;
    }
    card->FirmwareUpdateMode = FALSE;
    // The engine's commands (the reset into the boot loader) were its own:
    // the watchdog has nothing to kick once it ends.
    card->CmdWatchdog = 0;
    card->FlashStatus[0] =
        card->FlashResult == kFlashDone ? FLASH_STAGE_COMPLETE : FLASH_STAGE_FAILED;
    if (card->FlashResult == kFlashFailed && card->MaskTop > 0) {
        // The mask FlashInit saved is never restored by a failed update: the
        // interrupts stay off until the next bring-up, which starts a new
        // stack. Dropping the entry keeps each failed update from leaving
        // one behind (no command is in flight here, so it is the top one).
        card->MaskTop -= 1;
    }
}

void FlashTimerCallback(PVOID SystemSpecific1, PVOID FunctionContext, PVOID SystemSpecific2,
                        PVOID SystemSpecific3) {
    (void)SystemSpecific1;
    (void)SystemSpecific2;
    (void)SystemSpecific3;
    PCARD card = static_cast<PCARD>(FunctionContext);
    FlashStartFlashing(card);
    if (card->FlashResult == kFlashDone || card->FlashResult == kFlashFailed) {
        card->FirmwareUpdateMode = FALSE;
    }
}

void FlashAbandon(_CARD* card) {
    if (!card->FirmwareUpdateMode) {
        return;
    }
    const bool started = card->FlashResult == kFlashRunning;
    if (card->FlashTimerInitialized) {
        BOOLEAN cancelled = FALSE;
        NdisMCancelTimer(&card->FlashTimer, &cancelled);
    }
    card->FirmwareUpdateMode = FALSE;
    card->FlashResult = kFlashFailed;
    card->FlashStatus[0] = FLASH_STAGE_FAILED;
    card->StayAwake = 0;
    card->CmdWatchdog = 0;
    if (!started) {
        // The engine never touched the adapter: it still runs its firmware,
        // and gets back the interrupts the begin request masked.
        PopMask(card);
        return;
    }
    // Cut off half-way: whatever the adapter now holds, it needs a bring-up
    // (the boot loader's probe still finds an adapter whose image is gone).
    if (card->MaskTop > 0) {
        card->MaskTop -= 1;
    }
    card->Initializing = FALSE;
    card->AdapterReady = FALSE;
    card->TransmitEnabled = FALSE;
    card->BringUpNeeded = TRUE;
}

void FlashIdleTick(_CARD* card) {
    if (!card->FirmwareUpdateMode || card->FlashResult == kFlashRunning) {
        return;
    }
    if (++card->FlashIdleSeconds > kFlashIdleTicks) {
        FlashAbandon(card);
    }
}

void FlashGetStatus(const _CARD* card, ULONG status[3]) {
    status[0] = card->FlashStatus[0];
    status[1] = card->FlashStatus[1];
    status[2] = static_cast<ULONG>(std::max<LONG>(MsLeft(card), 0));
}

}  // namespace corvex::driver
