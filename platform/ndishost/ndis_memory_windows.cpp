// Memory windows: bus memory mapped for an adapter, and the register
// accesses that reach it through a window's address.
#include <algorithm>

#include "platform/ndishost/ndis_calls.h"

namespace corvex::ndis {

namespace {

// The largest memory window the host maps, and the top of the 32-bit bus.
constexpr UINT kMaxWindow = 16u << 20;
// The limits are a 16 MiB window size and a 4 GiB end of bus memory.
constexpr std::uint64_t kBusMemoryEnd = 1ull << 32;

// The memory window holding [address, address + width), if any.
ndishost::MemoryWindow* windowAt(HostCore& core, const void* address, std::size_t width) {
    // The subtraction runs only after a >= begin, so it cannot wrap. For example, with a window of
    // 16 bytes, an access at begin+15 with width 2 gives 15+2=17, which is more than 16, so it is
    // rejected.
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    for (auto& w : core.windows) {
        if (a >= w->begin() && a - w->begin() + width <= w->length) {
            return w.get();
        }
    }
    core.logf("register access at host address {} is outside every mapped window", address);
    return nullptr;
}

// The bus address is the window's physical base plus the offset into the token. For example,
// physical 0xFEB00000 plus offset 0x10 gives 0xFEB00010.
std::uint64_t busAddress(const ndishost::MemoryWindow& w, const void* address) {
    return w.physical + (reinterpret_cast<std::uintptr_t>(address) - w.begin());
}

}  // namespace

NDIS_STATUS NdisMMapIoSpace(PVOID* VirtualAddress, NDIS_HANDLE MiniportAdapterHandle,
                            NDIS_PHYSICAL_ADDRESS PhysicalAddress, UINT Length) {
    *VirtualAddress = nullptr;
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMMapIoSpace");
    if (a == nullptr) {
        return NDIS_STATUS_FAILURE;
    }
    HostCore& core = *host();
    // A mapping needs a length of 1 byte to 16 MiB and must end at or below 4 GiB. For example,
    // start 0xFFFF0000 with length 0x20000 ends at 0x100010000, so it is refused.
    const auto start = static_cast<std::uint64_t>(PhysicalAddress.QuadPart);
    if (PhysicalAddress.QuadPart < 0 || Length == 0 || Length > kMaxWindow ||
        start + Length > kBusMemoryEnd || core.machine.memory == nullptr) {
        core.logf("{}: memory 0x{:X} (+{}) cannot be mapped", a->instance, start, Length);
        return NDIS_STATUS_RESOURCE_CONFLICT;
    }
    auto w = std::make_unique<ndishost::MemoryWindow>();
    w->owner = a;
    w->physical = start;
    w->length = Length;
    // The driver gets the address of a host buffer of Length bytes. The register calls below turn
    // addresses inside it into bus addresses and read or write machine memory, not this buffer.
    w->token = std::make_unique<std::uint8_t[]>(Length);
    *VirtualAddress = w->token.get();
    core.windows.push_back(std::move(w));
    return NDIS_STATUS_SUCCESS;
}

// A window is found by its owner and address. A length mismatch is logged, but the window is still
// erased, and erasing it frees its token buffer.
void NdisMUnmapIoSpace(NDIS_HANDLE MiniportAdapterHandle, PVOID VirtualAddress, UINT Length) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMUnmapIoSpace");
    if (a == nullptr) {
        return;
    }
    HostCore& core = *host();
    auto it = std::find_if(core.windows.begin(), core.windows.end(), [&](const auto& w) {
        return w->owner == a && w->token.get() == VirtualAddress;
    });
    if (it == core.windows.end()) {
        core.logf("{}: {} is not a mapped window; nothing unmapped", a->instance, VirtualAddress);
        return;
    }
    if ((*it)->length != Length) {
        core.logf("{}: window of {} bytes unmapped as {} bytes", a->instance, (*it)->length,
                  Length);
    }
    core.windows.erase(it);
}

void NdisReadRegisterUchar(PUCHAR Register, PUCHAR Data) {
    *Data = 0xFF;
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    if (auto* w = windowAt(*core, Register, 1)) {
        *Data = core->machine.memory->read8(busAddress(*w, Register));
    }
}

void NdisReadRegisterUshort(PUSHORT Register, PUSHORT Data) {
    *Data = 0xFFFF;
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    if (auto* w = windowAt(*core, Register, 2)) {
        *Data = core->machine.memory->read16(busAddress(*w, Register));
    }
}

void NdisWriteRegisterUchar(PUCHAR Register, UCHAR Data) {
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    // A write outside every window is logged by windowAt and then dropped.
    if (auto* w = windowAt(*core, Register, 1)) {
        core->machine.memory->write8(busAddress(*w, Register), Data);
    }
}

void NdisWriteRegisterUshort(PUSHORT Register, USHORT Data) {
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    if (auto* w = windowAt(*core, Register, 2)) {
        core->machine.memory->write16(busAddress(*w, Register), Data);
    }
}

}  // namespace corvex::ndis
