// Time for the whole suite: monotonic microseconds, busy-wait stalls, sleeps,
// scheduled callbacks and local wall-clock time.
//
// Every wait in the project goes through a Clock. The real clock runs on the
// host's monotonic time; the virtual clock moves only when asked to, so tests
// run every bounded wait in an instant and are fully repeatable.
//
// Callbacks scheduled on a clock run on the thread that drives it: from
// runDue(), or from inside stall() and sleep() when their time comes during
// the wait. A callback therefore must not assume it runs "between" the
// caller's steps; code that needs serialization posts work to its own queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace corvex {

using Micros = std::uint64_t;

// Broken-down local time for the "%d:%02d %s" messages.
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;
};

class Clock {
  public:
    using TimerId = std::uint64_t;
    static constexpr TimerId kNoTimer = 0;

    virtual ~Clock() = default;

    // Monotonic time in microseconds since an arbitrary origin.
    virtual Micros now() const = 0;

    // Busy wait of `us` microseconds (a processor stall). Due callbacks run
    // during the wait, in order.
    virtual void stall(std::uint32_t us) = 0;

    // Sleep of `ms` milliseconds. Due callbacks run during the wait.
    virtual void sleep(std::uint32_t ms) = 0;

    // Runs `fn` once, `delay` microseconds from now. Returns an id for cancel().
    virtual TimerId schedule(Micros delay, std::function<void()> fn) = 0;

    // Cancels a scheduled callback; false when it already ran or never existed.
    virtual bool cancel(TimerId id) = 0;

    // Runs every callback whose time has come, in due order.
    virtual void runDue() = 0;

    // Absolute time of the earliest pending callback, if any.
    virtual std::optional<Micros> nextDeadline() const = 0;

    // Local wall-clock time.
    virtual LocalTime localTime() const = 0;
};

}  // namespace corvex
