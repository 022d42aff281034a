// Kestra's start-up in its order, the single instance, the mended signal
// table decision, and the settings written back at exit.
#include "kestra/app/kestra_startup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kestra/app/main_dialog.h"
#include "kestra/core/testing/forwarding_registry.h"
#include "kestra/core/testing/kestra_rig.h"
#include "kestra/profiles/profile_store.h"

namespace corvex::kestra {
namespace {

using corvex::testing::recordReadCall;

using testing::KestraRig;

// A registry that notes every read and write in a journal it shares with the
// card, so that a test sees the order of both.
class RecordingRegistry final : public testing::ForwardingRegistry {
  public:
    // Keeps references to both the wrapped registry and the journal, so each must outlive this
    // object; the fixture declares the journal before the recording registry, so it is destroyed
    // after it.
    RecordingRegistry(Registry& inner, std::vector<std::string>& journal)
        : ForwardingRegistry(inner), journal_(journal) {}
    // Each override first appends its tag and then forwards. A key check is logged by path, but
    // reads and writes are logged by value name only, so two keys holding a value with the same
    // name give the same journal line.
    bool keyExists(Hive h, std::string_view p) override {
        journal_.push_back("exists " + std::string(p));
        return ForwardingRegistry::keyExists(h, p);
    }
    RegStatus queryValue(Hive h, std::string_view p, std::string_view n, RegValue& out) override {
        journal_.push_back("read " + std::string(n));
        return ForwardingRegistry::queryValue(h, p, n, out);
    }
    RegStatus setValue(Hive h, std::string_view p, std::string_view n, const RegValue& v) override {
        journal_.push_back("write " + std::string(n));
        return ForwardingRegistry::setValue(h, p, n, v);
    }

  private:
    std::vector<std::string>& journal_;
};

// The position of the first journal line equal to `line`, or the journal's
// size when there is none.
std::size_t at(const std::vector<std::string>& journal, const std::string& line) {
    // std::find returns end() when nothing matches, so the difference equals the size: for a
    // journal {"a", "b"}, at(journal, "c") is 2. Tests compare against journal.size() to mean
    // "never happened".
    return static_cast<std::size_t>(std::find(journal.begin(), journal.end(), line) -
                                    journal.begin());
}

class StartupTest : public ::testing::Test {
  protected:
    // The card gets one WEP key at index 4 with the five bytes 1 to 5 and shares the journal, so
    // card calls and registry calls interleave in one order. The main-dialog handler marks when
    // the window opened, runs the optional whileOpen hook, and then sends Exit so runKestra
    // returns instead of waiting.
    StartupTest() {
        rig.typicalAdapter();
        rig.card.keyTable = {WepKeyRecord::forKey(4, std::vector<std::uint8_t>{1, 2, 3, 4, 5})
                                 .value_or(WepKeyRecord{})};
        rig.card.shareJournal(&journal);
        // Closing the card and clearing its calls means the first card line the journal holds
        // comes from the program itself, which the order test expects to be "card Open".
        rig.card.Close();
        rig.card.clearCalls();
        rig.desktop.onDialog(CMainDialog::kDialogId, [this](desktop::Dialog& d, fake::FakeWindow&) {
            journal.push_back("main window");
            mainOpenedAt = rig.clock.now();
            if (whileOpen) {
                whileOpen(static_cast<CMainDialog&>(d));
            }
            d.onCommand(cmd::kExit);
        });
    }

    // Runs the program over a journaling registry.
    int start() {
        // The journaling registry and the app are built here rather than in the constructor, so a
        // test can first seed rig.registry or set hooks that the run will see.
        recording = std::make_unique<RecordingRegistry>(*rig.registry, journal);
        app = std::make_unique<CKestraApp>(rig.desktop, *recording, rig.card, rig.scale,
                                           "/opt/corvex/bin/Kestra");
        return runKestra(*app);
    }

