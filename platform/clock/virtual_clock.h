// A clock that moves only when told to. Stalls and sleeps advance it at once,
// running every callback that falls due on the way, at its own time and in
// order. Tests step it with advance(); nothing ever really waits.
#pragma once

#include "platform/clock.h"
#include "platform/clock/timer_queue.h"

namespace corvex {

class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(Micros start = 0) : now_(start) {}

    Micros now() const override { return now_; }
    void stall(std::uint32_t us) override { advance(us); }
    void sleep(std::uint32_t ms) override { advance(Micros{ms} * 1000); }
    TimerId schedule(Micros delay, std::function<void()> fn) override;
    bool cancel(TimerId id) override { return timers_.cancel(id); }
    void runDue() override;
    std::optional<Micros> nextDeadline() const override { return timers_.nextDue(); }
    LocalTime localTime() const override;

    // Moves time forward by `us`, running due callbacks on the way.
    void advance(Micros us);
    // Runs callbacks until none is pending or `limit` microseconds have passed.
    void runFor(Micros limit) { advance(limit); }
    // Sets the wall-clock time that corresponds to the current virtual time.
    void setLocalTime(const LocalTime& t);

  private:
    void advanceTo(Micros target);

    Micros now_;
    TimerQueue timers_;
    LocalTime localBase_{2001, 5, 14, 9, 30, 0};
    Micros localBaseAt_ = 0;
};

}  // namespace corvex
