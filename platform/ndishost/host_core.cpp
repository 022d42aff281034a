// The host's state: its construction and teardown, the one active host the
// NDIS calls reach, the lookup of the adapter handles the driver passes in,
// and the two logs (the host's own lines and the driver's error log).
#include <cstdlib>
#include <utility>

#include "platform/ndishost/host_core.h"

namespace corvex::ndishost {

using namespace ndis;

namespace {

// Set by the constructor and cleared at the end of the destructor. HostCore::active returns it to
// NDIS calls, which carry no host handle.
HostCore* g_active = nullptr;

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
    // Reached only for a value outside the enum, so a log line still gets a word.
    return "?";
}

}  // namespace

HostCore::HostCore(Clock& c, Registry& r, HostMachine m, eventlog::EventLog e, HostLogFn l)
    : clock(c), registry(r), machine(m), eventLog(std::move(e)), logSink(std::move(l)) {
    // A second host aborts the process instead of replacing the first, because driver calls could
    // otherwise reach the wrong host.
    if (g_active != nullptr) {
        std::fputs("ndishost: a second NDIS host was created while one is active\n", stderr);
        std::abort();
    }
    g_active = this;
}

HostCore::~HostCore() {
    // Halting comes first, while the interrupts, timers and allocations are still registered;
    // g_active is cleared last, so NDIS calls from the Halt handler still find this host.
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
        // Example: blocks of 100 and 28 bytes still held give "2 memory block(s), 128 bytes in
        // all".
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
    // Matches by pointer identity. A handle of a failed or halted adapter is refused with its
    // state named in the log.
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

void HostCore::writeErrorLog(HostAdapter& a, NDIS_ERROR_CODE code,
                             std::vector<std::uint32_t> values) {
    eventlog::EventLogEntry entry{eventlog::formatLocalTime(clock.localTime()), a.instance, code,
                                  std::move(values)};
    logf("{}: error log entry 0x{:08X}, value 0x{:08X}", a.instance, code, entry.value());
    // A failed append is only logged on the host log; the driver's call gets no status back.
    if (auto error = eventLog.append(entry)) {
        logf("{}: {}", a.instance, *error);
    }
}

}  // namespace corvex::ndishost
