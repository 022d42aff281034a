/*
 * Finds the adapter in its PCI slot, records the resources NDIS assigns to it on the card, then
 * claims them and gives them back. FindPciDeviceScan fills IoBase, IoBase2, InterruptNumber,
 * BridgeAddress and AttributeMemoryAddress. RegisterAdapter and RegisterInterrupt consume those
 * fields in that order. Each claim sets a flag on the card (PortsRegistered, Ports2Registered, the
 * two mapped flags, InterruptRegistered), and ReleaseResources acts only on the flags that are
 * set.
 */
#include "driver/ndis/resources.h"

#include <cstdint>

#include "contract/records_base.h"
#include "driver/globals.h"

namespace corvex::driver {

namespace {

// The vendor id is the first 16-bit little-endian field of PCI configuration space.
constexpr ULONG kPciVendorOffset = 0;

// Maps one memory window; logs and leaves it out when that fails.
void MapWindow(_CARD* card, ULONG address, UINT length, PUCHAR* window, BOOLEAN* mapped) {
    // An address of 0 means the window is absent, for example after FindPciDeviceScan cleared it.
    if (address == 0) {
        return;
    }
    NDIS_PHYSICAL_ADDRESS physical{};
    NdisSetPhysicalAddressLow(physical, address);
    PVOID virtualAddress = nullptr;
    if (NdisMMapIoSpace(&virtualAddress, card->AdapterHandle, physical, length) !=
        NDIS_STATUS_SUCCESS) {
        // On failure the window pointer and mapped flag are left untouched, so UnmapWindow later
        // skips this window.
        LogError(card, NDIS_ERROR_CODE_BAD_IO_BASE_ADDRESS, WINDOW_NOT_MAPPED);
        return;
    }
    *window = static_cast<PUCHAR>(virtualAddress);
    *mapped = TRUE;
}

void UnmapWindow(_CARD* card, UINT length, PUCHAR* window, BOOLEAN* mapped) {
    // Pointer and flag are both cleared, so a second release of the same window does nothing.
    if (*mapped) {
        NdisMUnmapIoSpace(card->AdapterHandle, *window, length);
        *mapped = FALSE;
        *window = nullptr;
    }
}

ULONG PortNumber(PVOID offset) {
    // The registration returns the port offset as a pointer; its low 32 bits become the port
    // number used for I/O.
    return static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(offset));
}

}  // namespace

void LogError(_CARD* card, NDIS_ERROR_CODE code, ULONG value) {
    NdisWriteErrorLogEntry(card->AdapterHandle, code, 1, value);
}

bool FindPciDeviceScan(_CARD* card) {
    UCHAR space[kPciConfigBytes] = {};
    ULONG read = NdisReadPciSlotInformation(card->AdapterHandle, card->SlotNumber, 0, space,
                                            kPciConfigBytes);
    // Fewer than two bytes read means the vendor id itself is unknown, so the slot is rejected.
    if (read < sizeof(USHORT) || loadLe16(space + kPciVendorOffset) != kPciVendorId) {
        return false;
    }

    PNDIS_RESOURCE_LIST resources = nullptr;
    if (NdisMPciAssignResources(card->AdapterHandle, card->SlotNumber, &resources) !=
            NDIS_STATUS_SUCCESS ||
        resources == nullptr) {
        return false;
    }

    ULONG memoryRanges = 0;
    // Never walks past the descriptor array, whatever count the list claims.
    ULONG count = resources->Count < kNdisMaxResourceDescriptors ? resources->Count
                                                                 : kNdisMaxResourceDescriptors;
    card->BridgeAddress = 0;
    card->AttributeMemoryAddress = 0;
    for (ULONG i = 0; i < count; ++i) {
        const CM_PARTIAL_RESOURCE_DESCRIPTOR& d = resources->PartialDescriptors[i];
        switch (d.Type) {
            case CmResourceTypePort:
                // Port ranges are told apart only by length; a range of any other length is
                // ignored.
                if (d.u.Port.Length == kIoLength) {
                    card->IoBase = NdisGetPhysicalAddressLow(d.u.Port.Start);
                } else if (d.u.Port.Length == kIoLength2) {
                    card->IoBase2 = NdisGetPhysicalAddressLow(d.u.Port.Start);
                }
                break;
            case CmResourceTypeInterrupt:
                // With several interrupt descriptors, the last one wins.
                card->InterruptNumber = d.u.Interrupt.Level;
                break;
            case CmResourceTypeMemory:
                // Memory ranges are counted in list order: the first is the bridge and the third
                // the attribute memory; the second is never used. With only two ranges, both
                // addresses are cleared below, and MapWindow skips both.
                ++memoryRanges;
                if (memoryRanges == 1) {
                    card->BridgeAddress = NdisGetPhysicalAddressLow(d.u.Memory.Start);
                } else if (memoryRanges == 3) {
                    card->AttributeMemoryAddress = NdisGetPhysicalAddressLow(d.u.Memory.Start);
                }
                break;
            default:
                break;
        }
    }
    if (memoryRanges < 3) {
        // Without the card's attribute memory the bridge alone is no use.
        card->BridgeAddress = 0;
        card->AttributeMemoryAddress = 0;
    }
    return true;
}

