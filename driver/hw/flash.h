// The firmware update engine: takes a 128 KB image from the host in 1024-byte
// blocks, then carries it into the adapter's flash through the boot loader,
// one step per tick of the flash timer, and brings the adapter up again on
// the new firmware.
//
// Runs in the request path (begin, blocks, start) and in the flash timer's
// callback, all serialized by the miniport. The adapter's interrupts stay
// masked from the begin request until the bring-up of the last step.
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

// Boot loader budgets (µs).
inline constexpr LONG kFlashEchoUs = 500000;
inline constexpr LONG kFlashPromptUs = 6000000;
inline constexpr ULONG kFlashReadyTries = 1000;  // 1 ms apart

// Mailbox values.
inline constexpr USHORT FLASH_CHAR_FLAG = 0x8000;
inline constexpr USHORT FLASH_ENTER = 0x7E7E;
inline constexpr USHORT FLASH_SEGMENT_READY = 0x801B;
inline constexpr USHORT FLASH_NO_ADAPTER = 0xFFFF;
inline constexpr UCHAR FLASH_PROMPT = '*';
inline constexpr UCHAR FLASH_LOAD = 'L';
inline constexpr UCHAR FLASH_GO = 'g';
inline constexpr UCHAR FLASH_CR = 0x0D;
inline constexpr UCHAR FLASH_ESC = 0x1B;
inline constexpr ULONG kFlashSegmentBlocks = 32;
inline constexpr USHORT FLASH_AUX_PAGE = 0x0100;  // aux 0x8000: the segment window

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

// FlashStartFlashing: one tick of the engine (see flash.cpp). Re-arms the
// flash timer while the update runs; on the end clears the update mode and
// sets stage 8 or 7.
void FlashStartFlashing(_CARD* card);

// FlashTimerCallback: the flash timer's routine (context = the adapter).
void FlashTimerCallback(PVOID SystemSpecific1, PVOID FunctionContext, PVOID SystemSpecific2,
                        PVOID SystemSpecific3);

// FlashGetStatus: the status triple as oid::kFlashStatus returns it:
// stage, percent (not capped), milliseconds left (0 once they are spent).
void FlashGetStatus(const _CARD* card, ULONG status[3]);

// FlashUpdateRunning: firmware-update mode is on.
bool FlashUpdateRunning(const _CARD* card);

// Boot loader dialogue. Each returns whether it succeeded.
// FlashGetChar: waits up to `timeoutUs` for a character from the boot loader;
// with `mustMatch` only `expected` ends the wait, others are discarded. An
// error character (0x81, 0x82, 0x83, 0x1A) or an absent adapter fails.
bool FlashGetChar(_CARD* card, UCHAR expected, bool mustMatch, LONG timeoutUs);
// FlashPutChar: sends one character and waits up to `timeoutUs` for its echo.
bool FlashPutChar(_CARD* card, UCHAR c, LONG timeoutUs);
// FlashIsReady: the boot loader asks for the next segment (0x801B) within
// 1000 reads 1 ms apart.
bool FlashIsReady(_CARD* card);
bool FlashIsNewSegment(ULONG block);
bool FlashIsSegmentEnd(ULONG block);
// FlashWrite1kBlock: streams image block `block` to the adapter. Returns 0;
// -1 when the boot loader was not ready for a new segment; -2 past the image.
LONG FlashWrite1kBlock(_CARD* card, ULONG block);

}  // namespace corvex::driver
