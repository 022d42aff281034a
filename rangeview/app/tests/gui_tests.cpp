// RangeView's real windows on the offscreen platform, on virtual time, over a
// scripted card: the meter window with timer ticks, its content size and
// pane pixels, minimising, Preferences driven through its controls, About.
// Screenshots go to RANGEVIEW_SCREENSHOT_DIR.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "platform/qt/qt_desktop.h"
#include "platform/qt/testing/qt_test_app.h"
#include "platform/qt/testing/when_modal.h"
#include "rangeview/app/views/rangeview_views.h"
#include "rangeview/core/testing/rangeview_rig.h"

namespace corvex::rangeview {
namespace {

using qt::testing::whenModal;

// Finds a control by the decimal form of its id. A missing control is recorded as a non-fatal
// failure and nullptr is still returned, so a caller must check before using the pointer.
template <typename T>
T* child(QWidget* w, int id) {
    T* found = w->findChild<T*>(QString::number(id));
    EXPECT_NE(found, nullptr) << "no control " << id;
    return found;
}

// Returns the first action named after the command id, or nullptr. The loop returns on its first
// pass, and callers trigger the result without checking it.
QAction* menuItem(QWidget* w, int id) {
    for (QAction* a : w->findChildren<QAction*>(QString::number(id))) {
        return a;
    }
    return nullptr;
}

// Creates the folder on every call. A failed save is only reported and does not stop the test.
void saveScreenshot(QWidget* w, const char* name) {
    QDir().mkpath(QStringLiteral(RANGEVIEW_SCREENSHOT_DIR));
    const QString file = QStringLiteral(RANGEVIEW_SCREENSHOT_DIR) + "/" + name;
    EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
}

// Grabs the whole widget on each call, so the colour reflects the latest paint. x and y are in the
// canvas's own coordinates.
QColor pixelOf(QWidget* canvas, int x, int y) {
    return canvas->grab().toImage().pixelColor(x, y);
}

// The steps run in order: the test application exists before any widget is made, the rig's adapter
// is set up, and the views are registered before CRangeViewApp is built. reportError is silenced
// so that errors open no dialogs.
class RangeViewGuiTest : public ::testing::Test {
  protected:
    RangeViewGuiTest() {
        qt::testing::testApplication();
        rig.typicalAdapter();
        desktop = std::make_unique<qt::QtDesktop>(rig.clock, "RangeView");
        // Keeps the instance bookkeeping inside the rig's registry folder.
        desktop->setInstanceDirectory(rig.registry.dir() / "instances");
        registerRangeViewViews(*desktop);
        app = std::make_unique<CRangeViewApp>(*desktop, *rig.registry, rig.card, rig.scale);
        app->reportError = [](std::string_view) {};
    }
    void setFigures(std::uint16_t strength, std::uint16_t quality) {
        StatusRecord st = testing::associatedStatus();
        st.setSignalStrengthPercent(strength);
        st.setSignalQuality(quality);
        rig.card.setStatus(st);
    }
    // One tick is one second of virtual time, since n is multiplied by 1,000,000 microseconds.
    // tick(6) advances six seconds.
    void tick(int n = 1) { rig.clock.advance(1'000'000 * static_cast<Micros>(n)); }

