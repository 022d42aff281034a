// Kestra's real windows on the offscreen platform, on virtual time, over a
// scripted card: the main window's panes and menu, the status report's
// controls and meters in both units, Preferences, About and the adapter
// selection. Screenshots of the main window and of the status report go to
// KESTRA_SCREENSHOT_DIR.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "adapter/card/driver_key.h"
#include "adapter/card/select_adapter.h"
#include "adapter/profile/rad_file.h"
#include "kestra/app/kestra_startup.h"
#include "kestra/app/main_dialog.h"
#include "kestra/app/views/kestra_views.h"
#include "kestra/controls/graph_ctrls.h"
#include "kestra/controls/level_bar_ctrl.h"
#include "kestra/core/testing/kestra_rig.h"
#include "kestra/firmware/firmware_progress_dialog.h"
#include "kestra/link/active_setup_dialog.h"
#include "kestra/link/linktest_dialog.h"
#include "kestra/link/site_survey_dialog.h"
#include "kestra/link/views/link_views.h"
#include "kestra/options/about_dialog.h"
#include "kestra/options/preferences_dialog.h"
#include "kestra/properties/property_sheet.h"
#include "kestra/qtsupport/dialog_units.h"
#include "kestra/reports/statistics_dialog.h"
#include "kestra/reports/status_dialog.h"
#include "kestra/reports/status_view.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/testing/qt_test_app.h"
#include "platform/qt/testing/when_modal.h"

namespace corvex::kestra {
namespace {

using qt::testing::whenModal;

// Finds the descendant widget whose object name is the decimal id. A miss records a non-fatal
// failure and returns null, so callers still check the pointer before they use it.
template <typename T>
T* child(QWidget* w, int id) {
    T* found = w->findChild<T*>(QString::number(id));
    EXPECT_NE(found, nullptr) << "no control " << id;
    return found;
}

// A button missing under `w` has already been reported by child, so the click is skipped instead
// of going through null.
void click(QWidget* w, int id) {
    if (auto* b = child<QPushButton>(w, id)) {
        b->click();
    }
}

// The menu item of command `id` as the menu bar now shows it.
QAction* menuItem(QWidget* w, int id) {
    // The main menu bar carries the menu's id, 129, as its object name. A window without it yields
    // null for every command.
    auto* bar = w->findChild<QMenuBar*>("129");
    if (bar == nullptr) {
        return nullptr;
    }
    // Only top-level actions with a submenu are searched, and only one level deep. A command not
    // now in any submenu gives null; the radio test relies on this once Radio Off has been swapped
    // out.
    for (QAction* top : bar->actions()) {
        if (top->menu() == nullptr) {
            continue;
        }
        for (QAction* a : top->menu()->actions()) {
            if (a->objectName() == QString::number(id)) {
                return a;
            }
        }
    }
    return nullptr;
}

// The directory is made on every call, so the first save works in a fresh build tree. A failed
// save records a failure that names the file.
void savePicture(const QPixmap& picture, const char* name) {
    QDir().mkpath(QStringLiteral(KESTRA_SCREENSHOT_DIR));
    const QString file = QStringLiteral(KESTRA_SCREENSHOT_DIR) + "/" + name;
    EXPECT_TRUE(picture.save(file)) << file.toStdString();
}

void saveScreenshot(QWidget* w, const char* name) {
    savePicture(w->grab(), name);
}

// The window as a picture with its caption above it, as a title bar shows
// it (the offscreen platform draws no frames): for windows whose caption
// carries what they say.
void saveScreenshotWithCaption(QWidget* w, const char* name) {
    const QPixmap body = w->grab();
    // The caption band is one line of the window's font plus 8 pixels. A 16-pixel line height, for
    // example, gives a 24-pixel band, and the picture becomes 24 pixels taller than the grabbed
    // body.
    const int captionHeight = w->fontMetrics().height() + 8;
    QPixmap picture(body.width(), body.height() + captionHeight);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    const QRect caption(0, 0, body.width(), captionHeight);
    // Navy for an enabled window and grey for a disabled one, so the saved picture shows whether
    // the window took input when it was grabbed.
    painter.fillRect(caption, w->isEnabled() ? QColor(0, 0, 128) : QColor(128, 128, 128));
    painter.setPen(Qt::white);
    painter.setFont(w->font());
    // The caption text is inset 6 pixels on each side and centred vertically in the band.
    painter.drawText(caption.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     w->windowTitle());
    // The body is drawn below the band, and the painter is ended before the picture is saved.
    painter.drawPixmap(0, captionHeight, body);
    painter.end();
    savePicture(picture, name);
}

// The lightness of the darkest pixel of `area` in `picture`: the colour of
// any text drawn there.
int darkestIn(const QImage& picture, const QRect& area) {
    // Starts at 255, the lightest value, so an area lying wholly outside the picture returns 255.
    int darkest = 255;
    // Clipping to the picture keeps pixelColor within the image when the area runs past an edge.
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Lightness runs from 0 (black) to 255. Any text drawn in the area pulls the minimum
            // down, so a lower result means darker text.
            darkest = std::min(darkest, picture.pixelColor(x, y).lightness());
        }
    }
    return darkest;
}

class KestraGuiTest : public ::testing::Test {
  protected:
    // The desktop runs on the virtual clock, so advancing the clock fires its timers. The views
    // are registered and the card is scripted before the app is made over the desktop, registry,
    // card and scale.
    KestraGuiTest() {
        QApplication& application = qt::testing::testApplication();
        // The colours are set on the one shared application, so each widget below is drawn in
        // them, including the disabled colours that several tests measure.
        views::applyDialogColours(application);
        desktop = std::make_unique<qt::QtDesktop>(clock, "Kestra");
        desktop->setInstanceDirectory(registry.dir() / "instances");
        registerKestraViews(*desktop);
        testing::giveTypicalAdapter(card);
        app = std::make_unique<CKestraApp>(*desktop, *registry, card, scale,
                                           "/opt/corvex/bin/Kestra");
        app->settings.installationPath = desktop->defaultInstallationPath();
        // A supported adapter type lets the menu commands act on the scripted card.
        app->adapter.type = adaptertype::kSupported;
        // The signal table is what the status report's dBm readings come from. The Preferences
        // test takes it away again to make dBm unavailable.
        scale.adoptSignalTable(testing::typicalSignalTable(), testing::typicalCaps());
    }

    // Time is counted in microseconds: 1'000'000 is one second and 250'000 a quarter second. Each
    // advance fires the timers that fall due in that span.
    VirtualClock clock;
    corvex::testing::TempRegistry registry;
    corvex::testing::ScriptedCard card{clock};
    quality::LinkQualityScale scale{[] { return std::uint32_t{0}; }};
    // The app is declared last, so it is destroyed first, before the desktop, card and registry it
    // refers to.
    std::unique_ptr<qt::QtDesktop> desktop;
    std::unique_ptr<CKestraApp> app;
};

