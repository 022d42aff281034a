// The main window without a screen: its opening by edition and adapter, the
// menu, every status line of the timer with the timer's periods, the radio
// commands, card insertion and removal, and the window's placement.
#include "kestra/app/main_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "adapter/card/select_adapter.h"
#include "kestra/core/testing/kestra_rig.h"
#include "kestra/firmware/firmware_progress_dialog.h"
#include "kestra/options/preferences_dialog.h"
#include "kestra/reports/statistics_dialog.h"
#include "kestra/reports/status_dialog.h"
#include "platform/posix/testing/temp_dir.h"

namespace corvex::kestra {
namespace {

using corvex::testing::recordReadCall;

using testing::KestraRig;

// Copied into a std::string so it compares directly with the texts that messages() collects.
const std::string kNoAdapters(kNoAdaptersFound);

// Each test gets a fresh rig with one typical adapter, a route value in the registry and card
// events wired to the application. run() may be called several times in one test, and each call
// builds a new CMainDialog on the same rig.
class MainDialogTest : public ::testing::Test {
  protected:
    MainDialogTest() {
        rig.typicalAdapter();
        // The route value is quoted here, yet the driver key expected later holds the name without
        // quotes, so the start-up strips them before building the key.
        rig.registry.set(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\WL2250\\Linkage",
                         "Route", RegValue::multiSz({"\"WL22501\""}));
        // Without this the fake card's insertion and removal events never reach the application;
        // rigs built inside tests call it themselves or leave it out.
        rig.app->listenForCardEvents();
    }

    // Runs the main window; `script` runs while it is open.
    int run(const std::function<void(CMainDialog&, fake::FakeWindow&)>& script = {}) {
        // Each run is a start of the program: nothing counted yet.
        rig.app->adapter = AdapterState{};
        // A fresh dialog each run keeps menus, timer and window state from carrying over. `main`
        // outlives the modal loop, so tests can still ask it for the logo size or menus after
        // run() returns.
        main = std::make_unique<CMainDialog>(*rig.app);
        // The handler runs once the main window is open. `windowSeen` keeps the fake window so
        // period() and later checks can reach it after the script and the window have ended.
        rig.desktop.onDialog(CMainDialog::kDialogId,
                             [&](desktop::Dialog&, fake::FakeWindow& window) {
                                 windowSeen = &window;
                                 if (script) {
                                     script(*main, window);
                                 }
                             });
        // Gives back the dialog's end code, for example kIdOk after Exit or kIdCancel after a card
        // removal.
        return rig.desktop.runModal(*main);
    }

    // The fake clock counts microseconds, so seconds(4) advances 4,000,000 and fires every timer
    // tick that falls due in that span.
    void seconds(int n) { rig.clock.advance(static_cast<Micros>(n) * 1'000'000); }
    std::optional<std::uint32_t> period() const {
        // Empty when the main timer is stopped, which tests read as the timer resting. run() must
        // have opened the window first, or `windowSeen` is still null.
        return windowSeen->timerPeriod(CMainDialog::kMainTimer);
    }
    void setMode(std::uint16_t mode) {
        // Starts from the associated record so that only the mode flags differ from the typical
        // status.
        StatusRecord st = testing::associatedStatus();
        st.setModeFlags(mode);
        rig.card.setStatus(st);
    }
    // Only the texts of the message boxes, in the order shown; options and beeps are read from
    // rig.desktop directly.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& m : rig.desktop.messages()) {
            out.push_back(m.text);
        }
        return out;
    }

    KestraRig rig;
    std::unique_ptr<CMainDialog> main;
    fake::FakeWindow* windowSeen = nullptr;
};

// Separators become "-" so a whole menu compares as one flat list of strings.
std::vector<std::string> texts(const Menu& menu) {
    std::vector<std::string> out;
    for (const MenuItem& m : menu.items) {
        out.push_back(m.separator() ? "-" : m.text);
    }
    return out;
}

// The menu text without its mnemonic and ellipsis: "Edit Properties".
std::string commandName(const std::string& text) {
    // Every '&' and every '.' is dropped wherever it stands: "S&tatus..." becomes "Status" and
    // "&Edit Properties..." becomes "Edit Properties".
    std::string name;
    for (const char c : text) {
        if (c != '&' && c != '.') {
            name += c;
        }
    }
    return name;
}

