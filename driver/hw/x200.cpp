/*
 * Register-level access to the adapter: every access is a 16-bit port transfer at the card's I/O
 * base plus a register offset. Byte runs are split into words, low byte first. Auxiliary memory is
 * reached by loading the page and offset registers and then streaming through the auxiliary data
 * register, which advances its offset by two per word. An odd first or last byte is moved by
 * reading its word and, when writing, writing it back with the other byte unchanged. Block
 * transfers go through a stack buffer sized to one adapter buffer, so larger lengths take several
 * chunks.
 */
#include "driver/hw/x200.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "driver/hw/x200_regs.h"

namespace corvex::driver {

namespace {

// Words moved per string transfer: a whole adapter buffer fits in one block.
constexpr ULONG kBlockWords = (kMaxRecordBytes + 1) / 2;

ULONG Port(const _CARD* card, ULONG reg) {
    return card->IoBase + reg;
}

// The page is the address divided by 128, and the offset keeps bits 1–6 with bit 0 dropped, so
// only even addresses are reachable. For example, 0x1235 gives page 0x24 and offset 0x34; odd
// starts are handled by the callers.
void SetAuxAddress(const _CARD* card, ULONG address) {
    X200WriteWord(card, X200_AUXPAGE, static_cast<USHORT>(address >> 7));
    X200WriteWord(card, X200_AUXOFFSET, static_cast<USHORT>(address & 0x7E));
}

UCHAR LowByte(USHORT w) {
    return static_cast<UCHAR>(w & 0xFF);
}
UCHAR HighByte(USHORT w) {
    return static_cast<UCHAR>(w >> 8);
}
USHORT MakeWord(UCHAR low, UCHAR high) {
    return static_cast<USHORT>(low | (high << 8));
}

}  // namespace

USHORT X200ReadWord(const _CARD* card, USHORT reg) {
    USHORT value = 0;
    NdisRawReadPortUshort(Port(card, reg), &value);
    return value;
}

void X200WriteWord(const _CARD* card, USHORT reg, USHORT value) {
    NdisRawWritePortUshort(Port(card, reg), value);
}

bool X200ReadBytes(const _CARD* card, UCHAR* buffer, ULONG reg, ULONG count) {
    // The check is written as a subtraction so that reg + count cannot wrap. For example, reg 0x3E
    // allows count 2 and rejects count 3.
    if (reg >= kIoLength || count > kIoLength - reg) {
        return false;
    }
    ULONG words = count / 2;
    for (ULONG i = 0; i < words; ++i) {
        USHORT w = X200ReadWord(card, static_cast<USHORT>(reg + 2 * i));
        buffer[2 * i] = LowByte(w);
        buffer[2 * i + 1] = HighByte(w);
    }
    // An odd count reads one extra word and keeps only its low byte.
    if (count & 1) {
        buffer[count - 1] = LowByte(X200ReadWord(card, static_cast<USHORT>(reg + 2 * words)));
    }
    return true;
}

bool X200WriteBytes(const _CARD* card, const UCHAR* buffer, ULONG reg, ULONG count) {
    if (reg >= kIoLength || count > kIoLength - reg) {
        return false;
    }
    ULONG words = count / 2;
    for (ULONG i = 0; i < words; ++i) {
        X200WriteWord(card, static_cast<USHORT>(reg + 2 * i),
                      MakeWord(buffer[2 * i], buffer[2 * i + 1]));
    }
    // The trailing word is read back first so that the register's high byte survives the write.
    if (count & 1) {
        USHORT last = static_cast<USHORT>(reg + 2 * words);
        USHORT kept = X200ReadWord(card, last);
        X200WriteWord(card, last, MakeWord(buffer[count - 1], HighByte(kept)));
    }
    return true;
}

USHORT X200ReadAuxWord(const _CARD* card, ULONG address) {
    SetAuxAddress(card, address);
    return X200ReadWord(card, X200_AUXDATA);
}

void X200WriteAuxWord(const _CARD* card, ULONG address, USHORT value) {
    SetAuxAddress(card, address);
    X200WriteWord(card, X200_AUXDATA, value);
}

void X200ReadAuxBytes(const _CARD* card, UCHAR* buffer, ULONG address, ULONG count) {
    if (count == 0) {
        return;
    }
    // With this one byte taken, the rest starts word-aligned.
    if (address & 1) {
        // The odd first byte is the high byte of the word it sits in.
        buffer[0] = HighByte(X200ReadAuxWord(card, address & ~1UL));
        ++buffer;
        ++address;
        --count;
    }
    // After the auxiliary address is set once, the block read relies on the data register
    // advancing its offset by two for each word.
    SetAuxAddress(card, address);
    X200ReadData(card, X200_AUXDATA, buffer, count);
}

void X200WriteAuxBytes(const _CARD* card, const UCHAR* buffer, ULONG address, ULONG count) {
    if (count == 0) {
        return;
    }
    if (address & 1) {
        ULONG word = address & ~1UL;
        USHORT kept = X200ReadAuxWord(card, word);
        X200WriteAuxWord(card, word, MakeWord(LowByte(kept), buffer[0]));
        ++buffer;
        ++address;
        --count;
    }
    // Only an even byte count is streamed; the odd remainder follows as a separate
    // read-modify-write.
    ULONG whole = count & ~1UL;
    if (whole != 0) {
        SetAuxAddress(card, address);
        X200WriteData(card, X200_AUXDATA, buffer, whole);
    }
    if (count & 1) {
        ULONG last = address + whole;
        USHORT kept = X200ReadAuxWord(card, last);
        X200WriteAuxWord(card, last, MakeWord(buffer[whole], HighByte(kept)));
    }
}

void X200ReadData(const _CARD* card, USHORT reg, UCHAR* bytes, ULONG length) {
    // The stack block holds 1051 words (2102 bytes). For example, a length of 2105 moves one chunk
    // of 2102 bytes, then a chunk of 3 bytes as two words.
    USHORT block[kBlockWords];
    while (length != 0) {
        ULONG chunk = std::min<ULONG>(length, 2 * kBlockWords);
        ULONG words = (chunk + 1) / 2;
        NdisRawReadPortBufferUshort(Port(card, reg), block, words);
        if constexpr (std::endian::native == std::endian::little) {
            // The words' bytes already stand in data order, low byte first;
            // an odd length leaves the last word's high byte out.
            std::memcpy(bytes, block, chunk);
        } else {
            // On big-endian hosts, each byte is taken explicitly from its word's low or high half.
            for (ULONG i = 0; i < chunk; ++i) {
                bytes[i] = (i & 1) ? HighByte(block[i / 2]) : LowByte(block[i / 2]);
            }
        }
        bytes += chunk;
        length -= chunk;
    }
}

void X200WriteData(const _CARD* card, USHORT reg, const UCHAR* bytes, ULONG length) {
    USHORT block[kBlockWords];
    while (length != 0) {
        ULONG chunk = std::min<ULONG>(length, 2 * kBlockWords);
        ULONG words = (chunk + 1) / 2;
        if constexpr (std::endian::native == std::endian::little) {
            // An odd length sends the last word's high byte as zero.
            block[words - 1] = 0;
            std::memcpy(block, bytes, chunk);
        } else {
            // A missing high byte is supplied as zero, matching the little-endian path.
            for (ULONG i = 0; i < words; ++i) {
                UCHAR high = (2 * i + 1 < chunk) ? bytes[2 * i + 1] : 0;
                block[i] = MakeWord(bytes[2 * i], high);
            }
        }
        NdisRawWritePortBufferUshort(Port(card, reg), block, words);
        bytes += chunk;
        length -= chunk;
    }
}

void StallMicroseconds(ULONG us) {
    NdisStallExecution(us);
}

void StallMilliseconds(ULONG ms) {
    // One stall of the whole time: the host may sleep through it instead of
    // spinning.
    NdisStallExecution(ms * kStallUsPerMs);
}

}  // namespace corvex::driver
