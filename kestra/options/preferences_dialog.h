// Preferences (dialog 137): the refresh period of the status and statistics
// windows in whole seconds (1 to 60), the clock's seconds, and the unit of
// the signal display. "dBm" is offered only while the signal-strength table
// is usable. The new values take effect when a report window next opens and
// at the next clock tick; the exit saves them.
#pragma once

#include <string>

#include "adapter/card/number_field.h"
#include "kestra/core/kestra_app.h"
#include "platform/desktop.h"

namespace corvex::kestra {

class CPreferencesDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 137;
    static constexpr int kDefaults = 1037;
    static constexpr int kHelp = 9;
    // Controls.
    static constexpr int kSecondsEdit = 1100;
    static constexpr int kSecondsSlider = 1101;
    static constexpr int kDisplaySeconds = 1102;
    static constexpr int kPercent = 1103;
    static constexpr int kDbm = 1104;
    static constexpr int kShortest = 1;
    static constexpr int kLongest = 60;

    explicit CPreferencesDialog(CKestraApp& app);

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onCommand(int id) override;

    // ---- The controls as the user left them --------------------------------------
    // The edit field's text; the slider follows it while it is a number in
    // range.
    void setSecondsText(std::string text);
    // The slider moved; the edit field follows.
    void setSliderSeconds(int seconds);
    void setDisplaySeconds(bool on) { displaySeconds_ = on; }
    void setDbm(bool on);

    const std::string& secondsText() const { return secondsText_; }
    int sliderSeconds() const { return sliderSeconds_; }
    bool displaySeconds() const { return displaySeconds_; }
    bool dbm() const { return dbm_; }
    bool dbmEnabled() const { return dbmEnabled_; }
    // Set when a refused value sends the focus back to the edit field; the
    // view takes it.
    bool takeFocusRequest();

  private:
    CKestraApp& app_;
    std::string secondsText_;
    int sliderSeconds_ = kShortest;
    bool displaySeconds_ = false;
    bool dbm_ = false;
    bool dbmEnabled_ = false;
    bool focusEdit_ = false;
};

// The title for the edition: "Stratoline Diagnostics Preferences", "Corvex
// Kestra Client Utility Preferences", or "Kestra Preferences".
std::string preferencesTitle(std::uint32_t oemMode);

}  // namespace corvex::kestra
