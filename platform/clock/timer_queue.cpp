/*
 * Keeps scheduled callbacks in a heap ordered by the comparator later, all under one mutex. live_
 * holds the ids that have neither run nor been cancelled. cancel() only erases from live_. Stale
 * heap entries are dropped when they reach the top, or all at once when the cancelled count
 * exceeds 64 and the live count.
 */
#include "platform/clock/timer_queue.h"

#include <algorithm>

namespace corvex {

namespace {

// Below this many cancelled entries the heap is never rebuilt.
constexpr std::size_t kCompactAbove = 64;

}  // namespace

Clock::TimerId TimerQueue::add(Micros due, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    const Clock::TimerId id = nextId_++;
    live_.insert(id);
    heap_.push_back(Entry{due, id, std::move(fn)});
    std::push_heap(heap_.begin(), heap_.end(), later);
    return id;
}

bool TimerQueue::cancel(Clock::TimerId id) {
    std::lock_guard lock(mutex_);
    if (live_.erase(id) == 0) {
        return false;
    }
    ++cancelled_;
    // For example, with 10 live and 65 cancelled entries the heap is rebuilt. With 100 live it
    // waits, and the stale entries are skipped lazily.
    if (cancelled_ > kCompactAbove && cancelled_ > live_.size()) {
        std::erase_if(heap_, [this](const Entry& e) { return !live_.contains(e.id); });
        std::make_heap(heap_.begin(), heap_.end(), later);
        cancelled_ = 0;
    }
    return true;
}

// Each entry popped here was cancelled, so the counter goes down with it. Callers already hold the
// mutex.
void TimerQueue::dropCancelledTop() const {
    while (!heap_.empty() && !live_.contains(heap_.front().id)) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        heap_.pop_back();
        --cancelled_;
    }
}

std::optional<Micros> TimerQueue::nextDue() const {
    std::lock_guard lock(mutex_);
    dropCancelledTop();
    if (heap_.empty()) {
        return std::nullopt;
    }
    return heap_.front().due;
}

std::optional<std::pair<Micros, std::function<void()>>> TimerQueue::popDue(Micros limit) {
    std::lock_guard lock(mutex_);
    dropCancelledTop();
    if (heap_.empty() || heap_.front().due > limit) {
        return std::nullopt;
    }
    std::pop_heap(heap_.begin(), heap_.end(), later);
    Entry entry = std::move(heap_.back());
    heap_.pop_back();
    // Erasing the id here makes a later cancel() of a callback that has run return false.
    live_.erase(entry.id);
    return std::make_pair(entry.due, std::move(entry.fn));
}

}  // namespace corvex
