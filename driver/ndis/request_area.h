// Memory that a caller outside the driver lends to one information request.
//
// The record, register and memory requests name a data area of the caller by
// a 32-bit address written into the information buffer. The program that
// carries the caller's request to the driver (the driver host's client
// socket) lends the caller's bytes under that address for the duration of
// the request; the driver reaches them only through CallerMemoryAt, which
// hands out an area only when the whole range lies inside one loan.
//
// All of it runs on the host's thread, in the adapter's serialized context or
// around it; nothing here locks.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// Loans at one time (one per request in flight).
inline constexpr ULONG kCallerLoans = 64;

// LendCallerMemory: `length` bytes at `bytes` are the caller's memory at
// `address` until WithdrawCallerMemory(address). Returns false, lending
// nothing, when the range wraps past 4 GB, overlaps a loan or the table is
// full.
bool LendCallerMemory(ULONG address, UCHAR* bytes, ULONG length);
void WithdrawCallerMemory(ULONG address);

// CallerMemoryAt: the caller's bytes for [address, address + length) when the
// whole range lies inside one loan (a range of 0 bytes included); null
// otherwise.
UCHAR* CallerMemoryAt(ULONG address, ULONG length);

}  // namespace corvex::driver
