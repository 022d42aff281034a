// Interrupts: registration on a (possibly shared) line, and synchronization
// with the ISR.
#include <algorithm>

#include "platform/ndishost/ndis_calls.h"

namespace corvex::ndis {

// The first adapter on a vector connects the line to the machine. A later adapter joins only if it
// asks for sharing and every existing user shares too. The unnamed level and mode arguments are
// ignored.
NDIS_STATUS NdisMRegisterInterrupt(PNDIS_MINIPORT_INTERRUPT Interrupt,
                                   NDIS_HANDLE MiniportAdapterHandle, UINT InterruptVector, UINT,
                                   BOOLEAN RequestIsr, BOOLEAN SharedInterrupt,
                                   NDIS_INTERRUPT_MODE) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMRegisterInterrupt");
    if (a == nullptr || Interrupt == nullptr) {
        return NDIS_STATUS_FAILURE;
    }
    HostCore& core = *host();
    if (core.machine.interrupts == nullptr) {
        return NDIS_STATUS_FAILURE;
    }
    // Registering the same storage twice is refused before vectorUsers is touched.
    if (core.interrupts.count(Interrupt) != 0) {
        core.logf("{}: interrupt storage registered twice", a->instance);
        return NDIS_STATUS_FAILURE;
    }
    // operator[] creates an empty list for a new vector; if connecting then fails, that entry is
    // erased again so no empty list is left behind.
    auto& users = core.vectorUsers[InterruptVector];
    if (!users.empty()) {
        const bool allShared =
            std::all_of(users.begin(), users.end(), [](const auto* r) { return r->shared; });
        if (!SharedInterrupt || !allShared) {
            core.logf("{}: interrupt {} is taken by {}", a->instance, InterruptVector,
                      users.front()->adapter->instance);
            return NDIS_STATUS_RESOURCE_CONFLICT;
        }
    } else {
        HostCore* c = &core;
        const std::uint32_t vector = InterruptVector;
        if (!core.machine.interrupts->connect(vector,
                                              [c, vector] { c->pendingVectors.insert(vector); })) {
            core.vectorUsers.erase(vector);
            core.logf("{}: interrupt {} cannot be connected", a->instance, vector);
            return NDIS_STATUS_RESOURCE_CONFLICT;
        }
    }
    auto record = std::make_unique<ndishost::InterruptRecord>();
    record->adapter = a;
    record->storage = Interrupt;
    record->vector = InterruptVector;
    record->shared = SharedInterrupt != FALSE;
    record->requestIsr = RequestIsr != FALSE;
    // HostReserved points at the record that core.interrupts owns; deregistration clears it.
    Interrupt->HostReserved = record.get();
    Interrupt->Vector = InterruptVector;
    Interrupt->Shared = SharedInterrupt;
    core.vectorUsers[InterruptVector].push_back(record.get());
    core.interrupts[Interrupt] = std::move(record);
    // If the line already reads as raised, the vector is marked pending now instead of waiting for
    // the connect callback.
    if (core.machine.interrupts->level(InterruptVector)) {
        core.pendingVectors.insert(InterruptVector);
    }
    return NDIS_STATUS_SUCCESS;
}

void NdisMDeregisterInterrupt(PNDIS_MINIPORT_INTERRUPT Interrupt) {
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    auto it = core->interrupts.find(Interrupt);
    if (it == core->interrupts.end()) {
        core->log("NdisMDeregisterInterrupt: the interrupt is not registered");
        return;
    }
    const std::uint32_t vector = it->second->vector;
    auto& users = core->vectorUsers[vector];
    // Only this record is removed. The vector is disconnected, and its pending mark dropped, only
    // when the last user is gone.
    std::erase(users, it->second.get());
    if (users.empty()) {
        core->vectorUsers.erase(vector);
        core->pendingVectors.erase(vector);
        if (core->machine.interrupts != nullptr) {
            core->machine.interrupts->disconnect(vector);
        }
    }
    core->interrupts.erase(it);
    Interrupt->HostReserved = nullptr;
}

// SynchronizeFunction is called directly without taking any lock, and its result is returned
// unchanged.
BOOLEAN NdisMSynchronizeWithInterrupt(PNDIS_MINIPORT_INTERRUPT,
                                      SYNCHRONIZE_FUNCTION SynchronizeFunction,
                                      PVOID SynchronizeContext) {
    // The ISR runs only between handlers, so it cannot run meanwhile.
    return SynchronizeFunction(SynchronizeContext);
}

}  // namespace corvex::ndis