// The status report as a screen shows it.
void checkStatusReport(QWidget* w, const CStatusDialog& logic, bool dbm) {
    auto* labels = child<QLabel>(w, CStatusDialog::kLabels);
    auto* values = child<QLabel>(w, CStatusDialog::kValues);
    // ASSERT in a void helper returns only from the helper, so the caller goes on with its own
    // checks.
    ASSERT_NE(labels, nullptr);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(labels->text().toStdString(), logic.labels());
    EXPECT_TRUE(labels->text().startsWith("Device\nManufacturer\n"));
    EXPECT_TRUE(values->text().contains(" =    Associated"));
    // Plain text keeps the newlines as line breaks and keeps any label from being read as markup.
    EXPECT_EQ(labels->textFormat(), Qt::PlainText);
    EXPECT_EQ(w->windowTitle(), "WL2250 Status");

    auto* upper = child<CLevelBarCtrl>(w, CStatusDialog::kUpperMeter);
    auto* lower = child<CLevelBarCtrl>(w, CStatusDialog::kLowerMeter);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_FALSE(upper->bar().hidden);
    EXPECT_FALSE(lower->bar().hidden);
    const QImage up = upper->Render();
    const int mid = up.height() / 2;
    // The bar starts red; past the filled part lies the black background.
    const QColor first = up.pixelColor(0, 1);
    EXPECT_GT(first.red(), 240);
    EXPECT_LT(first.green(), 16);
    // The last column is still the black background, so the bar is not full.
    EXPECT_EQ(up.pixelColor(up.width() - 1, 1), QColor(0, 0, 0));
    // The middle of the bar is not black, so the filled part reaches past the middle.
    EXPECT_NE(up.pixelColor(up.width() / 2, mid), QColor(0, 0, 0));
    auto* rating = w->findChild<qt::PaintedText*>(QString::number(CStatusDialog::kRatingBox));
    ASSERT_NE(rating, nullptr);
    auto* ratingLabel = child<QLabel>(w, CStatusDialog::kRatingLabel);
    // The same card readings appear as dBm levels with a signal-to-noise rating, or as percentages
    // with a word rating, depending on the unit the caller set.
    if (dbm) {
        EXPECT_EQ(upper->bar().text(), "-70 dBm");
        EXPECT_EQ(lower->bar().text(), "-95 dBm");
        EXPECT_EQ(lower->bar().startColor, 0x00FF00u);
        EXPECT_EQ(rating->text(), "25 dB");
        EXPECT_EQ(ratingLabel->text(), "Signal To Noise Ratio");
    } else {
        EXPECT_EQ(upper->bar().text(), "80%");
        EXPECT_EQ(lower->bar().text(), "75%");
        EXPECT_EQ(rating->text(), "Good");
        EXPECT_EQ(ratingLabel->text(), "Overall Link Quality");
    }
}

TEST_F(KestraGuiTest, TheMainWindowShowsItsPanesAndOpensTheStatusReportInBothUnits) {
    CMainDialog mainWindow(*app);
    const CStatusDialog* shown = nullptr;
    whenModal("102", [&](QWidget* w) {
        // One virtual second lets the 1000 ms main timer run once, which fills the status line and
        // the clock pane.
        clock.advance(1'000'000);
        auto* pane0 = w->findChild<QLabel*>("pane0");
        auto* pane1 = w->findChild<QLabel*>("pane1");
        ASSERT_NE(pane0, nullptr);
        ASSERT_NE(pane1, nullptr);
        EXPECT_EQ(pane0->text(), " Your WL2250 is Associated to Lobby   IP Address 192.168.10.1");
        EXPECT_EQ(pane1->text(), " 9:30 AM");
        // Eight characters, each as wide as the font's average character.
        EXPECT_EQ(pane1->width(), 8 * views::DialogUnits(*w).x(4));
        // The pane must also be wide enough for the text as the font actually draws it.
        EXPECT_GE(pane1->width(), pane1->fontMetrics().horizontalAdvance(pane1->text()));
        auto* logo = w->findChild<QLabel*>("logo");
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->pixmap().size(), QSize(329, 116));
        EXPECT_EQ(w->windowTitle(), "Kestra");

        auto* status = menuItem(w, cmd::kStatus);
        auto* firmware = menuItem(w, cmd::kLoadFirmware);
        ASSERT_NE(status, nullptr);
        ASSERT_NE(firmware, nullptr);
        EXPECT_TRUE(status->isEnabled());
        EXPECT_TRUE(firmware->isEnabled());
        EXPECT_EQ(status->text(), "S&tatus...");
        saveScreenshot(w, "main_window.png");

        // dbmSelected is set before each trigger, so the report reads the unit as it opens.
        for (const bool dbm : {false, true}) {
            app->settings.dbmSelected = dbm ? 1 : 0;
            // The handler is registered before the trigger, because trigger runs the report
            // modally and returns only after OK closes it.
            whenModal("167", [&, dbm](QWidget* report) {
                auto* view = dynamic_cast<StatusView*>(report);
                ASSERT_NE(view, nullptr);
                // The pointer is kept only to check, after the run, that a report was shown.
                shown = &static_cast<const CStatusDialog&>(view->logic());
                checkStatusReport(report, *shown, dbm);
                saveScreenshot(report, dbm ? "status_report_dbm.png" : "status_report_percent.png");
                click(report, desktop::kIdOk);
            });
            status->trigger();
        }
        // The radio item changes as soon as the command succeeds.
        menuItem(w, cmd::kRadioOff)->trigger();
        auto* radioOn = menuItem(w, cmd::kRadioOn);
        ASSERT_NE(radioOn, nullptr);
        EXPECT_EQ(radioOn->text(), "Radio &On");
        EXPECT_EQ(menuItem(w, cmd::kRadioOff), nullptr);
        EXPECT_EQ(card.radio, 0);
        // Exit ends the main window's modal run with kIdOk, which runModal returns below.
        menuItem(w, cmd::kExit)->trigger();
    });
    EXPECT_EQ(desktop->runModal(mainWindow), desktop::kIdOk);
    EXPECT_NE(shown, nullptr);
}

