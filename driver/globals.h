// Driver-wide data of the OrnisN4 miniport: the adapter table, the names and
// version texts, and the transmit buffers of the last bring-up.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// Adapter states in the order they initialized; an empty entry is null. A
// null adapter in a request means the first entry. Written only at
// initialization and halt.
extern PCARD AdapterArray[kMaxAdapters];
// The adapter state being halted (null outside a halt).
extern PCARD gCard;

extern const char CardName[];            // "????????": model not yet known
extern const char DriverName[];          // "RMX200.SYS"
extern const char Ver_FileVersionStr[];  // "6.21"
inline constexpr ULONG DriverMajorVersion = 6;
inline constexpr ULONG DriverMinorVersion = 21;
extern const char VxdLoadName[];    // "VXDX200.VXD"
extern const char VxdUnloadName[];  // "VXDX200"

// 0 = Windows 9x environment, 1 = NT environment (keyword `Environment`).
extern ULONG OSType;

// The transmit buffer ids of the last bring-up.
extern USHORT FidArray[kTransmitBuffers];

}  // namespace corvex::driver