// The help page tells of what the program does: every command of the menu
// that works has its description, and a command that is not part of the
// program is named only where the page says it is not available.
TEST_F(MainDialogTest, HelpDescribesOnlyTheCommandsThatWork) {
    // The page is read from the source tree through a build-defined directory macro, so the test
    // fails at once if the help file is not there.
    std::ifstream file(std::string(CORVEX_SOURCE_DATA_DIR) + "/help/Kestra/index.html");
    ASSERT_TRUE(file.is_open());
    const std::string page((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // The page's headings, paragraphs and list items, one piece each.
    std::vector<std::string> pieces;
    // Opening tags are matched by prefix so that attributes on headings and list items do not
    // matter.
    for (const std::string_view open : {"<p>", "<h1", "<h2", "<h3", "<li"}) {
        // The closing tag is built from the two characters after '<': "<p>" gives "</p", "<h2"
        // gives "</h2" and "<li" gives "</li".
        const std::string close = "</" + std::string(open.substr(1, 2));
        // Searching on from at + 1 keeps the same opening from being found again. A piece runs up
        // to the start of its closing tag; with no closing tag, find returns npos and substr takes
        // the rest of the page.
        for (std::size_t at = page.find(open); at != std::string::npos;
             at = page.find(open, at + 1)) {
            pieces.push_back(page.substr(at, page.find(close, at) - at));
        }
    }
    // The menus are checked while the window is open. The script then ends with Exit so the modal
    // loop returns.
    run([&](CMainDialog& d, fake::FakeWindow&) {
        for (const Menu& menu : d.menus()) {
            for (const MenuItem& item : menu.items) {
                // Exit needs no description, and separators have no name.
                if (item.separator() || item.command == cmd::kExit) {
                    continue;
                }
                const std::string name = commandName(item.text);
                int told = 0;
                for (const std::string& piece : pieces) {
                    if (piece.find(name) == std::string::npos) {
                        continue;
                    }
                    // Matching is by plain substring, so any piece that contains the command's
                    // name counts, whatever it is about.
                    const bool unavailable = piece.find("not available") != std::string::npos;
                    // An enabled command earns a count only from pieces that do not call it
                    // unavailable. A disabled one may appear only in pieces that say "not
                    // available".
                    if (item.enabled) {
                        told += unavailable ? 0 : 1;
                    } else {
                        EXPECT_TRUE(unavailable) << name << " is described as working: " << piece;
                    }
                }
                // Help Contents is the one enabled command that does not need a description of its
                // own.
                if (item.enabled && item.command != cmd::kHelpContents) {
                    EXPECT_GT(told, 0) << name << " is not described";
                }
            }
        }
        d.onCommand(cmd::kExit);
    });
}

TEST_F(MainDialogTest, OpensOnTheAdapterWithTheMenuAndTheOneSecondTimer) {
    Micros openedAt = 0;
    run([&](CMainDialog& d, fake::FakeWindow& w) {
        openedAt = rig.clock.now();
        // No rectangle is stored in the settings, so the window is centred exactly once.
        EXPECT_EQ(w.centredCount(), 1);  // never placed before
        // The data directory and the file name are joined with a backslash, and the test expects
        // that exact string.
        EXPECT_EQ(w.iconFile(), "/opt/corvex/data\\KestraIcon.ico");
        // 1000 ms is the normal period while the radio is on.
        EXPECT_EQ(period(), 1000u);
        ASSERT_EQ(d.menus().size(), 3u);
        EXPECT_EQ(d.menus()[0].title, "&Commands");
        EXPECT_EQ(texts(d.menus()[0]),
                  (std::vector<std::string>{"&Load New Firmware", "&Edit Properties...", "-",
                                            "&Statistics...", "S&tatus...", "L&inktest...",
                                            "Site S&urvey...", "-", "Radio O&ff", "-", "E&xit"}));
        EXPECT_EQ(texts(d.menus()[1]), std::vector<std::string>{"&Preferences..."});
        EXPECT_EQ(texts(d.menus()[2]),
                  (std::vector<std::string>{"&Contents", "-", "&About Kestra..."}));
        // Every command of the menu works.
        for (int on : {cmd::kLoadFirmware, cmd::kEditProperties, cmd::kStatistics, cmd::kStatus,
                       cmd::kLinktest, cmd::kSiteSurvey, cmd::kRadioOff, cmd::kPreferences,
                       cmd::kExit, cmd::kHelpContents, cmd::kAbout}) {
            // Each command must be found in the menus and enabled; findItem would give null for a
            // missing command and fail here.
            EXPECT_TRUE(d.findItem(on)->enabled) << on;
        }
        EXPECT_EQ(d.logoSize(), (edition::Size{329, 116}));
        EXPECT_EQ(d.logoFile(), "/opt/corvex/data\\KestraLogoLarge.BMP");
        // The leading space pads the hour, and the clock text has no seconds unless displaySeconds
        // is set.
        EXPECT_EQ(d.clockText(), " 9:30 AM");
        EXPECT_EQ(d.clockPaneWidth(), 48);
    });
    // The adapter state stays on the application after the window closes, so it can be checked
    // here.
    const AdapterState& adapter = rig.app->adapter;
    // The model name, firmware section and driver key all come from reading the one inserted
    // adapter, and the driver key uses the unquoted route name.
    EXPECT_EQ(adapter.type, adaptertype::kSupported);
    EXPECT_EQ(adapter.count(), 1);
    EXPECT_EQ(adapter.modelName, "WL2250");
    EXPECT_EQ(adapter.firmwareSection, "Firmware\\WL2250");
    EXPECT_EQ(adapter.driverKey, "SYSTEM\\CurrentControlSet\\Services\\WL22501\\Parameters");
    EXPECT_TRUE(rig.app->configRead);
    EXPECT_TRUE(messages().empty());
    // On Windows NT the adapter is given a second before it is counted.
    EXPECT_EQ(openedAt, 1'000'000u);
}

TEST_F(MainDialogTest, TheEditionChoosesTitleLogoAndAboutItem) {
    // One row per edition value: the expected window title, logo size and About item text.
    struct Case {
        std::uint32_t oem;
        const char* title;
        edition::Size logo;
        const char* about;
    };
    // 0x0C is 0x04 and 0x08 together: its title and logo match 0x04 while its About item matches
    // 0x08, so the logo and the About text are chosen by separate rules.
    for (const Case& c : {
             Case{0x00, "", {329, 116}, "&About Kestra..."},
             Case{0x04, "", {327, 118}, "&About Kestra..."},
             Case{0x08, "Stratoline Diagnostics", {362, 223}, "&About Stratoline Diagnostics..."},
             Case{0x10,
                  "Corvex Kestra Client Utility",
                  {340, 193},
                  "&About Corvex Kestra Client Utility..."},
             Case{0x0C, "", {327, 118}, "&About Stratoline Diagnostics..."},
         }) {
        rig.app->settings.oemMode = c.oem;
        std::string title;
        // The title can only be read while the window is open; the logo and menu are read
        // afterwards from `main`.
        run([&](CMainDialog&, fake::FakeWindow& w) { title = w.title(); });
        EXPECT_EQ(title, c.title) << c.oem;
        EXPECT_EQ(main->logoSize(), c.logo) << c.oem;
        EXPECT_EQ(main->menus()[2].items[2].text, c.about) << c.oem;
        EXPECT_EQ(main->menus()[2].items[2].command, cmd::kAbout);
    }
    // The logo is centred above the status bar.
    rig.app->settings.oemMode = 0;
    // Run once more with edition 0 so the logo is 329 by 116 for the position checks below.
    run();
    // For a 502-wide client the logo's left edge is 87. The height steps show that the flag
    // matters: going from 413 to 414 moves the logo from 136 to 137 only when the flag is false.
    EXPECT_EQ(main->logoPosition(502, 413, false).x, 87);
    EXPECT_EQ(main->logoPosition(502, 413, false).y, 136);
    EXPECT_EQ(main->logoPosition(502, 413, true).y, 136);
    EXPECT_EQ(main->logoPosition(502, 414, true).y, 136);
    EXPECT_EQ(main->logoPosition(502, 414, false).y, 137);
}

TEST_F(MainDialogTest, TheDiagnosticsItemsFollowTheFeatureBit) {
    // Setting the feature bit adds the diagnostics items after Preferences in the second menu.
    rig.app->settings.kestraFlags = feature::kDiagnosticsMenu;
    run();
    EXPECT_EQ(
        texts(main->menus()[1]),
        (std::vector<std::string>{"&Preferences...", "&Core Dump...", "&NDIS Driver Core Dump...",
                                  "&Debug...", "&Rid Dump...", "&Write Rid...", "&Memory Dump...",
                                  "Mem&ory Modify...", "R&egister Dump...", "Re&gister Modify...",
                                  "&K300 Dump...", "&Page Dump...", "Pa&tch Firmware..."}));
    for (int command :
         {cmd::kCoreDump, cmd::kDriverCoreDump, cmd::kDebug, cmd::kRidDump, cmd::kWriteRid,
          cmd::kMemoryDump, cmd::kMemoryModify, cmd::kRegisterDump, cmd::kRegisterModify,
          cmd::kK300Dump, cmd::kPageDump, cmd::kPatchFirmware}) {
        EXPECT_TRUE(main->findItem(command)->enabled) << command;
    }

    // With this edition and beacons per frequency set, the list changes: Beacons Per Frequency
    // appears after Debug and the driver core dump item is gone. Only the first five items are
    // compared.
    rig.app->settings.oemMode = edition::kArtworkA;
    rig.app->settings.beaconsPerFrequency = 1;
    run();
    const auto items = texts(main->menus()[1]);
    EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 5),
              (std::vector<std::string>{"&Preferences...", "&Core Dump...", "&Debug...",
                                        "&Beacons Per Frequency...", "&Rid Dump..."}));
    EXPECT_EQ(main->findItem(cmd::kDriverCoreDump), nullptr);
}

