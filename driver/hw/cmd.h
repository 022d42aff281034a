// The command layer: writing a command, waiting for the previous one and for
// completion, and the saved-mask stack that keeps IntEn at 0 while a command
// is being issued.
//
// All of it runs wherever the adapter is driven: initialization and halt
// (passive), the deferred interrupt handler, timers and requests (dispatch).
// The miniport is serialized, so no two of these ever overlap. Every wait is a
// bounded busy-wait; a time-out is a failure.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// WriteCommand: command-complete flag := 0, arm the watchdog (1), write the
// current command code to Command and remember it. Returns nothing.
void WriteCommand(_CARD* card);
// WriteCommand with a parameter: as above, Param0 := param first. The
// watchdog is armed for it too: a record command whose completion is lost
// would otherwise hold the command interface for good.
void WriteCommand(_CARD* card, USHORT param);

// IsCmdComplete: true when the command-complete flag is set, or when EvStat
// shows event 0x0010 (then acknowledged, the flag set and the watchdog
// cleared); false otherwise.
bool IsCmdComplete(_CARD* card);
// IsAllocComplete: EvStat shows event 0x0008.
bool IsAllocComplete(_CARD* card);
// AckCommand: EvAck := 0x0010 and set the flag. AckAlloc: EvAck := 0x0008.
void AckCommand(_CARD* card);
void AckAlloc(_CARD* card);

// UnstickBusyCommand: EvAck := 0x4000; a Command value that still holds a
// code without the busy bit is written back to Command.
void UnstickBusyCommand(_CARD* card);

// WaitBusy: polls Command every 10 µs until bit 15 clears, at most 100,000 µs,
// releasing a stuck command every 200 µs. Returns true when not busy.
bool WaitBusy(_CARD* card);

// WaitLastCmd: waits up to `budgetUs` for the previous command to complete,
// then masks the interrupts (IntEn := 0) and pushes the old mask. Returns
// true with the mask pushed; on false nothing is left pushed and IntEn is as
// it was.
bool WaitLastCmd(_CARD* card, ULONG budgetUs);

// WaitComplete: polls IsCmdComplete every 10 µs while `budgetUs` lasts.
// Returns a final IsCmdComplete.
bool WaitComplete(_CARD* card, ULONG budgetUs);

// WaitAllocComplete: polls IsAllocComplete with 1 ms pauses, at most n-1
// pauses. Returns true when the allocation event is seen.
bool WaitAllocComplete(_CARD* card, ULONG n);

// exec: WaitBusy, WaitLastCmd(budgetUs), then write the current command code
// (with Param0 := param when given) and pop the saved mask into IntEn. When
// a wait fails nothing is written and the result is false; true otherwise.
bool exec(_CARD* card, ULONG budgetUs);
bool exec(_CARD* card, ULONG budgetUs, USHORT param);

// GetCmdStatus: decodes Command Status for `expected` (CMD_ANY = any code).
// Returns a _CMD_STATUS_X200 value.
ULONG GetCmdStatus(_CARD* card, USHORT expected);

// PushMask: save `mask` on the stack. Returns false, keeping nothing, when
// the stack is full.
// PopMask: IntEn := the top of the stack, or 0xFFFF when the stack is empty.
bool PushMask(_CARD* card, USHORT mask);
void PopMask(_CARD* card);

}  // namespace corvex::driver
