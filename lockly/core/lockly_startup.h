// Lockly's start-up, in its order: the settings; the single-instance lock (a
// second start asks the running one to come forward and ends); the password
// prompt unless no password applies; the card-event callback and the first
// adapter with its model name; then the main window, modally, until it
// closes.
#pragma once

#include "lockly/core/lockly_app.h"

namespace corvex::lockly {

// Runs the program; returns its exit code.
int runLockly(CLocklyApp& app);

}  // namespace corvex::lockly
