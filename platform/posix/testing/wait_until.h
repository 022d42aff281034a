// A bounded wait in real time for tests that watch another process or the
// system: asks a condition again and again, with a pause between, until it
// holds or the limit passes.
#pragma once

#include <chrono>
#include <functional>

namespace corvex::testing {

// Asks `done` until it answers true or `limit` has passed, sleeping
// `interval` (never past the limit) between two questions; `done` is asked
// once more at the limit. Returns its last answer.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds interval);

}  // namespace corvex::testing