// A disabled command looks it, apart from those that work and apart from the
// grey behind it. Every command of the menu works now, so one is disabled here
// as a state of the window would.
TEST_F(KestraGuiTest, DisabledMenuItemsLookDisabled) {
    CMainDialog mainWindow(*app);
    int enabledText = -1;
    std::map<int, int> disabledText;
    int background = -1;
    whenModal("102", [&](QWidget* w) {
        auto* bar = w->findChild<QMenuBar*>("129");
        ASSERT_NE(bar, nullptr);
        QMenu* commands = bar->actions().front()->menu();
        ASSERT_NE(commands, nullptr);
        // The test greys out Statistics itself, then pops up the menu so its pixels can be
        // measured.
        menuItem(w, cmd::kStatistics)->setEnabled(false);
        commands->popup(w->mapToGlobal(QPoint(0, 0)));
        // Events are processed so the popup is laid out and painted before it is grabbed.
        QApplication::processEvents();
        const QImage picture = commands->grab().toImage();
        // actionGeometry gives an item's row in the popup's own coordinates, the same ones as the
        // grabbed image.
        const auto row = [&](int id) { return commands->actionGeometry(menuItem(w, id)); };
        enabledText = darkestIn(picture, row(cmd::kStatus));
        for (const int id : {cmd::kStatistics}) {
            disabledText[id] = darkestIn(picture, row(id));
        }
        const QRect status = row(cmd::kStatus);
        // The background is sampled two pixels in from the right end of the Status row, halfway
        // down, away from its text.
        background = picture.pixelColor(status.right() - 2, status.center().y()).lightness();
        savePicture(commands->grab(), "menu_disabled_items.png");
        commands->hide();
        menuItem(w, cmd::kExit)->trigger();
    });
    EXPECT_EQ(desktop->runModal(mainWindow), desktop::kIdOk);
    // Enabled text must be near black. Disabled text must be at least 60 lighter than that and 40
    // darker than the background: with text at 0 and a background of 192 it must fall between 61
    // and 151.
    EXPECT_LT(enabledText, 40);
    ASSERT_EQ(disabledText.size(), 1u);
    for (const auto& [id, text] : disabledText) {
        EXPECT_GT(text, enabledText + 60) << "command " << id << " looks enabled";
        EXPECT_LT(text, background - 40) << "command " << id << " cannot be read";
    }
}

// "&Load New Firmware" from the menu through the real open dialog: the
// progress window follows the load's events while the main window rests,
// and ends with the result in its caption and OK enabled.
TEST_F(KestraGuiTest, LoadNewFirmwareFollowsTheLoadInTheProgressWindow) {
    corvex::testing::TempDir dir;
    const std::string image = (dir.path() / "new.img").string();
    std::ofstream(image) << "an image";
    // The scripted card replays these events during the flash. The checks below expect the bar at
    // 64 when the window first reads Restarting Adapter..., and at 100 at the end.
    card.flashEvents = {{1, 0}, {2, 10}, {4, 37}, {4, 64}, {6, 90}, {8, 100}};
    // Listening for card events lets the load's events reach the main window and its progress
    // window.
    app->listenForCardEvents();
    CMainDialog mainWindow(*app);
    struct Seen {
        QString title, percent;
        int bar = -1;
        bool okEnabled = true, windowEnabled = true, mainEnabled = true;
    };
    // Takes a snapshot of the progress window and the main window at one moment. A control that is
    // missing leaves its field at the default.
    auto look = [](QWidget* progress, QWidget* main) {
        Seen seen;
        seen.title = progress->windowTitle();
        if (auto* label = child<QLabel>(progress, CFirmwareProgressDialog::kPercentLabel)) {
            seen.percent = label->text();
        }
        if (auto* bar = child<QProgressBar>(progress, CFirmwareProgressDialog::kBar)) {
            seen.bar = bar->value();
        }
        if (auto* ok = child<QPushButton>(progress, desktop::kIdOk)) {
            seen.okEnabled = ok->isEnabled();
        }
        seen.windowEnabled = progress->isEnabled();
        seen.mainEnabled = main->isEnabled();
        return seen;
    };
    // The visible top-level window named 104, the progress window. It is null once the window has
    // closed.
    auto progressWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "104" && w->isVisible()) {
                return w;
            }
        }
        return static_cast<QWidget*>(nullptr);
    };
    // Optional, so a snapshot that was never taken stays apart from one that only holds default
    // values.
    std::optional<Seen> during;
    std::optional<Seen> after;
    whenModal("102", [&](QWidget* w) {
        // Answers the open dialog that the load command shows, picking the image file written
        // above.
        whenModal("openFileDialog", [&](QWidget* d) {
            auto* files = static_cast<QFileDialog*>(d);
            EXPECT_EQ(files->nameFilters(),
                      (QStringList{"Firmware Image Files (*.img)", "All Files (*.*)"}));
            EXPECT_EQ(files->defaultSuffix(), "img");
            EXPECT_EQ(files->fileMode(), QFileDialog::ExistingFile);
            files->selectFile(QString::fromStdString(image));
            static_cast<QDialog*>(files)->accept();
        });
        // Looks at the window while the load runs: the window events are
        // handled before each move of the bar.
        QTimer watch;
        // A zero-interval timer fires on each pass of the event loop, which runs while the load
        // goes on inside trigger. It takes one snapshot, the first time the title reads Restarting
        // Adapter..., and then stops.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* progress = progressWindow();
            if (progress != nullptr && progress->windowTitle() == "Restarting Adapter...") {
                watch.stop();
                during = look(progress, w);
                saveScreenshotWithCaption(progress, "firmware-progress.png");
            }
        });
        watch.start(0);
        // trigger returns once the load has ended. The progress window stays open, waiting for OK.
        menuItem(w, cmd::kLoadFirmware)->trigger();
        watch.stop();
        QWidget* progress = progressWindow();
        ASSERT_NE(progress, nullptr);
        // Lets pending updates reach the window before the final snapshot.
        QApplication::processEvents();
        after = look(progress, w);
        saveScreenshotWithCaption(progress, "firmware-complete.png");
        click(progress, desktop::kIdOk);
        QApplication::processEvents();
        // OK closes the progress window, and the main window takes input again.
        EXPECT_EQ(progressWindow(), nullptr);
        EXPECT_TRUE(w->isEnabled());
        menuItem(w, cmd::kExit)->trigger();
    });
    EXPECT_EQ(desktop->runModal(mainWindow), desktop::kIdOk);
    EXPECT_EQ(card.countOf("FlashImage " + image), 1u);
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->title, "Restarting Adapter...");
    EXPECT_EQ(during->percent, "64%");
    EXPECT_EQ(during->bar, 64);
    EXPECT_FALSE(during->okEnabled);
    EXPECT_FALSE(during->windowEnabled);
    EXPECT_FALSE(during->mainEnabled);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->title, "Firmware Upgrade Complete!");
    EXPECT_EQ(after->percent, "100%");
    EXPECT_EQ(after->bar, 100);
    EXPECT_TRUE(after->okEnabled);
    EXPECT_TRUE(after->windowEnabled);
    // After the load the progress window takes input while the main window stays disabled until OK
    // closes the progress window.
    EXPECT_FALSE(after->mainEnabled);
}

