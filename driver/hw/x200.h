// Register-level access to the adapter: single registers, runs of registers,
// the auxiliary memory window, and the processor stalls every wait is made of.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// X200ReadWord / X200WriteWord: one 16-bit access at I/O base + reg.
// Any context. Returns the value read.
USHORT X200ReadWord(const _CARD* card, USHORT reg);
void X200WriteWord(const _CARD* card, USHORT reg, USHORT value);

// X200ReadBytes / X200WriteBytes: `count` bytes to or from the registers
// starting at `reg`, as count/2 word accesses at reg, reg+2, ...; an odd last
// byte is the low byte of the next word (a write keeps that word's high byte).
// Any context. Returns false, touching nothing, when the run would leave the
// register block.
bool X200ReadBytes(const _CARD* card, UCHAR* buffer, ULONG reg, ULONG count);
bool X200WriteBytes(const _CARD* card, const UCHAR* buffer, ULONG reg, ULONG count);

// X200ReadAuxWord / X200WriteAuxWord: one word of auxiliary memory at
// `address` (AuxPage := address >> 7, AuxOffset := address AND 0x7E).
// Any context.
USHORT X200ReadAuxWord(const _CARD* card, ULONG address);
void X200WriteAuxWord(const _CARD* card, ULONG address, USHORT value);

// X200ReadAuxBytes / X200WriteAuxBytes: `count` bytes of auxiliary memory from
// `address`: an odd start moves the high byte of its word first (read-modify-
// write when writing), then whole words as one block, then an odd trailing
// byte as the low byte of the last word. Any context.
void X200ReadAuxBytes(const _CARD* card, UCHAR* buffer, ULONG address, ULONG count);
void X200WriteAuxBytes(const _CARD* card, const UCHAR* buffer, ULONG address, ULONG count);

// X200ReadData / X200WriteData: `length` bytes through one data register as
// ceil(length / 2) word transfers in one block, little-endian. Only `length`
// bytes of `bytes` are touched: an odd length reads one extra word whose high
// byte is dropped, and writes a last word whose high byte is zero. Any context.
void X200ReadData(const _CARD* card, USHORT reg, UCHAR* bytes, ULONG length);
void X200WriteData(const _CARD* card, USHORT reg, const UCHAR* bytes, ULONG length);

// StallMicroseconds: one processor stall (10, 25 or 50 µs in this driver).
// StallMilliseconds: one stall of `ms` milliseconds, which the host may
// sleep through (callbacks due meanwhile still run). Any context.
void StallMicroseconds(ULONG us);
void StallMilliseconds(ULONG ms);

}  // namespace corvex::driver
