// Ordered set of scheduled callbacks shared by the real and the virtual clock.
// Callbacks due at the same time run in the order they were scheduled.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace corvex {

class TimerQueue {
  public:
    Clock::TimerId add(Micros due, std::function<void()> fn);
    bool cancel(Clock::TimerId id);
    std::optional<Micros> nextDue() const;

    // Removes and returns the earliest callback due at or before `limit`.
    std::optional<std::pair<Micros, std::function<void()>>> popDue(Micros limit);

  private:
    // A binary min-heap on (due, id). A cancelled entry only leaves the live
    // set; it is dropped when it reaches the top, or all at once when the
    // cancelled ones outnumber the live ones.
    struct Entry {
        Micros due;
        Clock::TimerId id;
        std::function<void()> fn;
    };
    static bool later(const Entry& a, const Entry& b) {
        return a.due != b.due ? a.due > b.due : a.id > b.id;
    }
    void dropCancelledTop() const;

    mutable std::mutex mutex_;
    mutable std::vector<Entry> heap_;
    std::unordered_set<Clock::TimerId> live_;
    mutable std::size_t cancelled_ = 0;
    Clock::TimerId nextId_ = 1;
};

}  // namespace corvex
