/*
 * Keeps simulated time in now_; advanceTo runs queued callbacks in due order, each at its own
 * time, and localTime adds whole elapsed seconds to the base from setLocalTime.
 */
#include "platform/clock/virtual_clock.h"

#include <algorithm>
#include <ctime>

namespace corvex {

Clock::TimerId VirtualClock::schedule(Micros delay, std::function<void()> fn) {
    return timers_.add(now_ + delay, std::move(fn));
}

void VirtualClock::runDue() {
    // With the target equal to now, only callbacks already due run and time stays put.
    advanceTo(now_);
}

void VirtualClock::advance(Micros us) {
    advanceTo(now_ + us);
}

void VirtualClock::advanceTo(Micros target) {
    // A callback may itself stall and move time past `target`; time never
    // runs backwards.
    while (auto next = timers_.popDue(std::max(target, now_))) {
        // A callback due before now, because an earlier callback moved time past it, runs without
        // time going back.
        now_ = std::max(now_, next->first);
        next->second();
    }
    now_ = std::max(now_, target);
}

void VirtualClock::setLocalTime(const LocalTime& t) {
    localBase_ = t;
    localBaseAt_ = now_;
}

LocalTime VirtualClock::localTime() const {
    std::tm tm{};
    tm.tm_year = localBase_.year - 1900;
    tm.tm_mon = localBase_.month - 1;
    tm.tm_mday = localBase_.day;
    tm.tm_hour = localBase_.hour;
    tm.tm_min = localBase_.minute;
    // timegm normalises overflowing seconds: a base of 9:30:00 plus 90 s gives tm_sec 90, read
    // back as 9:31:30.
    tm.tm_sec = localBase_.second + static_cast<int>((now_ - localBaseAt_) / 1'000'000);
    tm.tm_isdst = 0;
    const std::time_t t = timegm(&tm);
    std::tm out{};
    gmtime_r(&t, &out);
    return LocalTime{out.tm_year + 1900, out.tm_mon + 1, out.tm_mday,
                     out.tm_hour,        out.tm_min,     out.tm_sec};
}

}  // namespace corvex
