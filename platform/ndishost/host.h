// The user-space NDIS host: loads a miniport, starts one adapter per
// configured instance on the machine's buses, and runs the adapter's handlers
// the way NDIS runs a serialized miniport (see docs/ndis-host.md).
//
// Everything runs on the one thread that drives the host: the caller's calls
// below, and pump(), which works off what is due. Driver code never runs from
// inside another handler's stall; interrupts, timers and deferred work wait in
// the adapter's queue until the running handler returns.
//
// One host may exist at a time in a process: the NDIS calls of the driver
// reach it without a handle (ports, stalls).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bus.h"
#include "platform/cardservices.h"
#include "platform/clock.h"
#include "platform/eventlog/event_log.h"
#include "platform/ndis.h"
#include "platform/registry.h"

namespace corvex::ndishost {

class HostCore;

// The machine the adapters sit in. Every bus must outlive the host.
struct HostMachine {
    IoBus* io = nullptr;
    MemBus* memory = nullptr;
    PciBus* pci = nullptr;
    InterruptController* interrupts = nullptr;
    // The machine's PC Card services; none: "\\Device\\PCMCIA$" cannot be
    // opened.
    cardservices::CardServices* cardServices = nullptr;
};

// The driver's entry point (ndis::DriverEntry for the miniport).
using DriverEntryFn = ndis::NTSTATUS (*)(ndis::PVOID, ndis::PNDIS_STRING);

// Adapters are numbered in the order they were started; a number stays valid
// (and names a halted or failed adapter) for the life of the host.
using AdapterId = std::size_t;

enum class AdapterState {
    Initializing,
    Running,
    Failed,  // the Initialize handler failed or broke a host rule
    Halted,
};

struct AdapterInfo {
    std::string instance;
    AdapterState state = AdapterState::Halted;
    ndis::NDIS_STATUS initStatus = ndis::NDIS_STATUS_SUCCESS;
    ndis::NDIS_INTERFACE_TYPE bus = ndis::NdisInterfaceInternal;
};

// The outcome of an information request.
struct RequestResult {
    ndis::NDIS_STATUS status = ndis::NDIS_STATUS_FAILURE;
    ndis::ULONG bytesDone = 0;  // written (query) or read (set)
    ndis::ULONG bytesNeeded = 0;
    std::vector<std::uint8_t> buffer;  // as the handler left it
};

// What a protocol bound to the adapters hears. All calls come from inside
// the adapter's serialized context; a binding may call send() and the request
// entries (they are queued, never run inline).
class ProtocolBinding {
  public:
    virtual ~ProtocolBinding() = default;
    // A whole received Ethernet frame (header and payload). When the driver
    // indicated less than the whole payload, the host has fetched the rest
    // through the driver's TransferData handler.
    virtual void frameReceived(AdapterId, std::span<const std::uint8_t> /*frame*/) {}
    virtual void receiveComplete(AdapterId) {}
    virtual void statusIndicated(AdapterId, ndis::NDIS_STATUS,
                                 std::span<const std::uint8_t> /*buffer*/) {}
    virtual void statusComplete(AdapterId) {}
};

using HostLogFn = std::function<void(std::string_view)>;

class NdisHost {
  public:
    // The event log receives every NdisWriteErrorLogEntry. `log` receives the
    // host's own messages (adapter started, resource conflicts, driver rule
    // breaches); it may be empty.
    NdisHost(Clock& clock, Registry& registry, HostMachine machine, eventlog::EventLog eventLog,
             HostLogFn log = {});
    ~NdisHost();  // halts every running adapter
    NdisHost(const NdisHost&) = delete;
    NdisHost& operator=(const NdisHost&) = delete;

    // Calls the driver's entry point. False (and a logged reason) when it
    // fails or registers no miniport.
    bool loadDriver(DriverEntryFn entry);

    // Starts one adapter per instance the registry configures; returns the
    // ids of those that initialized.
    std::vector<AdapterId> startConfiguredAdapters();
    // Starts one adapter on the instance's parameters; the adapter gets an id
    // even when its initialization fails (its state then says Failed).
    AdapterId startAdapter(std::string_view instance);
    void halt(AdapterId id);
    void haltAll();
    // Runs every registered adapter shutdown handler, as at system shutdown.
    void shutdownSystem();

    std::size_t adapterCount() const;
    AdapterInfo adapter(AdapterId id) const;

    // Works off everything due now: interrupt service (ISR, then the deferred
    // handler), timer callbacks, queued requests and sends. Returns whether it
    // ran anything. Does nothing when called from inside a handler.
    bool pump();

    // Runs the host on its clock until `stop` answers true: pumps, then
    // sleeps until the next scheduled event, at most `slice` microseconds.
    void runUntil(const std::function<bool()>& stop, Micros slice = 20'000);

    // Queues `fn` to run on the host's thread at its next pump. Safe from any
    // thread (signal handlers excepted).
    void postFromAnyThread(std::function<void()> fn);

    // --- Requests (through the adapter's serialized context, one at a time).
    using RequestDone = std::function<void(const RequestResult&)>;
    // An empty buffer is passed as a null buffer of length 0.
    void query(AdapterId id, ndis::NDIS_OID oid, std::vector<std::uint8_t> buffer,
               RequestDone done);
    void set(AdapterId id, ndis::NDIS_OID oid, std::vector<std::uint8_t> buffer, RequestDone done);
    // The packet filter the adapter has once the sets queued so far have run
    // (a set the driver refuses leaves the one before); nothing before the
    // first set. Drivers need not answer a query for it, so a protocol that
    // wants more frames adds its bits to this one rather than replace it.
    std::optional<ndis::ULONG> packetFilter(AdapterId id) const;

    // --- The frame port.
    using SendDone = std::function<void(ndis::NDIS_STATUS)>;
    // Hands one Ethernet frame to the driver (header and payload as separate
    // buffers); `done` gets the completion status.
    void send(AdapterId id, std::vector<std::uint8_t> frame, SendDone done);
    void bind(ProtocolBinding* binding);
    void unbind(ProtocolBinding* binding);

    // --- Resets and card events.
    using ResetDone = std::function<void(ndis::NDIS_STATUS, bool addressingReset)>;
    void reset(AdapterId id, ResetDone done = {});
    // The host plays the system's part when a card leaves or enters its slot:
    // both call the adapter's reset handler.
    void cardRemoved(AdapterId id);
    void cardInserted(AdapterId id);

    // --- For tests: the next `count` NdisAllocateMemory calls fail.
    void failNextAllocations(unsigned count);

    HostCore& core() { return *core_; }

  private:
    std::unique_ptr<HostCore> core_;
};

}  // namespace corvex::ndishost
