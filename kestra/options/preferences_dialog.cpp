/*
 * Implements the Preferences dialog's logic with no widgets involved. onOpen copies the refresh
 * period, the clock-seconds flag and the signal unit from app_.settings into the dialog's fields.
 * The setters keep the seconds text and the slider in step, and onCommand handles Defaults, Help
 * and OK. Only OK writes back to the settings, and only when the seconds text parses to a number
 * from 1 to 60; otherwise it raises a warning and a focus request, which the view collects through
 * takeFocusRequest. dBm stays off whenever the signal table was unusable at open.
 */
#include "kestra/options/preferences_dialog.h"

#include <fmt/format.h>

#include "adapter/card/edition.h"
#include "adapter/card/number_field.h"

namespace corvex::kestra {

std::string preferencesTitle(std::uint32_t oemMode) {
    switch (edition::titlesFor(oemMode)) {
        case edition::Titles::kStratoline:
            return "Stratoline Diagnostics Preferences";
        case edition::Titles::kCorvex:
            return "Corvex Kestra Client Utility Preferences";
        case edition::Titles::kPlain:
            break;
    }
    return "Kestra Preferences";
}

CPreferencesDialog::CPreferencesDialog(CKestraApp& app) : app_(app) {}

void CPreferencesDialog::onOpen() {
    window()->setTitle(preferencesTitle(app_.settings.oemMode));
    // The unit is offered only with a usable signal-strength table.
    dbmEnabled_ = app_.scale.signalTableUsable();
    // The setting is in milliseconds, and integer division drops the remainder, so 2500 ms opens
    // as 2. A stored 0 clamps up to 1, and anything over 60 seconds clamps down to 60.
    const int seconds = static_cast<int>(app_.settings.screenUpdateTime / 1000);
    setSliderSeconds(std::clamp(seconds, kShortest, kLongest));
    displaySeconds_ = app_.settings.displaySeconds != 0;
    dbm_ = dbmEnabled_ && app_.settings.dbmSelected != 0;
}

void CPreferencesDialog::setSecondsText(std::string text) {
    secondsText_ = std::move(text);
    // Text that does not parse or is out of range leaves the slider where it was. OK therefore
    // checks the text again instead of relying on the slider.
    if (const auto n = parseNumber(secondsText_); n && *n >= kShortest && *n <= kLongest) {
        sliderSeconds_ = *n;
    }
}

void CPreferencesDialog::setSliderSeconds(int seconds) {
    sliderSeconds_ = std::clamp(seconds, kShortest, kLongest);
    secondsText_ = std::to_string(sliderSeconds_);
}

void CPreferencesDialog::setDbm(bool on) {
    dbm_ = on && dbmEnabled_;
}

bool CPreferencesDialog::takeFocusRequest() {
    const bool request = focusEdit_;
    focusEdit_ = false;
    return request;
}

void CPreferencesDialog::onCommand(int id) {
    switch (id) {
        case kDefaults:
            setSliderSeconds(1);
            displaySeconds_ = false;
            dbm_ = false;
            window()->invalidate();
            break;
        case kHelp:
            app_.desktop.showHelpTopic(helpContext(kDialogId));
            break;
        case desktop::kIdOk: {
            const auto n = parseNumber(secondsText_);
            if (!n || *n < kShortest || *n > kLongest) {
                desktop::MessageOptions options;
                options.icon = desktop::MsgIcon::Warning;
                app_.desktop.messageBox(rangeMessage(kShortest, kLongest), options);
                focusEdit_ = true;
                window()->invalidate();
                return;
            }
            // Seconds go back to milliseconds, so 30 is stored as 30000.
            app_.settings.screenUpdateTime = static_cast<std::uint32_t>(*n) * 1000;
            app_.settings.displaySeconds = displaySeconds_ ? 1 : 0;
            app_.settings.dbmSelected = dbm_ ? 1 : 0;
            endDialog(desktop::kIdOk);
            break;
        }
        default:
            Dialog::onCommand(id);
            break;
    }
}

}  // namespace corvex::kestra