// Help opened from the status report takes input while the report and the
// main window run modally below it, and still after the report has closed.
TEST_F(KestraGuiTest, HelpFromTheStatusReportCanBeScrolledAndClosed) {
    CMainDialog mainWindow(*app);
    int scrolled = 0;
    int scrolledAfterReport = 0;
    bool closed = false;
    whenModal("102", [&](QWidget* w) {
        qt::HelpViewer* help = nullptr;
        whenModal("167", [&](QWidget* report) {
            // The report's Help button opens the desktop's help viewer, which stays open beside
            // the modal report.
            click(report, CStatusDialog::kHelp);
            help = desktop->helpViewer();
            ASSERT_NE(help, nullptr);
            ASSERT_TRUE(help->isVisible());
            // The viewer is scrolled to the top first, so a PageDown that works must move it down.
            help->browser()->verticalScrollBar()->setValue(0);
            // Moved off the report so that the screen grab shows both windows.
            help->move(report->frameGeometry().topLeft() + QPoint(120, 60));
            // The key goes to the viewer's own window handle, the way input reaches a separate
            // top-level window.
            QTest::keyClick(help->windowHandle(), Qt::Key_PageDown);
            scrolled = help->browser()->verticalScrollBar()->value();
            QApplication::processEvents();
            // grabWindow(0) grabs the whole screen, the viewer and the windows below it together.
            savePicture(QGuiApplication::primaryScreen()->grabWindow(0),
                        "help_over_status_report.png");
            click(report, desktop::kIdOk);
        });
        menuItem(w, cmd::kStatus)->trigger();
        ASSERT_NE(help, nullptr);
        // The report has closed by now, but the viewer is still open and still takes keys.
        QTest::keyClick(help->windowHandle(), Qt::Key_PageDown);
        scrolledAfterReport = help->browser()->verticalScrollBar()->value();
        QTest::keyClick(help->windowHandle(), Qt::Key_Escape);
        closed = !help->isVisible();
        menuItem(w, cmd::kExit)->trigger();
    });
    EXPECT_EQ(desktop->runModal(mainWindow), desktop::kIdOk);
    EXPECT_GT(scrolled, 0);
    // The second PageDown must move further than the first, which proves the viewer still took
    // input once the report was gone.
    EXPECT_GT(scrolledAfterReport, scrolled);
    EXPECT_TRUE(closed);
}

TEST_F(KestraGuiTest, TheStatusReportClosesItselfWhenTheAdapterGoes) {
    CStatusDialog status(*app);
    whenModal("167", [&](QWidget*) {
        // One second with the card in, then the card is removed and another second passes, so the
        // report's timer finds the adapter gone and ends with kAdapterGone.
        clock.advance(1'000'000);
        card.inserted = false;
        clock.advance(1'000'000);
    });
    EXPECT_EQ(desktop->runModal(status), CStatusDialog::kAdapterGone);
}

// The value a statistics column shows beside `label`, as the screen has it.
QString valueBeside(QWidget* w, int labelsId, int valuesId, const QString& label) {
    // The labels and values are parallel columns split on newlines; the value is the one on the
    // same line as the label.
    auto* labels = child<QLabel>(w, labelsId);
    auto* values = child<QLabel>(w, valuesId);
    if (labels == nullptr || values == nullptr) {
        return {};
    }
    const QStringList l = labels->text().split('\n');
    const QStringList v = values->text().split('\n');
    const auto at = l.indexOf(label);
    // A missing label, or a label past the last value, gives "(no line)", which no real value
    // matches, so the check fails and shows why.
    return at >= 0 && at < v.size() ? v[at] : QStringLiteral("(no line)");
}

// "&Statistics..." from the menu: the counters tick, Pause holds them,
// Continue lets them run again and Reset shows what the reset left.
TEST_F(KestraGuiTest, TheStatisticsWindowTicksPausesContinuesAndResets) {
    // Refreshes come every 1000 ms, so each clock.advance(1'000'000) below is one refresh.
    app->settings.screenUpdateTime = 1000;
    // 90061 seconds is 86400 + 3600 + 60 + 1, shown below as "1 day, 01:01:01".
    Statistics32 now = testing::typicalStats(90061);
    now.setValue(Statistics32::kRxBeacons, 1200);
    now.setValue(Statistics32::kRxBytes, 3'000'000'000u);
    now.setValue(Statistics32::kTxUnicast, 815);
    card.setRecord(rid::kStats32Delta, now);
    // 3 × 86400 + 3723 seconds, where 3723 is 3600 + 120 + 3, is shown as the total up time "3
    // days, 01:02:03".
    card.setStats(testing::typicalStats(3 * 86400 + 3723));
    // The record read after a clear holds zero counters, which is what Reset is expected to leave
    // on screen.
    card.setRecord(rid::kStats32DeltaClear, testing::typicalStats(0));
    const auto beacons = [](QWidget* w) {
        return valueBeside(w, CStatisticsDialog::kReceiveLabels, CStatisticsDialog::kReceiveValues,
                           "Beacons Received");
    };
    CMainDialog mainWindow(*app);
    bool opened = false;
    whenModal("102", [&](QWidget* w) {
        auto* statistics = menuItem(w, cmd::kStatistics);
        ASSERT_NE(statistics, nullptr);
        EXPECT_TRUE(statistics->isEnabled());
        EXPECT_EQ(statistics->text(), "&Statistics...");
        whenModal("168", [&](QWidget* s) {
            opened = true;
            auto* pause = child<QPushButton>(s, CStatisticsDialog::kPause);
            ASSERT_NE(pause, nullptr);
            // Each button's text, mnemonic included, is checked against its id.
            for (const auto& [id, text] :
                 std::map<int, QString>{{CStatisticsDialog::kReset, "&Reset"},
                                        {CStatisticsDialog::kHelp, "&Help"},
                                        {desktop::kIdOk, "&OK"}}) {
                auto* b = child<QPushButton>(s, id);
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->text(), text);
            }
            EXPECT_EQ(s->windowTitle(), "WL2250 Statistics");
            EXPECT_EQ(pause->text(), "&Pause");
            EXPECT_EQ(beacons(s), "=    1200");
            EXPECT_EQ(valueBeside(s, CStatisticsDialog::kReceiveLabels,
                                  CStatisticsDialog::kReceiveValues, "Bytes Received"),
                      "=    3000000000");
            EXPECT_EQ(valueBeside(s, CStatisticsDialog::kReceiveLabels,
                                  CStatisticsDialog::kReceiveValues, "Up Time (days, hh:mm:ss)"),
                      "=    1 day, 01:01:01");
            EXPECT_EQ(
                valueBeside(s, CStatisticsDialog::kReceiveLabels, CStatisticsDialog::kReceiveValues,
                            "Total Up Time (days, hh:mm:ss)"),
                "=    3 days, 01:02:03");
            EXPECT_EQ(
                valueBeside(s, CStatisticsDialog::kTransmitLabels,
                            CStatisticsDialog::kTransmitValues, "Unicast Packets Transmitted"),
                "=    815");
            // Every label fits its column: no text is cut off.
            for (const int id :
                 {CStatisticsDialog::kReceiveLabels, CStatisticsDialog::kReceiveValues,
                  CStatisticsDialog::kTransmitLabels, CStatisticsDialog::kTransmitValues}) {
                auto* column = child<QLabel>(s, id);
                ASSERT_NE(column, nullptr);
                // A column's size hint beyond its size would mean clipped text; the right edge
                // must also lie inside the window.
                EXPECT_LE(column->sizeHint().width(), column->width()) << id;
                EXPECT_LE(column->sizeHint().height(), column->height()) << id;
                EXPECT_LE(column->geometry().right(), s->width()) << id;
            }

            now.setValue(Statistics32::kRxBeacons, 1210);
            card.setRecord(rid::kStats32Delta, now);
            clock.advance(1'000'000);
            EXPECT_EQ(beacons(s), "=    1210") << "the timer refreshes";
            saveScreenshot(s, "statistics.png");

            pause->click();
            EXPECT_EQ(s->windowTitle(), "WL2250 Statistics - Paused");
            EXPECT_EQ(pause->text(), "&Continue");
            now.setValue(Statistics32::kRxBeacons, 1220);
            card.setRecord(rid::kStats32Delta, now);
            // Three refresh periods pass while paused. The card now holds 1220, but the window
            // must still show 1210.
            clock.advance(3'000'000);
            EXPECT_EQ(beacons(s), "=    1210") << "paused";
            saveScreenshot(s, "statistics-paused.png");

            pause->click();
            EXPECT_EQ(s->windowTitle(), "WL2250 Statistics");
            EXPECT_EQ(pause->text(), "&Pause");
            clock.advance(1'000'000);
            EXPECT_EQ(beacons(s), "=    1220") << "continued";

            // Calls made so far are cleared, so the count below sees only those that Reset makes.
            card.clearCalls();
            click(s, CStatisticsDialog::kReset);
            EXPECT_EQ(card.countOf("ResetStats"), 2u);
            // Right after Reset the window shows the cleared record's 0, and the button still
            // reads Pause, so Reset leaves the window running.
            EXPECT_EQ(beacons(s), "=    0") << "what the reset left";
            EXPECT_EQ(pause->text(), "&Pause");
            clock.advance(1'000'000);
            // The next refresh reads the delta record again and shows 1220.
            EXPECT_EQ(beacons(s), "=    1220") << "running again";
            click(s, desktop::kIdOk);
        });
        statistics->trigger();
        menuItem(w, cmd::kExit)->trigger();
    });
    EXPECT_EQ(desktop->runModal(mainWindow), desktop::kIdOk);
    EXPECT_TRUE(opened);
}