TEST_F(MainDialogTest, ADiagnosticsItemPausesTheStatusTimerAroundItsWindow) {
    // Without the feature bit the command does nothing.
    run([&](CMainDialog& d, fake::FakeWindow&) { d.onCommand(cmd::kRegisterDump); });
    // Only the main window was opened, so Register Dump without the feature bit opened nothing.
    EXPECT_TRUE(rig.desktop.dialogsOpened() == std::vector<int>{CMainDialog::kDialogId});

    rig.app->settings.kestraFlags = feature::kDiagnosticsMenu;
    bool timerStopped = false;
    // Dialog 161 is the window that Register Dump opens, as the last check shows. Its handler
    // records whether the main timer was stopped while it stood.
    rig.desktop.onDialog(161, [&](desktop::Dialog&, fake::FakeWindow&) {
        timerStopped = !rig.desktop.lastWindow(CMainDialog::kDialogId)
                            ->timerPeriod(CMainDialog::kMainTimer)
                            .has_value();
    });
    run([&](CMainDialog& d, fake::FakeWindow& w) {
        d.onCommand(cmd::kRegisterDump);
        // Once that window has closed, the timer is back at the normal period.
        EXPECT_EQ(w.timerPeriod(CMainDialog::kMainTimer), CMainDialog::kNormalPeriodMs);
    });
    EXPECT_TRUE(timerStopped);
    EXPECT_EQ(rig.desktop.dialogsOpened().back(), 161);
}

TEST_F(MainDialogTest, AStoredRectanglePlacesTheWindowAndMovesAreKeptForTheExit) {
    // A stored rectangle places the window itself, so the dialog does not centre it.
    rig.app->settings.setWindowRect({100, 80, 600, 480});
    run([&](CMainDialog& d, fake::FakeWindow& w) {
        EXPECT_EQ(w.centredCount(), 0);
        EXPECT_EQ(w.frame(), (desktop::Rect{100, 80, 600, 480}));
        // A normal move is written to the settings at once; the minimised move that follows leaves
        // the kept rectangle unchanged.
        d.windowMoved({120, 90, 620, 490}, false);
        d.windowMoved({0, 0, 160, 30}, true);  // minimised: not kept
        EXPECT_EQ(rig.app->settings.windowRect(), (desktop::Rect{120, 90, 620, 490}));
        // The frame changes without a windowMoved call, so the value saved at Exit must come from
        // reading the frame when the window closes.
        w.setFrame({130, 95, 630, 495});
        d.onCommand(cmd::kExit);  // closing keeps the rectangle too
    });
    EXPECT_EQ(rig.app->settings.windowRect(), (desktop::Rect{130, 95, 630, 495}));
    // No pending deadline on the fake clock means neither the main timer nor the card event pump
    // is left running.
    EXPECT_FALSE(rig.clock.nextDeadline().has_value());  // timer and event pump stopped

    // Any value below 2 centres the window.
    rig.app->settings.setWindowRect({100, 1, 600, 480});
    // Here only the top coordinate is low, and that alone centres the window.
    run([&](CMainDialog&, fake::FakeWindow& w) { EXPECT_EQ(w.centredCount(), 1); });
}

TEST_F(MainDialogTest, WithoutAnAdapterTheWindowSaysSoAndTheRadioItemReadsOff) {
    // With no card inserted, the start-up finds no adapter and leaves its type at kNone.
    rig.card.inserted = false;
    run([&](CMainDialog& d, fake::FakeWindow&) {
        // The status line is filled by a timer tick, so one second must pass first.
        seconds(1);
        EXPECT_EQ(d.statusText(), " Cannot access the Wireless Ethernet Adapter!");
        EXPECT_EQ(d.findItem(cmd::kRadioOff)->text, "Radio O&ff");
        d.onCommand(cmd::kStatus);
        d.onCommand(cmd::kRadioOff);
    });
    EXPECT_EQ(rig.app->adapter.type, adaptertype::kNone);
    // Three boxes: one at start-up and one each for Status and Radio Off, which both check for an
    // adapter before acting.
    EXPECT_EQ(messages(), (std::vector<std::string>{kNoAdapters, kNoAdapters, kNoAdapters}));
    EXPECT_EQ(rig.desktop.beeps().size(), 3u);  // each box beeps first
    // The configuration is never read when no adapter is found.
    EXPECT_EQ(rig.card.countOf("GetConfiguration"), 0u);
}

TEST_F(MainDialogTest, AnOldDriverEndsTheProgramWithoutTheExitRoutine) {
    // "2.9" is lower than the required 2.15 even though it sorts higher as a string, so the
    // version must be compared part by part as numbers.
    rig.card.driverVersion = "2.9";
    run();
    EXPECT_EQ(messages(), std::vector<std::string>{
                              "You must upgrade your WL2250 NDIS Driver to at least V2.15 to use "
                              "this version of the Corvex Kestra Client Utility!"});
    // The program quits with code 0 right after the message, without writing settings, reading the
    // configuration or starting the timer.
    EXPECT_TRUE(rig.desktop.quitting());
    EXPECT_EQ(rig.desktop.exitCode(), 0);
    EXPECT_FALSE(rig.app->settingsWritten());
    EXPECT_EQ(rig.card.countOf("GetConfiguration"), 0u);
    EXPECT_FALSE(rig.clock.nextDeadline().has_value());
}

