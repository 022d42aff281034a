// The adapter's 1-second card timer: stay-awake countdown, the command
// watchdog, completion of queued packets when the card has gone, and the
// media-disconnect damper's countdown.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// StartCardTimer: initializes the timer, arms it at 1000 ms and marks it
// initialized (halt cancels it). End of initialization.
void StartCardTimer(_CARD* card);

// CardTimerCallback: the timer's callback; re-arms itself first, so it runs
// every second until halt cancels it. Dispatch level, serialized by NDIS.
void CardTimerCallback(PVOID SystemSpecific1, PVOID FunctionContext, PVOID SystemSpecific2,
                       PVOID SystemSpecific3);

}  // namespace corvex::driver
