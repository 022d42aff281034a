// The lines the host writes about refusals, limited per user, so that a user
// who sends refused requests as fast as it can neither fills the disk nor
// slows the host down with log writes.
//
// Each user has a window of `window` microseconds on the host's clock: the
// first `burst` refusals in it are written as they come, the rest are only
// counted, and when the window has ended one line says how many were left
// out. The table of users is bounded: beyond `users` users at once, refusals
// of further users are counted together.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace corvex::driverlink {

class RefusalLog {
  public:
    struct Limits {
        Micros window = 60'000'000;
        std::size_t burst = 5;
        std::size_t users = 256;
    };
    using Out = std::function<void(std::string_view)>;

    RefusalLog(Limits limits, Out out) : limits_(limits), out_(std::move(out)) {}

    // A refusal of `uid` at `now`; `line` is called only when it is written.
    void refused(uid_t uid, Micros now, const std::function<std::string()>& line);
    // Writes the summaries of windows that have ended by `now`.
    void flush(Micros now);

    std::size_t usersTracked() const { return users_.size(); }

  private:
    struct Window {
        Micros start = 0;
        std::size_t written = 0;
        std::uint64_t suppressed = 0;
    };
    void summarise(uid_t uid, const Window& w);

    Limits limits_;
    Out out_;
    std::map<uid_t, Window> users_;
    std::uint64_t overflow_ = 0;  // refusals of users beyond the table
    Micros overflowStart_ = 0;
};

}  // namespace corvex::driverlink
