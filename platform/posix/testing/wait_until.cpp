/*
 * Asks `done` repeatedly, with each pause cut to the time left. The last pause ends at the limit,
 * and `done` is asked once more before false is returned.
 */
#include "platform/posix/testing/wait_until.h"

#include <algorithm>
#include <thread>

namespace corvex::testing {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds interval) {
    using Steady = std::chrono::steady_clock;
    const auto end = Steady::now() + limit;
    while (!done()) {
        const auto now = Steady::now();
        if (now >= end) {
            return false;
        }
        // With a 30 s interval and a 100 ms limit, the only sleep lasts 100 ms.
        std::this_thread::sleep_for(std::min<Steady::duration>(interval, end - now));
    }
    return true;
}

}  // namespace corvex::testing
