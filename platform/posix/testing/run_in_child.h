// Runs a piece of a test in a forked child, optionally as another user, and
// brings back what it found. The child reports failures as text: an empty
// report means every check in it passed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvex::testing {

// The user a child drops to before its body runs.
struct Identity {
    uid_t uid = 65534;  // nobody
    gid_t gid = 65534;  // nogroup
    std::vector<gid_t> groups;
};

// Starts `body` in a forked child, dropping to `as` first when given (the
// caller must be the superuser for that: real, effective and saved ids all
// change). Returns the child's report, with a description appended when the
// child could not change its identity, did not finish within `limit` (it is
// then killed) or ended abnormally. The child is always reaped.
std::string runInChild(const std::function<std::string()>& body,
                       const std::optional<Identity>& as = std::nullopt,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace corvex::testing
