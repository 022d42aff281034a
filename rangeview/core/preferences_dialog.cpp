/*
 * Edits a private copy of the settings for Preferences. onOpen copies the app's settings again and
 * uses the adapter type to decide whether the retry controls work. Each setter changes only that
 * copy and asks for a redraw. The rate text is checked through takeOver on every edit and again on
 * OK, and only a valid rate lets the dialog end.
 */
#include "rangeview/core/preferences_dialog.h"

#include "adapter/card/number_field.h"
#include "rangeview/core/meter_layout.h"

namespace corvex::rangeview {

namespace {

// The retry rates are never measured for the family's adapters (types 3..8).
bool measuresRetries(int adapterType) {
    return adapterType < 3 || adapterType > 8;
}

}  // namespace

std::string rateRangeMessage() {
    return rangeMessage(kFewestSamplesPerMinute, kMostSamplesPerMinute);
}

CPreferencesDialog::CPreferencesDialog(CRangeViewApp& app) : app_(app), values_(app.settings) {}

void CPreferencesDialog::onOpen() {
    window()->setTitle(preferencesTitle(app_.settings.oemMode));
    values_ = app_.settings;
    retryRatesEnabled_ = measuresRetries(app_.adapter.type);
    retryTipsEnabled_ = measuresRetries(app_.adapter.type);
    // The slider is clamped, and the text is built from the clamped value, so a stored 0 opens as
    // 1.
    slider_ = keptSamplesPerMinute(values_.samplesPerMinute);
    rateText_ = std::to_string(slider_);
}

bool CPreferencesDialog::toolTipChoiceEnabled(int choice) const {
    if (!toolTipGroupEnabled()) {
        return false;
    }
    if (choice == tooltip::kTxRetry || choice == tooltip::kRxRetry) {
        return retryTipsEnabled_;
    }
    return true;
}

bool CPreferencesDialog::takeOver() {
    const auto n = parseNumber(rateText_);
    // Text that is not a number, or is outside 1..120, shows the message and leaves the values and
    // the slider unchanged.
    if (!n || *n < kFewestSamplesPerMinute || *n > kMostSamplesPerMinute) {
        app_.desktop.messageBox(rateRangeMessage());
        return false;
    }
    values_.samplesPerMinute = *n;
    slider_ = *n;
    return true;
}

void CPreferencesDialog::setRateText(std::string text) {
    // The text is kept even when it is rejected, so OK checks it again.
    rateText_ = std::move(text);
    takeOver();
    window()->invalidate();
}

void CPreferencesDialog::setSlider(int position) {
    // The position is clamped before it becomes text, so the slider never raises the range
    // message.
    setRateText(std::to_string(keptSamplesPerMinute(position)));
}

void CPreferencesDialog::setTray(bool on) {
    values_.displaySystrayIcon = on ? 1 : 0;
    // A negative tool tip choice becomes the link status when the tray is switched on.
    if (on && values_.toolTipText < 0) {
        values_.toolTipText = tooltip::kLinkStatus;
    }
    window()->invalidate();
}

void CPreferencesDialog::setToolTip(int choice) {
    // Choices outside 0..4, or choices that are disabled, are ignored, and the previous choice
    // stays.
    if (choice >= tooltip::kLinkStatus && choice <= tooltip::kRxRetry &&
        toolTipChoiceEnabled(choice)) {
        values_.toolTipText = choice;
    }
    window()->invalidate();
}

void CPreferencesDialog::setRetryRates(bool on) {
    if (retryRatesEnabled_) {
        values_.displayRetryRates = on ? 1 : 0;
    }
    window()->invalidate();
}

void CPreferencesDialog::setHistory(bool on) {
    values_.displayHistory = on ? 1 : 0;
    window()->invalidate();
}

void CPreferencesDialog::onCommand(int id) {
    switch (id) {
        case kDefaults:
            values_.displaySystrayIcon = 1;
            values_.displayRetryRates = 0;
            values_.displayHistory = 1;
            values_.toolTipText = tooltip::kLinkStatus;
            // The rate is set last, through setRateText, so the default also moves the slider.
            setRateText(std::to_string(kDefaultSamplesPerMinute));
            return;
        case desktop::kIdOk:
            if (takeOver()) {
                endDialog(desktop::kIdOk);
            }
            return;
        default:
            break;
    }
    Dialog::onCommand(id);
}

}  // namespace corvex::rangeview