bool RegisterAdapter(_CARD* card) {
    // InitialPort keeps the bus base for deregistration, because IoBase is overwritten below with
    // the mapped offset.
    card->InitialPort = card->IoBase;
    card->IoLength = kIoLength;
    if (NdisMRegisterIoPortRange(&card->PortMapping, card->AdapterHandle, card->InitialPort,
                                 card->IoLength) != NDIS_STATUS_SUCCESS) {
        LogError(card, NDIS_ERROR_CODE_BAD_IO_BASE_ADDRESS, PORTS_NOT_REGISTERED);
        return false;
    }
    if (card->IoBase2 != 0) {
        card->IoLength2 = kIoLength2;
        if (NdisMRegisterIoPortRange(&card->PortMapping2, card->AdapterHandle, card->IoBase2,
                                     card->IoLength2) != NDIS_STATUS_SUCCESS) {
            // The first range is released here because PortsRegistered is still FALSE, so
            // ReleaseResources would not release it.
            NdisMDeregisterIoPortRange(card->AdapterHandle, card->InitialPort, card->IoLength,
                                       card->PortMapping);
            LogError(card, NDIS_ERROR_CODE_BAD_IO_BASE_ADDRESS, PORTS_NOT_REGISTERED);
            return false;
        }
        card->Ports2Registered = TRUE;
    }
    card->PortsRegistered = TRUE;
    // The ports are reached through the offset the registration handed back.
    card->IoBase = PortNumber(card->PortMapping);

    // A window that fails to map does not fail the call; the adapter runs without it.
    MapWindow(card, card->AttributeMemoryAddress, kAttributeWindowLength, &card->AttributeMemory,
              &card->AttributeMapped);
    MapWindow(card, card->BridgeAddress, kBridgeWindowLength, &card->BridgeMemory,
              &card->BridgeMapped);
    return true;
}

bool RegisterInterrupt(_CARD* card) {
    // The vector and the level are both the assigned interrupt number. The two TRUE values request
    // the ISR and share the line.
    if (NdisMRegisterInterrupt(&card->Interrupt, card->AdapterHandle, card->InterruptNumber,
                               card->InterruptNumber, TRUE, TRUE,
                               NdisInterruptLevelSensitive) != NDIS_STATUS_SUCCESS) {
        LogError(card, NDIS_ERROR_CODE_INTERRUPT_CONNECT, INTERRUPT_NOT_CONNECTED);
        return false;
    }
    card->InterruptRegistered = TRUE;
    return true;
}

void ReleaseResources(_CARD* card) {
    if (card->InterruptRegistered) {
        // The interrupt is disconnected before the windows and ports are given back, so no ISR
        // runs on resources that are already released.
        NdisMDeregisterInterrupt(&card->Interrupt);
        card->InterruptRegistered = FALSE;
    }
    UnmapWindow(card, kAttributeWindowLength, &card->AttributeMemory, &card->AttributeMapped);
    UnmapWindow(card, kBridgeWindowLength, &card->BridgeMemory, &card->BridgeMapped);
    if (card->PortsRegistered) {
        NdisMDeregisterIoPortRange(card->AdapterHandle, card->InitialPort, card->IoLength,
                                   card->PortMapping);
        card->PortsRegistered = FALSE;
    }
    if (card->Ports2Registered) {
        NdisMDeregisterIoPortRange(card->AdapterHandle, card->IoBase2, card->IoLength2,
                                   card->PortMapping2);
        card->Ports2Registered = FALSE;
    }
}

// The companion driver exists only under Windows 9x's dynamic driver loader.
// This platform has no such loader and no companion driver, so there is
// nothing to attach: the adapter is served through NDIS alone, as under NT.
void LoadVxd(_CARD* card) {
    card->VxdLoaded = FALSE;
}

// Nothing was attached on this platform (LoadVxd), so nothing is detached.
void UnloadVxd(_CARD* card) {
    card->VxdLoaded = FALSE;
}

}  // namespace corvex::driver
