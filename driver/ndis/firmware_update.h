// The firmware update engine: takes a 128 KB image from the host in 1024-byte
// blocks, then carries it into the adapter's flash through the boot loader,
// one step per tick of the flash timer, and brings the adapter up again on
// the new firmware.
//
// Runs in the request path (begin, blocks, start) and in the flash timer's
// callback, all serialized by the miniport. The adapter's interrupts stay
// masked from the begin request until the bring-up of the last step.
//
// The engine is the NDIS layer's: its steps run the boot loader dialogue of
// driver/hw/flash.h, and the last one is the bring-up (bring_up.h).
#pragma once

#include "contract/requests.h"
#include "driver/card.h"

namespace corvex::driver {

// Stages of the update status (FlashStatus[0]).
inline constexpr ULONG FLASH_STAGE_BEGUN = flashstage::kBegun;
inline constexpr ULONG FLASH_STAGE_ERASING = flashstage::kErasing;
inline constexpr ULONG FLASH_STAGE_WRITING = flashstage::kWriting;
inline constexpr ULONG FLASH_STAGE_RESTARTING = flashstage::kRestarting;
inline constexpr ULONG FLASH_STAGE_FAILED = flashstage::kFailed;
inline constexpr ULONG FLASH_STAGE_COMPLETE = flashstage::kComplete;

// Nominal length of an update, counted in scheduled ticks.
inline constexpr LONG kFlashNominalMs = 15000;
inline constexpr ULONG kFlashStayAwakeSeconds = 180;
inline constexpr ULONG kFlashSteps = 13;

// FlashInit: begins an update: stay awake 180 s, status (1, 0, 15000), step 1,
// no blocks, IntEn saved on the mask stack and 0, firmware-update mode on.
// Returns 0, or -100 when an update is already running (nothing changes).
LONG FlashInit(_CARD* card);

// FlashCopyNextBlock: appends one 1024-byte block to the image; a block past
// the 128th is ignored. `length` is the request buffer's length. Returns 0;
// -200 without an update begun; -1 when the buffer holds less than a block
// (nothing is copied).
LONG FlashCopyNextBlock(_CARD* card, const UCHAR* block, ULONG length);

// FlashStart: sets up the flash timer and runs the first step at once.
// Returns 0; -200 without an update begun; -100 when the engine already runs.
LONG FlashStart(_CARD* card);

// FlashInitTimer: sets up the flash timer once per adapter state.
void FlashInitTimer(_CARD* card);

// FlashStartFlashing: one tick of the engine (see firmware_update.cpp). Re-arms the
// flash timer while the update runs; on the end clears the update mode and
// sets stage 8 or 7.
void FlashStartFlashing(_CARD* card);

// FlashTimerCallback: the flash timer's routine (context = the adapter).
void FlashTimerCallback(PVOID SystemSpecific1, PVOID FunctionContext, PVOID SystemSpecific2,
                        PVOID SystemSpecific3);

// FlashGetStatus: the status triple as request 0xFF010014 returns it:
// stage, percent (not capped), milliseconds left (0 once they are spent).
void FlashGetStatus(const _CARD* card, ULONG status[3]);

// FlashAbandon: ends an update that will not finish (its card left or came
// back, its client went away, or it idled too long). An update not yet
// started gives the adapter its interrupts back; one cut off while the
// engine ran leaves the adapter not ready and asks for a bring-up. Either way
// the status reads failed and a new update may begin. Nothing without an
// update. Serialized with the adapter's other handlers.
void FlashAbandon(_CARD* card);
// FlashIdleTick: the card timer's second: an update begun and neither fed a
// block nor started for kFlashIdleTicks seconds is abandoned.
void FlashIdleTick(_CARD* card);

// FlashUpdateRunning: firmware-update mode is on.
bool FlashUpdateRunning(const _CARD* card);

}  // namespace corvex::driver
