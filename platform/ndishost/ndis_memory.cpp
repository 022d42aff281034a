// Memory the driver allocates (tracked, so that leaks and stray frees show)
// and spin locks.
#include <cstdlib>

#include "platform/ndishost/ndis_calls.h"

namespace corvex::ndis {

// While failAllocations is positive, each call fails and counts it down before any other check.
// For example, a value of 2 makes the next two calls fail. A zero Length also fails. With a host,
// each block is recorded with its size.
NDIS_STATUS NdisAllocateMemory(PVOID* VirtualAddress, UINT Length, UINT, NDIS_PHYSICAL_ADDRESS) {
    *VirtualAddress = nullptr;
    HostCore* core = host();
    if (core != nullptr && core->failAllocations > 0) {
        --core->failAllocations;
        return NDIS_STATUS_FAILURE;
    }
    if (Length == 0) {
        return NDIS_STATUS_FAILURE;
    }
    void* p = std::malloc(Length);
    if (p == nullptr) {
        return NDIS_STATUS_FAILURE;
    }
    if (core != nullptr) {
        core->allocations[p] = Length;
    }
    *VirtualAddress = p;
    return NDIS_STATUS_SUCCESS;
}

// With a host, only blocks recorded by NdisAllocateMemory are freed; an unknown pointer is logged
// and left allocated. A size mismatch is logged, but the block is still freed.
void NdisFreeMemory(PVOID VirtualAddress, UINT Length, UINT) {
    if (VirtualAddress == nullptr) {
        return;
    }
    HostCore* core = host();
    if (core == nullptr) {
        std::free(VirtualAddress);
        return;
    }
    auto it = core->allocations.find(VirtualAddress);
    if (it == core->allocations.end()) {
        core->logf("NdisFreeMemory: {} was not allocated by NdisAllocateMemory; not freed",
                   VirtualAddress);
        return;
    }
    if (it->second != Length) {
        core->logf("NdisFreeMemory: a block of {} bytes freed as {} bytes", it->second, Length);
    }
    core->allocations.erase(it);
    std::free(VirtualAddress);
}

void NdisAllocateSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    __atomic_store_n(&SpinLock->Locked, 0u, __ATOMIC_RELEASE);
}

// A lock holds no resources, so freeing it does nothing.
void NdisFreeSpinLock(PNDIS_SPIN_LOCK) {}

void NdisAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    // This busy-waits until the exchange sees 0. It pairs acquire here with release on unlock. A
    // second acquire on the same lock before a release never returns.
    while (__atomic_exchange_n(&SpinLock->Locked, 1u, __ATOMIC_ACQUIRE) != 0) {
    }
}

void NdisReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    __atomic_store_n(&SpinLock->Locked, 0u, __ATOMIC_RELEASE);
}

}  // namespace corvex::ndis
