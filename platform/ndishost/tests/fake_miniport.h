// A miniport for host tests, written against platform/ndis.h as a driver
// would be: it reads its keywords, claims its ports and interrupt, starts a
// timer, serves the FakeDevice's interrupts, and records the order in which
// the host runs its handlers. Tests change any handler through the script.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ndis.h"

namespace corvex::ndishost::testing {

using namespace corvex::ndis;

struct FakeAdapter {
    NDIS_HANDLE handle = nullptr;
    ULONG ioBase = 0;
    UINT vector = 0;
    bool portsRegistered = false;
    bool interruptRegistered = false;
    bool timerInitialized = false;
    NDIS_MINIPORT_INTERRUPT interrupt{};
    NDIS_MINIPORT_TIMER timer{};
    USHORT pending = 0;
    std::vector<PNDIS_PACKET> sends;  // packets the driver holds
};

struct Script {
    // Each handler's body; the defaults do what a plain driver does.
    std::function<NDIS_STATUS(FakeAdapter&, NDIS_HANDLE config)> initialize;
    std::function<void(FakeAdapter&)> deferred;  // after the default acknowledge
    std::function<void(FakeAdapter&)> timer;
    std::function<NDIS_STATUS(FakeAdapter&, NDIS_OID, PVOID, ULONG, PULONG, PULONG)> query;
    std::function<NDIS_STATUS(FakeAdapter&, NDIS_OID, PVOID, ULONG, PULONG, PULONG)> set;
    std::function<NDIS_STATUS(FakeAdapter&, PNDIS_PACKET)> send;
    std::function<NDIS_STATUS(FakeAdapter&, PNDIS_PACKET, PUINT, UINT, UINT)> transfer;
    std::function<NDIS_STATUS(FakeAdapter&, PBOOLEAN)> reset;
    std::function<void(FakeAdapter&)> shutdown;
    bool registerShutdown = true;
    bool onlyInitializeAndHalt = false;  // read by FakeDriverEntry

    std::vector<std::string> trace;  // "init", "isr:0001", "dpc:0001", "timer", "query", ...
    std::vector<FakeAdapter*> adapters;
};

Script& script();
void resetScript();

NTSTATUS FakeDriverEntry(PVOID driverObject, PNDIS_STRING registryPath);

// The default Initialize: keywords IoBaseAddress and InterruptNumber (hex),
// attributes, a 16-port range, the interrupt (shared), the device's mask on,
// and a timer initialized (not set).
NDIS_STATUS standardInitialize(FakeAdapter& a, NDIS_HANDLE config);

// Reads one keyword as the driver would; nullopt-like: `ok` false when absent.
struct Keyword {
    bool ok = false;
    NDIS_PARAMETER_TYPE type = NdisParameterInteger;
    ULONG integer = 0;
    std::u16string wide;  // NT environment
    std::string narrow;   // Windows 9x environment (8-bit)
};
Keyword readKeyword(NDIS_HANDLE config, const char16_t* name, NDIS_PARAMETER_TYPE type);

}  // namespace corvex::ndishost::testing
