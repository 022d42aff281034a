#include "platform/ndishost/host.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/ndishost/host_core.h"
#include "platform/ndishost/instances.h"

namespace corvex::ndishost {

using namespace ndis;

namespace {

HostCore* g_active = nullptr;

// A pump works off at most this many items before it returns, so that an
// interrupt line a driver never quiets cannot hold the host forever.
constexpr int kMaxPumpSteps = 100'000;

// NDIS asks a driver that has a CheckForHang handler every two seconds.
constexpr Micros kHangCheckPeriod = 2'000'000;

// The media NDIS offers to the Initialize handler, in its own order.
constexpr NDIS_MEDIUM kOfferedMedia[] = {
    NdisMedium802_3,     NdisMedium802_5,       NdisMediumFddi,      NdisMediumWan,
    NdisMediumLocalTalk, NdisMediumDix,         NdisMediumArcnetRaw, NdisMediumArcnet878_2,
    NdisMediumAtm,       NdisMediumWirelessWan, NdisMediumIrda,
};
constexpr UINT kOfferedMediaCount = sizeof(kOfferedMedia) / sizeof(kOfferedMedia[0]);
constexpr UINT kNoMediumSelected = 0xFFFFFFFF;

constexpr std::size_t kEthernetHeader = 14;

const char* stateName(AdapterState s) {
    switch (s) {
        case AdapterState::Initializing:
            return "initializing";
        case AdapterState::Running:
            return "running";
        case AdapterState::Failed:
            return "failed";
        case AdapterState::Halted:
            return "halted";
    }
    return "?";
}

}  // namespace

// ===========================================================================
// HostCore
// ===========================================================================

HostCore::HostCore(Clock& c, Registry& r, HostMachine m, EventLog e, HostLogFn l)
    : clock(c), registry(r), machine(m), eventLog(std::move(e)), logSink(std::move(l)) {
    if (g_active != nullptr) {
        std::fputs("ndishost: a second NDIS host was created while one is active\n", stderr);
        std::abort();
    }
    g_active = this;
}

HostCore::~HostCore() {
    for (auto& a : adapters) {
        if (a->state == AdapterState::Running) {
            halt(*a);
        }
    }
    for (auto& [vector, users] : vectorUsers) {
        if (machine.interrupts != nullptr) {
            machine.interrupts->disconnect(vector);
        }
    }
    vectorUsers.clear();
    for (auto& [serial, t] : timers) {
        if (t->clockId != Clock::kNoTimer) {
            clock.cancel(t->clockId);
        }
    }
    if (!allocations.empty()) {
        std::size_t bytes = 0;
        for (auto& [p, n] : allocations) {
            bytes += n;
            std::free(p);
        }
        logf("the driver never freed {} memory block(s), {} bytes in all", allocations.size(),
             bytes);
    }
    for (ConfigHandle* h : configHandles) {
        delete h;
    }
    g_active = nullptr;
}

HostCore* HostCore::active() {
    return g_active;
}

HostAdapter* HostCore::adapterFromHandle(NDIS_HANDLE handle, const char* call) {
    for (auto& a : adapters) {
        if (a.get() == handle) {
            if (a->state == AdapterState::Initializing || a->state == AdapterState::Running) {
                return a.get();
            }
            logf("{}: adapter {} is {}; the call is ignored", call, a->instance,
                 stateName(a->state));
            return nullptr;
        }
    }
    logf("{}: not an adapter handle of this host; the call is ignored", call);
    return nullptr;
}

void HostCore::log(std::string_view message) const {
    if (logSink) {
        logSink(message);
    }
}

void HostCore::post(HostAdapter& a, std::function<void()> fn) {
    if (a.stopping || (a.state != AdapterState::Running && a.state != AdapterState::Initializing)) {
        return;
    }
    a.work.push_back(std::move(fn));
}

bool HostCore::pump() {
    if (inHandler() || pumping) {
        return false;
    }
    pumping = true;
    bool ranAny = false;
    std::size_t next = 0;
    for (int step = 0; step < kMaxPumpSteps; ++step) {
        {
            std::vector<std::function<void()>> external;
            {
                std::lock_guard<std::mutex> lock(inboxMutex);
                external.swap(inbox);
            }
            for (auto& fn : external) {
                fn();
                ranAny = true;
            }
        }
        if (serviceInterrupts()) {
            ranAny = true;
            continue;
        }
        // One queued item, adapters taken in turn.
        bool ran = false;
        for (std::size_t k = 0; k < adapters.size() && !ran; ++k) {
            HostAdapter& a = *adapters[(next + k) % adapters.size()];
            if (a.work.empty() || a.state != AdapterState::Running || a.stopping) {
                continue;
            }
            auto fn = std::move(a.work.front());
            a.work.pop_front();
            fn();
            ran = true;
            next = (next + k + 1) % adapters.size();
        }
        if (!ran) {
            std::lock_guard<std::mutex> lock(inboxMutex);
            if (inbox.empty()) {
                break;
            }
            continue;
        }
        ranAny = true;
    }
    pumping = false;
    return ranAny;
}

bool HostCore::serviceInterrupts() {
    if (pendingVectors.empty()) {
        return false;
    }
    const std::set<std::uint32_t> vectors = std::exchange(pendingVectors, {});
    bool ran = false;
    for (std::uint32_t vector : vectors) {
        auto it = vectorUsers.find(vector);
        if (it == vectorUsers.end()) {
            continue;
        }
        // The list may change while a deferred handler runs; work on a copy
        // and skip registrations that went away.
        const std::vector<InterruptRecord*> users = it->second;
        bool anyRecognized = false;
        for (InterruptRecord* r : users) {
            const auto still = vectorUsers.find(vector);
            if (still == vectorUsers.end() ||
                std::find(still->second.begin(), still->second.end(), r) == still->second.end()) {
                continue;
            }
            HostAdapter& a = *r->adapter;
            if (a.state != AdapterState::Running || a.stopping) {
                continue;
            }
            bool recognized = false;
            runInterrupt(*r, recognized);
            anyRecognized = anyRecognized || recognized;
            ran = true;
        }
        // A line that stays up after being served is served again; one that
        // nobody claims waits for its next rise.
        if (anyRecognized && machine.interrupts != nullptr && machine.interrupts->level(vector) &&
            vectorUsers.count(vector) != 0) {
            pendingVectors.insert(vector);
        }
    }
    return ran;
}

void HostCore::runInterrupt(InterruptRecord& r, bool& recognized) {
    HostAdapter& a = *r.adapter;
    const auto& ch = driver.chars;
    if (ch.HandleInterruptHandler == nullptr || (r.requestIsr && ch.ISRHandler == nullptr)) {
        // A miniport without interrupt handlers leaves its line unclaimed.
        recognized = false;
        return;
    }
    if (r.requestIsr) {
        BOOLEAN isOurs = FALSE;
        BOOLEAN queueDeferred = FALSE;
        {
            HandlerScope scope(*this);
            ch.ISRHandler(&isOurs, &queueDeferred, a.context);
        }
        recognized = isOurs != FALSE;
        if (isOurs && queueDeferred) {
            HandlerScope scope(*this);
            ch.HandleInterruptHandler(a.context);
        }
    } else {
        // Without an ISR of its own the adapter is masked through its
        // DisableInterrupt handler while the deferred handler runs.
        recognized = true;
        HandlerScope scope(*this);
        if (ch.DisableInterruptHandler != nullptr) {
            ch.DisableInterruptHandler(a.context);
        }
        ch.HandleInterruptHandler(a.context);
        if (ch.EnableInterruptHandler != nullptr) {
            ch.EnableInterruptHandler(a.context);
        }
    }
    if (a.sendBlocked) {
        postSends(a);
    }
}

// --- Lifecycle --------------------------------------------------------------

bool HostCore::loadDriver(DriverEntryFn entry) {
    if (driver.registered) {
        log("the miniport is already loaded");
        return false;
    }
    if (entry == nullptr) {
        log("no driver entry point to call");
        return false;
    }
    registryPath = u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\WL2250";
    NDIS_STRING path{static_cast<USHORT>(registryPath.size() * sizeof(WCHAR)),
                     static_cast<USHORT>((registryPath.size() + 1) * sizeof(WCHAR)),
                     registryPath.data()};
    NTSTATUS status;
    {
        HandlerScope scope(*this);
        status = entry(&driverObject, &path);
    }
    if (status != STATUS_SUCCESS) {
        logf("DriverEntry failed with status 0x{:08X}", status);
        driver.registered = false;
        return false;
    }
    if (!driver.registered) {
        log("DriverEntry returned success but registered no miniport");
        return false;
    }
    log("miniport loaded");
    return true;
}

AdapterId HostCore::startAdapter(std::string_view instance) {
    auto owned = std::make_unique<HostAdapter>();
    HostAdapter& a = *owned;
    a.id = adapters.size();
    a.instance = std::string(instance);
    adapters.push_back(std::move(owned));

    const auto fail = [&](NDIS_STATUS status) {
        a.state = AdapterState::Failed;
        a.initStatus = status;
        releaseLeftovers(a, true);
        return a.id;
    };
    if (!driver.registered) {
        logf("{}: no miniport is loaded", a.instance);
        return fail(NDIS_STATUS_FAILURE);
    }
    if (inHandler()) {
        logf("{}: adapters cannot be started from inside a handler", a.instance);
        return fail(NDIS_STATUS_FAILURE);
    }

    NDIS_MEDIUM media[kOfferedMediaCount];
    std::copy(std::begin(kOfferedMedia), std::end(kOfferedMedia), media);
    UINT selected = kNoMediumSelected;
    NDIS_STATUS openError = NDIS_STATUS_SUCCESS;
    NDIS_STATUS status;
    {
        HandlerScope scope(*this);
        status = driver.chars.InitializeHandler(&openError, &selected, media, kOfferedMediaCount,
                                                &a, &a);
    }
    if (status != NDIS_STATUS_SUCCESS) {
        logf("{}: initialization failed with status 0x{:08X}", a.instance, status);
        return fail(status);
    }
    if (!a.attributesSet) {
        logf("{}: the Initialize handler succeeded without calling NdisMSetAttributes", a.instance);
        return fail(NDIS_STATUS_FAILURE);
    }
    if (selected >= kOfferedMediaCount || media[selected] != NdisMedium802_3) {
        logf("{}: the driver selected medium index {}, not 802.3; halting it", a.instance,
             selected);
        a.state = AdapterState::Running;
        halt(a);
        a.state = AdapterState::Failed;
        a.initStatus = NDIS_STATUS_UNSUPPORTED_MEDIA;
        return a.id;
    }
    a.state = AdapterState::Running;
    armHangCheck(a);
    logf("{}: initialized", a.instance);
    return a.id;
}

void HostCore::halt(HostAdapter& a) {
    if (a.state != AdapterState::Running || a.stopping) {
        return;
    }
    if (inHandler()) {
        logf("{}: halt asked for from inside a handler; ignored", a.instance);
        return;
    }
    a.stopping = true;
    // Work the driver has not seen yet ends here; what it holds is settled
    // after its Halt handler has run.
    a.work.clear();
    for (auto& r : std::exchange(a.requests, {})) {
        if (r->done) {
            r->done(RequestResult{NDIS_STATUS_REQUEST_ABORTED, 0, 0, std::move(r->buffer)});
        }
    }
    for (auto& p : std::exchange(a.sendQueue, {})) {
        if (p->done) {
            p->done(NDIS_STATUS_FAILURE);
        }
    }
    {
        HandlerScope scope(*this);
        driver.chars.HaltHandler(a.context);
    }
    a.state = AdapterState::Halted;
    releaseLeftovers(a, true);
    logf("{}: halted", a.instance);
}

void HostCore::releaseLeftovers(HostAdapter& a, bool warn) {
    const auto note = [&](std::string_view what, std::size_t count) {
        if (warn && count > 0) {
            logf("{}: the driver left {} {} at {}; released", a.instance, count, what,
                 a.state == AdapterState::Failed ? "its failed initialization" : "halt");
        }
    };
    a.work.clear();
    if (a.hangTimer != Clock::kNoTimer) {
        clock.cancel(a.hangTimer);
        a.hangTimer = Clock::kNoTimer;
    }

    std::size_t setTimers = 0;
    for (auto it = timers.begin(); it != timers.end();) {
        TimerRecord& t = *it->second;
        if (t.adapter != &a) {
            ++it;
            continue;
        }
        if (t.clockId != Clock::kNoTimer || t.queued) {
            ++setTimers;
        }
        if (t.clockId != Clock::kNoTimer) {
            clock.cancel(t.clockId);
        }
        timerByStorage.erase(t.storage);
        it = timers.erase(it);
    }
    note("timer(s) set", setTimers);

    std::size_t lines = 0;
    for (auto it = interrupts.begin(); it != interrupts.end();) {
        if (it->second->adapter != &a) {
            ++it;
            continue;
        }
        const std::uint32_t vector = it->second->vector;
        auto& users = vectorUsers[vector];
        users.erase(std::remove(users.begin(), users.end(), it->second.get()), users.end());
        if (users.empty()) {
            vectorUsers.erase(vector);
            pendingVectors.erase(vector);
            if (machine.interrupts != nullptr) {
                machine.interrupts->disconnect(vector);
            }
        }
        ++lines;
        it = interrupts.erase(it);
    }
    note("interrupt registration(s)", lines);

    const auto ports = std::erase_if(portRanges, [&](const PortRange& r) { return r.owner == &a; });
    note("port range(s) registered", ports);
    const auto mapped = std::erase_if(windows, [&](const auto& w) { return w->owner == &a; });
    note("memory window(s) mapped", mapped);
    std::size_t handles = 0;
    for (auto it = configHandles.begin(); it != configHandles.end();) {
        if ((*it)->adapter == &a) {
            delete *it;
            it = configHandles.erase(it);
            ++handles;
        } else {
            ++it;
        }
    }
    note("configuration handle(s) open", handles);
    if (a.shutdownHandler != nullptr) {
        note("shutdown handler registered", 1);
        a.shutdownHandler = nullptr;
    }
    a.resourceLists.clear();

    // Everything still waiting on the driver is answered now.
    if (a.activeRequest) {
        auto r = std::move(a.activeRequest);
        if (r->done) {
            r->done(RequestResult{NDIS_STATUS_REQUEST_ABORTED, 0, 0, std::move(r->buffer)});
        }
    }
    for (auto& r : std::exchange(a.requests, {})) {
        if (r->done) {
            r->done(RequestResult{NDIS_STATUS_REQUEST_ABORTED, 0, 0, std::move(r->buffer)});
        }
    }
    note("packet(s) uncompleted", a.inDriver.size());
    for (auto& p : std::exchange(a.inDriver, {})) {
        if (p->done && !p->completed) {
            p->done(NDIS_STATUS_FAILURE);
        }
    }
    for (auto& p : std::exchange(a.sendQueue, {})) {
        if (p->done) {
            p->done(NDIS_STATUS_FAILURE);
        }
    }
    a.resetting = false;
    for (auto& done : std::exchange(a.resetDone, {})) {
        if (done) {
            done(NDIS_STATUS_FAILURE, false);
        }
    }
}

// --- Requests ---------------------------------------------------------------

void HostCore::enqueueRequest(HostAdapter& a, std::unique_ptr<HostRequest> r) {
    if (a.state != AdapterState::Running || a.stopping) {
        if (r->done) {
            r->done(RequestResult{NDIS_STATUS_ADAPTER_NOT_READY, 0, 0, std::move(r->buffer)});
        }
        return;
    }
    a.requests.push_back(std::move(r));
    startNextRequest(a);
}

void HostCore::startNextRequest(HostAdapter& a) {
    if (a.activeRequest || a.requests.empty() || a.resetting) {
        return;
    }
    a.activeRequest = std::move(a.requests.front());
    a.requests.pop_front();
    HostRequest* r = a.activeRequest.get();
    post(a, [this, &a, r] {
        if (a.activeRequest.get() != r) {
            return;
        }
        void* buffer = r->buffer.empty() ? nullptr : r->buffer.data();
        const auto length = static_cast<ULONG>(r->buffer.size());
        if ((r->isSet ? driver.chars.SetInformationHandler
                      : driver.chars.QueryInformationHandler) == nullptr) {
            completeRequest(a, NDIS_STATUS_NOT_SUPPORTED);
            return;
        }
        NDIS_STATUS status;
        {
            HandlerScope scope(*this);
            status = r->isSet
                         ? driver.chars.SetInformationHandler(a.context, r->oid, buffer, length,
                                                              &r->bytesDone, &r->bytesNeeded)
                         : driver.chars.QueryInformationHandler(a.context, r->oid, buffer, length,
                                                                &r->bytesDone, &r->bytesNeeded);
        }
        if (status == NDIS_STATUS_PENDING) {
            return;
        }
        if (a.activeRequest.get() != r) {
            logf("{}: request 0x{:08X} was completed and also answered 0x{:08X}", a.instance,
                 r->oid, status);
            return;
        }
        completeRequest(a, status);
    });
}

void HostCore::completeRequest(HostAdapter& a, NDIS_STATUS status) {
    if (!a.activeRequest) {
        logf("{}: a request completion came with no request pending", a.instance);
        return;
    }
    auto r = std::move(a.activeRequest);
    if (r->done) {
        r->done(RequestResult{status, r->bytesDone, r->bytesNeeded, std::move(r->buffer)});
    }
    startNextRequest(a);
}

// --- Sends ------------------------------------------------------------------

void HostCore::enqueueSend(HostAdapter& a, std::vector<std::uint8_t> frame,
                           NdisHost::SendDone done) {
    if (a.state != AdapterState::Running || a.stopping) {
        if (done) {
            done(NDIS_STATUS_ADAPTER_NOT_READY);
        }
        return;
    }
    auto p = std::make_unique<HostPacket>();
    p->data = std::move(frame);
    p->done = std::move(done);
    // A protocol hands the header and the payload as separate buffers.
    const std::size_t split = std::min(p->data.size(), kEthernetHeader);
    UINT count = 0;
    if (split > 0) {
        p->buffers[count++] = NDIS_BUFFER{nullptr, p->data.data(), 0, static_cast<UINT>(split)};
    }
    if (p->data.size() > split) {
        p->buffers[count++] = NDIS_BUFFER{nullptr, p->data.data() + split, 0,
                                          static_cast<UINT>(p->data.size() - split)};
    }
    for (UINT i = 0; i + 1 < count; ++i) {
        p->buffers[i].Next = &p->buffers[i + 1];
    }
    p->packet.Private.Head = count > 0 ? &p->buffers[0] : nullptr;
    p->packet.Private.Tail = count > 0 ? &p->buffers[count - 1] : nullptr;
    p->packet.Private.ValidCounts = FALSE;
    a.sendQueue.push_back(std::move(p));
    postSends(a);
}

void HostCore::postSends(HostAdapter& a) {
    if (a.sendPosted || a.sendQueue.empty()) {
        return;
    }
    a.sendPosted = true;
    post(a, [this, &a] {
        a.sendPosted = false;
        runSends(a);
    });
}

void HostCore::runSends(HostAdapter& a) {
    a.sendBlocked = false;
    if (driver.chars.SendHandler == nullptr) {
        for (auto& p : std::exchange(a.sendQueue, {})) {
            if (p->done) {
                p->done(NDIS_STATUS_NOT_SUPPORTED);
            }
        }
        return;
    }
    while (!a.sendQueue.empty() && !a.resetting && !a.stopping &&
           a.state == AdapterState::Running) {
        a.inDriver.push_back(std::move(a.sendQueue.front()));
        a.sendQueue.pop_front();
        HostPacket* p = a.inDriver.back().get();
        NDIS_STATUS status;
        a.sendingNow = p;
        {
            HandlerScope scope(*this);
            status = driver.chars.SendHandler(a.context, &p->packet, 0);
        }
        a.sendingNow = nullptr;
        auto it = std::find_if(a.inDriver.begin(), a.inDriver.end(),
                               [&](const auto& q) { return q.get() == p; });
        if (it == a.inDriver.end()) {
            continue;  // the adapter was halted meanwhile
        }
        if (p->completed) {
            a.inDriver.erase(it);
            continue;
        }
        if (status == NDIS_STATUS_PENDING) {
            continue;
        }
        if (status == NDIS_STATUS_RESOURCES) {
            // Offered again after the next completion or interrupt.
            a.sendQueue.push_front(std::move(*it));
            a.inDriver.erase(it);
            a.sendBlocked = true;
            return;
        }
        auto owned = std::move(*it);
        a.inDriver.erase(it);
        owned->completed = true;
        if (owned->done) {
            owned->done(status);
        }
    }
}

void HostCore::completeSend(HostAdapter& a, PNDIS_PACKET packet, NDIS_STATUS status) {
    auto it = std::find_if(a.inDriver.begin(), a.inDriver.end(),
                           [&](const auto& q) { return &q->packet == packet; });
    if (it == a.inDriver.end() || (*it)->completed) {
        logf("{}: send completion for a packet the driver does not hold", a.instance);
        return;
    }
    HostPacket* p = it->get();
    p->completed = true;
    auto done = std::move(p->done);
    if (p != a.sendingNow) {
        a.inDriver.erase(it);
    }
    if (done) {
        done(status);
    }
    if (!a.sendQueue.empty()) {
        postSends(a);
    }
}

// --- Resets -----------------------------------------------------------------

void HostCore::startReset(HostAdapter& a, NdisHost::ResetDone done) {
    if (a.state != AdapterState::Running || a.stopping) {
        if (done) {
            done(NDIS_STATUS_ADAPTER_NOT_READY, false);
        }
        return;
    }
    a.resetDone.push_back(std::move(done));
    if (a.resetting) {
        return;  // joins the reset under way
    }
    a.resetting = true;
    post(a, [this, &a] {
        for (ProtocolBinding* b : std::vector<ProtocolBinding*>(bindings)) {
            b->statusIndicated(a.id, NDIS_STATUS_RESET_START, {});
        }
        BOOLEAN addressing = FALSE;
        NDIS_STATUS status = NDIS_STATUS_NOT_RESETTABLE;
        if (driver.chars.ResetHandler != nullptr) {
            HandlerScope scope(*this);
            status = driver.chars.ResetHandler(&addressing, a.context);
        }
        if (status != NDIS_STATUS_PENDING && a.resetting) {
            finishReset(a, status, addressing != FALSE);
        }
    });
}

void HostCore::finishReset(HostAdapter& a, NDIS_STATUS status, bool addressingReset) {
    if (!a.resetting) {
        logf("{}: a reset completion came with no reset under way", a.instance);
        return;
    }
    a.resetting = false;
    for (ProtocolBinding* b : std::vector<ProtocolBinding*>(bindings)) {
        b->statusIndicated(a.id, NDIS_STATUS_RESET_END, {});
    }
    for (auto& done : std::exchange(a.resetDone, {})) {
        if (done) {
            done(status, addressingReset);
        }
    }
    startNextRequest(a);
    postSends(a);
}

void HostCore::armHangCheck(HostAdapter& a) {
    if (driver.chars.CheckForHangHandler == nullptr) {
        return;
    }
    a.hangTimer = clock.schedule(kHangCheckPeriod, [this, &a] {
        a.hangTimer = Clock::kNoTimer;
        post(a, [this, &a] {
            BOOLEAN hung;
            {
                HandlerScope scope(*this);
                hung = driver.chars.CheckForHangHandler(a.context);
            }
            if (hung) {
                logf("{}: the driver reports the adapter hung; resetting it", a.instance);
                startReset(a, {});
            }
        });
        if (a.state == AdapterState::Running && !a.stopping) {
            armHangCheck(a);
        }
    });
}

// --- Receive ----------------------------------------------------------------

void HostCore::indicateReceive(HostAdapter& a, NDIS_HANDLE receiveContext, const void* header,
                               UINT headerSize, const void* lookahead, UINT lookaheadSize,
                               UINT packetSize) {
    if (headerSize != kEthernetHeader || header == nullptr) {
        logf("{}: receive indication with a {}-byte header dropped", a.instance, headerSize);
        return;
    }
    if (lookaheadSize > packetSize || (lookaheadSize > 0 && lookahead == nullptr)) {
        logf("{}: receive indication with lookahead {} of {} bytes dropped", a.instance,
             lookaheadSize, packetSize);
        return;
    }
    if (bindings.empty()) {
        return;
    }
    std::vector<std::uint8_t> frame;
    frame.reserve(std::size_t{headerSize} + packetSize);
    frame.assign(static_cast<const std::uint8_t*>(header),
                 static_cast<const std::uint8_t*>(header) + headerSize);
    if (lookaheadSize > 0) {
        const auto* la = static_cast<const std::uint8_t*>(lookahead);
        frame.insert(frame.end(), la, la + lookaheadSize);
    }
    if (lookaheadSize < packetSize && driver.chars.TransferDataHandler == nullptr) {
        logf(
            "{}: {} received bytes beyond the lookahead cannot be fetched without a "
            "TransferData handler; frame dropped",
            a.instance, packetSize - lookaheadSize);
        return;
    }
    if (lookaheadSize < packetSize) {
        // The protocol asks for the rest during the indication, as NDIS lets it.
        HostPacket rest;
        rest.data.assign(packetSize - lookaheadSize, 0);
        rest.buffers[0] =
            NDIS_BUFFER{nullptr, rest.data.data(), 0, static_cast<UINT>(rest.data.size())};
        rest.packet.Private.Head = &rest.buffers[0];
        rest.packet.Private.Tail = &rest.buffers[0];
        UINT transferred = 0;
        NDIS_STATUS status;
        {
            HandlerScope scope(*this);
            status = driver.chars.TransferDataHandler(&rest.packet, &transferred, a.context,
                                                      receiveContext, lookaheadSize,
                                                      static_cast<UINT>(rest.data.size()));
        }
        if (status != NDIS_STATUS_SUCCESS || transferred != rest.data.size()) {
            logf(
                "{}: transfer of {} received bytes gave status 0x{:08X} and {} bytes; "
                "frame dropped",
                a.instance, rest.data.size(), status, transferred);
            return;
        }
        frame.insert(frame.end(), rest.data.begin(), rest.data.end());
    }
    for (ProtocolBinding* b : std::vector<ProtocolBinding*>(bindings)) {
        b->frameReceived(a.id, frame);
    }
}

// --- Timers -----------------------------------------------------------------

void HostCore::timerFired(std::uint64_t serial, std::uint64_t generation) {
    auto it = timers.find(serial);
    if (it == timers.end() || it->second->generation != generation) {
        return;
    }
    TimerRecord& t = *it->second;
    t.clockId = Clock::kNoTimer;
    t.queued = true;
    post(*t.adapter, [this, serial, generation] {
        auto found = timers.find(serial);
        if (found == timers.end() || !found->second->queued ||
            found->second->generation != generation) {
            return;
        }
        TimerRecord& rec = *found->second;
        rec.queued = false;
        const auto fn = rec.function;
        const auto context = rec.context;
        HandlerScope scope(*this);
        fn(nullptr, context, nullptr, nullptr);
    });
}

// --- Error log ----------------------------------------------------------------

void HostCore::writeErrorLog(HostAdapter& a, NDIS_ERROR_CODE code,
                             std::vector<std::uint32_t> values) {
    EventLogEntry entry{formatLocalTime(clock.localTime()), a.instance, code, std::move(values)};
    logf("{}: error log entry 0x{:08X}, value 0x{:08X}", a.instance, code, entry.value());
    if (auto error = eventLog.append(entry)) {
        logf("{}: {}", a.instance, *error);
    }
}

// ===========================================================================
// NdisHost
// ===========================================================================

NdisHost::NdisHost(Clock& clock, Registry& registry, HostMachine machine, EventLog eventLog,
                   HostLogFn log)
    : core_(std::make_unique<HostCore>(clock, registry, machine, std::move(eventLog),
                                       std::move(log))) {}

NdisHost::~NdisHost() = default;

bool NdisHost::loadDriver(DriverEntryFn entry) {
    return core_->loadDriver(entry);
}

std::vector<AdapterId> NdisHost::startConfiguredAdapters() {
    std::vector<AdapterId> started;
    const auto instances = configuredInstances(core_->registry);
    if (instances.empty()) {
        core_->logf("no adapter instance is configured under {}", linkageKey());
    }
    for (const auto& name : instances) {
        const AdapterId id = startAdapter(name);
        if (core_->adapters[id]->state == AdapterState::Running) {
            started.push_back(id);
        }
    }
    return started;
}

AdapterId NdisHost::startAdapter(std::string_view instance) {
    const AdapterId id = core_->startAdapter(instance);
    core_->pump();
    return id;
}

void NdisHost::halt(AdapterId id) {
    if (id < core_->adapters.size()) {
        core_->halt(*core_->adapters[id]);
    }
}

void NdisHost::haltAll() {
    for (auto& a : core_->adapters) {
        core_->halt(*a);
    }
}

void NdisHost::shutdownSystem() {
    HostCore& c = *core_;
    if (c.inHandler()) {
        return;
    }
    for (auto& a : c.adapters) {
        if (a->state != AdapterState::Running || a->stopping) {
            continue;
        }
        a->stopping = true;
        if (a->shutdownHandler != nullptr) {
            HostCore::HandlerScope scope(c);
            a->shutdownHandler(a->shutdownContext);
        }
        a->shutdownHandler = nullptr;
        a->state = AdapterState::Halted;
        c.releaseLeftovers(*a, false);
        c.logf("{}: shut down", a->instance);
    }
}

std::size_t NdisHost::adapterCount() const {
    return core_->adapters.size();
}

AdapterInfo NdisHost::adapter(AdapterId id) const {
    if (id >= core_->adapters.size()) {
        return {};
    }
    const HostAdapter& a = *core_->adapters[id];
    return AdapterInfo{a.instance, a.state, a.initStatus, a.bus};
}

bool NdisHost::pump() {
    return core_->pump();
}

void NdisHost::runUntil(const std::function<bool()>& stop, Micros slice) {
    Clock& clock = core_->clock;
    while (!stop()) {
        clock.runDue();
        core_->pump();
        if (stop()) {
            break;
        }
        Micros wait = slice;
        if (auto next = clock.nextDeadline()) {
            const Micros now = clock.now();
            wait = *next > now ? std::min(slice, *next - now) : 0;
        }
        if (wait >= 1000) {
            clock.sleep(static_cast<std::uint32_t>(wait / 1000));
        } else if (wait > 0) {
            clock.stall(static_cast<std::uint32_t>(wait));
        }
    }
}

void NdisHost::postFromAnyThread(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(core_->inboxMutex);
    core_->inbox.push_back(std::move(fn));
}

void NdisHost::query(AdapterId id, NDIS_OID oid, std::vector<std::uint8_t> buffer,
                     RequestDone done) {
    auto r = std::make_unique<HostRequest>();
    r->isSet = false;
    r->oid = oid;
    r->buffer = std::move(buffer);
    r->done = std::move(done);
    if (id >= core_->adapters.size()) {
        if (r->done) {
            r->done(RequestResult{NDIS_STATUS_ADAPTER_NOT_FOUND, 0, 0, std::move(r->buffer)});
        }
        return;
    }
    core_->enqueueRequest(*core_->adapters[id], std::move(r));
    core_->pump();
}

void NdisHost::set(AdapterId id, NDIS_OID oid, std::vector<std::uint8_t> buffer, RequestDone done) {
    auto r = std::make_unique<HostRequest>();
    r->isSet = true;
    r->oid = oid;
    r->buffer = std::move(buffer);
    r->done = std::move(done);
    if (id >= core_->adapters.size()) {
        if (r->done) {
            r->done(RequestResult{NDIS_STATUS_ADAPTER_NOT_FOUND, 0, 0, std::move(r->buffer)});
        }
        return;
    }
    core_->enqueueRequest(*core_->adapters[id], std::move(r));
    core_->pump();
}

void NdisHost::send(AdapterId id, std::vector<std::uint8_t> frame, SendDone done) {
    if (id >= core_->adapters.size()) {
        if (done) {
            done(NDIS_STATUS_ADAPTER_NOT_FOUND);
        }
        return;
    }
    core_->enqueueSend(*core_->adapters[id], std::move(frame), std::move(done));
    core_->pump();
}

void NdisHost::bind(ProtocolBinding* binding) {
    if (binding != nullptr && std::find(core_->bindings.begin(), core_->bindings.end(), binding) ==
                                  core_->bindings.end()) {
        core_->bindings.push_back(binding);
    }
}

void NdisHost::unbind(ProtocolBinding* binding) {
    std::erase(core_->bindings, binding);
}

void NdisHost::reset(AdapterId id, ResetDone done) {
    if (id >= core_->adapters.size()) {
        if (done) {
            done(NDIS_STATUS_ADAPTER_NOT_FOUND, false);
        }
        return;
    }
    core_->startReset(*core_->adapters[id], std::move(done));
    core_->pump();
}

void NdisHost::cardRemoved(AdapterId id) {
    if (id < core_->adapters.size()) {
        core_->logf("{}: card removed", core_->adapters[id]->instance);
    }
    reset(id);
}

void NdisHost::cardInserted(AdapterId id) {
    if (id < core_->adapters.size()) {
        core_->logf("{}: card inserted", core_->adapters[id]->instance);
    }
    reset(id);
}

void NdisHost::failNextAllocations(unsigned count) {
    core_->failAllocations = count;
}

}  // namespace corvex::ndishost
