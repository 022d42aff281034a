#include "platform/clock/timer_queue.h"

namespace corvex {

Clock::TimerId TimerQueue::add(Micros due, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    const Clock::TimerId id = nextId_++;
    entries_.emplace(Key{due, id}, std::move(fn));
    dueById_.emplace(id, due);
    return id;
}

bool TimerQueue::cancel(Clock::TimerId id) {
    std::lock_guard lock(mutex_);
    auto it = dueById_.find(id);
    if (it == dueById_.end()) {
        return false;
    }
    entries_.erase(Key{it->second, id});
    dueById_.erase(it);
    return true;
}

std::optional<Micros> TimerQueue::nextDue() const {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) {
        return std::nullopt;
    }
    return entries_.begin()->first.first;
}

std::optional<std::pair<Micros, std::function<void()>>> TimerQueue::popDue(Micros limit) {
    std::lock_guard lock(mutex_);
    if (entries_.empty() || entries_.begin()->first.first > limit) {
        return std::nullopt;
    }
    auto node = entries_.extract(entries_.begin());
    dueById_.erase(node.key().second);
    return std::make_pair(node.key().first, std::move(node.mapped()));
}

}  // namespace corvex
