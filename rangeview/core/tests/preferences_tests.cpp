// Preferences (dialog 107) driven as the user drives it.
#include <gtest/gtest.h>

#include "rangeview/core/meter_window.h"
#include "rangeview/core/preferences_dialog.h"
#include "rangeview/core/testing/rangeview_rig.h"

namespace corvex::rangeview {
namespace {

struct PreferencesFixture : ::testing::Test {
    PreferencesFixture() { rig.typicalAdapter(); }

    // Runs Preferences from the meter window with `body` inside it; the
    // meter's frame before and after.
    void run(std::function<void(CPreferencesDialog&, fake::FakeWindow&)> body) {
        // Preferences is opened from inside the meter's handler, so both handlers must be
        // registered before `run`.
        rig.desktop.onDialog(CPreferencesDialog::kDialogId,
                             [body](desktop::Dialog& d, fake::FakeWindow& w) {
                                 body(dynamic_cast<CPreferencesDialog&>(d), w);
                             });
        rig.desktop.onDialog(CMeterWindow::kDialogId,
                             [this](desktop::Dialog& d, fake::FakeWindow& w) {
                                 // The frame and the sampling period are captured around the
                                 // Preferences command, so tests can compare them after the dialog
                                 // closes.
                                 before = w.frame();
                                 d.onCommand(CMeterWindow::kPreferences);
                                 after = w.frame();
                                 // Zero stands for a meter that has no sample timer.
                                 period = w.timerPeriod(CMeterWindow::kSampleTimer).value_or(0);
                             });
        rig.app->run();
    }

    testing::RangeViewRig rig;
    desktop::Rect before;
    desktop::Rect after;
    std::uint32_t period = 0;
};

TEST_F(PreferencesFixture, OpensWithTheSettingsAndTheFamilysLimits) {
    run([&](CPreferencesDialog& p, fake::FakeWindow& w) {
        EXPECT_EQ(w.title(), "RangeView Meter Preferences");
        EXPECT_EQ(p.rateText(), "60");
        EXPECT_EQ(p.slider(), 60);
        EXPECT_FALSE(p.tray());
        EXPECT_FALSE(p.toolTipGroupEnabled());
        // The typical adapter reports a type without retry rates, so the option is disabled and
        // ticking it has no effect.
        EXPECT_FALSE(p.retryRatesEnabled());  // adapter type 6
        EXPECT_TRUE(p.history());
        p.setRetryRates(true);
        EXPECT_FALSE(p.retryRates());
        // Ticking the tray option enables the group without the retry tips.
        p.setTray(true);
        EXPECT_TRUE(p.toolTipGroupEnabled());
        EXPECT_TRUE(p.toolTipChoiceEnabled(tooltip::kQuality));
        EXPECT_FALSE(p.toolTipChoiceEnabled(tooltip::kTxRetry));
        // Retry rate tips are disabled here, so picking one falls back to the link status tip.
        p.setToolTip(tooltip::kRxRetry);
        EXPECT_EQ(p.toolTip(), tooltip::kLinkStatus);
        p.setToolTip(tooltip::kStrength);
        EXPECT_EQ(p.toolTip(), tooltip::kStrength);
        p.onCommand(desktop::kIdOk);
    });
    // OK applies the tray option and the chosen tip to the program's settings.
    EXPECT_EQ(rig.app->settings.displaySystrayIcon, 1);
    EXPECT_EQ(rig.app->settings.toolTipText, tooltip::kStrength);
}

TEST_F(PreferencesFixture, EditChangesAreCheckedAsTyped) {
    run([&](CPreferencesDialog& p, fake::FakeWindow& w) {
        p.setSlider(90);
        EXPECT_EQ(p.rateText(), "90");
        // Out of range, or no number: the message, and the slider stays.
        for (const char* text : {"0", "121", "", "12a"}) {
            const std::size_t shown = rig.desktop.messages().size();
            p.setRateText(text);
            ASSERT_EQ(rig.desktop.messages().size(), shown + 1) << text;
            EXPECT_EQ(rig.desktop.messages().back().text,
                      "Please enter an integer between 1 and 120.");
            EXPECT_EQ(p.slider(), 90);
        }
        // OK refuses while the text is out of range.
        p.onCommand(desktop::kIdOk);
        EXPECT_FALSE(w.ended());
        p.setRateText("30");
        EXPECT_EQ(p.slider(), 30);
        p.onCommand(desktop::kIdOk);
        EXPECT_TRUE(w.ended());
    });
    EXPECT_EQ(rig.app->settings.samplesPerMinute, 30);
    // The rate typed last takes effect: 60000 / 30 gives a 2000 ms timer.
    EXPECT_EQ(period, 2000U);
}

TEST_F(PreferencesFixture, DefaultsThenCancelChangesNothing) {
    const MeterSettings kept = readSettings(rig.app->profile);
    run([&](CPreferencesDialog& p, fake::FakeWindow&) {
        p.setSlider(7);
        p.setHistory(false);
        // Defaults resets every control, including the slider moved to 7 and the history switched
        // off just before.
        p.onCommand(CPreferencesDialog::kDefaults);
        EXPECT_EQ(p.rateText(), "60");
        EXPECT_EQ(p.slider(), 60);
        EXPECT_TRUE(p.tray());
        EXPECT_TRUE(p.toolTipGroupEnabled());
        EXPECT_TRUE(p.history());
        EXPECT_EQ(p.toolTip(), tooltip::kLinkStatus);
        p.onCommand(desktop::kIdCancel);
    });
    // Cancel discards the defaults: the tray setting, the meter's frame and the 1000 ms period are
    // all unchanged.
    EXPECT_EQ(rig.app->settings.displaySystrayIcon, kept.displaySystrayIcon);
    EXPECT_EQ(before, after);
    EXPECT_EQ(period, 1000U);
}

}  // namespace
}  // namespace corvex::rangeview
