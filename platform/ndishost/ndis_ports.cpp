// I/O ports: raw port accesses on the machine's I/O bus, and the port ranges
// an adapter claims.
#include <algorithm>

#include "platform/ndishost/ndis_calls.h"

namespace corvex::ndis {

namespace {

// Ports below this belong to the system board (DMA, interrupt and timer
// controllers, keyboard); the system never grants them to an adapter.
constexpr UINT kFirstAdapterPort = 0x100;
// Port addresses run from 0 to 0xFFFF.
constexpr UINT kPortSpaceEnd = 0x10000;

}  // namespace

// With no host or no I/O bus, reads return all ones and writes are dropped.
void NdisRawReadPortUchar(ULONG port, UCHAR* data) {
    HostCore* core = host();
    *data = core != nullptr && core->machine.io != nullptr ? core->machine.io->read8(port) : 0xFF;
}

void NdisRawReadPortUshort(ULONG port, USHORT* data) {
    HostCore* core = host();
    *data =
        core != nullptr && core->machine.io != nullptr ? core->machine.io->read16(port) : 0xFFFF;
}

void NdisRawWritePortUchar(ULONG port, UCHAR data) {
    HostCore* core = host();
    if (core != nullptr && core->machine.io != nullptr) {
        core->machine.io->write8(port, data);
    }
}

void NdisRawWritePortUshort(ULONG port, USHORT data) {
    HostCore* core = host();
    if (core != nullptr && core->machine.io != nullptr) {
        core->machine.io->write16(port, data);
    }
}

void NdisRawReadPortBufferUshort(ULONG port, USHORT* buffer, ULONG count) {
    HostCore* core = host();
    if (core != nullptr && core->machine.io != nullptr) {
        core->machine.io->readString16(port, buffer, count);
    } else {
        // Without a bus, all count words of the buffer are filled with ones.
        std::fill(buffer, buffer + count, USHORT{0xFFFF});
    }
}

void NdisRawWritePortBufferUshort(ULONG port, const USHORT* buffer, ULONG count) {
    HostCore* core = host();
    if (core != nullptr && core->machine.io != nullptr) {
        core->machine.io->writeString16(port, buffer, count);
    }
}

NDIS_STATUS NdisMRegisterIoPortRange(PVOID* PortOffset, NDIS_HANDLE MiniportAdapterHandle,
                                     UINT InitialPort, UINT NumberOfPorts) {
    *PortOffset = nullptr;
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMRegisterIoPortRange");
    if (a == nullptr) {
        return NDIS_STATUS_FAILURE;
    }
    HostCore& core = *host();
    // The end is computed in 64 bits so that a large InitialPort cannot wrap. For example,
    // 0xFFFFFFF0 plus 0x20 gives 0x100000010, which is refused, where 32-bit addition would give
    // 0x10.
    const std::uint64_t end = std::uint64_t{InitialPort} + NumberOfPorts;
    if (NumberOfPorts == 0 || InitialPort < kFirstAdapterPort || end > kPortSpaceEnd) {
        core.logf("{}: ports 0x{:X}-0x{:X} cannot be given to an adapter", a->instance, InitialPort,
                  end - (NumberOfPorts > 0 ? 1 : 0));
        return NDIS_STATUS_FAILURE;
    }
    for (const auto& r : core.portRanges) {
        // An adapter may claim its own ports again; another adapter's ports
        // are a conflict.
        if (r.owner != a && InitialPort < r.base + r.count && r.base < end) {
            core.logf("{}: ports 0x{:X}-0x{:X} conflict with those of {}", a->instance, InitialPort,
                      end - 1, r.owner->instance);
            return NDIS_STATUS_RESOURCE_CONFLICT;
        }
    }
    // Each registration adds its own entry, including a repeat by the same adapter, and each
    // deregistration removes only one matching entry.
    core.portRanges.push_back({a, InitialPort, NumberOfPorts});
    *PortOffset = reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(InitialPort));
    return NDIS_STATUS_SUCCESS;
}

void NdisMDeregisterIoPortRange(NDIS_HANDLE MiniportAdapterHandle, UINT InitialPort,
                                UINT NumberOfPorts, PVOID) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMDeregisterIoPortRange");
    if (a == nullptr) {
        return;
    }
    HostCore& core = *host();
    // Release needs an exact match of owner, base and count; the PVOID argument is ignored.
    auto it = std::find_if(core.portRanges.begin(), core.portRanges.end(), [&](const auto& r) {
        return r.owner == a && r.base == InitialPort && r.count == NumberOfPorts;
    });
    if (it == core.portRanges.end()) {
        core.logf("{}: ports 0x{:X} (+{}) were not registered; nothing released", a->instance,
                  InitialPort, NumberOfPorts);
        return;
    }
    core.portRanges.erase(it);
}

}  // namespace corvex::ndis
