// Kestra's start-up, in its order: the card-event callback and the first
// adapter; the first settings; the WEPState key; the main window object; the
// single-instance lock; the adapter's signal-strength table, power saving,
// home key, configuration, capabilities and stored profiles; the remaining
// settings; a pause of 3000 ms; then the main window, modally, until it
// closes; and the exit routine.
#pragma once

#include "kestra/core/kestra_app.h"

namespace corvex::kestra {

// Pause before the main window shows, in milliseconds.
inline constexpr std::uint32_t kStartupPauseMs = 3000;

// Runs the program; returns its exit code. A second instance brings the first
// one's window to the front and returns 0 at once.
int runKestra(CKestraApp& app);

}  // namespace corvex::kestra
