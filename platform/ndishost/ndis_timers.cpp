// Miniport timers and stalls, on the host's clock.
#include <algorithm>

#include "platform/ndishost/ndis_calls.h"

namespace corvex::ndis {

void NdisMInitializeTimer(PNDIS_MINIPORT_TIMER Timer, NDIS_HANDLE MiniportAdapterHandle,
                          PNDIS_TIMER_FUNCTION TimerFunction, PVOID FunctionContext) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMInitializeTimer");
    if (a == nullptr || Timer == nullptr || TimerFunction == nullptr) {
        return;
    }
    HostCore& core = *host();
    // Initializing the same storage again drops its old record and cancels its pending clock
    // entry, so the old registration can no longer fire; the new record gets a fresh serial.
    if (auto old = core.timerByStorage.find(Timer); old != core.timerByStorage.end()) {
        if (auto t = core.timers.find(old->second); t != core.timers.end()) {
            if (t->second->clockId != Clock::kNoTimer) {
                core.clock.cancel(t->second->clockId);
            }
            core.timers.erase(t);
        }
        core.timerByStorage.erase(old);
    }
    // Records are keyed by serial; timerByStorage maps the caller's storage to that serial, and
    // both maps are updated together here.
    const std::uint64_t serial = core.nextTimerSerial++;
    auto record = std::make_unique<ndishost::TimerRecord>();
    record->adapter = a;
    record->storage = Timer;
    record->function = TimerFunction;
    record->context = FunctionContext;
    core.timers[serial] = std::move(record);
    core.timerByStorage[Timer] = serial;
    Timer->HostReserved = nullptr;
    Timer->Function = TimerFunction;
    Timer->Context = FunctionContext;
}

void NdisMSetTimer(PNDIS_MINIPORT_TIMER Timer, UINT MillisecondsToDelay) {
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    auto found = core->timerByStorage.find(Timer);
    if (found == core->timerByStorage.end()) {
        core->log("NdisMSetTimer: the timer was never initialized");
        return;
    }
    const std::uint64_t serial = found->second;
    // Every entry in timerByStorage has its record in timers, because initialization writes both,
    // so at() finds it.
    ndishost::TimerRecord& t = *core->timers.at(serial);
    // Setting a pending timer again replaces its expiry rather than adding a second one.
    if (t.clockId != Clock::kNoTimer) {
        core->clock.cancel(t.clockId);
    }
    t.queued = false;
    // The callback hands timerFired the serial and this generation; every later set or cancel
    // bumps the generation, so a firing scheduled before it carries an older value.
    const std::uint64_t generation = ++t.generation;
    // The delay is taken in milliseconds and scheduled in microseconds: 5 ms becomes 5000.
    t.clockId =
        core->clock.schedule(Micros{MillisecondsToDelay} * 1000,
                             [core, serial, generation] { core->timerFired(serial, generation); });
}

void NdisMCancelTimer(PNDIS_MINIPORT_TIMER Timer, PBOOLEAN TimerCancelled) {
    *TimerCancelled = FALSE;
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    auto found = core->timerByStorage.find(Timer);
    if (found == core->timerByStorage.end()) {
        core->log("NdisMCancelTimer: the timer was never initialized");
        return;
    }
    ndishost::TimerRecord& t = *core->timers.at(found->second);
    // A timer still on the clock, or one whose record is marked queued, reports TRUE, and either
    // way the generation moves on; a timer with neither reports FALSE.
    if (t.clockId != Clock::kNoTimer) {
        core->clock.cancel(t.clockId);
        t.clockId = Clock::kNoTimer;
        ++t.generation;
        *TimerCancelled = TRUE;
    } else if (t.queued) {
        t.queued = false;
        ++t.generation;
        *TimerCancelled = TRUE;
    }
}

void NdisStallExecution(UINT microseconds) {
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    // A millisecond or more is slept, not spun (due callbacks still run), in
    // slices short enough that a stop asked for meanwhile is seen.
    constexpr UINT kSliceMs = 10;
    UINT left = microseconds;
    // For 25300 µs this sleeps 10, 10 and 5 ms, checking for abandoned waits before each slice,
    // then spins the last 300 µs.
    while (left >= 1000) {
        if (core->waitsAbandoned()) {
            return;
        }
        const UINT ms = std::min<UINT>(left / 1000, kSliceMs);
        core->clock.sleep(ms);
        left -= ms * 1000;
    }
    // Only the remainder below one millisecond is spun on the clock.
    if (left != 0 && !core->waitsAbandoned()) {
        core->clock.stall(left);
    }
}

}  // namespace corvex::ndis
