// Start-up and exit: the adapter checks and waits, single instance, card
// event messages, the settings written back, the sample log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/posix/testing/temp_dir.h"
#include "rangeview/core/meter_window.h"
#include "rangeview/core/testing/rangeview_rig.h"

namespace corvex::rangeview {
namespace {

using testing::RangeViewRig;

// Refuses every value written under the program's key.
class RefusingRegistry : public Registry {
  public:
    // Every call except setValue is passed on to the wrapped registry, so reads still see its
    // values.
    explicit RefusingRegistry(Registry& inner) : inner_(inner) {}
    bool keyExists(Hive h, std::string_view p) override { return inner_.keyExists(h, p); }
    RegStatus createKey(Hive h, std::string_view p) override { return inner_.createKey(h, p); }
    RegStatus queryValue(Hive h, std::string_view p, std::string_view n, RegValue& out) override {
        return inner_.queryValue(h, p, n, out);
    }
    // Every write fails with an I/O error and the same text, whatever the key or value.
    RegStatus setValue(Hive, std::string_view, std::string_view, const RegValue&) override {
        return {RegError::Io, "the disk is full"};
    }
    RegStatus enumSubkey(Hive h, std::string_view p, std::uint32_t i, std::string& n) override {
        return inner_.enumSubkey(h, p, i, n);
    }
    RegStatus enumValue(Hive h, std::string_view p, std::uint32_t i, std::string& n,
                        RegValue& v) override {
        return inner_.enumValue(h, p, i, n, v);
    }
    RegStatus deleteValue(Hive h, std::string_view p, std::string_view n) override {
        return inner_.deleteValue(h, p, n);
    }
    RegStatus deleteKey(Hive h, std::string_view p) override { return inner_.deleteKey(h, p); }

