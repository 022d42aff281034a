/*
 * Builds the firmware progress window with OK disabled until the load ends, and moves its bar only
 * when the capped percent changes, handling waiting window events first so windows stay drawn.
 */
#include "kestra/firmware/firmware_progress_dialog.h"

#include <algorithm>
#include <string>

namespace corvex::kestra {

CFirmwareProgressDialog::CFirmwareProgressDialog(desktop::Desktop& desktop, desktop::Window* owner)
    : CProgressDialog(std::string(kTitle), owner), desktop_(desktop) {
    // Disabled, OK too, until the load ends.
    setFinished(false);
}

void CFirmwareProgressDialog::showPercent(std::uint32_t percent) {
    const int shown = static_cast<int>(std::min<std::uint32_t>(percent, kRangeMax));
    if (shown == position()) {
        return;
    }
    desktop_.processPendingEvents();
    setPosition(shown);
}

}  // namespace corvex::kestra
