// The host's state and its internal operations, shared by the public
// NdisHost entries (host.cpp), the host's own operations (host_*.cpp) and the
// NDIS calls the driver makes (ndis_*.cpp). Not for use outside
// platform/ndishost.
//
//   host_core.cpp        construction, handle lookup, the host log and error log
//   host_dispatch.cpp    queued work, the pump, interrupts between handlers
//   host_lifecycle.cpp   loading, Initialize, Halt, releasing leftovers
//   host_requests.cpp    information requests
//   host_sends.cpp       sends and their completions
//   host_resets.cpp      resets and the CheckForHang timer
//   host_receive.cpp     receive indications and TransferData
//   host_timers.cpp      miniport timers
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ndishost/host.h"

namespace corvex::ndishost {

struct HostAdapter;

// A protocol hands a frame's Ethernet header as a buffer of its own, and the
// driver indicates it apart from the lookahead.
inline constexpr std::size_t kEthernetHeader = 14;

// The driver as NdisInitializeWrapper and NdisMRegisterMiniport saw it.
struct DriverRecord {
    bool wrapperOpen = false;
    bool registered = false;
    ndis::NDIS_MINIPORT_CHARACTERISTICS chars{};
};

// A claimed port range.
struct PortRange {
    HostAdapter* owner = nullptr;
    std::uint32_t base = 0;
    std::uint32_t count = 0;
};

// A mapped memory window. `token` is the "virtual address" handed to the
// driver: real storage of the window's length, never read or written by the
// host, so that the driver's pointer arithmetic inside it is well defined.
struct MemoryWindow {
    HostAdapter* owner = nullptr;
    std::uint64_t physical = 0;
    std::uint32_t length = 0;
    std::unique_ptr<std::uint8_t[]> token;

    std::uintptr_t begin() const { return reinterpret_cast<std::uintptr_t>(token.get()); }
};

struct InterruptRecord {
    HostAdapter* adapter = nullptr;
    ndis::PNDIS_MINIPORT_INTERRUPT storage = nullptr;
    std::uint32_t vector = 0;
    bool shared = false;
    bool requestIsr = true;
};

struct TimerRecord {
    HostAdapter* adapter = nullptr;
    ndis::PNDIS_MINIPORT_TIMER storage = nullptr;
    ndis::PNDIS_TIMER_FUNCTION function = nullptr;
    ndis::PVOID context = nullptr;
    Clock::TimerId clockId = Clock::kNoTimer;  // set on the clock
    std::uint64_t generation = 0;              // bumped by every set and cancel
    bool queued = false;                       // fired, callback waiting in the queue
};

// A frame the host owns while the driver has it.
struct HostPacket {
    ndis::NDIS_PACKET packet{};
    ndis::NDIS_BUFFER buffers[2]{};
    std::vector<std::uint8_t> data;
    NdisHost::SendDone done;
    bool completed = false;
};

struct HostRequest {
    bool isSet = false;
    ndis::NDIS_OID oid = 0;
    std::vector<std::uint8_t> buffer;
    ndis::ULONG bytesDone = 0;
    ndis::ULONG bytesNeeded = 0;
    NdisHost::RequestDone done;
};

// One NdisOpenConfiguration: the values it has handed out live until close.
struct ConfigHandle {
    HostAdapter* adapter = nullptr;
    bool eightBitStrings = false;  // `Environment` 0: the Windows 9x environment
    std::deque<ndis::NDIS_CONFIGURATION_PARAMETER> parameters;
    std::deque<std::u16string> wideTexts;
    std::deque<std::string> narrowTexts;
    std::deque<std::vector<std::uint8_t>> addresses;
};

struct HostAdapter {
    AdapterId id = 0;
    std::string instance;
    AdapterState state = AdapterState::Initializing;
    ndis::NDIS_STATUS initStatus = ndis::NDIS_STATUS_SUCCESS;

    // From NdisMSetAttributes.
    bool attributesSet = false;
    ndis::NDIS_HANDLE context = nullptr;
    ndis::NDIS_INTERFACE_TYPE bus = ndis::NdisInterfaceInternal;

    // Serialized work: timer callbacks, requests, sends, resets.
    std::deque<std::function<void()>> work;

    // Requests: one in the driver at a time.
    std::deque<std::unique_ptr<HostRequest>> requests;
    std::unique_ptr<HostRequest> activeRequest;

    // Sends: waiting for the driver, and in the driver's hands.
    std::deque<std::unique_ptr<HostPacket>> sendQueue;
    std::vector<std::unique_ptr<HostPacket>> inDriver;
    bool sendBlocked = false;  // the driver answered NDIS_STATUS_RESOURCES
    bool sendPosted = false;
    HostPacket* sendingNow = nullptr;  // inside the Send handler

    // Set while the Halt handler runs: nothing new is queued.
    bool stopping = false;

    // Resets.
    bool resetting = false;
    std::vector<NdisHost::ResetDone> resetDone;

    // Receive indication in progress (for TransferData).
    ndis::NDIS_HANDLE receiveContext = nullptr;

    // Shutdown handler.
    ndis::ADAPTER_SHUTDOWN_HANDLER shutdownHandler = nullptr;
    ndis::PVOID shutdownContext = nullptr;

