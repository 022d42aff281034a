// The statistics window (dialog 168): the adapter's receive and transmit
// counters in four text columns (a label and a value column each), refreshed
// on timer 64 every "ScreenUpdateTime" milliseconds, with Pause / Continue,
// Reset and Help. It closes itself with -2 when the adapter goes away or a
// reset fails; a reset the driver host refuses to this user is only warned
// about, and the window keeps running.
//
// Plain behaviour: the view shows the texts it holds. The value columns are
// written on every refresh, the label columns on the first one and then only
// when their text changed (the up time labels follow the day count).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kestra/core/kestra_app.h"
#include "platform/desktop.h"

namespace corvex::kestra {

class CStatisticsDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 168;
    static constexpr int kTimer = 64;
    // Controls.
    static constexpr int kReceiveLabels = 1477;
    static constexpr int kReceiveValues = 1478;
    static constexpr int kTransmitLabels = 1479;
    static constexpr int kTransmitValues = 1480;
    static constexpr int kPause = 1525;
    static constexpr int kReset = 1481;
    static constexpr int kHelp = 9;
    // The help topic of this window, as the help file numbers it.
    static constexpr std::uint32_t kHelpContext = 0x20091;
    // The window's own result when the adapter went away or a reset failed.
    static constexpr int kAdapterGone = -2;

    static constexpr std::string_view kFixedCaption = "WL2250 Statistics";
    static constexpr std::string_view kPausedCaption = "WL2250 Statistics - Paused";
    static constexpr std::string_view kPauseText = "&Pause";
    static constexpr std::string_view kContinueText = "&Continue";

    explicit CStatisticsDialog(CKestraApp& app);

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onTimer(int id) override;
    void onCommand(int id) override;

    // ---- What the view shows ------------------------------------------------------
    const std::string& receiveLabels() const { return receiveLabels_; }
    const std::string& receiveValues() const { return receiveValues_; }
    const std::string& transmitLabels() const { return transmitLabels_; }
    const std::string& transmitValues() const { return transmitValues_; }
    const std::string& pauseText() const { return pauseText_; }
    // How often each label column was written (the view rewrites a column
    // when its count moved).
    int receiveLabelWrites() const { return receiveLabelWrites_; }
    int transmitLabelWrites() const { return transmitLabelWrites_; }
    // The counters read directly from RID 0xFF68: only Total Up Time shows.
    const Statistics32& totalStats() const { return totalStats_; }

    // The warning shown when the driver host refuses a reset to this user.
    static std::string resetRefusedText();

  private:
    bool running() const { return app_.refreshRunning != 0; }
    // Reads RID 0xFF68 into the total statistics; true when it succeeded.
    bool readTotals();
    void pauseOrContinue();
    void reset();
    void refresh();
    void startTimer();
    // The view shows the texts and the button again (commands do not
    // refresh it by themselves).
    void showAgain();
    void close(int result);

    CKestraApp& app_;
    Statistics32 totalStats_;
    bool firstRefresh_ = false;

    std::string receiveLabels_;
    std::string receiveValues_;
    std::string transmitLabels_;
    std::string transmitValues_;
    std::string pauseText_{kPauseText};
    int receiveLabelWrites_ = 0;
    int transmitLabelWrites_ = 0;
};

// Command 32783, "&Statistics...": with no adapter the warning; with a
// supported adapter the radio state is read (its result does not matter),
// then the counters, and the window runs modally over `owner` only when they
// were read. Any other adapter does nothing.
void statisticsCommand(CKestraApp& app, desktop::Window* owner);

}  // namespace corvex::kestra
