/*
 * Positions the adapter's buffer access paths and manages transmit buffers. BapSet writes a buffer
 * id and offset into a select/offset register pair, then polls the offset register until it
 * reports done, rewriting and periodically unsticking the path. AllocNextFid asks the adapter for
 * a new transmit buffer and writes its header. XmitOpen takes the buffer at the head of the free
 * ring and writes the length, and XmitClose transmits it and only then advances the head. The free
 * ring keeps one slot empty, so head equal to tail means empty.
 */
#include "driver/hw/bap.h"

#include "driver/hw/cmd.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"

namespace corvex::driver {

// Masks interrupts while it requests the path and touches the two software support registers. It
// then restores the saved mask and requests the path a second time.
void BapStuck(_CARD* card, USHORT select, USHORT id, USHORT offset) {
    USHORT mask = X200ReadWord(card, X200_INTEN);
    X200WriteWord(card, X200_INTEN, 0);
    X200WriteWord(card, select, id);
    X200WriteWord(card, select + X200_SELECT_TO_OFFSET, offset);
    (void)X200ReadWord(card, X200_SWSUPPORT0);
    X200WriteWord(card, X200_SWSUPPORT1, 0);
    X200WriteWord(card, X200_INTEN, mask);
    X200WriteWord(card, select, id);
    X200WriteWord(card, select + X200_SELECT_TO_OFFSET, offset);
}

bool BapSet(_CARD* card, USHORT select, USHORT id, USHORT offset) {
    const USHORT offsetReg = select + X200_SELECT_TO_OFFSET;
    // elapsed counts stall time over every rewrite, so kBapGiveUpUs bounds the whole call. stuck
    // counts polling time since the last BapStuck.
    ULONG elapsed = 0;  // accumulates across rewrites
    ULONG stuck = 0;
    while (elapsed <= kBapGiveUpUs) {
        X200WriteWord(card, select, id);
        X200WriteWord(card, offsetReg, offset);
        for (;;) {
            StallMicroseconds(kBapStallUs);
            elapsed += kBapStallUs;
            USHORT state = X200ReadWord(card, offsetReg);
            if ((state & OFFSET_DONE) && !(state & (OFFSET_BUSY | OFFSET_ERROR))) {
                return true;
            }
            // After every kBapStuckEveryUs of polling, the path is reset through BapStuck and
            // stuck restarts at one stall interval.
            if (stuck >= kBapStuckEveryUs) {
                BapStuck(card, select, id, offset);
                stuck = kBapStallUs;
            } else {
                stuck += kBapStallUs;
            }
            // Busy is waited out only until kBapBusyLimitUs. After that, busy or error ends the
            // call with false.
            if ((state & OFFSET_BUSY) && elapsed <= kBapBusyLimitUs) {
                continue;
            }
            if (state & (OFFSET_BUSY | OFFSET_ERROR)) {
                return false;
            }
            break;  // no answer yet: write id and offset again
        }
    }
    // The adapter never said no: the path counts as positioned.
    return true;
}

bool RxFidSetup(_CARD* card) {
    USHORT fid = X200ReadWord(card, X200_RXFID);
    return BapSet(card, X200_SELECT0, fid, kRxHeaderOffset);
}

USHORT AllocNextFid(_CARD* card) {
    // Returns 0 before any command is issued, and without calling PopMask.
    if (!WaitLastCmd(card, kPrevCmdAllocUs)) {
        return 0;
    }
    card->CurrentCommand = CMD_ALLOC;
    WriteCommand(card, kTxAllocSize);
    if (!WaitComplete(card, kCompleteBudgetUs) ||
        GetCmdStatus(card, CMD_ALLOC) != CMD_STATUS_SUCCESS ||
        !WaitAllocComplete(card, kAllocEventTries)) {
        PopMask(card);
        return 0;
    }
    USHORT fid = X200ReadWord(card, X200_ALLOCFID);
    // The header goes out through path 1 from offset 0 only when positioning worked. The mask is
    // popped and the allocation acknowledged either way.
    bool positioned = BapSet(card, X200_SELECT1, fid, 0);
    if (positioned) {
        UCHAR header[kTxHeaderBytes] = {};
        // The control word is stored low byte first.
        header[kTxHeaderControlOffset] = kTxHeaderControl & 0xFF;
        header[kTxHeaderControlOffset + 1] = kTxHeaderControl >> 8;
        X200WriteData(card, X200_DATA1, header, kTxHeaderBytes);
    }
    PopMask(card);
    AckAlloc(card);
    return positioned ? fid : 0;
}

bool XmitOpen(_CARD* card, ULONG length) {
    if (FidRingEmpty(card)) {
        return false;
    }
    // The head buffer is only read here. A failed open or transmit therefore leaves it in the
    // ring.
    card->CurrentTxFid = card->FreeFid[card->FreeFidHead];
    if (!BapSet(card, X200_SELECT1, card->CurrentTxFid, kTxLengthOffset)) {
        return false;
    }
    // The word written is the frame length minus 12. For example, a 60-byte frame writes 48.
    X200WriteWord(card, X200_DATA1, static_cast<USHORT>(length - 12));
    return true;
}

bool XmitClose(_CARD* card) {
    card->CurrentCommand = CMD_TRANSMIT;
    if (!exec(card, kPrevCmdTransmitUs, card->CurrentTxFid)) {
        return false;
    }
    card->FreeFidHead = static_cast<USHORT>((card->FreeFidHead + 1) % kFreeFidSlots);
    return true;
}

bool FidRingEmpty(const _CARD* card) {
    return card->FreeFidHead == card->FreeFidTail;
}

bool FidRingFull(const _CARD* card) {
    // Full comes one entry short of kFreeFidSlots, when advancing tail would reach head.
    return (card->FreeFidTail + 1) % kFreeFidSlots == card->FreeFidHead;
}

ULONG FidRingCount(const _CARD* card) {
    // Adding kFreeFidSlots before subtracting keeps the count correct once tail has wrapped behind
    // head. For example, with 8 slots, head 6 and tail 2 give (2 + 8 − 6) % 8 = 4.
    return (card->FreeFidTail + kFreeFidSlots - card->FreeFidHead) % kFreeFidSlots;
}

bool FidRingPut(_CARD* card, USHORT id) {
    if (FidRingFull(card)) {
        return false;
    }
    card->FreeFid[card->FreeFidTail] = id;
    card->FreeFidTail = static_cast<USHORT>((card->FreeFidTail + 1) % kFreeFidSlots);
    return true;
}

// Only the indices reset. Old ids stay in FreeFid but count as empty.
void FidRingClear(_CARD* card) {
    card->FreeFidHead = 0;
    card->FreeFidTail = 0;
}

}  // namespace corvex::driver
