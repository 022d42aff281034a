// The miniport's registration, adapter initialization, halt and shutdown.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// FillCharacteristics: the miniport's NDIS 4.0 characteristics: version and
// the handlers this driver provides. DriverEntry registers them.
void FillCharacteristics(NDIS_MINIPORT_CHARACTERISTICS* characteristics);

// cbInitialize: NDIS Initialize handler. Allocates and builds the adapter
// state, reads the keywords, finds and registers the resources, probes and
// brings the adapter up, connects the interrupt. Every failure is logged and
// releases what was taken. Passive. Returns NDIS_STATUS_SUCCESS or
// NDIS_STATUS_FAILURE.
NDIS_STATUS cbInitialize(PNDIS_STATUS OpenErrorStatus, PUINT SelectedMediumIndex,
                         PNDIS_MEDIUM MediumArray, UINT MediumArraySize,
                         NDIS_HANDLE MiniportAdapterHandle,
                         NDIS_HANDLE WrapperConfigurationContext);

// cbHalt: NDIS Halt handler. Shuts the adapter down, stops its timers and
// releases every resource, removes it from AdapterArray and frees its state.
// Passive. Returns nothing.
void cbHalt(NDIS_HANDLE MiniportAdapterContext);

// cbShutdown: the adapter's shutdown handler (system shutdown without a
// halt): CardShutdown. Any context the system shuts down in. Returns nothing.
void cbShutdown(PVOID ShutdownContext);

// cardConstruct: the adapter state's initial values (model name, driver name,
// I/O length), then baseCardConstruct's defaults. Passive.
void cardConstruct(_CARD* card);
void baseCardConstruct(_CARD* card);

// InitDriver: initialization proper, from keeping the handles to starting the
// timer (see cbInitialize). Passive. Returns false on the first failure, with
// ports, windows and interrupt released.
bool InitDriver(_CARD* card, PUINT SelectedMediumIndex, PNDIS_MEDIUM MediumArray,
                UINT MediumArraySize, NDIS_HANDLE MiniportAdapterHandle,
                NDIS_HANDLE WrapperConfigurationContext);

// cardDestruct / baseCardDestruct: the one teardown of the adapter's
// resources: timers, interrupt, windows, port ranges, companion driver; each
// checked and cleared, so it is safe after a partial initialization. Passive.
void cardDestruct(_CARD* card);
void baseCardDestruct(_CARD* card);

// AdapterIndex: the adapter's entry in AdapterArray, or kMaxAdapters when it
// is not listed.
ULONG AdapterIndex(const _CARD* card);

}  // namespace corvex::driver
