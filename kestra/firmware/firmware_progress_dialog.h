// The firmware progress window (dialog 104): modeless, caption "Loading New
// Firmware" until the load's events and result write theirs, a bar from 0
// to 100 in steps of 10, the percent text and OK. It is the common progress
// window under the client utility's own number; while it exists the main
// window is disabled, and while the load runs the window and its OK are
// disabled too.
#pragma once

#include <cstdint>

#include "adapter/card/progress_dialog.h"
#include "platform/desktop.h"

namespace corvex::kestra {

class CFirmwareProgressDialog : public CProgressDialog {
  public:
    static constexpr int kDialogId = 104;
    static constexpr std::string_view kTitle = "Loading New Firmware";

    CFirmwareProgressDialog(desktop::Desktop& desktop, desktop::Window* owner);

    int dialogId() const override { return kDialogId; }

    // Moves the bar to `percent`, shown capped at 100. When the position
    // changes, the window events waiting are handled first, so that the
    // windows stay drawn while the load holds the program's thread.
    void showPercent(std::uint32_t percent);
    // Ends the window whatever the state (the next load, the program's end).
    void close() { endDialog(desktop::kIdOk); }

  private:
    desktop::Desktop& desktop_;
};

}  // namespace corvex::kestra