TEST_F(MainDialogTest, MaximumPowerSavingIsAnnouncedAndTheConfigurationRetried) {
    rig.app->maxPowerSave = true;
    // The first 19 reads fail and the twentieth succeeds, which gives 20 calls and a configuration
    // that was read.
    rig.card.fail("GetConfiguration", 19);
    Micros openedAt = 0;
    run([&](CMainDialog&, fake::FakeWindow&) { openedAt = rig.clock.now(); });
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Maximum Power Save Mode Will Be Temporarily Disabled\n"
                                       "While You Are Running This Application\n"
                                       "Any Changes Made Will Require Restarting Your PC!"});
    EXPECT_EQ(rig.card.countOf("GetConfiguration"), 20u);
    EXPECT_TRUE(rig.app->configRead);
    // 1000 ms for Windows NT, 100 ms after the message, 19 pauses of 100 ms.
    EXPECT_EQ(openedAt, 3'000'000u);

    rig.app->maxPowerSave = false;
    rig.app->configRead = false;
    rig.card.clearCalls();
    // With no count the read fails every time: the start-up still stops after 20 attempts and
    // shows no box, because power saving is off.
    rig.card.fail("GetConfiguration");
    run();
    EXPECT_EQ(rig.card.countOf("GetConfiguration"), 20u);
    EXPECT_FALSE(rig.app->configRead);
}

TEST_F(MainDialogTest, ACommandLineImageIsLoadedThenTheConfigurationGivenBackAndTheRadioOn) {
    corvex::testing::TempDir dir;
    const std::string image = (dir.path() / "new.img").string();
    std::ofstream(image) << "an image";
    // A rig built with an image path starts as if the image had been named on the command line.
    KestraRig withImage(image);
    withImage.typicalAdapter();
    withImage.app->listenForCardEvents();
    withImage.card.flashEvents = {{1, 0}, {4, 50}, {8, 100}};
    std::optional<std::uint32_t> periodAfter;
    // The period is read as the window opens, which happens after the image has loaded.
    withImage.desktop.onDialog(CMainDialog::kDialogId, [&](desktop::Dialog&, fake::FakeWindow& w) {
        periodAfter = w.timerPeriod(CMainDialog::kMainTimer);
    });
    CMainDialog window(*withImage.app);
    withImage.desktop.runModal(window);
    // Loaded at once, without a question, the result in the window.
    EXPECT_EQ(withImage.card.countOf("FlashImage " + image), 1u);
    EXPECT_TRUE(withImage.desktop.messages().empty());
    ASSERT_NE(withImage.desktop.lastWindow(CFirmwareProgressDialog::kDialogId), nullptr);
    EXPECT_EQ(withImage.desktop.lastWindow(CFirmwareProgressDialog::kDialogId)->title(),
              "Firmware Upgrade Complete!");
    // 4000 is the single longer tick that follows a firmware load, as the later test of
    // restartAfterFirmwareLoad shows.
    EXPECT_EQ(periodAfter, 4000u);
    // The load gives the configuration back, the start-up does once more,
    // then the radio goes on.
    const auto& calls = withImage.card.calls();
    const auto flash = std::find(calls.begin(), calls.end(), "FlashImage " + image);
    // Counting from the flash: one SetConfiguration from the load and one from the start-up.
    EXPECT_EQ(std::count(flash, calls.end(), "SetConfiguration"), 2);
    // The reverse find turned back into a forward iterator points at the last SetConfiguration;
    // radioOn must come right after it.
    const auto lastSet = std::find(calls.rbegin(), calls.rend(), "SetConfiguration").base() - 1;
    EXPECT_EQ(std::find(lastSet, calls.end(), "radioOn") - lastSet, 1);

    // A configuration that could not be read is not written back.
    KestraRig unread(image);
    unread.typicalAdapter();
    // Every configuration read fails, so nothing is written back, but the image still loads and
    // the radio is still switched on.
    unread.card.fail("GetConfiguration");
    CMainDialog other(*unread.app);
    unread.desktop.runModal(other);
    EXPECT_EQ(unread.card.countOf("FlashImage " + image), 1u);
    EXPECT_EQ(unread.card.countOf("SetConfiguration"), 0u);
    EXPECT_EQ(unread.card.countOf("radioOn"), 1u);
}

TEST_F(MainDialogTest, LoadNewFirmwareRestsTheMainWindowAndItsTimerWhileTheImageLoads) {
    corvex::testing::TempDir dir;
    const std::string image = (dir.path() / "new.img").string();
    std::ofstream(image) << "an image";
    rig.card.flashEvents = {{1, 0}, {4, 50}, {8, 100}};
    std::vector<std::string> during;
    // Runs each time the desktop pumps events during the load and records the status text, whether
    // the main window is enabled and whether the timer is running.
    rig.desktop.onProcessEvents([&] {
        during.push_back(main->statusText() + "|" +
                         (windowSeen->enabled() ? "enabled" : "disabled") + "|" +
                         (period() ? "ticking" : "resting"));
    });
    run([&](CMainDialog& d, fake::FakeWindow& w) {
        rig.desktop.nextFileName(image);
        d.onCommand(cmd::kLoadFirmware);
        // When the command returns, the timer is set for the single 4000 ms tick and the main
        // window stays disabled until the progress window is closed.
        EXPECT_EQ(period(), 4000u);
        EXPECT_FALSE(w.enabled());
        // OK ends the window and gives the main window back.
        auto* progress = d.firmware().progress();
        ASSERT_NE(progress, nullptr);
        progress->onCommand(desktop::kIdOk);
        EXPECT_TRUE(w.enabled());
        // The driver switches the radio back on with the configuration.
        rig.card.radio = 1;
        // Four seconds reach the one 4000 ms tick, after which the timer goes back to the normal
        // period.
        seconds(4);
        EXPECT_EQ(period(), 1000u);
        d.onCommand(cmd::kExit);
    });
    EXPECT_EQ(rig.card.countOf("FlashImage " + image), 1u);
    const std::string loading = " Your Wireless Adapter is being loaded with new firmware!";
    // Both pumps during the load saw the loading line, a disabled window and a stopped timer.
    EXPECT_EQ(during, (std::vector<std::string>{loading + "|disabled|resting",
                                                loading + "|disabled|resting"}));
}