TEST_F(KestraGuiTest, PreferencesRefusesZeroAndStoresWhatTheControlsShow) {
    // Without a signal table dBm is unavailable, so although dBm was selected, the dBm choice is
    // disabled, Percent is checked, and OK stores 0.
    app->scale.adoptSignalTable(std::nullopt, testing::typicalCaps());  // no dBm
    app->settings.dbmSelected = 1;
    CPreferencesDialog prefs(*app);
    std::string refused;
    bool stillOpen = false;
    whenModal("137", [&](QWidget* w) {
        auto* edit = child<QLineEdit>(w, CPreferencesDialog::kSecondsEdit);
        auto* slider = child<QSlider>(w, CPreferencesDialog::kSecondsSlider);
        auto* dbm = child<QRadioButton>(w, CPreferencesDialog::kDbm);
        auto* percent = child<QRadioButton>(w, CPreferencesDialog::kPercent);
        ASSERT_TRUE(edit && slider && dbm && percent);
        EXPECT_EQ(w->windowTitle(), "Kestra Preferences");
        EXPECT_EQ(edit->text(), "1");
        EXPECT_FALSE(dbm->isEnabled());
        EXPECT_TRUE(percent->isChecked());
        // The unavailable choice is drawn in the disabled colour.
        const auto label = [](QWidget* choice) {
            // The label area starts past the indicator, taken as a square as wide as the button is
            // high, plus 2 pixels.
            return QRect(choice->height() + 2, 0, choice->width(), choice->height());
        };
        // The disabled choice's text must be at least 60 lighter than the enabled one's.
        EXPECT_GT(darkestIn(dbm->grab().toImage(), label(dbm)),
                  darkestIn(percent->grab().toImage(), label(percent)) + 60);

        edit->selectAll();
        // 0 lies outside 1 to 60, so OK shows the refusal, answered by the handler below, and the
        // dialog stays open.
        QTest::keyClicks(edit, "0");
        whenModal("messageBox", [&](QWidget* box) {
            refused = static_cast<QMessageBox*>(box)->text().toStdString();
            static_cast<QMessageBox*>(box)->accept();
        });
        click(w, desktop::kIdOk);
        stillOpen = w->isVisible();

        edit->selectAll();
        QTest::keyClicks(edit, "12");
        EXPECT_EQ(slider->value(), 12);  // the slider follows the field
        slider->setValue(20);
        EXPECT_EQ(edit->text(), "20");  // and the field the slider
        // Checking the box before OK stores displaySeconds as 1.
        child<QCheckBox>(w, CPreferencesDialog::kDisplaySeconds)->setChecked(true);
        click(w, desktop::kIdOk);
    });
    EXPECT_EQ(desktop->runModal(prefs), desktop::kIdOk);
    EXPECT_EQ(refused, "Please enter an integer between 1 and 60.");
    EXPECT_TRUE(stillOpen);
    // The 20 seconds chosen on the slider are stored as 20000 ms.
    EXPECT_EQ(app->settings.screenUpdateTime, 20000u);
    EXPECT_EQ(app->settings.displaySeconds, 1u);
    EXPECT_EQ(app->settings.dbmSelected, 0u);
}

TEST_F(KestraGuiTest, AboutShowsTheEditionsLogoAndTheVersion) {
    app->settings.oemMode = edition::kCorvexTitles;
    CAboutDialog about(*app);
    whenModal("131", [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "About Corvex Kestra Client Utility");
        auto* version = w->findChild<QLabel*>("version");
        auto* logo = w->findChild<QLabel*>("logo");
        ASSERT_TRUE(version && logo);
        EXPECT_EQ(version->text(), "Version 4.11.002");
        EXPECT_EQ(logo->pixmap().size(), QSize(167, 96));
        EXPECT_EQ(logo->geometry().top(), 2);  // (100 - 96) / 2
        // The logo is centred horizontally in the window, using integer division.
        EXPECT_EQ(logo->geometry().left(), (w->width() - 167) / 2);
        click(w, desktop::kIdOk);
    });
    EXPECT_EQ(desktop->runModal(about), desktop::kIdOk);
}

TEST_F(KestraGuiTest, ADoubleClickOnTheAdapterListChoosesIt) {
    card.bus = "PCI";
    app->adapter.type = adaptertype::kNone;
    // The dialog lists the scripted card; each row's text is tab-separated columns.
    CSelectAdapterDialog select(card, app->adapter, 0, desktop->defaultInstallationPath());
    whenModal("139", [&](QWidget* w) {
        auto* list = child<QListWidget>(w, CSelectAdapterDialog::kAdapterList);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), "RM7300\tPCI   \t2.4GHz");
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(w->windowTitle(), "Kestra - Select a wireless adapter card");
        const QRect r = list->visualItemRect(list->item(0));
        // A double-click: the first click, then the second one.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    });
    EXPECT_EQ(desktop->runModal(select), desktop::kIdOk);
    // Choosing the listed card turns the adapter type from none into supported.
    EXPECT_EQ(app->adapter.type, adaptertype::kSupported);
}

