// The adapter's resources: PCI discovery, port ranges, memory windows, the
// interrupt, the companion driver, and the error log of initialization.
//
// Everything here runs at initialization or halt (passive), serialized by
// NDIS against every other handler of the adapter.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// Values logged with the error codes of initialization.
inline constexpr ULONG INIT_FAILED = 0x5555;         // with HARDWARE_FAILURE
inline constexpr ULONG PORTS_NOT_REGISTERED = 13;    // with BAD_IO_BASE_ADDRESS
inline constexpr ULONG WINDOW_NOT_MAPPED = 17;       // with BAD_IO_BASE_ADDRESS
inline constexpr ULONG INTERRUPT_NOT_CONNECTED = 5;  // with INTERRUPT_CONNECT
inline constexpr ULONG COMPANION_NOT_LOADED = 16;    // with UNSUPPORTED_CONFIGURATION

// LogError: one NDIS error-log entry with one value for the adapter.
void LogError(_CARD* card, NDIS_ERROR_CODE code, ULONG value);

// FindPciDeviceScan: checks the vendor id in the PCI configuration space of
// slot `SlotNumber` and takes the resources NDIS assigns: the 64- and 16-port
// ranges, the interrupt, the bridge window (first memory range) and the
// attribute memory window (third). Returns false for a foreign vendor id or
// when no resources are assigned.
bool FindPciDeviceScan(_CARD* card);

// RegisterAdapter: claims the port ranges (logged and failed when refused)
// and maps the memory windows that have an address (a window that cannot be
// mapped is logged and left out). Returns false when the ports are refused;
// nothing is then held.
bool RegisterAdapter(_CARD* card);

// RegisterInterrupt: connects the ISR to the interrupt number, shared and
// level-sensitive. Logs and returns false when refused.
bool RegisterInterrupt(_CARD* card);

// ReleaseResources: gives back what RegisterAdapter and RegisterInterrupt
// took, checking and clearing each; safe after a partial initialization.
void ReleaseResources(_CARD* card);

// LoadVxd / UnloadVxd: attach and detach the Windows 9x companion driver.
void LoadVxd(_CARD* card);
void UnloadVxd(_CARD* card);

}  // namespace corvex::driver
