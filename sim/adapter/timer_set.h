// The callbacks one device has scheduled on the clock, so that they can all
// be cancelled at once when the device loses power or goes away.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace corvex::sim {

class TimerSet {
  public:
    explicit TimerSet(Clock& clock) : clock_(clock) {}
    ~TimerSet() { cancelAll(); }
    TimerSet(const TimerSet&) = delete;
    TimerSet& operator=(const TimerSet&) = delete;

    // Runs `fn` once after `delay`; the id may be passed to cancel(). The
    // callable goes to the clock inside one wrapper, not two.
    template <typename Fn>
    Clock::TimerId after(Micros delay, Fn&& fn) {
        // A callback knows itself by a serial of the set's own: the clock's
        // id exists only once the callback has been handed over.
        const std::uint64_t serial = nextSerial_++;
        const Clock::TimerId id =
            clock_.schedule(delay, [this, serial, fn = std::forward<Fn>(fn)]() mutable {
                forget(serial);
                fn();
            });
        pending_.push_back({serial, id});
        return id;
    }

    void cancel(Clock::TimerId id) {
        // A device has a handful of callbacks pending: a scan finds one fast.
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [id](const Pending& p) { return p.id == id; });
        if (it != pending_.end()) {
            clock_.cancel(id);
            drop(it);
        }
    }

    void cancelAll() {
        for (const Pending& p : pending_) {
            clock_.cancel(p.id);
        }
        pending_.clear();
    }

    std::size_t size() const { return pending_.size(); }

  private:
    struct Pending {
        std::uint64_t serial;
        Clock::TimerId id;
    };

    void forget(std::uint64_t serial) {
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [serial](const Pending& p) { return p.serial == serial; });
        if (it != pending_.end()) {
            drop(it);
        }
    }

    void drop(std::vector<Pending>::iterator it) {
        *it = pending_.back();
        pending_.pop_back();
    }

    Clock& clock_;
    std::uint64_t nextSerial_ = 1;
    std::vector<Pending> pending_;
};

}  // namespace corvex::sim