TEST_F(KestraGuiTest, TheMainWindowReturnsToItsPlaceAndKeepsWhereItIsMoved) {
    // The stored rectangle places the window: it opens with its top-left at (100, 80).
    app->settings.setWindowRect({100, 80, 700, 560});
    CMainDialog mainWindow(*app);
    QRect placed;
    QRect moved;
    whenModal("102", [&](QWidget* w) {
        placed = w->frameGeometry();
        w->move(150, 120);
        // Processing events lets the move reach the main window, which keeps the new rectangle for
        // the settings.
        QApplication::processEvents();
        moved = w->frameGeometry();
        w->close();  // the close box
    });
    // Closing by the frame returns kIdCancel, while Exit returns kIdOk.
    EXPECT_EQ(desktop->runModal(mainWindow), desktop::kIdCancel);
    EXPECT_EQ(placed.topLeft(), QPoint(100, 80));
    const desktop::Rect kept = app->settings.windowRect();
    EXPECT_EQ(kept.left, 150);
    EXPECT_EQ(kept.top, 120);
    // Only the position changed, so the kept size is the size of the frame after the move.
    EXPECT_EQ(kept.width(), moved.width());
    EXPECT_EQ(kept.height(), moved.height());
}

// ---- The properties sheet -------------------------------------------------------------

// The widget `name` ("194.SSID1") of the sheet `w`.
template <typename T>
T* control(QWidget* w, const char* name) {
    // Like child, but by a name of the form "page.Control", as the property pages name their
    // controls.
    T* found = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control " << name;
    return found;
}

QStringList tabTexts(QTabWidget* tabs) {
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i) {
        texts << tabs->tabText(i);
    }
    return texts;
}

// Clicks the tab `text` as a user would.
void clickTab(QTabWidget* tabs, const QString& text) {
    const int index = tabTexts(tabs).indexOf(text);
    // ASSERT inside a void helper returns only from the helper; the test goes on and clicks
    // nothing.
    ASSERT_GE(index, 0) << text.toStdString();
    // The click lands at the centre of the tab's rectangle on the tab bar, so the tab widget
    // handles the change as it would from a user, including a page that refuses to be left.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
}

// From the menu to the adapter: the sheet opens over the adapter's
// configuration, the user edits the pages (a refused address keeps its page),
// loads a home profile from a file and chooses it; OK applies it to the card
// and stores both profiles. Screenshots of every page.
TEST_F(KestraGuiTest, EditPropertiesFromTheMenuToTheAdapter) {
    registry.set(Hive::LocalMachine, std::string(kNt4LinkageKey), "Route",
                 RegValue::multiSz({"\"WL22501\""}));
    registry->createKey(Hive::LocalMachine,
                        "SYSTEM\\CurrentControlSet\\Services\\WL22501\\Parameters");
    app->profile.setDword(kPreferences, "KestraFlags", kCorvexOnlyPage);
    WepKeyRecord firstKey;
    firstKey.clear();
    firstKey.setKeyLength(5);
    card.keyTable = {firstKey};
    // The configuration is read before the main window opens, so the sheet starts from the card's
    // settings.
    ASSERT_TRUE(app->readConfiguration());

    // A home profile file for the Lab's network, as radfile writes one.
    const corvex::testing::TempDir dir;
    profile::RadProfile file;
    file.home.config.setOperatingMode(opmode::kInfrastructure);
    file.home.config.setAutomaticRates();
    file.home.config.setChannel(6);
    file.home.ssids.setSsid(0, "corvex-lab");
    file.key = "0123456789";
    const auto image = profile::encodeRadFile(file);
    const std::string radPath = (dir.path() / "HomeConfig.rad").string();
    // The encoded profile is written in binary mode, so its bytes reach the file unchanged.
    std::ofstream(radPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    CMainDialog mainWindow(*app);
    bool sheetSeen = false;
    whenModal("102", [&](QWidget* main) {
        // Registered before the menu command that runs the sheet modally under the name 7300.
        whenModal("7300", [&](QWidget* sheet) {
            sheetSeen = true;
            auto* tabs = sheet->findChild<QTabWidget*>("tabs");
            ASSERT_NE(tabs, nullptr);
            EXPECT_EQ(sheet->windowTitle(), "WL2250 Properties");
            EXPECT_EQ(tabTexts(tabs),
                      (QStringList{"System Parameters", "RF Network", "Advanced (Infrastructure)",
                                   "Home Networking", "Corvex Only Parameters"}));
            saveScreenshot(sheet, "properties-system.png");

            // System: a second SSID; Ad Hoc swaps the advanced page and back.
            auto* ssid2 = control<QLineEdit>(sheet, "194.SSID2");
            ASSERT_NE(ssid2, nullptr);
            QTest::keyClicks(ssid2, "guests");
            // Ad Hoc renames the third tab, so tabs are found by their text, not by a fixed index.
            control<QRadioButton>(sheet, "194.AdHoc")->click();
            EXPECT_EQ(tabTexts(tabs)[2], "Advanced (Ad Hoc)");
            clickTab(tabs, "Advanced (Ad Hoc)");
            saveScreenshot(sheet, "properties-advanced-adhoc.png");
            clickTab(tabs, "System Parameters");
            control<QRadioButton>(sheet, "194.Infrastructure")->click();
            EXPECT_EQ(tabTexts(tabs)[2], "Advanced (Infrastructure)");

            // RF Network: automatic rates without the firmware's WEP at
            // automatic rates hold WEP off as the page opens; a fixed rate
            // on a radio with WEP at every rate allows it.
            clickTab(tabs, "RF Network");
            auto* wep = control<QCheckBox>(sheet, "166.EnableWEP");
            ASSERT_NE(wep, nullptr);
            EXPECT_FALSE(wep->isEnabled());
            // Choosing the 11 Mbps only rate makes the WEP box available.
            control<QRadioButton>(sheet, "166.11MbpsOnly")->click();
            EXPECT_TRUE(wep->isEnabled());
            EXPECT_EQ(wep->text(), "Enable WEP (Wired Equivalent Privacy)");
            saveScreenshot(sheet, "properties-rf.png");

            // Advanced: a multicast address is refused and its page stays.
            clickTab(tabs, "Advanced (Infrastructure)");
            auto* ap = control<QLineEdit>(sheet, "127.SpecifiedAccessPoint1");
            ASSERT_NE(ap, nullptr);
            // The page's view of now, not the one of before the swap.
            EXPECT_TRUE(ap->isVisibleTo(sheet));
            ap->clear();
            QTest::keyClicks(ap, "01-1d-7a-a0-00-06");
            QString refusal;
            // The refusal comes when the page is left, so its handler must be registered before
            // the tab click.
            whenModal("messageBox", [&](QWidget* box) {
                refusal = static_cast<QMessageBox*>(box)->text();
                static_cast<QMessageBox*>(box)->accept();
            });
            clickTab(tabs, "Home Networking");
            EXPECT_EQ(refusal, "You can't specify a Multicast MAC Address");
            // After the refusal the sheet stays on the Advanced page, not on the tab that was
            // clicked.
            EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "Advanced (Infrastructure)");
            ap->clear();
            QTest::keyClicks(ap, "00-1d-7a-a0-00-06");
            EXPECT_EQ(ap->text(), "00-1d-7a-a0-00-06");
            saveScreenshot(sheet, "properties-advanced-infrastructure.png");

            // Home Networking: the profile file through the open dialog.
            clickTab(tabs, "Home Networking");
            EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "Home Networking");
            whenModal("openFileDialog", [&](QWidget* w) {
                auto* files = static_cast<QFileDialog*>(w);
                files->selectFile(QString::fromStdString(radPath));
                static_cast<QDialog*>(files)->accept();
            });
            // The load button opens the open dialog answered above and fills the page from the
            // chosen file.
            control<QPushButton>(sheet, "183.LoadFromFloppyDrive")->click();
            auto* network = control<QLineEdit>(sheet, "183.HomeRadioNetworkName");
            ASSERT_NE(network, nullptr);
            EXPECT_EQ(network->text(), "corvex-lab");
            saveScreenshot(sheet, "properties-home.png");

            clickTab(tabs, "Corvex Only Parameters");
            saveScreenshot(sheet, "properties-corvex-only.png");

            // The home profile is the one to run.
            clickTab(tabs, "System Parameters");
            control<QRadioButton>(sheet, "194.UseHomeNetworkConfiguration")->click();
            // OK applies the sheet to the card and stores the profiles; the main window then runs
            // Exit.
            click(sheet, desktop::kIdOk);
        });
        menuItem(main, cmd::kEditProperties)->trigger();
        menuItem(main, cmd::kExit)->trigger();
    });
    EXPECT_EQ(desktop->runModal(mainWindow), desktop::kIdOk);
    ASSERT_TRUE(sheetSeen);

    // The card runs the home profile from the file, with its key.
    CfgX200 running;
    SsidList ssids;
    ApList aps;
    // A result of 0 is checked before the configuration's fields are read.
    ASSERT_EQ(card.GetConfiguration(running, aps, ssids, 0), 0);
    EXPECT_TRUE(running.runsHomeProfile());
    EXPECT_TRUE(running.wepEnabled());
    EXPECT_EQ(ssids.ssid(0), "corvex-lab");
    EXPECT_EQ(app->homeKey, "0123456789");
    // The card must have seen this write exactly once.
    EXPECT_EQ(card.countOf("WriteRIDIgnoreMac FF16 25"), 1u);
    // Both profiles stored for the next start.
    RegValue value;
    for (const char* key : {"Software\\Corvex\\Config\\WL2250 Series\\Enterprise",
                            "Software\\Corvex\\Config\\WL2250 Series\\Home"}) {
        // Each profile's key must hold a zFlags2 value once OK has run.
        EXPECT_TRUE(registry->queryValue(Hive::CurrentUser, key, "zFlags2", value).ok()) << key;
    }
}
// ---- Linktest and site survey -----------------------------------------------------------