    // PCI resource lists handed out.
    std::vector<std::unique_ptr<ndis::NDIS_RESOURCE_LIST>> resourceLists;

    Clock::TimerId hangTimer = Clock::kNoTimer;
};

class HostCore {
  public:
    HostCore(Clock& clock, Registry& registry, HostMachine machine, eventlog::EventLog eventLog,
             HostLogFn log);
    ~HostCore();

    // --- Lookup of handles the driver passes in. Null (and a logged message)
    // for a handle the host never gave out or that belongs to a halted adapter.
    static HostCore* active();
    HostAdapter* adapterFromHandle(ndis::NDIS_HANDLE handle, const char* call);

    // --- Logging.
    void log(std::string_view message) const;
    template <typename... Args>
    void logf(fmt::format_string<Args...> f, Args&&... args) const;

    // --- Handler invocation.
    struct HandlerScope {
        explicit HandlerScope(HostCore& c) : core(c) { ++core.handlerDepth; }
        ~HandlerScope() { --core.handlerDepth; }
        HostCore& core;
    };
    bool inHandler() const { return handlerDepth > 0; }

    void post(HostAdapter& a, std::function<void()> fn);
    bool pump();
    bool serviceInterrupts();
    void runInterrupt(InterruptRecord& r, bool& recognized);

    // --- Lifecycle.
    bool loadDriver(DriverEntryFn entry);
    AdapterId startAdapter(std::string_view instance);
    void halt(HostAdapter& a);
    void releaseLeftovers(HostAdapter& a, bool warn);

    // --- Requests, sends, resets.
    void enqueueRequest(HostAdapter& a, std::unique_ptr<HostRequest> r);
    void startNextRequest(HostAdapter& a);
    void completeRequest(HostAdapter& a, ndis::NDIS_STATUS status);
    void enqueueSend(HostAdapter& a, std::vector<std::uint8_t> frame, NdisHost::SendDone done);
    void postSends(HostAdapter& a);
    void runSends(HostAdapter& a);
    void completeSend(HostAdapter& a, ndis::PNDIS_PACKET packet, ndis::NDIS_STATUS status);
    void startReset(HostAdapter& a, NdisHost::ResetDone done);
    void finishReset(HostAdapter& a, ndis::NDIS_STATUS status, bool addressingReset);
    void armHangCheck(HostAdapter& a);

    // --- Receive path.
    void indicateReceive(HostAdapter& a, ndis::NDIS_HANDLE receiveContext, const void* header,
                         ndis::UINT headerSize, const void* lookahead, ndis::UINT lookaheadSize,
                         ndis::UINT packetSize);

    // --- Timers.
    void timerFired(std::uint64_t serial, std::uint64_t generation);

    // --- Error log.
    void writeErrorLog(HostAdapter& a, ndis::NDIS_ERROR_CODE code,
                       std::vector<std::uint32_t> values);

    // State.
    Clock& clock;
    Registry& registry;
    HostMachine machine;
    eventlog::EventLog eventLog;
    HostLogFn logSink;

    DriverRecord driver;
    std::vector<std::unique_ptr<HostAdapter>> adapters;
    std::vector<ProtocolBinding*> bindings;
    // The packet filter of each adapter as the sets queued so far leave it
    // (the driver cannot be asked for it), so that a protocol can add the
    // frames it needs to what the others asked for.
    std::map<std::size_t, ndis::ULONG> packetFilters;
    int handlerDepth = 0;
    bool pumping = false;

    std::vector<PortRange> portRanges;
    std::vector<std::unique_ptr<MemoryWindow>> windows;

    std::map<ndis::PNDIS_MINIPORT_INTERRUPT, std::unique_ptr<InterruptRecord>> interrupts;
    std::map<std::uint32_t, std::vector<InterruptRecord*>> vectorUsers;  // registration order
    std::set<std::uint32_t> pendingVectors;

    std::map<ndis::PNDIS_MINIPORT_TIMER, std::uint64_t> timerByStorage;
    std::unordered_map<std::uint64_t, std::unique_ptr<TimerRecord>> timers;  // by serial
    std::uint64_t nextTimerSerial = 1;

    std::set<ConfigHandle*> configHandles;
    std::map<void*, std::uint32_t> allocations;  // NdisAllocateMemory blocks and lengths
    unsigned failAllocations = 0;

    // Set (by another thread or a signal handler) when the host is to stop:
    // from then on every NdisStallExecution returns at once, so that a driver
    // in the middle of a bring-up runs out its bounded waits and the stop is
    // honoured within moments. Null: waits always run.
    const std::atomic<bool>* stopWaits = nullptr;
    bool waitsAbandoned() const { return stopWaits != nullptr && stopWaits->load(); }

    std::mutex inboxMutex;
    std::vector<std::function<void()>> inbox;

    // Open card-services connections (card_services.cpp), closed with the
    // host when the driver leaves one open.
    std::vector<std::shared_ptr<void>> cardServicesConnections;

    // Objects DriverEntry receives.
    int driverObject = 0;
    std::u16string registryPath;
};

template <typename... Args>
void HostCore::logf(fmt::format_string<Args...> f, Args&&... args) const {
    log(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace corvex::ndishost
