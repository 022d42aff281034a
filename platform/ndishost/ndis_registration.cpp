// The driver's registration: the wrapper, the miniport's characteristics,
// the adapter's attributes and its shutdown handler.
#include <cstddef>
#include <cstring>

#include "platform/ndishost/ndis_calls.h"

namespace corvex::ndis {

// The wrapper handle is the address of the host's driver record. A SystemSpecific1 other than the
// host's driver object is logged but still accepted.
void NdisInitializeWrapper(PNDIS_HANDLE NdisWrapperHandle, PVOID SystemSpecific1, PVOID, PVOID) {
    *NdisWrapperHandle = nullptr;
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    if (SystemSpecific1 != &core->driverObject) {
        core->log("NdisInitializeWrapper: not the driver object DriverEntry received");
    }
    core->driver.wrapperOpen = true;
    *NdisWrapperHandle = &core->driver;
}

NDIS_STATUS NdisMRegisterMiniport(NDIS_HANDLE NdisWrapperHandle,
                                  PNDIS_MINIPORT_CHARACTERISTICS MiniportCharacteristics,
                                  UINT CharacteristicsLength) {
    HostCore* core = host();
    // The handle must be this host's driver record with its wrapper open, so NdisInitializeWrapper
    // must come first and registration fails after NdisTerminateWrapper.
    if (core == nullptr || NdisWrapperHandle != &core->driver || !core->driver.wrapperOpen) {
        if (core != nullptr) {
            core->log("NdisMRegisterMiniport: not a wrapper handle of this host");
        }
        return NDIS_STATUS_FAILURE;
    }
    const auto& c = *MiniportCharacteristics;
    UINT needed = 0;
    // Only versions 4.0 and 3.0 are accepted. Version 4.0 needs the whole structure; version 3.0
    // needs only the fields before ReturnPacketHandler.
    if (c.MajorNdisVersion == 4 && c.MinorNdisVersion == 0) {
        needed = sizeof(NDIS_MINIPORT_CHARACTERISTICS);
    } else if (c.MajorNdisVersion == 3 && c.MinorNdisVersion == 0) {
        needed = offsetof(NDIS_MINIPORT_CHARACTERISTICS, ReturnPacketHandler);
    } else {
        core->logf("NdisMRegisterMiniport: NDIS version {}.{} is not supported", c.MajorNdisVersion,
                   c.MinorNdisVersion);
        return NDIS_STATUS_BAD_VERSION;
    }
    if (CharacteristicsLength < needed) {
        core->logf("NdisMRegisterMiniport: characteristics of {} bytes, {} needed",
                   CharacteristicsLength, needed);
        return NDIS_STATUS_BAD_CHARACTERISTICS;
    }
    // Initialize and Halt are all an adapter needs to exist; the host answers
    // for any other handler a miniport leaves out.
    if (c.InitializeHandler == nullptr || c.HaltHandler == nullptr) {
        core->log("NdisMRegisterMiniport: the Initialize and Halt handlers are required");
        return NDIS_STATUS_BAD_CHARACTERISTICS;
    }
    // Zeroing the structure and then copying only the needed bytes leaves later handlers null for
    // a 3.0 driver, even when CharacteristicsLength is larger.
    core->driver.chars = NDIS_MINIPORT_CHARACTERISTICS{};
    std::memcpy(&core->driver.chars, &c, needed);
    // Registering again replaces the stored characteristics.
    core->driver.registered = true;
    return NDIS_STATUS_SUCCESS;
}

// A handle that is not this host's is ignored without a log. Clearing both flags makes
// NdisMRegisterMiniport fail until the wrapper is initialized again.
void NdisTerminateWrapper(NDIS_HANDLE NdisWrapperHandle, PVOID) {
    HostCore* core = host();
    if (core == nullptr || NdisWrapperHandle != &core->driver) {
        return;
    }
    core->driver.wrapperOpen = false;
    core->driver.registered = false;
}

void NdisMSetAttributes(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportAdapterContext,
                        BOOLEAN, NDIS_INTERFACE_TYPE AdapterType) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMSetAttributes");
    if (a == nullptr) {
        return;
    }
    // The unnamed BOOLEAN argument is ignored; the context and bus type are stored as given.
    a->context = MiniportAdapterContext;
    a->bus = AdapterType;
    a->attributesSet = true;
}

void NdisMRegisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle, PVOID ShutdownContext,
                                         ADAPTER_SHUTDOWN_HANDLER ShutdownHandler) {
    HostAdapter* a = adapterOf(MiniportHandle, "NdisMRegisterAdapterShutdownHandler");
    if (a == nullptr) {
        return;
    }
    // A later registration replaces the handler and context; deregistration clears both.
    a->shutdownHandler = ShutdownHandler;
    a->shutdownContext = ShutdownContext;
}

void NdisMDeregisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle) {
    HostAdapter* a = adapterOf(MiniportHandle, "NdisMDeregisterAdapterShutdownHandler");
    if (a == nullptr) {
        return;
    }
    a->shutdownHandler = nullptr;
    a->shutdownContext = nullptr;
}

}  // namespace corvex::ndis
