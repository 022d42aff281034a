// The host's own time: steady monotonic microseconds and the local time zone.
// Stalls spin, sleeps block; both run callbacks that fall due meanwhile.
#pragma once

#include "platform/clock.h"
#include "platform/clock/timer_queue.h"

namespace corvex {

class RealClock final : public Clock {
  public:
    RealClock();

    Micros now() const override;
    void stall(std::uint32_t us) override;
    void sleep(std::uint32_t ms) override;
    TimerId schedule(Micros delay, std::function<void()> fn) override;
    bool cancel(TimerId id) override { return timers_.cancel(id); }
    void runDue() override;
    std::optional<Micros> nextDeadline() const override { return timers_.nextDue(); }
    LocalTime localTime() const override;

  private:
    TimerQueue timers_;
};

}  // namespace corvex
