// Our NDIS: the calls a miniport driver makes on its host environment (ports,
// stalls, configuration, registration, timers, indications, error log), with
// the host's own names and shapes. The user-space host in platform/ndishost
// implements them over the machine's buses and the clock.
//
// This file is the interface only. It grows as the driver needs more of it.
#pragma once

#include <cstdint>

namespace corvex::ndis {

using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using BOOLEAN = std::uint8_t;
using PVOID = void*;
using NDIS_HANDLE = void*;
using NDIS_STATUS = std::uint32_t;
using NDIS_OID = std::uint32_t;

// Port I/O: one access at a machine-wide port address.
void NdisRawReadPortUchar(ULONG port, UCHAR* data);
void NdisRawReadPortUshort(ULONG port, USHORT* data);
void NdisRawWritePortUchar(ULONG port, UCHAR data);
void NdisRawWritePortUshort(ULONG port, USHORT data);
// 16-bit string transfers: `count` words to or from one port as one block.
void NdisRawReadPortBufferUshort(ULONG port, USHORT* buffer, ULONG count);
void NdisRawWritePortBufferUshort(ULONG port, const USHORT* buffer, ULONG count);

// Busy-waits `microseconds` on the host's clock.
void NdisStallExecution(UINT microseconds);

}  // namespace corvex::ndis