TEST_F(MainDialogTest, ARemovalDuringTheLoadEndsTheProgramAfterItWithoutABox) {
    corvex::testing::TempDir dir;
    const std::string image = (dir.path() / "new.img").string();
    std::ofstream(image) << "an image";
    rig.card.flashEvents = {{1, 0}, {4, 50}, {8, 100}};
    std::vector<std::string> order;
    // The removal fires at the first event pump inside the load. The application is not yet
    // quitting at that moment; it quits only once the load command has returned.
    rig.desktop.onProcessEvents([&] {
        if (order.empty()) {
            rig.card.fireRemoved();
            order.push_back(rig.desktop.quitting() ? "quit during the load" : "removed");
        }
    });
    run([&](CMainDialog& d, fake::FakeWindow&) {
        rig.desktop.nextFileName(image);
        d.onCommand(cmd::kLoadFirmware);
        order.push_back(rig.desktop.quitting() ? "quit" : "running");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"removed", "quit"}));
    // The load finished its calls: the configuration went back.
    const auto& calls = rig.card.calls();
    const auto flash = std::find(calls.begin(), calls.end(), "FlashImage " + image);
    // The load still completed its calls after the removal, so the configuration was written back.
    EXPECT_NE(std::find(flash, calls.end(), "SetConfiguration"), calls.end());
    EXPECT_TRUE(messages().empty());
    // Removal ends the program through the normal exit path, which writes the settings, and it
    // shows no box.
    EXPECT_TRUE(rig.app->settingsWritten());
}

// The steps run in order on one open window, and each step's arrange builds on the state the step
// before it left, such as failures that a later step heals.
TEST_F(MainDialogTest, EveryStatusLineWithItsTimerPeriod) {
    struct Step {
        const char* name;
        std::function<void(KestraRig&)> arrange;
        const char* line;
        std::uint32_t period;
    };
    const std::vector<Step> steps{
        {"associated by IP", [](KestraRig&) {},
         " Your WL2250 is Associated to Lobby   IP Address 192.168.10.1", 1000},
        {"associated by MAC",
         [](KestraRig& r) {
             StatusRecord st = testing::associatedStatus();
             // With this access point address, the line names the MAC address instead of the IP
             // address.
             st.setApIpAddress({10, 0, 0, 1});
             r.card.setStatus(st);
         },
         " Your WL2250 is Associated to Lobby   MAC Address 00:1D:7A:A0:00:01", 1000},
        {"no name, short record",
         [](KestraRig& r) {
             StatusRecord st = testing::associatedStatus();
             st.setApName("");
             // An empty name together with a record cut to the driver's shorter length drops the
             // name and its padding from the line.
             st.setLength(rid_size::kStatusDriver);
             r.card.setStatus(st);
         },
         " Your WL2250 is Associated to MAC Address 00:1D:7A:A0:00:01", 1000},
        {"problem",
         [](KestraRig& r) {
             StatusRecord st = testing::associatedStatus();
             st.setModeFlags(0x8021);
             r.card.setStatus(st);
         },
         " Your WL2250 has a problem!", 1000},
        {"radio off", [](KestraRig& r) { r.card.radio = 0; },
         " The radio in your WL2250 is turned OFF!", 15000},
        {"radio unreadable, status unreadable",
         [](KestraRig& r) {
             r.card.radio = 1;
             // The radio state and the status record both fail, so the tick can report neither
             // radio off nor an association.
             r.card.fail("GetRadioState");
             r.card.fail(recordReadCall(rid::kStatus));
         },
         " Unable to read the status from your WL2250!", 1000},
        {"ad hoc",
         [](KestraRig& r) {
             // Heals the failures set by the previous step so that the ad hoc step reads normally.
             r.card.heal("GetRadioState");
             r.card.heal(recordReadCall(rid::kStatus));
             r.card.setStatus(testing::associatedStatus());
             CfgX200 c = testing::typicalConfig();
             c.setOperatingMode(0x0100);  // only the low byte counts
             r.card.setConfig(c);
         },
         " Your WL2250 is in AdHoc Mode", 1000},
        {"loading firmware",
         [](KestraRig& r) {
             r.card.setConfig(testing::typicalConfig());
             r.app->firmwareLoading = true;
         },
         " Your WL2250 is being loaded with new firmware!", 1000},
        {"removed",
         [](KestraRig& r) {
             // The loading flag must be cleared, or it would keep the loading line ahead of the
             // removal line.
             r.app->firmwareLoading = false;
             r.card.inserted = false;
         },
         " Your WL2250 has been removed!", 1000},
        {"no adapter type",
         [](KestraRig& r) {
             r.card.inserted = true;
             // A type other than the supported one is treated like having no adapter, even with
             // the card inserted.
             r.app->adapter.type = 3;
         },
         " Cannot access the Wireless Ethernet Adapter!", 1000},
    };
    run([&](CMainDialog& d, fake::FakeWindow&) {
        for (const Step& s : steps) {
            s.arrange(rig);
            // Advances by the period left by the previous tick. After the radio-off step this is
            // 15 seconds, because the period was still 1000 when that step began and 15000 once it
            // ticked.
            seconds(static_cast<int>(*period() / 1000));
            EXPECT_EQ(d.statusText(), s.line) << s.name;
            EXPECT_EQ(period(), s.period) << s.name;
        }
    });
}

// Expected lines: the opening tick is associated, the next three unassociated modes (0x0001,
// 0x0000, 0x0001) still show the last association, and the fourth shows Not Associated. The 0x0021
// tick shows the association again, and one following 0x0001 does not drop it.
TEST_F(MainDialogTest, ThreeUnassociatedTicksKeepTheLastAssociationTheFourthDoesNot) {
    std::vector<std::string> lines;
    run([&](CMainDialog& d, fake::FakeWindow&) {
        seconds(1);
        lines.push_back(d.statusText());
        for (std::uint16_t mode : {0x0001, 0x0000, 0x0001, 0x0001, 0x0021, 0x0001}) {
            setMode(mode);
            seconds(1);
            lines.push_back(d.statusText());
        }
    });
    const std::string associated = " Your WL2250 is Associated to Lobby   IP Address 192.168.10.1";
    const std::string notAssociated = " Your WL2250 is Not Associated!";
    EXPECT_EQ(lines, (std::vector<std::string>{associated, associated, associated, associated,
                                               notAssociated, associated, associated}));
}

TEST_F(MainDialogTest, NeverAssociatedShowsNotAssociatedAtOnce) {
    // With no earlier association in this run there is nothing to keep, so the first tick already
    // shows Not Associated.
    setMode(statusmode::kConfigured);
    run([&](CMainDialog& d, fake::FakeWindow&) {
        seconds(1);
        EXPECT_EQ(d.statusText(), " Your WL2250 is Not Associated!");
    });
}

