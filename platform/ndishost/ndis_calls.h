// Shared by the NDIS calls of platform/ndis.h (ndis_*.cpp): the host the
// calls reach and the adapter behind a handle. Not for use outside
// platform/ndishost.
//
// A call that names an adapter checks the handle first; a handle the host
// never gave out (or one of a halted adapter) is logged and the call fails or
// does nothing, so a driver fault shows in the log instead of corrupting the
// host.
//
//   ndis_strings.cpp         strings
//   ndis_configuration.cpp   keywords and the network address
//   ndis_packets.cpp         packets and buffers
//   ndis_registration.cpp    wrapper, miniport, attributes, shutdown handler
//   ndis_ports.cpp           I/O ports and port ranges
//   ndis_memory_windows.cpp  mapped memory and register accesses through it
//   ndis_pci.cpp             PCI configuration space and resources
//   ndis_interrupts.cpp      interrupt registration
//   ndis_timers.cpp          timers and stalls
//   ndis_indications.cpp     indications and completions
//   ndis_error_log.cpp       the error log
//   ndis_memory.cpp          memory and spin locks
#pragma once

#include "platform/ndis.h"
#include "platform/ndishost/host_core.h"

namespace corvex::ndis {

using ndishost::ConfigHandle;
using ndishost::HostAdapter;
using ndishost::HostCore;

// The active host; null when none is.
inline HostCore* host() {
    return HostCore::active();
}

// The adapter behind a handle the driver passes in, or null (logged).
inline HostAdapter* adapterOf(NDIS_HANDLE handle, const char* call) {
    HostCore* core = host();
    return core != nullptr ? core->adapterFromHandle(handle, call) : nullptr;
}

}  // namespace corvex::ndis
