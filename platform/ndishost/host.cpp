// NdisHost: the host's public entries (host.h) over HostCore.
#include "platform/ndishost/host.h"

#include <cstring>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/ndishost/host_core.h"
#include "platform/ndishost/instances.h"

namespace corvex::ndishost {

using namespace ndis;

// The HostCore built here becomes the one active host that the driver's NDIS calls reach, so
// building a second NdisHost while one lives aborts the process.
NdisHost::NdisHost(Clock& clock, Registry& registry, HostMachine machine,
                   eventlog::EventLog eventLog, HostLogFn log)
    : core_(std::make_unique<HostCore>(clock, registry, machine, std::move(eventLog),
                                       std::move(log))) {}

// Defined out of line because HostCore is incomplete in the header. Destroying core_ runs
// HostCore's destructor, which halts running adapters and releases what the driver left behind.
NdisHost::~NdisHost() = default;

bool NdisHost::loadDriver(DriverEntryFn entry) {
    return core_->loadDriver(entry);
}

// If an instance fails to initialize, it still gets an adapter id but is left out of the returned
// list. An empty configuration only logs a line and returns an empty list.
std::vector<AdapterId> NdisHost::startConfiguredAdapters() {
    std::vector<AdapterId> started;
    const auto instances = configuredInstances(core_->registry);
    if (instances.empty()) {
        core_->logf("no adapter instance is configured under {}", linkageKey());
    }
    for (const auto& name : instances) {
        const AdapterId id = startAdapter(name);
        // The state is read after startAdapter has pumped, so it reflects the Initialize handler
        // and the work that handler queued.
        if (core_->adapters[id]->state == AdapterState::Running) {
            started.push_back(id);
        }
    }
    return started;
}

AdapterId NdisHost::startAdapter(std::string_view instance) {
    const AdapterId id = core_->startAdapter(instance);
    // Pumping here runs the work queued during initialization before the caller gets the id back.
    core_->pump();
    return id;
}

void NdisHost::halt(AdapterId id) {
    // An unknown id is ignored without a message.
    if (id < core_->adapters.size()) {
        core_->halt(*core_->adapters[id]);
    }
}

// Every adapter is handed to HostCore::halt whatever its state.
void NdisHost::haltAll() {
    for (auto& a : core_->adapters) {
        core_->halt(*a);
    }
}

void NdisHost::shutdownSystem() {
    HostCore& c = *core_;
    // Returns at once when called from inside a driver handler, so shutdown never nests in driver
    // code.
    if (c.inHandler()) {
        return;
    }
    for (auto& a : c.adapters) {
        if (a->state != AdapterState::Running || a->stopping) {
            continue;
        }
        // Marked stopping before the handler runs, so nothing new is queued for it and a second
        // shutdownSystem skips it.
        a->stopping = true;
        if (a->shutdownHandler != nullptr) {
            // Raising the handler depth makes pump return at once while the shutdown handler runs.
            HostCore::HandlerScope scope(c);
            a->shutdownHandler(a->shutdownContext);
        }
        a->shutdownHandler = nullptr;
        a->state = AdapterState::Halted;
        // The false argument releases leftovers without warning about them, because a shut-down
        // driver is not expected to free them.
        c.releaseLeftovers(*a, false);
        c.logf("{}: shut down", a->instance);
    }
}

std::size_t NdisHost::adapterCount() const {
    return core_->adapters.size();
}

AdapterInfo NdisHost::adapter(AdapterId id) const {
    // An unknown id gives a default AdapterInfo: an empty instance name in the Halted state.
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
            // A deadline already passed means no wait. Example: with a 20,000 µs slice and the
            // next deadline 3,500 µs away, wait is 3,500, so sleep(3) runs and the remaining 500
            // µs are left to the next turn.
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
    // Only appends under the mutex; the function itself runs on the host's thread at the next
    // pump.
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
    // An unknown id completes `done` inline, before this call returns, with
    // NDIS_STATUS_ADAPTER_NOT_FOUND and the caller's buffer handed back.
    if (id >= core_->adapters.size()) {
        if (r->done) {
            r->done(RequestResult{NDIS_STATUS_ADAPTER_NOT_FOUND, 0, 0, std::move(r->buffer)});
        }
        return;
    }
    core_->enqueueRequest(*core_->adapters[id], std::move(r));
    core_->pump();
}

std::optional<ndis::ULONG> NdisHost::packetFilter(AdapterId id) const {
    auto it = core_->packetFilters.find(id);
    if (it == core_->packetFilters.end()) {
        return std::nullopt;
    }
    return it->second;
}

void NdisHost::set(AdapterId id, NDIS_OID oid, std::vector<std::uint8_t> buffer, RequestDone done) {
    // The 4-byte filter is read in host byte order, and only for a known adapter with a large
    // enough buffer.
    if (oid == OID_GEN_CURRENT_PACKET_FILTER && buffer.size() >= 4 && id < core_->adapters.size()) {
        // Taken now, so that a set queued next builds on it; a refused set
        // puts back the filter before it, unless another set came meanwhile.
        ULONG filter = 0;
        std::memcpy(&filter, buffer.data(), 4);
        const std::optional<ULONG> previous = packetFilter(id);
        core_->packetFilters[id] = filter;
        // The wrapped completion restores the previous filter only if the map still holds this
        // set's value. Example: set A (no filter before), then set B; if A fails, the map holds B,
        // so B stays. If A fails alone, the entry is erased.
        done = [this, id, filter, previous, done = std::move(done)](const RequestResult& r) {
            auto it = core_->packetFilters.find(id);
            if (r.status != NDIS_STATUS_SUCCESS && it != core_->packetFilters.end() &&
                it->second == filter) {
                if (previous) {
                    it->second = *previous;
                } else {
                    core_->packetFilters.erase(it);
                }
            }
            if (done) {
                done(r);
            }
        };
    }
    auto r = std::make_unique<HostRequest>();
    r->isSet = true;
    r->oid = oid;
    r->buffer = std::move(buffer);
    r->done = std::move(done);
    // Same as query: an unknown id completes inline with the buffer returned.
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
    // An unknown id completes inline with NDIS_STATUS_ADAPTER_NOT_FOUND. Otherwise the frame is
    // queued and a pump may send it at once.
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
    // A null pointer and a binding already in the list are ignored, so each binding hears each
    // frame once.
    if (binding != nullptr && std::find(core_->bindings.begin(), core_->bindings.end(), binding) ==
                                  core_->bindings.end()) {
        core_->bindings.push_back(binding);
    }
}

void NdisHost::unbind(ProtocolBinding* binding) {
    // Removes every occurrence; because bind keeps the list free of duplicates, that is at most
    // one.
    std::erase(core_->bindings, binding);
}

void NdisHost::reset(AdapterId id, ResetDone done) {
    // An unknown id calls `done` inline with addressingReset false. `done` may be empty, since the
    // card-event entries pass none.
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
    // Logs only for a known id; reset itself answers an unknown one.
    reset(id);
}

void NdisHost::cardInserted(AdapterId id) {
    if (id < core_->adapters.size()) {
        core_->logf("{}: card inserted", core_->adapters[id]->instance);
    }
    reset(id);
}

void NdisHost::failNextAllocations(unsigned count) {
    // Replaces any remaining count rather than adding to it.
    core_->failAllocations = count;
}

}  // namespace corvex::ndishost