TEST_F(MainDialogTest, TheStatusReadIsTriedThreeTimesFiftyMillisecondsApart) {
    run([&](CMainDialog& d, fake::FakeWindow&) {
        rig.card.clearCalls();
        // The first two status reads fail and the third succeeds. The configuration is read once
        // per attempt, while KeepAwake is called once for the whole tick.
        rig.card.fail(recordReadCall(rid::kStatus), 2);
        seconds(1);
        EXPECT_EQ(rig.card.countOf(recordReadCall(rid::kStatus, rid_size::kStatus)), 3u);
        EXPECT_EQ(rig.card.countOf("GetConfiguration"), 3u);
        EXPECT_EQ(rig.card.countOf("KeepAwake"), 1u);
        EXPECT_EQ(d.statusText(), " Your WL2250 is Associated to Lobby   IP Address 192.168.10.1");
    });
}

TEST_F(MainDialogTest, TheRadioCommandsSwitchTheItemAndTheTimer) {
    run([&](CMainDialog& d, fake::FakeWindow&) {
        // Switching off replaces the menu item with Radio On at the same position and slows the
        // timer to 15000 ms.
        d.onCommand(cmd::kRadioOff);
        EXPECT_EQ(rig.card.radio, 0);
        EXPECT_EQ(d.findItem(cmd::kRadioOn)->text, "Radio &On");
        EXPECT_EQ(d.findItem(cmd::kRadioOff), nullptr);
        EXPECT_EQ(d.menus()[0].items[kRadioItemPosition].command, cmd::kRadioOn);
        EXPECT_EQ(period(), 15000u);
        seconds(15);
        EXPECT_EQ(d.statusText(), " The radio in your WL2250 is turned OFF!");

        d.onCommand(cmd::kRadioOn);
        EXPECT_EQ(d.findItem(cmd::kRadioOff)->text, "Radio O&ff");
        EXPECT_EQ(period(), 1000u);
        // Still 11 items after two switches: the item is replaced in place each time.
        EXPECT_EQ(d.menus()[0].items.size(), 11u);  // replaced, not added

        // A failing command changes nothing.
        rig.card.fail("radioOff", 1);
        d.onCommand(cmd::kRadioOff);
        EXPECT_EQ(d.findItem(cmd::kRadioOff)->text, "Radio O&ff");
        EXPECT_EQ(period(), 1000u);

        // An absent adapter is reported; another adapter type does nothing.
        rig.card.inserted = false;
        d.onCommand(cmd::kRadioOff);
        rig.card.inserted = true;
        rig.app->adapter.type = 3;
        rig.card.clearCalls();
        // Calls are cleared first so the count proves that an unsupported type sends no radio
        // command and shows no box.
        d.onCommand(cmd::kRadioOff);
        EXPECT_EQ(rig.card.countOf("radioOff"), 0u);
    });
    EXPECT_EQ(messages(), std::vector<std::string>{kNoAdapters});
}

TEST_F(MainDialogTest, TheRadioReadOffAtOpeningOffersRadioOn) {
    rig.card.radio = 0;
    run([&](CMainDialog& d, fake::FakeWindow&) {
        EXPECT_EQ(d.menus()[0].items[kRadioItemPosition].text, "Radio &On");
        // The radio state read at opening is also handed to the scale.
        EXPECT_TRUE(rig.scale.radioOff());
    });
}

TEST_F(MainDialogTest, AfterAFirmwareLoadTheTimerRunsOnce4000Milliseconds) {
    run([&](CMainDialog& d, fake::FakeWindow&) {
        // Sets the one-time 4000 ms period; three seconds later there has been no tick, so the
        // status line is still empty.
        d.restartAfterFirmwareLoad();
        EXPECT_EQ(period(), 4000u);
        seconds(3);
        EXPECT_EQ(d.statusText(), "");
        seconds(1);
        EXPECT_NE(d.statusText(), "");
        EXPECT_EQ(period(), 1000u);
    });
}

TEST_F(MainDialogTest, TheClockShowsSecondsWhenAsked) {
    rig.app->settings.displaySeconds = 1;
    run([&](CMainDialog& d, fake::FakeWindow&) {
        seconds(1);
        // Opening waits one second and one more tick passes, so the seconds read 02.
        EXPECT_EQ(d.clockText(), " 9:30:02 AM");  // a second for NT, one tick
        // With seconds shown the clock pane is 66 wide instead of 48.
        EXPECT_EQ(d.clockPaneWidth(), 6 * 11);
        // The setting is read again at each tick, so the change shows at the next one.
        rig.app->settings.displaySeconds = 0;  // as Preferences would change it
        seconds(1);
        EXPECT_EQ(d.clockText(), " 9:30 AM");
    });
}

TEST_F(MainDialogTest, RemovingTheAdapterEndsTheProgramAfterTheMessage) {
    std::vector<std::string> order;
    // Records each box with whether quitting had already begun when it appeared, and answers OK.
    rig.desktop.onMessage([&](const fake::MessageCall& m) {
        order.push_back("message: " + m.text + (rig.desktop.quitting() ? " (quitting)" : ""));
        return desktop::MsgResult::Ok;
    });
    const int result = run([&](CMainDialog&, fake::FakeWindow&) {
        seconds(1);
        rig.card.fireRemoved();
        order.push_back(rig.desktop.quitting() ? "quit" : "still running");
    });
    EXPECT_EQ(result, desktop::kIdCancel);
    // The removal box came before the quit, and the quit happened within the removal handling
    // itself.
    EXPECT_EQ(order, (std::vector<std::string>{"message: WL2250 removed at 9:30 AM!", "quit"}));
    ASSERT_EQ(rig.desktop.messages().size(), 1u);
    // The removal box is system modal and preceded by one warning beep.
    EXPECT_TRUE(rig.desktop.messages()[0].options.systemModal);
    EXPECT_EQ(rig.desktop.beeps(), std::vector<desktop::Beep>{desktop::Beep::Warning});
    // Removal forgets the adapter, writes the settings and stops every timer.
    EXPECT_EQ(rig.app->adapter.type, adaptertype::kNone);
    EXPECT_EQ(rig.app->adapter.count(), 0);
    EXPECT_TRUE(rig.app->settingsWritten());
    EXPECT_FALSE(rig.clock.nextDeadline().has_value());
}

TEST_F(MainDialogTest, ARemovalWhileAMessageStandsEndsTheProgramWithoutASecondBox) {
    // The flag marks a box as already standing, so the removal beeps once and quits without
    // showing another.
    rig.app->messageFlag = true;
    run([&](CMainDialog&, fake::FakeWindow&) { rig.card.fireRemoved(); });
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(rig.desktop.beeps().size(), 1u);
    EXPECT_TRUE(rig.desktop.quitting());
}

