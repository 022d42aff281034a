// Preferences (dialog 107): the sampling rate (edit box and slider, 1 to 120
// a minute), the tray icon and its tool tip choice, the retry rates and the
// chart history. Every change of the edit box takes all values over and
// checks the rate; OK hands the edited settings to the meter window.
#pragma once

#include <string>

#include "platform/desktop.h"
#include "rangeview/core/meter_settings.h"
#include "rangeview/core/rangeview_app.h"

namespace corvex::rangeview {

// The message for a rate outside 1..120.
std::string rateRangeMessage();

class CPreferencesDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 107;
    static constexpr int kRetryRates = 1001;
    static constexpr int kTray = 1002;
    static constexpr int kFirstToolTip = 1008;  // 1008..1012: choices 0..4
    static constexpr int kDefaults = 1015;
    static constexpr int kSlider = 1016;
    static constexpr int kRateEdit = 1017;
    static constexpr int kToolTipGroup = 1023;
    static constexpr int kHistory = 1024;
    static constexpr int kSliderTicks = 11;

    explicit CPreferencesDialog(CRangeViewApp& app);

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onCommand(int id) override;

    // ---- The controls as the user changes them ------------------------------------------
    void setRateText(std::string text);
    void setSlider(int position);
    void setTray(bool on);
    void setToolTip(int choice);
    void setRetryRates(bool on);
    void setHistory(bool on);

    const std::string& rateText() const { return rateText_; }
    int slider() const { return slider_; }
    bool tray() const { return values_.displaySystrayIcon != 0; }
    int toolTip() const { return values_.toolTipText; }
    bool retryRates() const { return values_.displayRetryRates != 0; }
    bool history() const { return values_.displayHistory != 0; }
    // Which controls may be used.
    bool retryRatesEnabled() const { return retryRatesEnabled_; }
    bool toolTipGroupEnabled() const { return values_.displaySystrayIcon != 0; }
    bool toolTipChoiceEnabled(int choice) const;

    // The values taken over so far.
    const MeterSettings& values() const { return values_; }

  private:
    // Takes the edit box over: true when it holds a rate in range.
    bool takeOver();

    CRangeViewApp& app_;
    MeterSettings values_;
    std::string rateText_;
    int slider_ = kDefaultSamplesPerMinute;
    bool retryRatesEnabled_ = false;
    bool retryTipsEnabled_ = false;
};

}  // namespace corvex::rangeview
