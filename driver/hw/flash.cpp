/*
 * Talks to the adapter's boot loader through the two software-support registers. Characters go out
 * in SwSupport0 and come back in SwSupport1, each marked with FLASH_CHAR_FLAG, and SwSupport1 is
 * zeroed once a value is consumed. The image goes through the auxiliary window: page and offset
 * are reset at each segment start, and the flag is written to SwSupport0 at each segment end.
 * FlashBlocksWritten counts the blocks sent.
 */
#include "driver/hw/flash.h"

#include "driver/hw/cmd.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"

namespace corvex::driver {

namespace {

bool IsErrorChar(USHORT value) {
    // Only the low byte is compared, so the flag bit plays no part.
    const USHORT c = value & 0xFF;
    return c == 0x81 || c == 0x82 || c == 0x83 || c == 0x1A;
}

}  // namespace

void FlashEnterBootLoader(_CARD* card) {
    X200WriteWord(card, X200_SWSUPPORT0, FLASH_ENTER);
    X200WriteWord(card, X200_SWSUPPORT1, FLASH_ENTER);
    X200WriteWord(card, X200_SWSUPPORT0, FLASH_ENTER);
    X200WriteWord(card, X200_COMMAND, CMD_NOP);
}

bool FlashGetChar(_CARD* card, UCHAR expected, bool mustMatch, LONG timeoutUs) {
    LONG left = timeoutUs;
    for (;;) {
        const USHORT value = X200ReadWord(card, X200_SWSUPPORT1);
        // The failure values come first: an absent adapter reads 0xFFFF,
        // which also has bit 15 set.
        if (value == FLASH_NO_ADAPTER) {
            return false;
        }
        if (value & FLASH_CHAR_FLAG) {
            if (IsErrorChar(value)) {
                return false;
            }
            // Zeroing SwSupport1 consumes the character, whether it matched or was discarded.
            X200WriteWord(card, X200_SWSUPPORT1, 0);
            if (!mustMatch || (value & 0xFF) == expected) {
                return true;
            }
            // Any other character is discarded; the wait goes on.
        }
        // Every pass costs at least one stall of the budget, discarded
        // characters included, so a chattering boot loader cannot hold the
        // processor past the time-out.
        if (left <= 0) {
            return false;
        }
        StallMicroseconds(kLongStallUs);
        left -= static_cast<LONG>(kLongStallUs);
    }
}

bool FlashPutChar(_CARD* card, UCHAR c, LONG timeoutUs) {
    // The echo must match the whole word, flag bit included.
    const USHORT value = static_cast<USHORT>(FLASH_CHAR_FLAG | c);
    X200WriteWord(card, X200_SWSUPPORT0, value);
    LONG left = timeoutUs;
    bool echoed = false;
    for (;;) {
        if (X200ReadWord(card, X200_SWSUPPORT1) == value) {
            echoed = true;
            break;
        }
        if (left <= 0) {
            break;
        }
        StallMicroseconds(kLongStallUs);
        left -= static_cast<LONG>(kLongStallUs);
    }
    // SwSupport1 is zeroed whether or not the echo arrived.
    X200WriteWord(card, X200_SWSUPPORT1, 0);
    return echoed;
}

bool FlashIsReady(_CARD* card) {
    USHORT value = 0;
    // The loop stops at the first flagged value, and only FLASH_SEGMENT_READY counts as ready. If
    // no flag appears in all the tries, the last value read decides.
    for (ULONG tries = 0; tries < kFlashReadyTries; ++tries) {
        value = X200ReadWord(card, X200_SWSUPPORT1);
        if (value & FLASH_CHAR_FLAG) {
            break;
        }
        StallMilliseconds(1);
    }
    X200WriteWord(card, X200_SWSUPPORT1, 0);
    return value == FLASH_SEGMENT_READY;
}

bool FlashIsNewSegment(ULONG block) {
    // With 32 blocks per segment, blocks 0, 32 and 64 start segments, and blocks 31 and 63 end
    // them.
    return block % kFlashSegmentBlocks == 0;
}

bool FlashIsSegmentEnd(ULONG block) {
    return block % kFlashSegmentBlocks == kFlashSegmentBlocks - 1;
}

LONG FlashWrite1kBlock(_CARD* card, ULONG block) {
    // The bound on block also bounds the read from FlashImage at block * kFirmwareBlockBytes.
    if (block >= kFirmwareBlocks) {
        return -2;
    }
    if (FlashIsNewSegment(block)) {
        // Block 0 starts without a readiness check; each later segment start waits for the
        // loader's ready word.
        if (block != 0 && !FlashIsReady(card)) {
            return -1;
        }
        X200WriteWord(card, X200_AUXPAGE, FLASH_AUX_PAGE);
        X200WriteWord(card, X200_AUXOFFSET, 0);
    }
    X200WriteData(card, X200_AUXDATA, card->FlashImage + block * kFirmwareBlockBytes,
                  kFirmwareBlockBytes);
    if (FlashIsSegmentEnd(block)) {
        // For example, block 31 writes the end flag, and block 32 then waits in FlashIsReady
        // before the window is reset.
        X200WriteWord(card, X200_SWSUPPORT0, FLASH_CHAR_FLAG);
    }
    card->FlashBlocksWritten += 1;
    return 0;
}

}  // namespace corvex::driver
