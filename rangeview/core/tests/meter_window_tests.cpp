// The meter window on the fake desktop and virtual time: ticks, paints and
// the trail, alerts, minimising with the title and tray icon, Preferences'
// effects, the window's placement and its end.
#include <gtest/gtest.h>

#include "rangeview/core/meter_window.h"
#include "rangeview/core/preferences_dialog.h"
#include "rangeview/core/testing/rangeview_rig.h"

namespace corvex::rangeview {
namespace {

using testing::associatedStatus;
using testing::unassociatedStatus;

struct MeterFixture : ::testing::Test {
    MeterFixture() { rig.typicalAdapter(); }

    // Runs the program with `body` inside the meter window.
    int run(std::function<void(CMeterWindow&, fake::FakeWindow&)> body) {
        rig.desktop.onDialog(CMeterWindow::kDialogId,
                             [body](desktop::Dialog& d, fake::FakeWindow& w) {
                                 body(dynamic_cast<CMeterWindow&>(d), w);
                             });
        // Returns the program's exit status; `body` runs once the meter dialog is shown.
        return rig.app->run();
    }
    void ticks(int n, std::uint32_t periodMs = 1000) {
        // Works in microseconds: `ticks(3)` with the 1000 ms default advances 3 * 1000 * 1000 =
        // 3,000,000.
        rig.clock.advance(Micros{periodMs} * 1000 * static_cast<Micros>(n));
    }
    std::size_t beepsOf(desktop::Beep kind) const {
        return static_cast<std::size_t>(
            std::count(rig.desktop.beeps().begin(), rig.desktop.beeps().end(), kind));
    }

