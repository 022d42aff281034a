#include "driver/ndis/cb_init.h"

#include <cstring>

#include "driver/globals.h"
#include "driver/hw/control.h"
#include "driver/hw/init_hw.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/bring_up.h"
#include "driver/ndis/card_timer.h"
#include "driver/ndis/interrupt.h"
#include "driver/ndis/keywords.h"
#include "driver/ndis/receive.h"
#include "driver/ndis/request.h"
#include "driver/ndis/resources.h"
#include "driver/ndis/send.h"
#include "driver/ndis/softex.h"

namespace corvex::driver {

namespace {

// Cancels a timer that was initialized. A timer reported as not set has no
// callback left to run, so one cancel settles it: nothing of it can run once
// the state is freed.
void CancelTimer(PNDIS_MINIPORT_TIMER timer, BOOLEAN* initialized) {
    if (!*initialized) {
        return;
    }
    BOOLEAN cancelled = FALSE;
    NdisMCancelTimer(timer, &cancelled);
    *initialized = FALSE;
}

void FreeCard(_CARD* card) {
    NdisFreeMemory(card, sizeof(_CARD), 0);
}

}  // namespace

void baseCardConstruct(_CARD* card) {
    card->SendHead = card->SendTail = 0;
    card->FreeFidHead = card->FreeFidTail = 0;
    card->Damper = kDefaultDamperSeconds;
    card->LastMediaStatus = NDIS_STATUS_MEDIA_DISCONNECT;
    card->BusType = NdisInterfacePcMcia;
    card->InterruptNumber = 5;
    card->MulticastCount = 0;
    card->MagicPacketMode = 0xFFFFFFFF;
    card->PowerSaveMode = 0;
    card->Awake = TRUE;
    card->LinkFlag = 0;
    card->PortsRegistered = card->Ports2Registered = FALSE;
    card->AttributeMapped = card->BridgeMapped = FALSE;
    card->InterruptRegistered = FALSE;
    card->CardTimerInitialized = card->FlashTimerInitialized = FALSE;
}

void cardConstruct(_CARD* card) {
    std::strncpy(card->ModelName, CardName, kModelNameChars);
    std::strncpy(card->DriverName, DriverName, sizeof(card->DriverName) - 1);
    card->IoLength = kIoLength;
    baseCardConstruct(card);
}

void baseCardDestruct(_CARD* card) {
    CancelTimer(&card->CardTimer, &card->CardTimerInitialized);
    // The firmware update's step timer: no step may run after the state is
    // freed.
    CancelTimer(&card->FlashTimer, &card->FlashTimerInitialized);
    ReleaseResources(card);
}

void cardDestruct(_CARD* card) {
    baseCardDestruct(card);
    UnloadVxd(card);
}

ULONG AdapterIndex(const _CARD* card) {
    for (ULONG i = 0; i < kMaxAdapters; ++i) {
        if (AdapterArray[i] == card) {
            return i;
        }
    }
    return kMaxAdapters;
}

bool InitDriver(_CARD* card, PUINT SelectedMediumIndex, PNDIS_MEDIUM MediumArray,
                UINT MediumArraySize, NDIS_HANDLE MiniportAdapterHandle,
                NDIS_HANDLE WrapperConfigurationContext) {
    // The handles.
    card->AdapterHandle = MiniportAdapterHandle;
    card->ConfigurationContext = WrapperConfigurationContext;

    // The medium: 802.3 only; without it in the offer there is nothing to
    // be.
    UINT medium = 0;
    while (medium < MediumArraySize && MediumArray[medium] != NdisMedium802_3) {
        ++medium;
    }
    if (medium == MediumArraySize) {
        return false;
    }
    *SelectedMediumIndex = medium;

    // The keywords.
    if (!GetDriverConfig(card)) {
        return false;
    }

    // Tell NDIS who we are and which bus we sit on.
    NdisMSetAttributes(MiniportAdapterHandle, card, FALSE,
                       static_cast<NDIS_INTERFACE_TYPE>(card->BusType));

    // PCI boards take their resources from the configuration space.
    if (card->BusType == NdisInterfacePci && !FindPciDeviceScan(card)) {
        return false;
    }

    // Ports and windows. A managed adapter without an I/O base has no
    // keyword range: the card services choose its window.
    if (!(card->CsManaged && card->IoBase == 0) && !RegisterAdapter(card)) {
        return false;
    }

    // Probe and bring-up: directly on the resources, or, for an adapter the
    // card services manage, on what they grant for the card in its socket.
    if (card->CsManaged) {
        SoftexInitCard(card);
    } else {
        X200WriteWord(card, X200_INTEN, 0);
        if (!InitHW(card)) {
            ReleaseResources(card);
            return false;
        }
    }

    // The interrupt.
    if (!RegisterInterrupt(card)) {
        ReleaseResources(card);
        return false;
    }

    // Events on.
    InitInterrupts(card);

    // The Windows 9x companion driver.
    if (OSType == 0) {
        LoadVxd(card);
    }

    // The 1-second card timer belongs to the event engine, which starts
    // it here and marks CardTimerInitialized; halt cancels it through
    // baseCardDestruct.
    StartCardTimer(card);
    return true;
}

NDIS_STATUS cbInitialize(PNDIS_STATUS OpenErrorStatus, PUINT SelectedMediumIndex,
                         PNDIS_MEDIUM MediumArray, UINT MediumArraySize,
                         NDIS_HANDLE MiniportAdapterHandle,
                         NDIS_HANDLE WrapperConfigurationContext) {
    (void)OpenErrorStatus;

    // The adapter state, zero-filled.
    PVOID memory = nullptr;
    NDIS_PHYSICAL_ADDRESS highest{-1};
    if (NdisAllocateMemory(&memory, sizeof(_CARD), 0, highest) != NDIS_STATUS_SUCCESS ||
        memory == nullptr) {
        return NDIS_STATUS_FAILURE;
    }
    NdisZeroMemory(memory, sizeof(_CARD));
    PCARD card = static_cast<PCARD>(memory);

    // Initial values.
    cardConstruct(card);

    // PC Card services, where the system has them.
    SFTX_Open(card);

    // Everything else.
    if (!InitDriver(card, SelectedMediumIndex, MediumArray, MediumArraySize, MiniportAdapterHandle,
                    WrapperConfigurationContext)) {
        card->AdapterHandle = MiniportAdapterHandle;
        LogError(card, NDIS_ERROR_CODE_HARDWARE_FAILURE, INIT_FAILED);
        SoftexClose(card);
        cardDestruct(card);
        FreeCard(card);
        return NDIS_STATUS_FAILURE;
    }

    // Listed (when there is room) and ready for the system's shutdown.
    card->Initialized = TRUE;
    for (ULONG i = 0; i < kMaxAdapters; ++i) {
        if (AdapterArray[i] == nullptr) {
            AdapterArray[i] = card;
            break;
        }
    }
    NdisMRegisterAdapterShutdownHandler(MiniportAdapterHandle, card, cbShutdown);
    card->ShutdownRegistered = TRUE;
    return NDIS_STATUS_SUCCESS;
}

void cbHalt(NDIS_HANDLE MiniportAdapterContext) {
    PCARD card = static_cast<PCARD>(MiniportAdapterContext);
    gCard = card;
    CardShutdown(card);
    // A managed adapter gives its socket's configuration, window and
    // interrupt back and deregisters its client, so that no card event
    // reaches a state that is about to go; its socket table entry is emptied
    // there too.
    if (card->CsManaged) {
        SoftexClose(card);
    }
    cardDestruct(card);
    ULONG index = AdapterIndex(card);
    if (index < kMaxAdapters) {
        AdapterArray[index] = nullptr;
    }
    if (card->ShutdownRegistered) {
        NdisMDeregisterAdapterShutdownHandler(card->AdapterHandle);
        card->ShutdownRegistered = FALSE;
    }
    FreeCard(card);
    // The state is gone; nothing may find it through gCard.
    gCard = nullptr;
}

void cbShutdown(PVOID ShutdownContext) {
    CardShutdown(static_cast<PCARD>(ShutdownContext));
}

void FillCharacteristics(NDIS_MINIPORT_CHARACTERISTICS* characteristics) {
    NdisZeroMemory(characteristics, sizeof(*characteristics));
    characteristics->MajorNdisVersion = 4;
    characteristics->MinorNdisVersion = 0;
    characteristics->InitializeHandler = cbInitialize;
    characteristics->HaltHandler = cbHalt;
    characteristics->QueryInformationHandler = cbQueryInformation;
    characteristics->SetInformationHandler = cbSetInformation;
    characteristics->ISRHandler = cbIsr;
    characteristics->HandleInterruptHandler = cbHandleInterrupt;
    characteristics->ResetHandler = cbResetCard;
    characteristics->CheckForHangHandler = cbCheckForHang;
    characteristics->SendHandler = cbSend;
    characteristics->TransferDataHandler = cbTransferData;
}

}  // namespace corvex::driver

namespace corvex::ndis {

NTSTATUS DriverEntry(PVOID DriverObject, PNDIS_STRING RegistryPath) {
    NDIS_HANDLE wrapper = nullptr;
    NdisInitializeWrapper(&wrapper, DriverObject, RegistryPath, nullptr);

    NDIS_MINIPORT_CHARACTERISTICS characteristics;
    driver::FillCharacteristics(&characteristics);

    if (NdisMRegisterMiniport(wrapper, &characteristics, sizeof(characteristics)) !=
        NDIS_STATUS_SUCCESS) {
        NdisTerminateWrapper(wrapper, nullptr);
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

}  // namespace corvex::ndis
