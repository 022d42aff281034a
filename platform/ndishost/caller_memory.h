// Memory that a caller outside the host lends to one information request.
//
// The program that carries a caller's request to the driver (the driver
// host's client socket) lends the caller's bytes under an address of the
// request's own for the duration of the request; the miniport reaches them
// only through NdisMapCallerMemory, which hands out an area only when the
// whole range lies inside one loan.
//
// All of it runs on the host's thread, in the adapter's serialized context or
// around it; nothing here locks.
#pragma once

#include <cstdint>

namespace corvex::ndishost {

// Loans at one time (one per request in flight).
inline constexpr std::uint32_t kCallerLoans = 64;

// `length` bytes at `bytes` are the caller's memory at `address` until
// withdrawCallerMemory(address). Returns false, lending nothing, when the
// range wraps past 4 GB, overlaps a loan or the table is full.
bool lendCallerMemory(std::uint32_t address, std::uint8_t* bytes, std::uint32_t length);
void withdrawCallerMemory(std::uint32_t address);

}  // namespace corvex::ndishost
