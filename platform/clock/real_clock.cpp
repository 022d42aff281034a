/*
 * Runs the host's steady clock over a TimerQueue. schedule() files each callback by its absolute
 * due time, and runDue() pops and runs every callback due by now(), so a callback added while
 * running also runs if it is already due. stall() spins on runDue(); sleep() blocks only until the
 * next due callback or the end, whichever comes first.
 */
#include "platform/clock/real_clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace corvex {

RealClock::RealClock() = default;

Micros RealClock::now() const {
    using namespace std::chrono;
    return static_cast<Micros>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

Clock::TimerId RealClock::schedule(Micros delay, std::function<void()> fn) {
    return timers_.add(now() + delay, std::move(fn));
}

void RealClock::runDue() {
    while (auto next = timers_.popDue(now())) {
        next->second();
    }
}

void RealClock::stall(std::uint32_t us) {
    const Micros end = now() + us;
    while (now() < end) {
        runDue();
    }
    // The loop exits as soon as now() reaches end, so this last pass runs callbacks due at that
    // moment.
    runDue();
}

void RealClock::sleep(std::uint32_t ms) {
    const Micros end = now() + Micros{ms} * 1000;
    for (;;) {
        runDue();
        const Micros t = now();
        if (t >= end) {
            return;
        }
        Micros until = end;
        if (auto due = timers_.nextDue()) {
            // Taking the max with t keeps an overdue deadline from making until - t wrap around as
            // unsigned.
            until = std::min(until, std::max(*due, t));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(until - t));
    }
}

LocalTime RealClock::localTime() const {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

}  // namespace corvex
