// Loading the miniport, starting an adapter through its Initialize handler,
// halting it, and releasing whatever the driver left behind.
#include <algorithm>
#include <utility>

#include "platform/ndishost/host_core.h"

namespace corvex::ndishost {

using namespace ndis;

namespace {

// The media NDIS offers to the Initialize handler, in its own order.
constexpr NDIS_MEDIUM kOfferedMedia[] = {
    NdisMedium802_3,     NdisMedium802_5,       NdisMediumFddi,      NdisMediumWan,
    NdisMediumLocalTalk, NdisMediumDix,         NdisMediumArcnetRaw, NdisMediumArcnet878_2,
    NdisMediumAtm,       NdisMediumWirelessWan, NdisMediumIrda,
};
// Counts the media array at compile time; with the eleven media listed it is 11, so valid selected
// indexes run from 0 to 10.
constexpr UINT kOfferedMediaCount = sizeof(kOfferedMedia) / sizeof(kOfferedMedia[0]);
// Sentinel placed in the selected index before Initialize runs; being far above
// kOfferedMediaCount, it fails the medium check later if the driver never writes an index.
constexpr UINT kNoMediumSelected = 0xFFFFFFFF;

}  // namespace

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
    // Length counts the path's bytes without a terminator, and MaximumLength leaves room for one
    // more WCHAR; a 10-character path gives 20 and 22.
    NDIS_STRING path{static_cast<USHORT>(registryPath.size() * sizeof(WCHAR)),
                     static_cast<USHORT>((registryPath.size() + 1) * sizeof(WCHAR)),
                     registryPath.data()};
    NTSTATUS status;
    {
        HandlerScope scope(*this);
        status = entry(&driverObject, &path);
    }
    // A failing DriverEntry clears registered, so a registration it made before failing does not
    // count as a loaded miniport.
    if (status != STATUS_SUCCESS) {
        logf("DriverEntry failed with status 0x{:08X}", status);
        driver.registered = false;
        return false;
    }
    // Success alone is not enough: registered must have been set while DriverEntry ran, or loading
    // reports failure.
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
    // The id is the adapter's position in adapters, taken before the push; the first adapter gets
    // 0, the second 1.
    a.id = adapters.size();
    a.instance = std::string(instance);
    // The record is kept even when the start fails, so every call returns an id whose state tells
    // Running from Failed.
    adapters.push_back(std::move(owned));

    // Marks the adapter Failed, keeps the status, and releases with warnings whatever a partial
    // Initialize registered.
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