    testing::RangeViewRig rig;
    std::unique_ptr<qt::QtDesktop> desktop;
    std::unique_ptr<CRangeViewApp> app;
};

TEST_F(RangeViewGuiTest, TheMeterFollowsTheLinkOnTimerTicks) {
    setFigures(90, 128);
    // The body runs when the window named "102" appears. That only happens once app->run() has
    // started its loop, so every check here runs inside the event loop.
    whenModal("102", [&](QWidget* w) {
        tick();
        QWidget* canvas = w->findChild<QWidget*>("meter");
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(canvas->size(), QSize(340, 467));
        EXPECT_EQ(w->windowTitle(), "RangeView Meter");
        // The current point at quality 100 (drawn as 98) and strength 90, in
        // the chart at x 32: the dot's centre.
        const int cx = 32 + 98 * 240 / 100 - 2;
        // Worked through: cx = 32 + 235 - 2 = 265. Strength 90 leaves 10% of the 240-pixel height
        // above the point, so cy = 24 + 2 = 26.
        const int cy = 10 * 240 / 100 + 2;
        EXPECT_EQ(pixelOf(canvas, cx, cy), QColor(0, 0, 0));
        // The strength bar's fill: green at its foot.
        EXPECT_EQ(pixelOf(canvas, 30, 238), QColor(0, 255, 0));
        saveScreenshot(w, "linked_excellent.png");

        // Strength 15 turns the bar's foot red. At y 10 near its top the bar is unfilled, so that
        // pixel is black.
        setFigures(15, 128);
        tick();
        EXPECT_EQ(pixelOf(canvas, 30, 238), QColor(255, 0, 0));
        EXPECT_EQ(pixelOf(canvas, 30, 10), QColor(0, 0, 0));
        saveScreenshot(w, "poor.png");

        rig.card.setStatus(testing::unassociatedStatus());
        tick(6);
        // Without a link the bars are full red.
        EXPECT_EQ(pixelOf(canvas, 30, 10), QColor(255, 0, 0));
        // 32 + 239 = 271 is the chart's last column. Together with the check at y 10 this shows
        // both bars fully red.
        EXPECT_EQ(pixelOf(canvas, 32 + 239, 241), QColor(255, 0, 0));
        saveScreenshot(w, "not_associated.png");

        // Minimised: the rating goes into the title, no tray here.
        w->showMinimized();
        // The minimise has to be processed before the tick, because the title is only rewritten
        // when the next sample arrives.
        QApplication::processEvents();
        tick();
        EXPECT_EQ(w->windowTitle(), "RangeView Meter - Not Associated");
        w->showNormal();
        QApplication::processEvents();
        tick();
        EXPECT_EQ(w->windowTitle(), "RangeView Meter");
        // Exit ends run() with 0, and the settings are written, as checked after the loop.
        menuItem(w, CMeterWindow::kExit)->trigger();
    });
    EXPECT_EQ(app->run(), 0);
    EXPECT_TRUE(app->settingsWritten());
}

TEST_F(RangeViewGuiTest, RetryRatesWidenTheWindow) {
    desktop::Settings profile(*rig.registry, "RangeView");
    // Written into the profile before run(), so the window opens already widened.
    profile.setBinaryInt("Preferences", "DisplayRetryRates", 1);
    whenModal("102", [&](QWidget* w) {
        tick();
        QWidget* canvas = w->findChild<QWidget*>("meter");
        ASSERT_NE(canvas, nullptr);
        // Showing the retry rates makes the content 22 pixels wider than 340.
        EXPECT_EQ(canvas->size(), QSize(362, 467));
        // The Tx retry pane's dark band at x 272 + 10.
        EXPECT_EQ(pixelOf(canvas, 283, 1), QColor(128, 128, 128));
        saveScreenshot(w, "retry_rates.png");
        // Reaches the logic behind the view. applyPreferences is then called on it directly,
        // without going through the Preferences dialog.
        auto& meter = static_cast<CMeterWindow&>(static_cast<qt::DialogView*>(w)->logic());
        const int width = w->frameGeometry().width();
        MeterSettings edited = app->settings;
        edited.displayRetryRates = 0;
        meter.applyPreferences(edited);
        QApplication::processEvents();
        EXPECT_EQ(canvas->size(), QSize(340, 467));
        // The frame shrinks by exactly the content's 22 pixels, so the fixed-size layout resizes
        // the window at once.
        EXPECT_EQ(w->frameGeometry().width(), width - 22);  // the content's own width
        w->close();
    });
    app->run();
}

TEST_F(RangeViewGuiTest, PreferencesThroughItsControls) {
    whenModal("102", [&](QWidget* w) {
        // The handler is armed before the Preferences item is triggered. The trigger returns only
        // after the dialog closes, and the settings are checked after that.
        whenModal("107", [&](QWidget* p) {
            EXPECT_EQ(p->windowTitle(), "RangeView Meter Preferences");
            auto* slider = child<QSlider>(p, CPreferencesDialog::kSlider);
            auto* edit = child<QLineEdit>(p, CPreferencesDialog::kRateEdit);
            auto* tray = child<QCheckBox>(p, CPreferencesDialog::kTray);
            auto* group = child<QGroupBox>(p, CPreferencesDialog::kToolTipGroup);
            auto* retry = child<QCheckBox>(p, CPreferencesDialog::kRetryRates);
            ASSERT_TRUE(slider && edit && tray && group && retry);
            EXPECT_EQ(edit->text(), "60");
            // With the tray icon off, the retry box and the tool-tip group both start disabled.
            EXPECT_FALSE(retry->isEnabled());
            EXPECT_FALSE(group->isEnabled());
            slider->setValue(90);
            EXPECT_EQ(edit->text(), "90");
            tray->click();
            EXPECT_TRUE(group->isEnabled());
            // One choice stays disabled even inside the enabled group. The button clicked next
            // becomes tooltip::kQuality.
            EXPECT_FALSE(child<QRadioButton>(p, 1011)->isEnabled());
            child<QRadioButton>(p, 1010)->click();
            saveScreenshot(p, "preferences.png");
            // An out-of-range rate shows the message and keeps the dialog.
            whenModal("messageBox", [](QWidget* box) {
                auto* mb = qobject_cast<QMessageBox*>(box);
                ASSERT_NE(mb, nullptr);
                EXPECT_EQ(mb->text(), "Please enter an integer between 1 and 120.");
                mb->accept();
            });
            edit->clear();
            QTest::keyClicks(edit, "0");
            EXPECT_EQ(slider->value(), 90);
            edit->clear();
            QTest::keyClicks(edit, "45");
            EXPECT_EQ(slider->value(), 45);
            child<QPushButton>(p, desktop::kIdOk)->click();
        });
        menuItem(w, CMeterWindow::kPreferences)->trigger();
        EXPECT_EQ(app->settings.samplesPerMinute, 45);
        EXPECT_EQ(app->settings.displaySystrayIcon, 1);
        EXPECT_EQ(app->settings.toolTipText, tooltip::kQuality);

        whenModal("107", [&](QWidget* p) {
            // Defaults puts 60 back in the edit, but Cancel throws it away, so the rate stays 45.
            child<QPushButton>(p, CPreferencesDialog::kDefaults)->click();
            EXPECT_EQ(child<QLineEdit>(p, CPreferencesDialog::kRateEdit)->text(), "60");
            child<QPushButton>(p, desktop::kIdCancel)->click();
        });
        menuItem(w, CMeterWindow::kPreferences)->trigger();
        EXPECT_EQ(app->settings.samplesPerMinute, 45);

        whenModal("108", [&](QWidget* a) {
            EXPECT_EQ(a->windowTitle(), "About RangeView Meter");
            auto* version = a->findChild<QLabel*>("version");
            ASSERT_NE(version, nullptr);
            EXPECT_EQ(version->text(), "Version 4.11.002");
            child<QPushButton>(a, desktop::kIdOk)->click();
        });
        menuItem(w, CMeterWindow::kAbout)->trigger();
        w->close();
    });
    app->run();
    // The new rate reached the registry once the window closed.
    desktop::Settings profile(*rig.registry, "RangeView");
    EXPECT_EQ(profile.getBinaryInt("Preferences", "SamplesPerMinute", 0), 45);
}

}  // namespace
}  // namespace corvex::rangeview