TEST_F(MainDialogTest, InsertingAnAdapterAfterAStartWithoutOneReadsItAndCountsIt) {
    rig.card.inserted = false;
    // The card's handle starts closed, so an insertion must open it again.
    rig.card.Close();
    rig.card.clearCalls();
    run([&](CMainDialog& d, fake::FakeWindow&) {
        EXPECT_EQ(rig.app->adapter.count(), 0);
        rig.card.clearCalls();
        // The first insertion reads the new adapter in full: it opens the card and reads the
        // configuration, the radio state and the signal table.
        rig.card.fireInserted();
        EXPECT_EQ(rig.app->adapter.type, adaptertype::kSupported);
        EXPECT_EQ(rig.app->adapter.count(), 1);
        EXPECT_EQ(rig.card.countOf("Open"), 1u);  // opened now
        EXPECT_EQ(rig.card.countOf("GetConfiguration"), 1u);
        EXPECT_EQ(rig.card.countOf("GetRadioState"), 1u);
        EXPECT_EQ(
            rig.card.countOf(recordReadCall(rid::kSignalStrengthTable, SignalStrengthTable::kSize)),
            1u);
        EXPECT_EQ(rig.app->adapter.driverKey,
                  "SYSTEM\\CurrentControlSet\\Services\\WL22501\\Parameters");
        EXPECT_TRUE(rig.scale.signalTableUsable());
        seconds(1);
        EXPECT_EQ(d.statusText(), " Your WL2250 is Associated to Lobby   IP Address 192.168.10.1");

        // A second adapter only counts.
        rig.card.clearCalls();
        // The second insertion only raises the count and reads nothing.
        rig.card.fireInserted(1);
        EXPECT_EQ(rig.app->adapter.count(), 2);
        EXPECT_EQ(rig.card.countOf("GetConfiguration"), 0u);
    });
    // The start without an adapter gives the first box, and each of the two insertions gives one
    // box.
    EXPECT_EQ(messages(), (std::vector<std::string>{kNoAdapters, "WL2250 inserted at 9:30 AM!",
                                                    "WL2250 inserted at 9:30 AM!"}));
}

TEST_F(MainDialogTest, TheStatusCommandOpensTheReportAfterReadingTheRadio) {
    // The status report closes itself with OK as soon as it opens.
    rig.desktop.onDialog(CStatusDialog::kDialogId, [](desktop::Dialog& d, fake::FakeWindow&) {
        d.onCommand(desktop::kIdOk);
    });
    std::vector<std::string> before;
    run([&](CMainDialog& d, fake::FakeWindow&) {
        rig.card.clearCalls();
        rig.card.radio = 0;
        d.onCommand(cmd::kStatus);
        // The first two card calls after the command show that the adapter and then the radio
        // state are checked before the report opens.
        before.assign(rig.card.calls().begin(), rig.card.calls().begin() + 2);
    });
    EXPECT_EQ(before, (std::vector<std::string>{"IsInserted", "GetRadioState"}));
    EXPECT_EQ(rig.desktop.dialogsOpened(),
              (std::vector<int>{CMainDialog::kDialogId, CStatusDialog::kDialogId}));
    EXPECT_TRUE(rig.scale.radioOff());
}

TEST_F(MainDialogTest, TheLinktestAndSiteSurveyCommandsOpenTheirWindows) {
    // These are the windows of Linktest and Site Survey, in that order as the final check shows;
    // each cancels itself.
    for (const int id : {138, 171}) {
        rig.desktop.onDialog(
            id, [](desktop::Dialog& d, fake::FakeWindow&) { d.onCommand(desktop::kIdCancel); });
    }
    run([&](CMainDialog& d, fake::FakeWindow&) {
        d.onCommand(cmd::kLinktest);
        d.onCommand(cmd::kSiteSurvey);
        rig.card.inserted = false;
        // With no adapter, Linktest shows the message instead of its window, so only two extra
        // windows are counted.
        d.onCommand(cmd::kLinktest);  // no adapter: the message, no window
        rig.card.inserted = true;
        d.onCommand(cmd::kExit);
    });
    EXPECT_EQ(rig.desktop.dialogsOpened(), (std::vector<int>{CMainDialog::kDialogId, 138, 171}));
    ASSERT_FALSE(rig.desktop.messages().empty());
    EXPECT_EQ(rig.desktop.messages().back().text, "No Corvex Wireless Ethernet Adapters Found!");
}

TEST_F(MainDialogTest, PreferencesRechecksTheSignalTableFirst) {
    // Starts with a usable table so the recheck is what makes it unusable.
    rig.scale.adoptSignalTable(testing::typicalSignalTable(), testing::typicalCaps());
    // Starts true so that a Preferences window that never opened would fail the check.
    bool offered = true;
    rig.desktop.onDialog(CPreferencesDialog::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow&) {
        offered = static_cast<CPreferencesDialog&>(d).dbmEnabled();
    });
    run([&](CMainDialog& d, fake::FakeWindow&) {
        CapsRecord older = testing::typicalCaps();
        // Caps that report only this hardware flag make the signal table unusable when Preferences
        // reads them again.
        older.setHardwareCaps(hwcaps::kCck);
        rig.card.setCaps(older);
        rig.card.clearCalls();
        d.onCommand(cmd::kPreferences);
        EXPECT_EQ(rig.card.countOf("GetCaps"), 1u);
    });
    EXPECT_FALSE(offered);
    EXPECT_FALSE(rig.scale.signalTableUsable());
}

TEST_F(MainDialogTest, SelectingTheAdapterAgainRunsTheVersionGateWithItsOwnMessage) {
    // The adapter chooser accepts at once, so the version check runs right after it.
    rig.desktop.onDialog(
        CSelectAdapterDialog::kDialogId,
        [](desktop::Dialog& d, fake::FakeWindow&) { d.onCommand(desktop::kIdOk); });
    run([&](CMainDialog& d, fake::FakeWindow&) {
        // 2.14 is just under 2.15. The message here names the program more briefly than the
        // start-up message does.
        rig.card.driverVersion = "2.14";
        d.onCommand(cmd::kSelectAdapter);
    });
    EXPECT_EQ(messages(),
              std::vector<std::string>{"You must upgrade your WL2250 NDIS Driver to at least "
                                       "V2.15 to use this version of Kestra!"});
    EXPECT_TRUE(rig.desktop.quitting());

    // Without an adapter the command only forgets the adapter type.
    KestraRig none;
    none.typicalAdapter();
    CMainDialog other(*none.app);
    none.desktop.onDialog(CMainDialog::kDialogId, [&](desktop::Dialog&, fake::FakeWindow&) {
        none.card.inserted = false;
        other.onCommand(cmd::kSelectAdapter);
    });
    none.desktop.runModal(other);
    EXPECT_EQ(none.app->adapter.type, adaptertype::kNone);
    EXPECT_EQ(std::count(none.desktop.dialogsOpened().begin(), none.desktop.dialogsOpened().end(),
                         CSelectAdapterDialog::kDialogId),
              0);
}