    KestraRig rig;
    std::vector<std::string> journal;
    std::unique_ptr<RecordingRegistry> recording;
    std::unique_ptr<CKestraApp> app;
    Micros mainOpenedAt = 0;
    std::function<void(CMainDialog&)> whileOpen;
};

// The WEPState key is created up front so that the existence check in the order has a key to find.
TEST_F(StartupTest, RunsItsStepsInOrder) {
    rig.registry->createKey(Hive::LocalMachine, std::string(kWepStateKey));
    EXPECT_EQ(start(), 0);

    const std::vector<std::string> expectedOrder{
        "card Open",                          // the first adapter
        "read Left",                          // the first settings
        "read InstallationPath",              //
        "exists Software\\Corvex\\WEPState",  // where the program is
        "write Diagnostics App",              //
        "card " + recordReadCall(rid::kSignalStrengthTable,
                                 SignalStrengthTable::kSize),  // the signal-strength table
        "card IsMaxPowerSaveOn",                               // power saving
        "card KeepAwake",                                      //
        "card " + recordReadCall(rid::kFirstWepKey, rid_size::kWepKey),  // the home key
        "card GetConfiguration",                                         // configuration, caps
        "card GetCaps",                                                  //
        "read dBmSelected",                                              // the remaining settings
        "read BeaconsPerFrequency",                                      //
        "main window",                                                   // the main window
        "write Left",                                                    // the exit routine
    };
    // Only the first occurrence of each line is used, and each must come no earlier than the one
    // before it. "write Left" therefore counts only if its first write follows "main window".
    std::size_t last = 0;
    for (const std::string& step : expectedOrder) {
        const std::size_t pos = at(journal, step);
        ASSERT_LT(pos, journal.size()) << step << " never happened";
        EXPECT_GE(pos, last) << step << " out of order";
        last = pos;
    }
    // The first step reads exactly its own values.
    const std::size_t firstRead = at(journal, "read Left");
    // The eight lines from the first "read Left" must be exactly these reads in this order, with
    // no other registry or card call between them.
    EXPECT_EQ(
        std::vector<std::string>(journal.begin() + static_cast<std::ptrdiff_t>(firstRead),
                                 journal.begin() + static_cast<std::ptrdiff_t>(firstRead) + 8),
        (std::vector<std::string>{"read Left", "read Right", "read Top", "read Bottom",
                                  "read KestraFlags", "read OEMMode", "read DisplaySeconds",
                                  "read InstallationPath"}));
    // Three seconds pass before the main window shows, and on Windows NT
    // one more before it counts the adapter.
    EXPECT_EQ(mainOpenedAt, 4'000'000u);
    EXPECT_TRUE(app->homeKeyFound);
    // The expected text is the fixture's key bytes 1 to 5 written as two hex digits each.
    EXPECT_EQ(app->homeKey, "0102030405");
    EXPECT_EQ(rig.desktop.journalLines("instance"),
              (std::vector<std::string>{"instance claim PreventSecondKestraInstance first",
                                        "instance release PreventSecondKestraInstance"}));
}

// The fixture's run uses typical caps, so the table is usable. A separate rig whose hardware caps
// contain only kCck runs its own app and leaves the table unusable.
TEST_F(StartupTest, TheSignalTableIsUsableOnlyOnceTheCapabilitiesSayTheRadioIsNewer) {
    start();
    EXPECT_TRUE(rig.scale.signalTableUsable());

    KestraRig older;
    older.typicalAdapter();
    CapsRecord caps = testing::typicalCaps();
    caps.setHardwareCaps(hwcaps::kCck);
    older.card.setCaps(caps);
    older.desktop.onDialog(CMainDialog::kDialogId,
                           [](desktop::Dialog& d, fake::FakeWindow&) { d.onCommand(cmd::kExit); });
    runKestra(*older.app);
    EXPECT_FALSE(older.scale.signalTableUsable());
}

TEST_F(StartupTest, MaximumPowerSavingGivesTheAdapterAMomentAndTheStoredProfilesLoadLast) {
    // The app is built by hand, without the installation path, so the loadStoredProfiles hook can
    // be set before the run. The profiles entry must come right after GetCaps.
    rig.card.maxPowerSave = 1;
    std::vector<std::string> seenAtProfiles;
    recording = std::make_unique<RecordingRegistry>(*rig.registry, journal);
    app = std::make_unique<CKestraApp>(rig.desktop, *recording, rig.card, rig.scale);
    app->loadStoredProfiles = [&](CKestraApp&) { journal.push_back("profiles"); };
    runKestra(*app);
    EXPECT_TRUE(app->maxPowerSave);
    EXPECT_EQ(at(journal, "profiles"), at(journal, "card GetCaps") + 1);
    EXPECT_LT(at(journal, "profiles"), at(journal, "read dBmSelected"));
    // 100 ms after the profiles, 3000 ms, and the main window's 1000 ms and
    // its own 100 ms after telling the user.
    EXPECT_EQ(mainOpenedAt, 4'200'000u);
}

TEST_F(StartupTest, TheStoredProfilesOfTheUserAreLoadedAfterTheCapabilities) {
    // Stores an enterprise profile on channel 11 and a home profile derived from it by homeSeed.
    // The first "read zFlags1" is taken as the point where stored profiles are read, and it must
    // fall between GetCaps and the main window.
    ConfigSet enterprise{testing::typicalConfig(), testing::typicalSsids(), ApList{}};
    enterprise.config.setChannel(11);
    const ConfigSet home = homeSeed(enterprise);
    ASSERT_TRUE(writeStoredProfile(*rig.registry, kEnterpriseProfileKey, enterprise).ok());
    ASSERT_TRUE(writeStoredProfile(*rig.registry, kHomeProfileKey, home).ok());
    start();
    EXPECT_GT(at(journal, "read zFlags1"), at(journal, "card GetCaps"));
    EXPECT_LT(at(journal, "read zFlags1"), at(journal, "main window"));
    EXPECT_TRUE(app->enterpriseStoredLoaded);
    EXPECT_TRUE(app->homeStoredLoaded);
    EXPECT_EQ(app->enterpriseStored, enterprise);
    EXPECT_EQ(app->homeStored, home);
}

TEST_F(StartupTest, WithoutAnAdapterTheAdapterStepIsSkipped) {
    // With the card not opening, neither the signal-table read nor GetCaps happens, but the
    // remaining settings are still read.
    rig.card.opens = false;
    start();
    EXPECT_EQ(at(journal,
                 "card " + recordReadCall(rid::kSignalStrengthTable, SignalStrengthTable::kSize)),
              journal.size());
    EXPECT_EQ(at(journal, "card GetCaps"), journal.size());
    EXPECT_LT(at(journal, "read dBmSelected"), journal.size());
    // This is one second less than the 4'000'000 of a start with an adapter.
    EXPECT_EQ(mainOpenedAt, 3'000'000u);
}

TEST_F(StartupTest, ASecondInstanceBringsTheFirstForwardAndShowsNothing) {
    // Both rigs share one session, and the second program is run from inside the first one's
    // main-window handler, while the first still holds its instance claim.
    auto session = std::make_shared<fake::FakeSession>();
    KestraRig first("", session);
    first.typicalAdapter();
    KestraRig second("", session);
    second.typicalAdapter();
    int secondResult = -1;
    fake::FakeWindow* firstWindow = nullptr;
    first.desktop.onDialog(CMainDialog::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow& w) {
        firstWindow = &w;
        // Clearing the second card's calls here means the zero counts checked below cover only the
        // second run.
        second.card.clearCalls();
        secondResult = runKestra(*second.app);
        d.onCommand(cmd::kExit);
    });
    runKestra(*first.app);
    EXPECT_EQ(secondResult, 0);
    ASSERT_NE(firstWindow, nullptr);
    EXPECT_EQ(firstWindow->frontCount(), 1);
    EXPECT_TRUE(second.desktop.dialogsOpened().empty());
    EXPECT_TRUE(second.desktop.messages().empty());
    // The second instance asks for the first one's window to be raised under the claim name, and
    // the first window comes to the front exactly once.
    EXPECT_EQ(second.desktop.raiseRequests(),
              std::vector<std::string>{"PreventSecondKestraInstance"});
    EXPECT_EQ(second.card.countOf("GetConfiguration"), 0u);
    EXPECT_EQ(
        second.card.countOf(recordReadCall(rid::kSignalStrengthTable, SignalStrengthTable::kSize)),
        0u);
    EXPECT_FALSE(second.app->settingsWritten());
}

TEST_F(StartupTest, TheExitWritesTheSettingsCorrectedWhileTheProgramKeptItsOwn) {
    desktop::Settings profile(*rig.registry, "Kestra");
    // Seeds values of 20 and 0 before the start. The running program keeps 20, yet at exit the
    // stored values become 512 and 1000.
    profile.setDword(kPreferences, "ActiveLinktestPacketSize", 20);
    profile.setDword(kPreferences, "ScreenUpdateTime", 0);
    std::uint16_t running = 0;
    whileOpen = [&](CMainDialog& d) {
        running = app->settings.activeLinktestPacketSize;
        // The frame is given as left, top, right, bottom, as the four checks below show.
        d.window()->setFrame({40, 30, 540, 440});
    };
    start();
    EXPECT_EQ(running, 20);
    EXPECT_EQ(profile.getDword(kPreferences, "ActiveLinktestPacketSize", 0), 512u);
    EXPECT_EQ(profile.getDword(kPreferences, "ScreenUpdateTime", 0), 1000u);
    // The window's last rectangle.
    EXPECT_EQ(profile.getDword(kPreferences, "Left", 0), 40u);
    EXPECT_EQ(profile.getDword(kPreferences, "Top", 0), 30u);
    EXPECT_EQ(profile.getDword(kPreferences, "Right", 0), 540u);
    EXPECT_EQ(profile.getDword(kPreferences, "Bottom", 0), 440u);
}

}  // namespace
}  // namespace corvex::kestra
