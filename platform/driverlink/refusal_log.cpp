/*
 * Limits refusal log lines per user: refused finds or makes the user's window, writes up to
 * `burst` lines and counts the rest, and once the window has ended summarise reports how many were
 * left out and a new window begins. flush erases ended windows, which frees places in the bounded
 * table, and reports the refusals counted for users the full table could not hold.
 */
#include "platform/driverlink/refusal_log.h"

#include <fmt/format.h>

namespace corvex::driverlink {

void RefusalLog::summarise(uid_t uid, const Window& w) {
    if (w.suppressed > 0 && out_) {
        out_(fmt::format("{} requests refused to uid {} suppressed", w.suppressed, uid));
    }
}

void RefusalLog::refused(uid_t uid, Micros now, const std::function<std::string()>& line) {
    auto it = users_.find(uid);
    if (it == users_.end()) {
        if (users_.size() >= limits_.users) {
            flush(now);
        }
        // Still full after flush, since no window had ended: the refusal joins the shared overflow
        // count, and the first such refusal starts its window.
        if (users_.size() >= limits_.users) {
            if (overflow_++ == 0) {
                overflowStart_ = now;
            }
            return;
        }
        it = users_.emplace(uid, Window{now, 0, 0}).first;
    }
    Window& w = it->second;
    if (now - w.start >= limits_.window) {
        summarise(uid, w);
        w = Window{now, 0, 0};
    }
    if (w.written < limits_.burst) {
        ++w.written;
        if (out_) {
            out_(line());
        }
        return;
    }
    ++w.suppressed;
}

void RefusalLog::flush(Micros now) {
    for (auto it = users_.begin(); it != users_.end();) {
        if (now - it->second.start >= limits_.window) {
            summarise(it->first, it->second);
            it = users_.erase(it);
        } else {
            ++it;
        }
    }
    if (overflow_ > 0 && now - overflowStart_ >= limits_.window) {
        if (out_) {
            out_(fmt::format("{} requests refused to other users suppressed", overflow_));
        }
        overflow_ = 0;
    }
}

}  // namespace corvex::driverlink
