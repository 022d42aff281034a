// Miniport timers: a timer that falls due queues its callback into the
// adapter's serialized context.
#include "platform/ndishost/host_core.h"

namespace corvex::ndishost {

using namespace ndis;

void HostCore::timerFired(std::uint64_t serial, std::uint64_t generation) {
    auto it = timers.find(serial);
    // A serial that is no longer in timers means the storage was reinitialized; a generation below
    // the record's means the timer was set again or cancelled after this event was scheduled.
    // Either way this firing is dropped.
    if (it == timers.end() || it->second->generation != generation) {
        return;
    }
    TimerRecord& t = *it->second;
    t.clockId = Clock::kNoTimer;
    t.queued = true;
    post(*t.adapter, [this, serial, generation] {
        // Checked again when the posted work runs, since NdisMCancelTimer can clear queued and
        // NdisMSetTimer can bump the generation in between.
        auto found = timers.find(serial);
        if (found == timers.end() || !found->second->queued ||
            found->second->generation != generation) {
            return;
        }
        TimerRecord& rec = *found->second;
        rec.queued = false;
        // Copied out before the call, because the callback may reinitialize this timer and so
        // erase the record.
        const auto fn = rec.function;
        const auto context = rec.context;
        HandlerScope scope(*this);
        fn(nullptr, context, nullptr, nullptr);
    });
}

}  // namespace corvex::ndishost
