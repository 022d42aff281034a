// Writing the keys of an accepted key entry dialog into the adapter, and the
// summary the main window shows (the adapter block and the key block, whose
// read-back refills the key table state).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/records.h"
#include "lockly/core/lockly_app.h"

namespace corvex::lockly {

inline constexpr std::string_view kWriteTitle = "Writing WEP Key(s)... Please Wait";
inline constexpr std::string_view kWriteComplete = "WEP Key Write Complete!";
inline constexpr std::string_view kWriteFailed = "WEP Key Write Failed!";
inline constexpr std::string_view kReadRefused =
    "WEP key state can only be read by an administrator";

// The record of key `index` (0..3) from its pending text: key length 13 for
// size 1, else 5; the text read two characters at a time as one hexadecimal
// byte.
WepKeyRecord keyRecord(int index, std::string_view pendingText, int size);

// What the writing sequence did: empty `failedStep` when every call
// succeeded; otherwise the first failed step and the card's last error then.
struct KeyWriteOutcome {
    std::string failedStep;
    int lastError = 0;
    bool ok() const { return failedStep.empty(); }
};

// The writing sequence. `progress` hears 20, 40, 60, 80 and 100 as the
// writes go on. The pending texts are wiped at the end.
KeyWriteOutcome writeKeys(CLocklyApp& app, const std::function<void(int percent)>& progress);

// The warning after a failed write: the step and the reason.
std::string writeFailureMessage(const KeyWriteOutcome& outcome);

// The adapter block, read from the adapter now.
std::string adapterBlock(CLocklyApp& app);
// The key block when the key lines refresh flag is set and an adapter is
// open and present (the flag is then cleared); nothing otherwise.
std::optional<std::string> keyBlock(CLocklyApp& app);

}  // namespace corvex::lockly
