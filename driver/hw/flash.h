// The adapter's boot loader as the firmware update talks to it: entering it,
// the character dialogue through the mailbox registers (each character sent
// waits for its echo), and the image streamed to it in 1024-byte blocks, 32
// to a segment, through the auxiliary memory window.
//
// Hardware access only; the update engine that runs these steps from the
// flash timer is the NDIS layer's (ndis/firmware_update.h).
#pragma once

#include "contract/requests.h"
#include "driver/card.h"

namespace corvex::driver {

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

// FlashEnterBootLoader: asks the firmware for its boot loader: 0x7E7E into
// SwSupport0, SwSupport1 and SwSupport0 again, then a no-op command. Update
// steps (request path or flash timer). Returns nothing; the prompt tells.
void FlashEnterBootLoader(_CARD* card);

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