    testing::RangeViewRig rig;
};

TEST_F(MeterFixture, TicksSampleAndPaintEverySecond) {
    run([&](CMeterWindow& meter, fake::FakeWindow& w) {
        EXPECT_EQ(w.timerPeriod(CMeterWindow::kSampleTimer), 1000U);
        EXPECT_EQ(w.title(), "RangeView Meter");
        EXPECT_EQ(w.iconFile(), "/opt/corvex/data/res/RangeView/120.ico");
        const auto paints = meter.paintCount();
        // Counts one particular card read, which the meter makes once per sample; three ticks must
        // add exactly three reads and three paints.
        const auto reads = rig.card.countOf("ReadRID FF50 180");
        ticks(3);
        EXPECT_EQ(meter.paintCount(), paints + 3);
        EXPECT_EQ(rig.card.countOf("ReadRID FF50 180"), reads + 3);
        const MeterPaint& p = meter.lastPaint();
        EXPECT_EQ(
            p.message.text,
            "Link Quality to Access Point Lobby           \nMAC Address 00:1D:7A:A0:00:01 is ");
        EXPECT_EQ(p.message.word, "GOOD");  // quality 75 is not above 75
        EXPECT_EQ(p.strengthBar.text, 80U);
        EXPECT_EQ(p.qualityBar.text, 75U);  // 96 of the maximum 128
        EXPECT_EQ(p.chart.current, (ChartPoint{75, 80}));
    });
}

TEST_F(MeterFixture, FullFiguresDrawAt98AndTheTrailKeepsFifty) {
    StatusRecord st = associatedStatus();
    st.setSignalStrengthPercent(100);
    st.setSignalQuality(128);
    rig.card.setStatus(st);
    run([&](CMeterWindow& meter, fake::FakeWindow&) {
        // Cleared first so that the 60 direct paints alone fill the trail, which then stops at 50
        // points.
        rig.app->history.clear();
        for (int i = 0; i < 60; ++i) {
            meter.paint();
        }
        // Strength 100 % and quality 128 of 128 both reach 100, and both draw at 98.
        EXPECT_EQ(meter.lastPaint().chart.current, (ChartPoint{98, 98}));
        EXPECT_EQ(meter.lastPaint().chart.trail.size(), 50U);
    });
}

TEST_F(MeterFixture, LinkLossEmptiesTheTrailAndAlerts) {
    run([&](CMeterWindow& meter, fake::FakeWindow& w) {
        ticks(5);
        EXPECT_EQ(meter.lastPaint().chart.trail.size(), 6U);  // 5 ticks and the layout
        const int flashes = w.flashCount();
        const std::size_t beeps = beepsOf(desktop::Beep::Warning);
        rig.card.setStatus(unassociatedStatus());
        // Six ticks without association produce one flash and one warning beep, not one for each
        // tick.
        ticks(6);
        EXPECT_EQ(w.flashCount(), flashes + 1);
        EXPECT_EQ(beepsOf(desktop::Beep::Warning), beeps + 1);
        const MeterPaint& p = meter.lastPaint();
        EXPECT_TRUE(p.chart.trail.empty());
        EXPECT_FALSE(p.chart.linked);
        EXPECT_EQ(p.message.text, "Your Corvex Wireless Ethernet Adapter is Not Associated!");
        EXPECT_EQ(p.qualityBar.fill, 100U);
        EXPECT_EQ(p.qualityBar.text, 0U);
        // A new access point alerts once.
        rig.card.setStatus(associatedStatus(testing::kAtticAp, "Attic"));
        ticks(3);
        EXPECT_EQ(w.flashCount(), flashes + 2);
    });
}

TEST_F(MeterFixture, EmptyNameKeepsTheKnownOne) {
    run([&](CMeterWindow& meter, fake::FakeWindow&) {
        // An empty access point name with the same address keeps showing the name learned earlier.
        rig.card.setStatus(associatedStatus(testing::kLobbyAp, ""));
        ticks(1);
        EXPECT_EQ(
            meter.lastPaint().message.text,
            "Link Quality to Access Point Lobby           \nMAC Address 00:1D:7A:A0:00:01 is ");
    });
}

TEST_F(MeterFixture, MinimisedTheTitleAndTrayCarryTheRating) {
    // Tool tip choice -> tool tip with strength 80 and quality 75.
    const struct {
        int choice;
        std::string_view tip;
    } cases[] = {{0, "Link Quality - Good"},  {1, "Signal Strength - 80%"},
                 {2, "Signal Quality - 75%"}, {3, "Tx Retry Rate - 0%"},
                 {4, "Rx Retry Rate - 0%"},   {7, "Link Quality - Good"}};
    // Each choice uses its own fresh rig with one sample taken, so no case sees another's state.
    // Choice 7 is outside the listed choices and gives the same tip as 0.
    for (const auto& c : cases) {
        testing::RangeViewRig rig2;
        rig2.typicalAdapter();
        rig2.app->settings.displaySystrayIcon = 1;
        rig2.app->settings.toolTipText = c.choice;
        LinkSampler& sampler = rig2.app->sampler;
        sampler.sample(true, 1000);
        EXPECT_EQ(toolTipText(c.choice, sampler), c.tip) << c.choice;
    }
    run([&](CMeterWindow& meter, fake::FakeWindow& w) {
        rig.app->settings.displaySystrayIcon = 1;
        rig.app->settings.toolTipText = tooltip::kQuality;
        ticks(1);
        const auto paints = meter.paintCount();
        const auto trail = rig.app->history.count();
        w.minimize();
        // While minimised, ticks update the title and the tray tip but neither paint nor add to
        // the trail.
        ticks(2);
        EXPECT_EQ(w.title(), "RangeView Meter - Good");
        EXPECT_EQ(rig.desktop.trayIcons().at(65), "Signal Quality - 75%");
        EXPECT_EQ(meter.paintCount(), paints);  // nothing rendered while minimised
        EXPECT_EQ(rig.app->history.count(), trail);
        // Restoring takes the rating off the title and removes the tray icon; the next tick paints
        // once.
        w.restore();
        ticks(1);
        EXPECT_EQ(w.title(), "RangeView Meter");
        EXPECT_TRUE(rig.desktop.trayIcons().empty());
        EXPECT_EQ(meter.paintCount(), paints + 1);
    });
}

TEST_F(MeterFixture, WithoutNotificationAreaTheNextMinimisedTickTriesAgain) {
    rig.desktop.setTrayAvailable(false);
    run([&](CMeterWindow& meter, fake::FakeWindow& w) {
        rig.app->settings.displaySystrayIcon = 1;
        w.minimize();
        // Each minimised tick tries to add the icon again and journals one failure, while the
        // title still shows the rating.
        ticks(2);
        EXPECT_FALSE(meter.trayAdded());
        EXPECT_EQ(rig.desktop.journalLines("tray 65 unavailable").size(), 2U);
        EXPECT_EQ(w.title(), "RangeView Meter - Good");
        rig.desktop.setTrayAvailable(true);
        ticks(1);
        EXPECT_TRUE(meter.trayAdded());
        EXPECT_EQ(rig.desktop.trayIcons().at(65), "Link Quality - Good");
    });
    // Destroying the window removes the icon.
    EXPECT_TRUE(rig.desktop.trayIcons().empty());
}

TEST_F(MeterFixture, PreferencesRetryRatesWidenWithinTheScreen) {
    const struct {
        int left;
        desktop::Rect expected;
    } cases[] = {{100, {100, 100, 558, 600}}, {1000, {942, 100, 1400, 600}}};
    for (const auto& c : cases) {
        testing::RangeViewRig r;
        r.typicalAdapter();
        r.app->settings.left = c.left;
        r.app->settings.top = 100;
        r.desktop.onDialog(CMeterWindow::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow& w) {
            auto& meter = dynamic_cast<CMeterWindow&>(d);
            meter.setScreens([] { return std::vector<desktop::Rect>{{0, 0, 1400, 1050}}; });
            w.setFrame({c.left, 100, c.left + 400, 600});
            MeterSettings edited = r.app->settings;
            edited.displayRetryRates = 1;
            meter.applyPreferences(edited);
            EXPECT_EQ(w.frame(), c.expected) << c.left;
            EXPECT_EQ(meter.lastPaint().layout.messageTextWidth, 462);
            edited.displayRetryRates = 0;
            meter.applyPreferences(edited);
            // Switching the retry rates off again narrows the frame by the same 58.
            EXPECT_EQ(w.frame().width(), c.expected.width() - 58);
        });
        r.app->settings.left = 0;  // placed by the test, not the saved rectangle
        r.app->run();
    }
}

TEST_F(MeterFixture, PreferencesRateAndHistory) {
    // History is stored as off before the program starts, so enabling it below is a real change.
    desktop::Settings(*rig.registry, "RangeView").setBinaryInt("Preferences", "DisplayHistory", 0);
    run([&](CMeterWindow& meter, fake::FakeWindow& w) {
        rig.app->history.add({1, 1});
        MeterSettings edited = rig.app->settings;
        edited.samplesPerMinute = 30;
        edited.displayHistory = 1;
        meter.applyPreferences(edited);
        // 30 samples a minute gives a 60000 / 30 = 2000 ms timer.
        EXPECT_EQ(w.timerPeriod(CMeterWindow::kSampleTimer), 2000U);
        // Emptied when switched on, then the applying paint adds its point.
        EXPECT_EQ(rig.app->history.count(), 1U);
        EXPECT_EQ(meter.lastPaint().chart.trail.front(), meter.lastPaint().chart.current);
    });
}

TEST_F(MeterFixture, Placement) {
    const struct {
        int left, top;
        bool centred;
    } cases[] = {{0, 200, true}, {200, 0, true}, {5000, 5000, true}, {200, 150, false}};
    for (const auto& c : cases) {
        testing::RangeViewRig r;
        r.typicalAdapter();
        desktop::Settings(*r.registry, "RangeView").setBinaryInt("Preferences", "Left", c.left);
        desktop::Settings(*r.registry, "RangeView").setBinaryInt("Preferences", "Top", c.top);
        std::vector<desktop::Rect> screens{{0, 0, 1024, 768}};
        // The screens are known before the window opens, as the view gives them.
        r.desktop.onDialog(CMeterWindow::kDialogId, [&](desktop::Dialog&, fake::FakeWindow& w) {
            // The window must be centred exactly once in the cases that expect centring.
            EXPECT_EQ(w.centredCount() == 1, c.centred) << c.left << "," << c.top;
            if (!c.centred) {
                EXPECT_EQ(w.frame().left, c.left);
                EXPECT_EQ(w.frame().top, c.top);
            }
        });
        // The rectangle on no screen: the window is run directly, with the
        // screens a view would hand it.
        if (c.left == 5000) {
            CMeterWindow meter(*r.app);
            meter.setScreens([screens] { return screens; });
            // `app->run` is skipped in this case, so the settings just stored in the profile are
            // loaded into the app by hand before the window runs.
            r.app->settings = readSettings(r.app->profile);
            r.desktop.runModal(meter);
        } else {
            r.app->run();
        }
    }
}

TEST_F(MeterFixture, SavedPositionIsTheLastUnminimisedFrame) {
    run([&](CMeterWindow&, fake::FakeWindow& w) {
        w.setFrame({300, 200, 642, 700});
        ticks(1);
        w.minimize();
        // A frame set while minimised must not replace the saved position.
        w.setFrame({-32000, -32000, -31800, -31900});
        ticks(1);
        w.restore();
        w.endDialog(desktop::kIdCancel);
    });
    desktop::Settings profile(*rig.registry, "RangeView");
    // Cancelling still saves the last frame seen while not minimised.
    EXPECT_EQ(profile.getBinaryInt("Preferences", "Left", 0), 300);
    EXPECT_EQ(profile.getBinaryInt("Preferences", "Top", 0), 200);
    EXPECT_EQ(profile.getBinaryInt("Preferences", "Right", 0), 642);
    EXPECT_EQ(profile.getBinaryInt("Preferences", "Bottom", 0), 700);
}

TEST_F(MeterFixture, MenuCommands) {
    // The edition goes into both the in-memory settings and the stored profile, so it applies
    // whichever of the two is read.
    rig.app->settings.oemMode = 0x08;
    desktop::Settings(*rig.registry, "RangeView").setDword("Preferences", "OEMMode", 0x08);
    run([&](CMeterWindow& meter, fake::FakeWindow&) {
        const auto menus = meter.menus();
        ASSERT_EQ(menus.size(), 3U);
        // The third menu's third item is the About entry, with the edition's text.
        EXPECT_EQ(menus[2].items[2].text, "&About Stratoline Beamgauge...");
        rig.desktop.onDialog(CAboutDialog::kDialogId, [](desktop::Dialog& d, fake::FakeWindow& w) {
            EXPECT_EQ(w.title(), "About Stratoline Beamgauge");
            EXPECT_EQ(dynamic_cast<CAboutDialog&>(d).bannerFile(),
                      "/opt/corvex/data/res/RangeView/133.bmp");
        });
        meter.onCommand(CMeterWindow::kAbout);
        meter.onCommand(CMeterWindow::kHelpContents);
        // Help contents is shown through the desktop's help and does not count as a dialog.
        EXPECT_EQ(rig.desktop.helpShown().size(), 1U);
        meter.onCommand(CMeterWindow::kExit);
    });
    // Exit writes the settings. Only two dialogs are ever opened, in that order.
    EXPECT_TRUE(rig.app->settingsWritten());
    EXPECT_EQ(rig.desktop.dialogsOpened(), (std::vector<int>{102, 108}));
}

TEST_F(MeterFixture, RemovedAdapterEndsTheProgramAtTheNextSample) {
    const int status = run([&](CMeterWindow&, fake::FakeWindow& w) {
        rig.card.fireRemoved();
        // The removal event does not end the window; the next sample does.
        EXPECT_FALSE(w.ended());  // the event only tells
        ticks(1);
        EXPECT_TRUE(w.ended());
    });
    EXPECT_EQ(status, 0);
    // The program ends normally with status 0 and leaves a message starting with the removal text,
    // and the settings are still written.
    EXPECT_EQ(rig.desktop.messages().back().text.substr(0, 18), "WL2250 removed at ");
    EXPECT_TRUE(rig.app->settingsWritten());
}

}  // namespace
}  // namespace corvex::rangeview