    // Initialize gets a writable copy of the offered media rather than the constant table.
    NDIS_MEDIUM media[kOfferedMediaCount];
    std::copy(std::begin(kOfferedMedia), std::end(kOfferedMedia), media);
    UINT selected = kNoMediumSelected;
    NDIS_STATUS openError = NDIS_STATUS_SUCCESS;
    NDIS_STATUS status;
    {
        HandlerScope scope(*this);
        // The adapter record serves both as the miniport adapter handle and as the configuration
        // context that the driver passes back to NDIS calls.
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
    // Also catches the untouched sentinel: 0xFFFFFFFF is not below 11. An in-range index naming
    // any medium other than 802.3 is turned down as well.
    if (selected >= kOfferedMediaCount || media[selected] != NdisMedium802_3) {
        logf("{}: the driver selected medium index {}, not 802.3; halting it", a.instance,
             selected);
        // halt returns at once unless the state is Running, so it is set briefly to let the Halt
        // handler run; Failed then replaces the Halted that halt leaves.
        a.state = AdapterState::Running;
        halt(a);
        a.state = AdapterState::Failed;
        a.initStatus = NDIS_STATUS_UNSUPPORTED_MEDIA;
        return a.id;
    }
    a.state = AdapterState::Running;
    // The hang check is armed only on success, and only when the driver has a CheckForHang
    // handler.
    armHangCheck(a);
    logf("{}: initialized", a.instance);
    return a.id;
}

void HostCore::halt(HostAdapter& a) {
    // A second halt, or one on an adapter that never ran, does nothing.
    if (a.state != AdapterState::Running || a.stopping) {
        return;
    }
    if (inHandler()) {
        logf("{}: halt asked for from inside a handler; ignored", a.instance);
        return;
    }
    // Set first, so post, enqueueRequest, enqueueSend and startReset turn away anything that
    // arrives from here on.
    a.stopping = true;
    // Work the driver has not seen yet ends here; what it holds is settled
    // after its Halt handler has run.
    a.work.clear();
    // Only requests the driver has not seen are aborted here; the active one waits for
    // releaseLeftovers, after Halt, since the driver may still hold it.
    for (auto& r : std::exchange(a.requests, {})) {
        if (r->done) {
            r->done(RequestResult{NDIS_STATUS_REQUEST_ABORTED, 0, 0, std::move(r->buffer)});
        }
    }
    // Frames still queued are failed now; frames already inside the driver stay in inDriver until
    // the Halt handler has run.
    for (auto& p : std::exchange(a.sendQueue, {})) {
        if (p->done) {
            p->done(NDIS_STATUS_FAILURE);
        }
    }
    {
        HandlerScope scope(*this);
        driver.chars.HaltHandler(a.context);
    }
    // Halted is set before the release, so the release log names halt rather than a failed
    // initialization.
    a.state = AdapterState::Halted;
    releaseLeftovers(a, true);
    logf("{}: halted", a.instance);
}

void HostCore::releaseLeftovers(HostAdapter& a, bool warn) {
    // warn only controls logging; everything is released either way.
    const auto note = [&](std::string_view what, std::size_t count) {
        if (warn && count > 0) {
            logf("{}: the driver left {} {} at {}; released", a.instance, count, what,
                 a.state == AdapterState::Failed ? "its failed initialization" : "halt");
        }
    };
    a.work.clear();
    // Cancelling the hang timer stops any further CheckForHang calls from being scheduled for this
    // adapter.
    if (a.hangTimer != Clock::kNoTimer) {
        clock.cancel(a.hangTimer);
        a.hangTimer = Clock::kNoTimer;
    }

    std::size_t setTimers = 0;
    // Removes every timer record of this adapter; only those still armed on the clock or queued
    // count toward the warning.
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
        // Keeps the lookup by storage address in step with timers.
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
        // operator[] makes an empty entry if the vector has none; the empty check below then
        // removes it.
        auto& users = vectorUsers[vector];
        users.erase(std::remove(users.begin(), users.end(), it->second.get()), users.end());
        // The last user of a vector takes it out of pendingVectors and disconnects it, so
        // serviceInterrupts no longer serves that line.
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

    // std::erase_if returns the number removed, which feeds the warning directly.
    const auto ports = std::erase_if(portRanges, [&](const PortRange& r) { return r.owner == &a; });
    note("port range(s) registered", ports);
    const auto mapped = std::erase_if(windows, [&](const auto& w) { return w->owner == &a; });
    note("memory window(s) mapped", mapped);
    std::size_t handles = 0;
    for (auto it = configHandles.begin(); it != configHandles.end();) {
        if ((*it)->adapter == &a) {
            // Configuration handles are held as raw pointers and deleted here.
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
        // Taken out of the slot before done runs, so the slot is already empty if the callback
        // reaches back into the host.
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
    // Counts every packet still in inDriver, including one already completed while its Send call
    // was under way.
    note("packet(s) uncompleted", a.inDriver.size());
    for (auto& p : std::exchange(a.inDriver, {})) {
        // A packet already completed has had its callback run, so it is not answered twice.
        if (p->done && !p->completed) {
            p->done(NDIS_STATUS_FAILURE);
        }
    }
    for (auto& p : std::exchange(a.sendQueue, {})) {
        if (p->done) {
            p->done(NDIS_STATUS_FAILURE);
        }
    }
    // Cleared before the waiters run, so a callback sees no reset under way; each waiter gets
    // failure with addressingReset false.
    a.resetting = false;
    for (auto& done : std::exchange(a.resetDone, {})) {
        if (done) {
            done(NDIS_STATUS_FAILURE, false);
        }
    }
}

}  // namespace corvex::ndishost
