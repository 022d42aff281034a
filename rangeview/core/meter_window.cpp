/*
 * Drives the meter window from its sampling timer. Each tick samples the link through the app's
 * sampler, logs the sample, raises alerts, sets the title, icon and tray icon by minimised state,
 * and then paints. paint fills a MeterPaint from the settings and the sampler, adds a chart point
 * when history is shown, and copies the current frame into the settings so exit saves it. Dialog
 * edits reach the settings only through applyPreferences, which re-arms the timer and resizes the
 * frame for the retry panes.
 */
#include "rangeview/core/meter_window.h"

#include <fmt/format.h>

#include "rangeview/core/preferences_dialog.h"

namespace corvex::rangeview {

// Any choice other than 1..4 falls through to the link status text, including kLinkStatus and
// out-of-range stored values.
std::string toolTipText(int choice, const LinkSampler& sampler) {
    switch (choice) {
        case tooltip::kStrength:
            return fmt::format("Signal Strength - {}%", sampler.strength());
        case tooltip::kQuality:
            return fmt::format("Signal Quality - {}%", sampler.quality());
        case tooltip::kTxRetry:
            return fmt::format("Tx Retry Rate - {}%", sampler.txRetryRate());
        case tooltip::kRxRetry:
            return fmt::format("Rx Retry Rate - {}%", sampler.rxRetryRate());
        default:
            break;
    }
    return "Link Quality" + sampler.ratingSuffix();
}

// With an access point name the sentence puts the name, a line break and "MAC Address" before the
// MAC. Without a name the MAC follows directly, and ad hoc mode shows no address.
std::string linkSentence(const LinkSampler& sampler) {
    std::string text;
    if (sampler.infrastructure()) {
        text = "Link Quality to Access Point ";
        if (!sampler.apName().empty()) {
            text += sampler.apName() + "\nMAC Address ";
        }
        text += macText(sampler.apAddress());
    } else {
        text = "Link Quality in Ad Hoc Mode";
    }
    return text + " is ";
}

namespace {

std::string upperCase(std::string_view word) {
    std::string out(word);
    for (char& c : out) {
        // Only ASCII a..z are changed, and all other bytes pass through.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

}  // namespace

CMeterWindow::CMeterWindow(CRangeViewApp& app) : app_(app) {}

std::string CMeterWindow::logoFile() const {
    return app_.desktop.resourceFile(artworkFor(app_.settings.oemMode).logo, ".bmp");
}

std::string CMeterWindow::iconFile() const {
    return app_.desktop.resourceFile(artworkFor(app_.settings.oemMode).icon, ".ico");
}

// The empty item with command 0 is the separator between Contents and About, and the About text
// follows the edition.
std::vector<Menu> CMeterWindow::menus() const {
    return {
        {"&Commands", {{"E&xit", kExit}}},
        {"&Options", {{"&Preferences...", kPreferences}}},
        {"&Help",
         {{"&Contents", kHelpContents}, {"", 0}, {aboutMenuText(app_.settings.oemMode), kAbout}}},
    };
}

void CMeterWindow::onOpen() {
    // The timer is armed before placement and the first sample. Its period comes clamped from
    // periodMs, so a setting of 60 per minute ticks every 1000 ms.
    window()->setTimer(kSampleTimer, app_.settings.periodMs());
    window()->setTitle(baseTitle(app_.settings.oemMode));
    window()->setIconFile(iconFile());
    place();
    // The window is laid out with a first sample.
    app_.sampler.sample(app_.adapter.supported(), app_.settings.periodMs());
    // invalidateAll paints at once, so the first paint and its chart point come from this sample
    // instead of waiting a full period.
    invalidateAll();
}

void CMeterWindow::place() {
    const MeterSettings& s = app_.settings;
    // A 0 in either coordinate counts as no saved position, so a window saved at x or y 0 is
    // centred. A saved point on no known screen is also centred.
    if (s.left != 0 && s.top != 0 && onAnyScreen(s.left, s.top)) {
        // The position is the saved one; the size is always the window's own.
        const desktop::Rect f = window()->frame();
        window()->setFrame({s.left, s.top, s.left + f.width(), s.top + f.height()});
        return;
    }
    window()->centre();
}

std::optional<desktop::Rect> CMeterWindow::screenOf(int x, int y) const {
    const std::vector<desktop::Rect> screens = screens_ ? screens_() : std::vector<desktop::Rect>{};
    for (const desktop::Rect& r : screens) {
        // Containment is half-open, so a point at r.right or r.bottom is not on this screen.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            return r;
        }
    }
    return std::nullopt;
}

bool CMeterWindow::onAnyScreen(int x, int y) const {
    // Without knowledge of the screens every position is taken as it is.
    return !screens_ || screens_().empty() || screenOf(x, y).has_value();
}

void CMeterWindow::onTimer(int id) {
    if (id == kSampleTimer) {
        tick();
    }
}

void CMeterWindow::tick() {
    // When the adapter is gone, the timer stops before the dialog ends with Cancel, and nothing is
    // logged or painted for this tick.
    if (app_.sampler.sample(app_.adapter.supported(), app_.settings.periodMs()) ==
        SampleOutcome::kAdapterGone) {
        window()->killTimer(kSampleTimer);
        endDialog(desktop::kIdCancel);
        return;
    }
    app_.logSample();
    const Alert alert = app_.sampler.alerts();
    if (alert.flashAndBeep) {
        window()->flash();
        // This blocks the window for 100 ms between the flash and the warning beep.
        app_.clock().sleep(kFlashMs);
        app_.desktop.beep(desktop::Beep::Warning);
    }
    if (alert.clearHistory) {
        app_.history.clear();
    }
    if (window() == nullptr) {
        return;  // ended while the flash waited
    }
    updateDisplay();
    invalidateAll();
}

void CMeterWindow::updateDisplay() {
    const MeterSettings& s = app_.settings;
    const std::string base = baseTitle(s.oemMode);
    // When restored, the title is plain, and the tray icon is removed only while the tray setting
    // is still on.
    if (!window()->minimized()) {
        window()->setTitle(base);
        window()->setIconFile(iconFile());
        if (trayAdded_ && s.displaySystrayIcon != 0) {
            app_.desktop.removeTrayIcon(kTrayIconId);
            trayAdded_ = false;
        }
        return;
    }
    // When minimised, the title carries the rating suffix, and the tray icon is set again on every
    // tick, which refreshes its tool tip.
    window()->setTitle(base + app_.sampler.ratingSuffix());
    window()->setIconFile(iconFile());
    if (s.displaySystrayIcon != 0) {
        // Without a notification area the icon is not added, and the next
        // minimised tick tries again.
        trayAdded_ = app_.desktop.setTrayIcon(kTrayIconId, iconFile(),
                                              toolTipText(s.toolTipText, app_.sampler));
    }
}

void CMeterWindow::invalidateAll() {
    // paint runs first so that lastPaint is current before the view is asked to redraw.
    paint();
    window()->invalidate();
}

void CMeterWindow::paint() {
    // While minimised, nothing is rendered or counted, and the frame is not saved as the position.
    if (window() == nullptr || window()->minimized()) {
        return;
    }
    const MeterSettings& s = app_.settings;
    const LinkSampler& sampler = app_.sampler;
    const bool linked = sampler.linked();
    MeterPaint p;
    p.layout = layoutMeter(s);
    p.txRetry = {"Avg TX Retry Rate", sampler.txRetryRate()};
    p.rxRetry = {"Avg RX Retry Rate", sampler.rxRetryRate()};
    p.qualityBar = barPaint("Signal Quality - ", linked, sampler.quality());
    p.strengthBar = barPaint("Signal Strength - ", linked, sampler.strength());
    // Showing the message bar resets the title, which drops any rating suffix left by a minimised
    // tick.
    if (p.layout.messageBar.painted) {
        window()->setTitle(baseTitle(s.oemMode));
        p.message.linked = linked;
        p.message.textWidth = p.layout.messageTextWidth;
        if (linked) {
            p.message.text = linkSentence(sampler);
            p.message.word = upperCase(quality::ratingWord(sampler.rating()));
        } else {
            p.message.text = std::string(kNotAssociatedSentence);
        }
    }
    if (p.layout.ratingChart.painted) {
        p.chart.linked = linked;
        p.chart.history = s.displayHistory != 0;
        if (linked) {
            p.chart.current = {chartCoordinate(sampler.quality()),
                               chartCoordinate(sampler.strength())};
            // A point is added on every paint, not on every tick, so onOpen and applyPreferences
            // add one as well.
            if (p.chart.history) {
                app_.history.add(p.chart.current);
                p.chart.trail = app_.history.points();
            }
        }
    }
    // The saved position is where the window last was when not minimised.
    const desktop::Rect f = window()->frame();
    // These four fields feed place at the next start, and they are written at exit.
    app_.settings.left = f.left;
    app_.settings.top = f.top;
    app_.settings.right = f.right;
    app_.settings.bottom = f.bottom;
    paint_ = std::move(p);
    ++paints_;
}

void CMeterWindow::onCommand(int id) {
    switch (id) {
        case kExit:
            endDialog(desktop::kIdOk);
            return;
        case kPreferences: {
            CPreferencesDialog dialog(app_);
            // The edited values are applied only on OK, and only if the meter window still exists
            // after the modal loop.
            if (app_.desktop.runModal(dialog, window()) == desktop::kIdOk && window() != nullptr) {
                applyPreferences(dialog.values());
            }
            return;
        }
        case kHelpContents:
            app_.desktop.showHelpContents();
            return;
        case kAbout: {
            CAboutDialog about(app_);
            app_.desktop.runModal(about, window());
            return;
        }
        default:
            break;
    }
    Dialog::onCommand(id);
}

void CMeterWindow::applyPreferences(const MeterSettings& edited) {
    MeterSettings& s = app_.settings;
    // The flags are compared as booleans, so a stored 2 and an edited 1 count as no change and
    // leave the frame alone.
    const bool retryChanged = (s.displayRetryRates != 0) != (edited.displayRetryRates != 0);
    // Turning history on starts the trail afresh instead of joining old points to new ones.
    if (s.displayHistory == 0 && edited.displayHistory != 0) {
        app_.history.clear();
    }
    // Only these five fields are taken from the dialog, and its copies of the position and pane
    // flags are ignored.
    s.samplesPerMinute = keptSamplesPerMinute(edited.samplesPerMinute);
    s.displaySystrayIcon = edited.displaySystrayIcon;
    s.toolTipText = edited.toolTipText;
    s.displayRetryRates = edited.displayRetryRates;
    s.displayHistory = edited.displayHistory;
    // The timer is re-armed with the new period: for example, 120 per minute gives 500 ms.
    window()->setTimer(kSampleTimer, s.periodMs());
    if (retryChanged) {
        desktop::Rect f = window()->frame();
        if (s.displayRetryRates == 0) {
            f.right -= kRetryWidening;
        } else {
            // When the widening would pass the right edge of the screen holding the top-left
            // corner, the frame slides left instead. For example, if right ends 60 past the
            // screen's edge, right is set to the edge and left moves 60 left, which keeps the
            // widened width. A corner on no known screen is not adjusted.
            f.right += kRetryWidening;
            const auto screen = screenOf(f.left, f.top);
            if (screen && f.right > screen->right) {
                const int rest = f.right - screen->right;
                f.right = screen->right;
                f.left -= rest;
            }
        }
        window()->setFrame(f);
    }
    invalidateAll();
}

void CMeterWindow::onClose(int /*result*/) {
    // The timer is stopped first, and then any tray icon this window added is removed.
    window()->killTimer(kSampleTimer);
    if (trayAdded_) {
        app_.desktop.removeTrayIcon(kTrayIconId);
        trayAdded_ = false;
    }
}

void CAboutDialog::onOpen() {
    window()->setTitle(aboutTitle(app_.settings.oemMode));
}

std::string CAboutDialog::bannerFile() const {
    return app_.desktop.resourceFile(artworkFor(app_.settings.oemMode).banner, ".bmp");
}

std::string CAboutDialog::versionText() {
    return fmt::format("Version {}", kProgramVersion);
}

}  // namespace corvex::rangeview