// Answers the message box that comes up next and gives its text.
void answerMessage(std::string& text) {
    // The handler keeps a reference to `text`, so that string must outlive the next message box.
    whenModal("messageBox", [&text](QWidget* box) {
        text = static_cast<QMessageBox*>(box)->text().toStdString();
        static_cast<QMessageBox*>(box)->accept();
    });
}

// The linktest through its controls: the fields and sliders follow each
// other, Defaults and the continuous box, a refused address takes the
// focus, a ping that cannot start leaves the window idle with its reason,
// and Export writes the rows through the real save dialog.
TEST_F(KestraGuiTest, TheLinktestsControlsStartStopDefaultsAndExport) {
    link::PingRoutes routes;
    // No program exists at this path, so Start cannot launch the ping and reports why.
    routes.radioctl = "/nonexistent/radioctl";
    routes.forced = "host";
    CLinktestDialog linktest(*app, routes);
    corvex::testing::TempDir dir("kestra-export-");
    std::string refused;
    std::string cannotStart;
    bool focusOnAddress = false;
    whenModal("138", [&](QWidget* w) {
        auto* address = child<QLineEdit>(w, CLinktestDialog::kAddress);
        auto* count = child<QLineEdit>(w, CLinktestDialog::kCountEdit);
        auto* countSlider = child<QSlider>(w, CLinktestDialog::kCountSlider);
        auto* size = child<QLineEdit>(w, CLinktestDialog::kSizeEdit);
        auto* continuous = child<QCheckBox>(w, CLinktestDialog::kContinuous);
        auto* start = child<QPushButton>(w, CLinktestDialog::kStart);
        ASSERT_TRUE(address && count && countSlider && size && continuous && start);
        EXPECT_EQ(w->windowTitle(), "Linktest");
        EXPECT_EQ(address->text(), "192.168.10.1");
        EXPECT_EQ(address->maxLength(), 15);
        EXPECT_EQ(count->text(), "100");
        countSlider->setValue(7);
        EXPECT_EQ(count->text(), "7");
        count->selectAll();
        QTest::keyClicks(count, "12");
        EXPECT_EQ(countSlider->value(), 12);
        // Continuous turns the count off. Defaults then clears the box and restores a count of 4,
        // a size of 100 and an empty address.
        continuous->click();
        EXPECT_FALSE(count->isEnabled());
        click(w, CLinktestDialog::kDefaults);
        EXPECT_TRUE(count->isEnabled());
        EXPECT_FALSE(continuous->isChecked());
        EXPECT_EQ(count->text(), "4");
        EXPECT_EQ(size->text(), "100");
        EXPECT_EQ(address->text(), "");

        // 256 is no valid octet, so Start is refused with a message.
        QTest::keyClicks(address, "10.0.0.256");
        answerMessage(refused);
        start->click();
        QApplication::processEvents();
        // The window's focus goes to the field (offscreen, no window is
        // active to show it).
        focusOnAddress = w->focusWidget() == address;
        address->selectAll();
        QTest::keyClicks(address, "010.0.0.1");
        answerMessage(cannotStart);
        start->click();
        EXPECT_EQ(address->text(), "10.0.0.1");
        // Start still reads Start, so the window remains idle after the failure.
        EXPECT_EQ(start->text(), "&Start");
        auto* labels = child<QLabel>(w, CLinktestDialog::kLabels);
        auto* current = child<QLabel>(w, CLinktestDialog::kCurrent);
        ASSERT_TRUE(labels && current);
        EXPECT_TRUE(labels->text().startsWith("Receive Statistics\n"));
        EXPECT_TRUE(current->text().contains("=    Associated"));
        saveScreenshot(w, "linktest.png");

        // The save dialog is driven through its named child widgets. The name is given without a
        // suffix, and the file appears as walk.csv.
        whenModal("saveFileDialog", [&](QWidget* d) {
            auto* name = d->findChild<QLineEdit*>("fileNameEdit");
            auto* box = d->findChild<QDialogButtonBox*>("buttonBox");
            ASSERT_TRUE(name && box);
            name->setText(QString::fromStdString((dir.path() / "walk").string()));
            box->button(QDialogButtonBox::Save)->click();
        });
        click(w, CLinktestDialog::kExport);
        click(w, desktop::kIdCancel);
    });
    EXPECT_EQ(desktop->runModal(linktest), desktop::kIdCancel);
    EXPECT_EQ(refused, "Please enter a valid IP Address");
    EXPECT_TRUE(focusOnAddress);
    // Everything after the first ": " is the system's reason, which varies, so it is taken from
    // the message itself and only the prefix is compared exactly.
    EXPECT_EQ(cannotStart, "Cannot start the linktest's ping \"/nonexistent/radioctl\": " +
                               cannotStart.substr(cannotStart.find(": ") + 2));
    EXPECT_NE(cannotStart.find("/nonexistent/radioctl"), std::string::npos);
    std::ifstream exported(dir.path() / "walk.csv");
    std::string header;
    std::getline(exported, header);
    EXPECT_EQ(header, session::csvHeader());
}