  private:
    Registry& inner_;
};

// When the card will not open, run returns 0 after a single message and a warning beep, and no
// dialog is opened.
TEST(Startup, NoAdapterShowsTheMessageAndEnds) {
    RangeViewRig rig;
    rig.card.opens = false;
    EXPECT_EQ(rig.app->run(), 0);
    ASSERT_EQ(rig.desktop.messages().size(), 1U);
    EXPECT_EQ(rig.desktop.messages()[0].text, "No Corvex Wireless Ethernet Adapters Found!");
    EXPECT_EQ(rig.desktop.beeps(), (std::vector<desktop::Beep>{desktop::Beep::Warning}));
    EXPECT_TRUE(rig.desktop.dialogsOpened().empty());
}

// On NT4 the window waits 1 s. On 98 there is no wait, or 100 ms plus a message when maximum power
// save is on. Each failed configuration read adds a 100 ms retry: 5 failures give 500 ms and 6
// reads. The case with failures set to -1 stops at 20 reads after 1.9 s.
TEST(Startup, WaitsAndRetriesOnTheClock) {
    // Operating system, configuration failures -> time before the window.
    const struct {
        desktop::OsVersion os;
        int failures;
        bool maxPowerSave;
        Micros before;
        std::size_t configReads;
    } cases[] = {
        {desktop::kWindowsNT4, 0, false, 1'000'000, 1},
        {desktop::kWindows98, 0, false, 0, 1},
        {desktop::kWindows98, 0, true, 100'000, 1},
        {desktop::kWindows98, 5, false, 500'000, 6},
        {desktop::kWindows98, -1, false, 1'900'000, 20},
    };
    for (const auto& c : cases) {
        RangeViewRig rig;
        rig.typicalAdapter();
        rig.desktop.setOsVersion(c.os);
        rig.card.maxPowerSave = c.maxPowerSave ? 1 : 0;
        if (c.failures != 0) {
            rig.card.fail("GetConfiguration", c.failures);
        }
        const Micros start = rig.clock.now();
        Micros opened = 0;
        std::size_t reads = 0;
        // The times and read counts are taken at the moment the meter dialog opens.
        rig.desktop.onDialog(CMeterWindow::kDialogId, [&](desktop::Dialog&, fake::FakeWindow&) {
            opened = rig.clock.now() - start;
            reads = rig.card.countOf("GetConfiguration");
        });
        rig.app->run();
        EXPECT_EQ(opened, c.before) << c.failures;
        EXPECT_EQ(reads, c.configReads + 1) << c.failures;  // and the layout's sample
        EXPECT_EQ(rig.desktop.messages().size(), c.maxPowerSave ? 1U : 0U);
        if (c.maxPowerSave) {
            EXPECT_EQ(rig.desktop.messages()[0].text,
                      "Maximum Power Save Mode Will Be Temporarily Disabled\nWhile You Are "
                      "Running This Application");
        }
    }
}

// Both rigs share one session. The second instance runs while the first window is minimized; it
// must return 0 without a dialog or any settings write, bring the first window to the front once
// and restore it.
TEST(Startup, SecondInstanceRaisesTheFirstAndEnds) {
    auto session = std::make_shared<fake::FakeSession>();
    RangeViewRig first(session);
    RangeViewRig second(session);
    first.typicalAdapter();
    second.typicalAdapter();
    int secondStatus = -1;
    first.desktop.onDialog(CMeterWindow::kDialogId, [&](desktop::Dialog&, fake::FakeWindow& w) {
        w.minimize();
        secondStatus = second.app->run();
        EXPECT_EQ(w.frontCount(), 1);
        EXPECT_FALSE(w.minimized());
    });
    first.app->run();
    EXPECT_EQ(secondStatus, 0);
    EXPECT_TRUE(second.desktop.dialogsOpened().empty());
    EXPECT_FALSE(second.app->settingsWritten());
}

TEST(Startup, CardEventsOnlyTell) {
    RangeViewRig rig;
    rig.typicalAdapter();
    // Local time 00:07 appears in the messages as 12:07 AM.
    rig.clock.setLocalTime({2026, 12, 16, 0, 7, 0});
    rig.desktop.onDialog(CMeterWindow::kDialogId, [&](desktop::Dialog&, fake::FakeWindow& w) {
        // Both events only show a system-modal message and beep once each; the window stays open.
        rig.card.fireInserted();
        rig.card.fireRemoved();
        EXPECT_FALSE(w.ended());
    });
    rig.app->run();
    const auto& m = rig.desktop.messages();
    ASSERT_EQ(m.size(), 2U);
    EXPECT_EQ(m[0].text, "WL2250 inserted at 12:07 AM!");
    EXPECT_EQ(m[1].text, "WL2250 removed at 12:07 AM!");
    EXPECT_TRUE(m[0].options.systemModal);
    EXPECT_EQ(rig.desktop.beeps().size(), 2U);  // no tick ran
}

// The app is built over the refusing registry, so each of the 15 settings written at exit fails
// and is passed to reportError, naming the setting, the key and the registry's error text.
TEST(Exit, SettingsThatCannotBeWrittenAreReported) {
    RangeViewRig rig;
    rig.typicalAdapter();
    RefusingRegistry refusing(*rig.registry);
    CRangeViewApp app(rig.desktop, refusing, rig.card, rig.scale);
    std::vector<std::string> errors;
    app.reportError = [&](std::string_view text) { errors.emplace_back(text); };
    app.run();
    ASSERT_EQ(errors.size(), 15U);
    EXPECT_EQ(errors[0],
              "cannot write the setting \"ShowMsgBar\" under "
              "Software\\Corvex\\RangeView\\Preferences: the disk is full");
    EXPECT_NE(errors[14].find("\"DisplayHistory\""), std::string::npos);
}

// A stored rate of 0 starts the sample timer at 60000 ms, and the limited rate of 1 is what gets
// written back at exit.
TEST(Exit, RetryRatesSwitchBothRetryPanesOn) {
    RangeViewRig rig;
    rig.typicalAdapter();
    desktop::Settings profile(*rig.registry, "RangeView");
    profile.setBinaryInt("Preferences", "DisplayRetryRates", 1);
    profile.setBinaryInt("Preferences", "ShowTxRetryPct", 0);
    profile.setBinaryInt("Preferences", "ShowRxRetryPct", 0);
    profile.setBinaryInt("Preferences", "SamplesPerMinute", 0);
    rig.desktop.onDialog(CMeterWindow::kDialogId, [&](desktop::Dialog&, fake::FakeWindow& w) {
        EXPECT_EQ(w.timerPeriod(CMeterWindow::kSampleTimer), 60000U);
    });
    rig.app->run();
    EXPECT_EQ(profile.getBinaryInt("Preferences", "ShowTxRetryPct", 0), 1);
    EXPECT_EQ(profile.getBinaryInt("Preferences", "ShowRxRetryPct", 0), 1);
    EXPECT_EQ(profile.getBinaryInt("Preferences", "SamplesPerMinute", 0), 1);
}

// Two runs append to one file. The header is written only once, and the file is created with mode
// 0600.
TEST(SampleLog, OneLinePerSampleAfterTheHeader) {
    corvex::testing::TempDir dir("rangeview-log-");
    const std::string path = (dir.path() / "link.csv").string();
    for (int run = 0; run < 2; ++run) {
        RangeViewRig rig;
        rig.typicalAdapter();
        rig.clock.setLocalTime({2026, 3, 4, 15, 6, 7});
        std::string error;
        auto log = SampleLog::open(path, error);
        ASSERT_TRUE(log) << error;
        rig.app->log = log.get();
        rig.desktop.onDialog(CMeterWindow::kDialogId, [&](desktop::Dialog&, fake::FakeWindow&) {
            // One linked tick, then six seconds without association, giving 7 ticks at 1000 ms in
            // each run.
            rig.clock.advance(1'000'000);
            rig.card.setStatus(testing::unassociatedStatus());
            rig.clock.advance(6'000'000);
        });
        rig.app->run();
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1U + 2 * 7);  // one header; each run's 7 ticks appended
    EXPECT_EQ(lines[0], "time,linked,strength,quality,rating,access_point");
    // The first tick comes a second after the start-up's wait on NT.
    EXPECT_EQ(lines[1], "2026-03-04T15:06:09,1,80,75,Good,00:1D:7A:A0:00:01");
    // The first unassociated sample is still linked but reports 0 and 0, rated Poor, and keeps the
    // access point.
    EXPECT_EQ(lines[2], "2026-03-04T15:06:10,1,0,0,Poor,00:1D:7A:A0:00:01");
    // The sixth unassociated sample, on tick 7, loses the link, which matches a grace of 6 samples
    // at 1000 ms.
    EXPECT_EQ(lines[7], "2026-03-04T15:06:15,0,0,0,Not Associated,");
}

// A missing directory gives the path and the system's error text. A path that names a directory
// also fails to open.
TEST(SampleLog, AFileThatCannotBeOpenedIsNamed) {
    std::string error;
    EXPECT_FALSE(SampleLog::open("/nonexistent-dir/x.csv", error));
    EXPECT_EQ(error, "cannot open the log file /nonexistent-dir/x.csv: No such file or directory");
    corvex::testing::TempDir dir("rangeview-log-");
    EXPECT_FALSE(SampleLog::open(dir.path().string(), error));
}

}  // namespace
}  // namespace corvex::rangeview
