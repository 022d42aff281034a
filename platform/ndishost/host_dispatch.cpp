// The serialized context: work queued per adapter, the pump that works it
// off, and the interrupt service between handlers (docs/ndis-host.md, "How
// the host serializes").
#include <algorithm>
#include <utility>

#include "platform/ndishost/host_core.h"

namespace corvex::ndishost {

using namespace ndis;

namespace {

// A pump works off at most this many items before it returns, so that an
// interrupt line a driver never quiets cannot hold the host forever.
constexpr int kMaxPumpSteps = 100'000;

}  // namespace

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

}  // namespace corvex::ndishost
