/*
 * Drives the adapter's single command interface. Each command goes through exec: it waits for the
 * busy bit to clear and for the previous command to complete, zeroes IntEn and pushes the old
 * mask, writes Param0 and Command, then pops the mask back. Completion is cached in
 * card->CmdComplete. Each write clears it and arms CmdWatchdog; IsCmdComplete sets it and clears
 * the watchdog when EvStat shows the command event. MaskStack and MaskTop are shared by every
 * caller, so each successful push must be matched by exactly one PopMask.
 */
#include "driver/hw/cmd.h"

#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"

namespace corvex::driver {

// CmdComplete is cleared before Command is written, so IsCmdComplete falls through to EvStat for
// this command instead of reporting the previous one.
void WriteCommand(_CARD* card) {
    card->CmdComplete = FALSE;
    card->CmdWatchdog = 1;
    X200WriteWord(card, X200_COMMAND, card->CurrentCommand);
    card->LastCommand = card->CurrentCommand;
}

void WriteCommand(_CARD* card, USHORT param) {
    card->CmdComplete = FALSE;
    card->CmdWatchdog = 1;
    // Param0 is written before Command, so the parameter is in place by the time the command code
    // arrives.
    X200WriteWord(card, X200_PARAM0, param);
    X200WriteWord(card, X200_COMMAND, card->CurrentCommand);
    card->LastCommand = card->CurrentCommand;
}

bool IsCmdComplete(_CARD* card) {
    if (card->CmdComplete) {
        return true;
    }
    // Once seen, the event is acknowledged here, so later calls see it only through the cached
    // flag.
    if (X200ReadWord(card, X200_EVSTAT) & EV_CMD) {
        X200WriteWord(card, X200_EVACK, EV_CMD);
        card->CmdComplete = TRUE;
        card->CmdWatchdog = 0;
        return true;
    }
    return false;
}

bool IsAllocComplete(_CARD* card) {
    return (X200ReadWord(card, X200_EVSTAT) & EV_ALLOC) != 0;
}

void AckCommand(_CARD* card) {
    X200WriteWord(card, X200_EVACK, EV_CMD);
    card->CmdComplete = TRUE;
}

void AckAlloc(_CARD* card) {
    X200WriteWord(card, X200_EVACK, EV_ALLOC);
}

// A code left in Command without the busy bit is written back unchanged, issuing it again.
void UnstickBusyCommand(_CARD* card) {
    X200WriteWord(card, X200_EVACK, EV_CLEARBUSY);
    USHORT command = X200ReadWord(card, X200_COMMAND);
    if ((command & CMD_CODE_MASK) != 0 && (command & CMD_BUSY) == 0) {
        X200WriteWord(card, X200_COMMAND, command);
    }
}

bool WaitBusy(_CARD* card) {
    // With the 10 µs step and a 200 µs unstick period, every 20th stall releases the command and
    // forces CmdComplete true, so the following completion wait does not block on it.
    for (ULONG waited = 0;;) {
        if ((X200ReadWord(card, X200_COMMAND) & CMD_BUSY) == 0) {
            return true;
        }
        if (waited >= kWaitBusyBudgetUs) {
            return false;
        }
        StallMicroseconds(kPollStallUs);
        waited += kPollStallUs;
        if (waited % kUnstickEveryUs == 0) {
            UnstickBusyCommand(card);
            card->CmdComplete = TRUE;
        }
    }
}

// Polls IsCmdComplete every 10 µs for at most `budgetUs`; `waited` receives
// the time spent.
static bool PollComplete(_CARD* card, ULONG budgetUs, ULONG* waited) {
    ULONG t = 0;
    bool complete = IsCmdComplete(card);
    // The test t + step <= budget keeps the stalls within the budget. With a budget of 25, stalls
    // happen at t=0 and t=10 for 20 µs in total, because 30 > 25. A budget under 10 polls only
    // once.
    while (!complete && t + kPollStallUs <= budgetUs) {
        StallMicroseconds(kPollStallUs);
        t += kPollStallUs;
        complete = IsCmdComplete(card);
    }
    *waited = t;
    return complete;
}

bool WaitLastCmd(_CARD* card, ULONG budgetUs) {
    ULONG took = 0;
    if (!PollComplete(card, budgetUs, &took)) {
        return false;  // nothing pushed, IntEn untouched
    }
    // IntEn is read before it is zeroed, so the pushed value is the mask that was in force before
    // this command.
    USHORT mask = X200ReadWord(card, X200_INTEN);
    X200WriteWord(card, X200_INTEN, 0);
    if (!PushMask(card, mask)) {
        // A full stack would lose the mask; leave IntEn as it was instead.
        X200WriteWord(card, X200_INTEN, mask);
        return false;
    }
    ULONG again = 0;
    // The first poll succeeded, so CmdComplete is already set. This poll therefore returns true on
    // its first check unless the flag was cleared in between. On failure, the pop restores IntEn.
    if (!PollComplete(card, took, &again)) {
        PopMask(card);
        return false;
    }
    return true;
}

bool WaitComplete(_CARD* card, ULONG budgetUs) {
    ULONG waited = 0;
    return PollComplete(card, budgetUs, &waited);
}

bool WaitAllocComplete(_CARD* card, ULONG n) {
    // n counts polls, not pauses. n=3 polls at 0, 1 and 2 ms with two pauses; n=0 or n=1 polls
    // once with no pause.
    for (ULONG pauses = 0;; ++pauses) {
        if (IsAllocComplete(card)) {
            return true;
        }
        if (pauses + 1 >= n) {
            return false;
        }
        StallMilliseconds(1);
    }
}

bool exec(_CARD* card, ULONG budgetUs) {
    // If WaitBusy fails, WaitLastCmd never runs, so in both failure cases no mask is left pushed.
    if (!WaitBusy(card) || !WaitLastCmd(card, budgetUs)) {
        return false;
    }
    // The pop follows the write at once, so IntEn is restored without waiting for this command to
    // complete; callers wait themselves.
    WriteCommand(card);
    PopMask(card);
    return true;
}

bool exec(_CARD* card, ULONG budgetUs, USHORT param) {
    if (!WaitBusy(card) || !WaitLastCmd(card, budgetUs)) {
        return false;
    }
    WriteCommand(card, param);
    PopMask(card);
    return true;
}

ULONG GetCmdStatus(_CARD* card, USHORT expected) {
    USHORT status = X200ReadWord(card, X200_STATUS);
    // Only the code bits are compared, and a mismatch is reported before the result bits are
    // decoded. CMD_ANY skips the comparison.
    if (expected != CMD_ANY && (status & STATUS_CODE_MASK) != (expected & STATUS_CODE_MASK)) {
        return CMD_STATUS_MISMATCH;
    }
    switch (status & STATUS_RESULT_MASK) {
        case 0x0000:
            return CMD_STATUS_SUCCESS;
        case 0x0100:
            return CMD_STATUS_2;
        case 0x0200:
            return CMD_STATUS_3;
        case 0x3F00:
            return CMD_STATUS_4;
        // Any result value not listed maps to CMD_STATUS_5.
        default:
            return CMD_STATUS_5;
    }
}

bool PushMask(_CARD* card, USHORT mask) {
    // MaskTop never exceeds kSavedMaskDepth.
    if (card->MaskTop >= kSavedMaskDepth) {
        return false;
    }
    card->MaskStack[card->MaskTop++] = mask;
    return true;
}

void PopMask(_CARD* card) {
    // An unmatched pop still writes IntEn, using kEmptyStackMask.
    USHORT mask = kEmptyStackMask;
    if (card->MaskTop > 0) {
        mask = static_cast<USHORT>(card->MaskStack[--card->MaskTop]);
    }
    X200WriteWord(card, X200_INTEN, mask);
}

}  // namespace corvex::driver
