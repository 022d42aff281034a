// The callbacks one device has scheduled on the clock, so that they can all
// be cancelled at once when the device loses power or goes away.
#pragma once

#include <functional>
#include <memory>
#include <set>

#include "platform/clock.h"

namespace corvex::sim {

class TimerSet {
  public:
    explicit TimerSet(Clock& clock) : clock_(clock) {}
    ~TimerSet() { cancelAll(); }
    TimerSet(const TimerSet&) = delete;
    TimerSet& operator=(const TimerSet&) = delete;

    // Runs `fn` once after `delay`; the id may be passed to cancel().
    Clock::TimerId after(Micros delay, std::function<void()> fn) {
        auto id = std::make_shared<Clock::TimerId>(Clock::kNoTimer);
        *id = clock_.schedule(delay, [this, id, fn = std::move(fn)] {
            pending_.erase(*id);
            fn();
        });
        pending_.insert(*id);
        return *id;
    }

    void cancel(Clock::TimerId id) {
        if (pending_.erase(id) != 0) {
            clock_.cancel(id);
        }
    }

    void cancelAll() {
        for (Clock::TimerId id : pending_) {
            clock_.cancel(id);
        }
        pending_.clear();
    }

    std::size_t size() const { return pending_.size(); }

  private:
    Clock& clock_;
    std::set<Clock::TimerId> pending_;
};

}  // namespace corvex::sim
