// PCI: configuration space of a slot, and the resources its base address
// registers and interrupt line describe.
#include "platform/ndishost/ndis_calls.h"

namespace corvex::ndis {

namespace {

constexpr ULONG kPciVendorOffset = 0x00;
constexpr ULONG kPciCommandOffset = 0x04;
constexpr ULONG kPciFirstBar = 0x10;
constexpr ULONG kPciBarCount = 6;
constexpr ULONG kPciInterruptLine = 0x3C;
constexpr USHORT kPciDecodeIoAndMemory = 0x0003;

// The read is always on bus 0. The bytes are put together little-endian, and a failed read leaves
// 0xFF bytes, giving 0xFFFFFFFF.
std::uint32_t readConfig32(PciBus& pci, ULONG slot, ULONG offset) {
    std::uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    pci.readConfig(0, slot, offset, b, 4);
    return static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16)) |
           (static_cast<std::uint32_t>(b[3]) << 24);
}

void writeConfig32(PciBus& pci, ULONG slot, ULONG offset, std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 24)};
    pci.writeConfig(0, slot, offset, b, 4);
}

// The size a base address register decodes: write all ones, read back the
// address bits the device lets through, restore.
std::uint32_t barSizeMask(PciBus& pci, ULONG slot, ULONG offset, std::uint32_t original) {
    writeConfig32(pci, slot, offset, 0xFFFFFFFF);
    const std::uint32_t mask = readConfig32(pci, slot, offset);
    writeConfig32(pci, slot, offset, original);
    return mask;
}

}  // namespace

// Returns the byte count that readConfig reports, or 0 when the handle is not an adapter or the
// machine has no PCI bus.
ULONG NdisReadPciSlotInformation(NDIS_HANDLE NdisAdapterHandle, ULONG SlotNumber, ULONG Offset,
                                 PVOID Buffer, ULONG Length) {
    HostAdapter* a = adapterOf(NdisAdapterHandle, "NdisReadPciSlotInformation");
    if (a == nullptr || host()->machine.pci == nullptr) {
        return 0;
    }
    return static_cast<ULONG>(
        host()->machine.pci->readConfig(0, SlotNumber, Offset, Buffer, Length));
}

ULONG NdisWritePciSlotInformation(NDIS_HANDLE NdisAdapterHandle, ULONG SlotNumber, ULONG Offset,
                                  PVOID Buffer, ULONG Length) {
    HostAdapter* a = adapterOf(NdisAdapterHandle, "NdisWritePciSlotInformation");
    if (a == nullptr || host()->machine.pci == nullptr) {
        return 0;
    }
    return static_cast<ULONG>(
        host()->machine.pci->writeConfig(0, SlotNumber, Offset, Buffer, Length));
}

NDIS_STATUS NdisMPciAssignResources(NDIS_HANDLE MiniportHandle, ULONG SlotNumber,
                                    PNDIS_RESOURCE_LIST* AssignedResources) {
    *AssignedResources = nullptr;
    HostAdapter* a = adapterOf(MiniportHandle, "NdisMPciAssignResources");
    if (a == nullptr) {
        return NDIS_STATUS_FAILURE;
    }
    HostCore& core = *host();
    if (core.machine.pci == nullptr) {
        return NDIS_STATUS_ADAPTER_NOT_FOUND;
    }
    PciBus& pci = *core.machine.pci;
    std::uint8_t vendor[2] = {0xFF, 0xFF};
    // A short read, or vendor ID 0xFFFF, means nothing answers in the slot.
    if (pci.readConfig(0, SlotNumber, kPciVendorOffset, vendor, 2) != 2 ||
        (vendor[0] == 0xFF && vendor[1] == 0xFF)) {
        core.logf("{}: PCI slot {} is empty", a->instance, SlotNumber);
        return NDIS_STATUS_ADAPTER_NOT_FOUND;
    }
    auto list = std::make_unique<NDIS_RESOURCE_LIST>();
    *list = NDIS_RESOURCE_LIST{};
    list->Version = 1;
    list->Revision = 1;
    for (ULONG bar = 0; bar < kPciBarCount; ++bar) {
        const ULONG offset = kPciFirstBar + 4 * bar;
        const std::uint32_t original = readConfig32(pci, SlotNumber, offset);
        const std::uint32_t mask = barSizeMask(pci, SlotNumber, offset, original);
        // A mask of 0 or all ones means the register decodes nothing, so it is skipped.
        if (mask == 0 || mask == 0xFFFFFFFF) {
            continue;  // not implemented
        }
        CM_PARTIAL_RESOURCE_DESCRIPTOR& d = list->PartialDescriptors[list->Count];
        d = CM_PARTIAL_RESOURCE_DESCRIPTOR{};
        if ((original & 1) != 0) {
            // I/O space: the upper half of the register need not be decoded.
            const std::uint32_t bits = (mask & 0xFFFFFFFC) | 0xFFFF0000;
            d.Type = CmResourceTypePort;
            d.u.Port.Start.QuadPart = original & 0xFFFFFFFC;
            d.u.Port.Length = ~bits + 1;
        } else {
            d.Type = CmResourceTypeMemory;
            d.u.Memory.Start.QuadPart = original & 0xFFFFFFF0;
            // For example, a mask of 0xFFF00000 gives ~mask+1 = 0x00100000, which is a 1 MiB
            // window.
            d.u.Memory.Length = ~(mask & 0xFFFFFFF0) + 1;
            // Type bits 2:1 equal to 2 mark a 64-bit memory register.
            if (((original >> 1) & 3) == 2) {
                ++bar;  // a 64-bit register spans the next one too; its high half
                        // stays zero below 4 GB
            }
        }
        ++list->Count;
    }
    std::uint8_t line = 0xFF;
    pci.readConfig(0, SlotNumber, kPciInterruptLine, &line, 1);
    // Interrupt line values 0 and 0xFF mean no line. The line is added only while there is room
    // for one more descriptor.
    if (line != 0 && line != 0xFF && list->Count < kNdisMaxResourceDescriptors) {
        CM_PARTIAL_RESOURCE_DESCRIPTOR& d = list->PartialDescriptors[list->Count++];
        d = CM_PARTIAL_RESOURCE_DESCRIPTOR{};
        d.Type = CmResourceTypeInterrupt;
        d.u.Interrupt.Level = line;
        d.u.Interrupt.Vector = line;
        d.u.Interrupt.Affinity = 1;
    }
    // The system turns on the decoding of what it assigned.
    std::uint8_t command[2] = {0, 0};
    // Only the low command byte is changed. The write happens only when the read succeeds and
    // either the I/O or the memory decode bit is off.
    if (pci.readConfig(0, SlotNumber, kPciCommandOffset, command, 2) == 2 &&
        (command[0] & kPciDecodeIoAndMemory) != kPciDecodeIoAndMemory) {
        command[0] |= kPciDecodeIoAndMemory;
        pci.writeConfig(0, SlotNumber, kPciCommandOffset, command, 2);
    }
    *AssignedResources = list.get();
    a->resourceLists.push_back(std::move(list));
    return NDIS_STATUS_SUCCESS;
}

}  // namespace corvex::ndis
