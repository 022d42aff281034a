// The plain services every desktop shares: window timers on the clock, the
// per-user settings, the operating-system identity and the clock texts.

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "platform/desktop.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/sqlite/sqlite_registry.h"

namespace corvex::desktop {
namespace {

// ----- timers ---------------------------------------------------------------

struct TimerLog {
    // Time on this clock moves only when a test calls advance, so every tick below is at an exact,
    // known microsecond.
    VirtualClock clock;
    // Each tick keeps the timer id and the clock reading, so a test can check how many ticks came
    // and when.
    std::vector<std::pair<int, Micros>> ticks;
};

TEST(WindowTimers, TickEveryPeriodOnTheClockUntilKilled) {
    TimerLog log;
    WindowTimers timers(log.clock, [&](int id) { log.ticks.emplace_back(id, log.clock.now()); });
    timers.set(65, 1000);
    timers.set(64, 250);
    // One second of virtual time: timer 64 at 250 ms ticks at 250, 500, 750 and 1000 ms (4 ticks),
    // timer 65 at 1000 ms ticks once.
    log.clock.advance(1'000'000);
    EXPECT_EQ(
        std::count_if(log.ticks.begin(), log.ticks.end(), [](auto t) { return t.first == 64; }), 4);
    ASSERT_EQ(
        std::count_if(log.ticks.begin(), log.ticks.end(), [](auto t) { return t.first == 65; }), 1);
    // The tick falls on the deadline itself: timer 65's first tick carries exactly 1'000'000 µs,
    // not a later time.
    EXPECT_NE(std::find(log.ticks.begin(), log.ticks.end(), std::make_pair(65, Micros{1'000'000})),
              log.ticks.end());

    // kill reports true only for a running timer, so killing 64 a second time gives false.
    EXPECT_TRUE(timers.kill(64));
    EXPECT_FALSE(timers.kill(64));
    log.ticks.clear();
    // Only timer 65 is left: 3 s at a 1000 ms period gives 3 ticks, and its period still reads
    // 1000.
    log.clock.advance(3'000'000);
    EXPECT_EQ(log.ticks.size(), 3u);
    EXPECT_EQ(timers.period(65), 1000u);
    EXPECT_FALSE(timers.running(64));
}

TEST(WindowTimers, SettingARunningIdentifierRestartsItWithTheNewPeriod) {
    TimerLog log;
    WindowTimers timers(log.clock, [&](int id) { log.ticks.emplace_back(id, log.clock.now()); });
    timers.set(65, 1000);
    // Timer 65 was due at 1'000'000 µs; it is reset at 900'000 µs, before that tick.
    log.clock.advance(900'000);
    // Setting again restarts from now, so the next tick is at 900'000 + 15'000'000 = 15'900'000 µs
    // and the old deadline never fires.
    timers.set(65, 15000);  // the slow state
    // One microsecond short of the new deadline, so nothing has ticked yet.
    log.clock.advance(14'999'999);
    EXPECT_TRUE(log.ticks.empty());
    log.clock.advance(1);
    ASSERT_EQ(log.ticks.size(), 1u);
    EXPECT_EQ(log.ticks[0].second, Micros{15'900'000});
    EXPECT_EQ(timers.period(65), 15000u);
}

TEST(WindowTimers, ATickMayChangeKillOrDestroyItsOwnTimers) {
    VirtualClock clock;
    int ticks = 0;
    // Back to the normal period from inside the tick.
    WindowTimers change(clock, [&](int) {
        ++ticks;
        // Changing the period inside the tick takes effect from this tick: first tick at 4 s, the
        // next 1 s later at 5 s.
        change.set(65, 1000);
    });
    change.set(65, 4000);
    clock.advance(4'000'000);
    EXPECT_EQ(ticks, 1);
    clock.advance(1'000'000);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(change.period(65), 1000u);

    // Killed in its own tick: never again.
    int killedTicks = 0;
    WindowTimers kill(clock, [&](int id) {
        ++killedTicks;
        // Killed in its first tick; at 100 ms it would otherwise tick 10 times in the second
        // advanced below.
        kill.kill(id);
    });
    kill.set(64, 100);
    clock.advance(1'000'000);
    EXPECT_EQ(killedTicks, 1);

    // The window goes away in its own tick (the sanitizer build catches any
    // use of the timers afterwards).
    int goneTicks = 0;
    std::unique_ptr<WindowTimers> doomed;
    doomed = std::make_unique<WindowTimers>(clock, [&](int) {
        ++goneTicks;
        // The tick destroys the WindowTimers that is calling it; the clock must not use it
        // afterwards.
        doomed.reset();
    });
    doomed->set(1, 100);
    clock.advance(1'000'000);
    EXPECT_EQ(goneTicks, 1);
    EXPECT_EQ(doomed, nullptr);
}

TEST(WindowTimers, AZeroPeriodTicksAtTheHostsShortestPeriodNotInALoop) {
    VirtualClock clock;
    int ticks = 0;
    WindowTimers timers(clock, [&](int) { ++ticks; });
    // A zero period is raised to kMinimumPeriodMs; 10 ticks in 100 ms put that minimum at 10 ms
    // here.
    timers.set(1, 0);
    EXPECT_EQ(timers.period(1), WindowTimers::kMinimumPeriodMs);
    clock.advance(100'000);
    EXPECT_EQ(ticks, 10);
}

TEST(WindowTimers, DestroyingTheWindowStopsEveryTimer) {
    VirtualClock clock;
    int ticks = 0;
    {
        WindowTimers timers(clock, [&](int) { ++ticks; });
        timers.set(1, 100);
        timers.set(2, 200);
    }
    clock.advance(1'000'000);
    EXPECT_EQ(ticks, 0);
    // Destruction removes the timers from the clock rather than just muting them: the clock has no
    // deadline left.
    EXPECT_FALSE(clock.nextDeadline().has_value());
}

// ----- settings -------------------------------------------------------------

// The suite's registry on hives of the test's own.
class SettingsTest : public ::testing::Test {
  protected:
    // Each test starts on a fresh registry in its own temporary directory.
    void SetUp() override { reopen(); }
    void TearDown() override { registry.reset(); }
    void reopen() {
        // The previous registry is dropped before a new one opens the same files, so a reopen
        // reads what was written to disk.
        registry.reset();
        registry = openRegistry({dir / "machine.db", dir / "user" / "registry.db"});
    }

    corvex::testing::TempDir temp{"corvex-settings-"};
    // A reference into temp: it must be declared after temp so that temp is built first.
    const std::filesystem::path& dir = temp.path();
    std::unique_ptr<Registry> registry;
};

TEST_F(SettingsTest, ValuesLiveUnderTheProgramsPerUserKey) {
    Settings settings(*registry, "Kestra");
    EXPECT_EQ(settings.keyPath("Preferences"), "Software\\Corvex\\Kestra\\Preferences");
    EXPECT_EQ(settings.keyPath("Firmware\\WL2250"), "Software\\Corvex\\Kestra\\Firmware\\WL2250");

    ASSERT_TRUE(settings.setDword("Preferences", "ScreenUpdateTime", 2000).ok());
    RegValue raw;
    ASSERT_TRUE(registry
                    ->queryValue(Hive::CurrentUser, "Software\\Corvex\\Kestra\\Preferences",
                                 "ScreenUpdateTime", raw)
                    .ok());
    EXPECT_EQ(raw, RegValue::dword(2000));
    // The value is written to the current-user hive only; the machine hive has no such key.
    EXPECT_FALSE(registry->keyExists(Hive::LocalMachine, "Software\\Corvex\\Kestra\\Preferences"));
}

TEST_F(SettingsTest, EveryTypeSurvivesAReopenAndMissingOrMistypedValuesGiveTheDefault) {
    {
        Settings settings(*registry, "Kestra");
        // Missing values give back the default passed in: 0x10 here, and nullopt for binary.
        EXPECT_EQ(settings.getDword("Preferences", "OEMMode", 0x10), 0x10u);
        EXPECT_EQ(settings.getString("Install", "InstallationPath", "C:\\Corvex\\WL2250"),
                  "C:\\Corvex\\WL2250");
        EXPECT_FALSE(settings.getBinary("Preferences", "Blob").has_value());

        const std::uint8_t blob[] = {1, 2, 3};
        ASSERT_TRUE(settings.setDword("Preferences", "KestraFlags", 0x200000).ok());
        ASSERT_TRUE(settings.setString("Preferences", "LinktestIPAddress", "10.0.0.1").ok());
        ASSERT_TRUE(settings.setBinary("Preferences", "Blob", blob).ok());
    }
    // Reopening checks that all three types were written to disk, not just kept in memory.
    reopen();  // what the next run of the program finds
    const Settings settings(*registry, "Kestra");
    // Key and value names are matched without regard to case: lower-case names find the values
    // written in mixed case.
    EXPECT_EQ(settings.getDword("preferences", "kestraflags", 0), 0x200000u);
    EXPECT_EQ(settings.getString("Preferences", "LinktestIPAddress", ""), "10.0.0.1");
    EXPECT_EQ(settings.getBinary("Preferences", "Blob"), (std::vector<std::uint8_t>{1, 2, 3}));

    // A value of another type than the one asked for reads as missing.
    EXPECT_EQ(settings.getDword("Preferences", "LinktestIPAddress", 7), 7u);
    EXPECT_EQ(settings.getString("Preferences", "KestraFlags", "none"), "none");
    EXPECT_FALSE(settings.getBinary("Preferences", "KestraFlags").has_value());
    // Another program's settings are its own.
    EXPECT_EQ(Settings(*registry, "Lockly").getDword("Preferences", "KestraFlags", 0), 0u);
}

TEST_F(SettingsTest, BinaryIntegersAreFourLittleEndianBytes) {
    Settings settings(*registry, "RangeView");
    // 0x01020304 is stored lowest byte first as 04 03 02 01.
    ASSERT_TRUE(settings.setBinaryInt("Preferences", "SamplesPerMinute", 0x01020304).ok());
    RegValue raw;
    ASSERT_TRUE(registry
                    ->queryValue(Hive::CurrentUser, "Software\\Corvex\\RangeView\\Preferences",
                                 "SamplesPerMinute", raw)
                    .ok());
    EXPECT_EQ(raw, RegValue::binary({4, 3, 2, 1}));
    // -1 is stored as four 0xFF bytes and reads back signed as -1.
    settings.setBinaryInt("Preferences", "ToolTipText", -1);
    EXPECT_EQ(settings.getBinaryInt("Preferences", "ToolTipText", 0), -1);
    EXPECT_EQ(settings.getBinaryInt("Preferences", "SamplesPerMinute", 60), 0x01020304);

    // Any other length leaves the default in place.
    const std::uint8_t two[] = {1, 0};
    // Two bytes is not four, so getBinaryInt ignores this value and returns the default.
    settings.setBinary("Preferences", "ShowMsgBar", two);
    EXPECT_EQ(settings.getBinaryInt("Preferences", "ShowMsgBar", 1), 1);
    EXPECT_EQ(settings.getBinaryInt("Preferences", "Missing", 60), 60);
}

// ----- operating-system identity --------------------------------------------

TEST(OsVersion, NamesChooseTheIdentityEveryBranchTests) {
    struct Case {
        const char* name;
        std::uint32_t platform, major, minor;
        bool nt, nt5, win9x, win98;
    };
    // Each name gives its platform, version numbers and the answer of every identity test.
    const Case cases[] = {
        {"win95", 1, 4, 0, false, false, true, false},
        {"win98", 1, 4, 10, false, false, true, true},
        {"nt4", 2, 4, 0, true, false, false, false},
        {"nt5", 2, 5, 0, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto os = osVersionByName(c.name);
        ASSERT_TRUE(os.has_value());
        EXPECT_EQ(os->platformId, c.platform);
        EXPECT_EQ(os->major, c.major);
        EXPECT_EQ(os->minor, c.minor);
        EXPECT_EQ(os->isNT(), c.nt);
        EXPECT_EQ(os->isNT5OrLater(), c.nt5);
        EXPECT_EQ(os->isWindows9x(), c.win9x);
        EXPECT_EQ(os->isWindows98(), c.win98);
    }
    // Names are matched by case: "nt4" is known but "NT4" is not.
    EXPECT_FALSE(osVersionByName("NT4").has_value());
    EXPECT_FALSE(osVersionByName("").has_value());
    // A default-built OsVersion is the NT4 identity.
    EXPECT_EQ(OsVersion{}, kWindowsNT4);
    // Windows with a major version above 4 counts as Windows 98 too.
    EXPECT_TRUE((OsVersion{kPlatformWin32Windows, 5, 0, 0}.isWindows98()));
}

// ----- texts ----------------------------------------------------------------

TEST(ClockText, TwelveHourClockWithHourZeroShownAsTwelve) {
    struct Case {
        int hour, minute, second;
        const char* plain;
        const char* withSeconds;
    };
    // Hour 0 prints as 12 AM and 12 as 12 PM, 13 becomes 1; the hour has no leading zero, while
    // minutes and seconds always have two digits.
    const Case cases[] = {
        {0, 5, 9, "12:05 AM", "12:05:09 AM"},    {9, 30, 0, "9:30 AM", "9:30:00 AM"},
        {11, 59, 59, "11:59 AM", "11:59:59 AM"}, {12, 0, 0, "12:00 PM", "12:00:00 PM"},
        {13, 7, 5, "1:07 PM", "1:07:05 PM"},     {23, 59, 1, "11:59 PM", "11:59:01 PM"},
    };
    for (const auto& c : cases) {
        // Only the time of day affects the text; the date fields are fixed.
        const LocalTime t{2001, 5, 14, c.hour, c.minute, c.second};
        EXPECT_EQ(formatClockTime(t), c.plain);
        EXPECT_EQ(formatClockTime(t, true), c.withSeconds);
    }
}

TEST(HostPath, BackslashesOfBuiltNamesBecomeSlashes) {
    // Only backslashes change; a name that already uses slashes comes back as it was.
    EXPECT_EQ(hostPath("/opt/corvex\\KestraLogoSmall.BMP"), "/opt/corvex/KestraLogoSmall.BMP");
    EXPECT_EQ(hostPath("plain/name"), "plain/name");
}

}  // namespace
}  // namespace corvex::desktop
