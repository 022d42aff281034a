// Ordered set of scheduled callbacks shared by the real and the virtual clock.
// Callbacks due at the same time run in the order they were scheduled.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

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
    using Key = std::pair<Micros, Clock::TimerId>;  // (due, sequence)
    mutable std::mutex mutex_;
    std::map<Key, std::function<void()>> entries_;
    std::map<Clock::TimerId, Micros> dueById_;
    Clock::TimerId nextId_ = 1;
};

}  // namespace corvex