// The site survey samples four times a second into its painted texts and
// graphs, runs an echo test from Start to its end, and opens the setup
// dialog, whose Defaults and MAC check work through its controls.
TEST_F(KestraGuiTest, TheSiteSurveyRunsAnEchoTestAndItsSetupChecksTheMac) {
    CapsRecord caps = testing::typicalCaps();
    // The active-survey capability is added so that Start can run the echo test.
    caps.setSoftwareCaps(caps.softwareCaps() | swcaps::kActiveSurvey);
    card.setCaps(caps);
    EchoTestResult results;
    card.setRecord(rid::kEchoTestResult, results);
    // Ten packets per test: the complete meter below is the share of these sent.
    app->settings.activeLinktestCount = 10;
    CSiteSurveyDialog survey(*app);
    std::string refusedMac;
    bool setupStayedOpen = false;
    whenModal("171", [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Site Survey - WL2250 - Passive Mode");
        // Eight quarter seconds, two seconds of samples, before the painted values are read.
        for (int i = 0; i < 8; ++i) {
            clock.advance(250'000);
        }
        auto* ap = w->findChild<qt::PaintedText*>(QString::number(CSiteSurveyDialog::kApValue));
        auto* channel =
            w->findChild<qt::PaintedText*>(QString::number(CSiteSurveyDialog::kChannelValue));
        auto* strength =
            w->findChild<CHistoryGraphCtrl*>(QString::number(CSiteSurveyDialog::kStrengthGraph));
        ASSERT_TRUE(ap && channel && strength && strength->graph());
        // The AP name is padded with 16 spaces.
        EXPECT_EQ(ap->text(), "Lobby" + QString(16, ' '));
        EXPECT_EQ(channel->text(), "1    (2412 MHz)");
        EXPECT_GT(strength->graph()->value(), 0);
        auto* start = child<QPushButton>(w, CSiteSurveyDialog::kStart);
        auto* stop = child<QPushButton>(w, CSiteSurveyDialog::kStop);
        ASSERT_TRUE(start && stop);
        EXPECT_TRUE(start->isVisible());
        EXPECT_FALSE(stop->isVisible());

        start->click();
        EXPECT_FALSE(start->isVisible());
        EXPECT_TRUE(stop->isVisible());
        EXPECT_EQ(w->windowTitle(), "Site Survey - WL2250 - Active Mode");
        // Active with 6 of the 10 packets sent, so the complete meter reads 6 / 10 = 60%.
        results.setTestStatus(echostatus::kActive);
        results.setPacketsSent(6);
        card.setRecord(rid::kEchoTestResult, results);
        clock.advance(250'000);
        clock.advance(250'000);
        auto* success =
            w->findChild<CThresholdGraphCtrl*>(QString::number(CSiteSurveyDialog::kSuccessGraphId));
        ASSERT_NE(success, nullptr);
        EXPECT_EQ(success->graph()->value(), 100);
        EXPECT_EQ(success->graph()->threshold(), 75);
        auto* complete = child<CLevelBarCtrl>(w, CSiteSurveyDialog::kCompleteMeter);
        ASSERT_NE(complete, nullptr);
        EXPECT_EQ(complete->bar().text(), "60%");
        saveScreenshot(w, "site_survey_active.png");
        // Complete with all 10 sent and one lost in each direction; the success graph then reads
        // 85 and Start is shown again.
        results.setTestStatus(echostatus::kEchoComplete);
        results.setPacketsSent(10);
        results.setLostToTarget(1);
        results.setLostToSource(1);
        card.setRecord(rid::kEchoTestResult, results);
        clock.advance(250'000);
        EXPECT_TRUE(start->isVisible());
        EXPECT_EQ(success->graph()->value(), 85);

        whenModal("180", [&](QWidget* s) {
            saveScreenshot(s, "active_mode_setup.png");
            auto* mac = child<QLineEdit>(s, CActiveModeSetupDialog::kDestination);
            auto* size = child<QLineEdit>(s, CActiveModeSetupDialog::kSizeEdit);
            auto* sizeSlider = child<QSlider>(s, CActiveModeSetupDialog::kSizeSlider);
            ASSERT_TRUE(mac && size && sizeSlider);
            EXPECT_EQ(sizeSlider->minimum(), 30);
            // 500 Kbps is greyed out, and still readable on the grey.
            auto* slowest = child<QRadioButton>(s, CActiveModeSetupDialog::kRate500K);
            ASSERT_NE(slowest, nullptr);
            EXPECT_FALSE(slowest->isEnabled());
            const QImage picture = slowest->grab().toImage();
            const QRect label(slowest->height() + 2, 0, slowest->width() - slowest->height() - 2,
                              slowest->height());
            // The darkest pixel must be under 152, 40 darker than the 192 grey, so the greyed-out
            // text stays readable.
            EXPECT_LT(darkestIn(picture, label), 192 - 40) << "a greyed-out choice cannot be read";
            click(s, CActiveModeSetupDialog::kDefaults);
            EXPECT_EQ(size->text(), "512");
            EXPECT_EQ(sizeSlider->value(), 512);
            mac->selectAll();
            // A partial MAC is refused, and the setup dialog stays open.
            QTest::keyClicks(mac, "00:40:96");
            answerMessage(refusedMac);
            click(s, desktop::kIdOk);
            setupStayedOpen = s->isVisible();
            mac->selectAll();
            // Dashes in lower case are stored as colons in upper case, as the check after the run
            // shows.
            QTest::keyClicks(mac, "00-40-96-ab-cd-ef");
            click(s, desktop::kIdOk);
        });
        click(w, CSiteSurveyDialog::kSetup);
        // One more sample after the setup dialog has closed, before the screenshot.
        clock.advance(250'000);
        saveScreenshot(w, "site_survey.png");
        click(w, desktop::kIdOk);
    });
    EXPECT_EQ(desktop->runModal(survey), desktop::kIdOk);
    EXPECT_EQ(refusedMac, "Please enter a valid MAC Address");
    EXPECT_TRUE(setupStayedOpen);
    EXPECT_EQ(app->settings.activeModeDestinationMacAddress, "00:40:96:AB:CD:EF");
    EXPECT_EQ(app->settings.activeLinktestPacketSize, 512);
}

}  // namespace
}  // namespace corvex::kestra