TEST_F(MainDialogTest, EditPropertiesAppliesTheSheetWithTheStatusTimerRestingMeanwhile) {
    // The driver's parameters key must exist for the SSID to be written to the registry.
    rig.registry->createKey(Hive::LocalMachine,
                            "SYSTEM\\CurrentControlSet\\Services\\WL22501\\Parameters");
    // Starts as an engaged 0 so that ending as nullopt proves the sheet ran while the timer was
    // stopped.
    std::optional<std::uint32_t> periodDuringSheet = 0;
    run([&](CMainDialog& d, fake::FakeWindow&) {
        // Stands in for the properties sheet: it edits the model and answers OK as if the user had
        // accepted.
        d.setPropertiesSheet([&](PropertiesModel& m) {
            periodDuringSheet = period();
            m.enterprise.ssids.setSsid(0, "office");
            return desktop::kIdOk;
        });
        // With the radio off the timer runs slowly; after the command it
        // starts again at one second and slows down again at the next tick.
        d.onCommand(cmd::kRadioOff);
        ASSERT_EQ(period(), 15000u);
        d.onCommand(cmd::kEditProperties);
        EXPECT_EQ(period(), 1000u);
        seconds(1);
        EXPECT_EQ(d.statusText(), " The radio in your WL2250 is turned OFF!");
        EXPECT_EQ(period(), 15000u);
    });
    // The timer had been stopped for the whole time the sheet was open.
    EXPECT_EQ(periodDuringSheet, std::nullopt);
    CfgX200 config;
    ApList aps;
    SsidList ssids;
    // Reads the configuration back from the fake card to confirm the edit reached the adapter.
    rig.card.GetConfiguration(config, aps, ssids, 0);
    EXPECT_EQ(ssids.ssid(0), "office");
    RegValue ssid1;
    rig.registry->queryValue(Hive::LocalMachine,
                             "SYSTEM\\CurrentControlSet\\Services\\WL22501\\Parameters", "SSID1",
                             ssid1);
    // SSID index 0 is stored under the value name SSID1.
    EXPECT_EQ(ssid1, RegValue::sz("office"));
    EXPECT_TRUE(messages().empty());
}

TEST_F(MainDialogTest, RemovingTheCardWhileTheSheetIsUpEndsTheProgramAndTheCommand) {
    CapsRecord caps = testing::typicalCaps();
    caps.setHardwareCaps(hwcaps::kCck);  // an older radio: a modulation write would be due
    rig.card.setCaps(caps);
    run([&](CMainDialog& d, fake::FakeWindow&) {
        d.setPropertiesSheet([&](PropertiesModel& m) {
            m.enterprise.config.setModulation(modulation::kMok);
            m.enterprise.ssids.setSsid(0, "office");
            rig.card.clearCalls();
            // The removal happens inside the sheet, before its result is applied.
            rig.card.fireRemoved();
            return desktop::kIdOk;
        });
        d.onCommand(cmd::kEditProperties);
    });
    EXPECT_TRUE(rig.desktop.quitting());
    // After the removal nothing is written: neither the configuration nor the record that the
    // modulation change would need.
    EXPECT_EQ(rig.card.countOf("SetConfiguration"), 0u);
    EXPECT_EQ(rig.card.countOf("WriteRID FF17 4"), 0u);
    // Only the removal box is shown; the command ends without starting the timer again.
    EXPECT_EQ(messages(), std::vector<std::string>{"WL2250 removed at 9:30 AM!"});
    EXPECT_FALSE(rig.clock.nextDeadline().has_value());  // no timer started again
}

// "&Statistics..." opens the statistics window over the main window, and
// with no adapter says so instead.
TEST_F(MainDialogTest, StatisticsOpensOverTheMainWindow) {
    fake::FakeWindow* owner = nullptr;
    rig.desktop.onDialog(CStatisticsDialog::kDialogId,
                         [&](desktop::Dialog& d, fake::FakeWindow& w) {
                             // The statistics window's owner must be the main window itself.
                             owner = w.owner();
                             d.onCommand(desktop::kIdOk);
                         });
    run([&](CMainDialog& d, fake::FakeWindow&) {
        d.onCommand(cmd::kStatistics);
        // Forgetting the adapter type makes the second Statistics command show the message instead
        // of the window.
        rig.app->adapter.type = adaptertype::kNone;
        d.onCommand(cmd::kStatistics);
        d.onCommand(cmd::kExit);
    });
    EXPECT_EQ(owner, windowSeen);
    EXPECT_EQ(std::count(rig.desktop.dialogsOpened().begin(), rig.desktop.dialogsOpened().end(),
                         CStatisticsDialog::kDialogId),
              1);
    EXPECT_EQ(messages(), std::vector<std::string>{kNoAdapters});
}

TEST_F(MainDialogTest, HelpAboutAndExit) {
    // Dialog 131 is the About window, as the windows counted at the end show; it closes with OK.
    rig.desktop.onDialog(
        131, [](desktop::Dialog& d, fake::FakeWindow&) { d.onCommand(desktop::kIdOk); });
    EXPECT_EQ(run([&](CMainDialog& d, fake::FakeWindow&) {
                  d.onCommand(cmd::kHelpContents);
                  d.onCommand(cmd::kAbout);
                  d.onCommand(cmd::kLoadFirmware);  // disabled: nothing
                  d.onCommand(desktop::kIdOk);      // no OK button: nothing
                  d.onCommand(cmd::kExit);
              }),
              desktop::kIdOk);
    // Help Contents shows the "contents" help page and opens no dialog.
    EXPECT_EQ(rig.desktop.helpShown(), std::vector<std::string>{"contents"});
    EXPECT_EQ(rig.desktop.dialogsOpened(), (std::vector<int>{CMainDialog::kDialogId, 131}));
}

}  // namespace
}  // namespace corvex::kestra
