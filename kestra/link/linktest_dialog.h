// The linktest window (dialog 138): runs a ping to an IP host, normally the
// access point, and shows the adapter's own unicast counters since Start
// ("Current") and since the window opened ("Cumulative Total"), with the
// association state, link speed, access point and the signal meters and
// rating, refreshed every second while the test runs.
//
// The ping is a child program (the system's ping through the interface that
// carries the adapter's address, else `radioctl ping` through the driver
// host); its output is not read. It ends whenever the test does: Stop, OK,
// Cancel, the refresh finding the status unreadable, any end of the window,
// and the program's exit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "adapter/session/session_rows.h"
#include "kestra/core/kestra_app.h"
#include "kestra/link/ping_route.h"
#include "kestra/reports/status_dialog.h"
#include "platform/desktop.h"

namespace corvex::kestra {

class CLinktestDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 138;
    static constexpr int kTimer = 64;
    static constexpr std::uint32_t kPeriodMs = 1000;
    // Controls.
    static constexpr int kAddress = 1089;
    static constexpr int kCountEdit = 1007;
    static constexpr int kCountSlider = 1090;
    static constexpr int kSizeEdit = 1091;
    static constexpr int kSizeSlider = 1092;
    static constexpr int kContinuous = 1242;
    static constexpr int kLabels = 1093;
    static constexpr int kCurrent = 1094;
    static constexpr int kCumulative = 1096;
    static constexpr int kMeterLabels = 1370;
    static constexpr int kSpacer = 1371;
    static constexpr int kUpperMeter = 1372;
    static constexpr int kLowerMeter = 1373;
    static constexpr int kRatingLabel = 1378;
    static constexpr int kRatingBox = 1379;
    static constexpr int kStart = 1095;
    static constexpr int kDefaults = 1086;
    static constexpr int kExport = 1097;
    static constexpr int kHelp = 9;
    static constexpr int kAdapterGone = -2;
    // Field ranges: the edits accept 0 from the keyboard, the sliders start
    // at 1 and 64.
    static constexpr int kMaxCount = 1000;
    static constexpr int kMaxSize = 2048;
    static constexpr int kMinSizeSlider = 64;

    CLinktestDialog(CKestraApp& app, link::PingRoutes routes);
    ~CLinktestDialog() override;

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onTimer(int id) override;
    void onCommand(int id) override;
    void onClose(int result) override;

    // ---- The controls as the user left them --------------------------------------
    void setAddressText(std::string text) { addressText_ = std::move(text); }
    // An edit changed: its slider follows while the text is a number in the
    // slider's range.
    void setCountText(std::string text);
    void setSizeText(std::string text);
    // A slider moved: both sliders' positions go into the edits.
    void setCountSlider(int position);
    void setSizeSlider(int position);
    void setContinuous(bool on);

    const std::string& addressText() const { return addressText_; }
    const std::string& countText() const { return countText_; }
    const std::string& sizeText() const { return sizeText_; }
    int countSlider() const { return countSlider_; }
    int sizeSlider() const { return sizeSlider_; }
    bool continuous() const { return continuous_; }
    bool countEnabled() const { return !continuous_; }
    // The control whose value was refused, to take the focus (0: none).
    int takeFocusRequest() { return std::exchange(focus_, 0); }

    // ---- What the view shows ------------------------------------------------------
    const std::string& startText() const { return startText_; }
    const std::string& labels() const { return labels_; }
    const std::string& current() const { return current_; }
    const std::string& cumulative() const { return cumulative_; }
    const std::string& meterLabels() const { return meterLabels_; }
    const std::string& spacer() const { return spacer_; }
    const std::string& ratingLabel() const { return ratingLabel_; }
    const std::string& ratingText() const { return ratingText_; }
    const MeterState& upperMeter() const { return upper_; }
    const MeterState& lowerMeter() const { return lower_; }
    int ratingPaints() const { return ratingPaints_; }

    bool running() const { return running_; }
    // The ping's handle while one is known.
    std::optional<int> ping() const { return ping_; }
    // One row per refresh.
    const session::SessionLog& log() const { return log_; }

  private:
    // Reads the fields as Start and OK do: the address normalised, the
    // numbers in their ranges. False after the message for the first bad one.
    bool readFields();
    void storeSettings();
    void start();
    void stop();
    void tick();
    void refresh();
    // Starts the ping, trying the command lines in order; false when none
    // could start (the warning named the program and reason).
    bool startPing();
    void endPing();
    void showMeters(bool shown);
    void close(int result);
    void refused(std::string_view message, int control);

    CKestraApp& app_;
    link::PingRoutes routes_;

    std::string addressText_;
    std::string countText_;
    std::string sizeText_;
    int countSlider_ = 1;
    int sizeSlider_ = kMinSizeSlider;
    bool continuous_ = false;
    int focus_ = 0;

    bool running_ = false;
    std::optional<int> ping_;
    std::uint32_t openRx_ = 0;
    std::uint32_t openTx_ = 0;
    std::uint32_t startRx_ = 0;
    std::uint32_t startTx_ = 0;
    std::uint32_t startFailed_ = 0;
    Micros openedAt_ = 0;

    std::string startText_ = "&Start";
    std::string labels_;
    std::string current_;
    std::string cumulative_;
    std::string meterLabels_;
    std::string spacer_;
    std::string ratingLabel_;
    std::string ratingText_;
    MeterState upper_;
    MeterState lower_;
    int ratingPaints_ = 0;
    session::SessionLog log_;
};

// "L&inktest...": the checks before the window and the messages after it.
void linktestCommand(CKestraApp& app, desktop::Window* owner);

}  // namespace corvex::kestra
