// The 15 stored values: defaults, values of another type or length, the
// sampling rate's limits, and the exit's writing.
#include <gtest/gtest.h>

#include "rangeview/core/meter_settings.h"
#include "rangeview/core/testing/rangeview_rig.h"

namespace corvex::rangeview {
namespace {

// The fixture stores raw values straight into a temporary registry under the current user.
// readSettings and writeSettings reach the same values through the profile's "Preferences"
// section.
struct SettingsFixture : ::testing::Test {
    const std::string key = "Software\\Corvex\\RangeView\\Preferences";
    corvex::testing::TempRegistry registry;
    desktop::Settings profile{*registry, "RangeView"};

    void store(const std::string& name, const RegValue& value) {
        registry.set(Hive::CurrentUser, key, name, value);
    }
    // Packs the value as four bytes, lowest first: -5, which is 0xFFFFFFFB, gives FB FF FF FF.
    static RegValue four(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        return RegValue::binary({static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                                 static_cast<std::uint8_t>(u >> 16),
                                 static_cast<std::uint8_t>(u >> 24)});
    }
};

TEST_F(SettingsFixture, NothingStoredGivesTheDefaults) {
    const MeterSettings s = readSettings(profile);
    EXPECT_EQ(s, MeterSettings{});
    EXPECT_EQ(s.oemMode, 0x10U);
    EXPECT_EQ(s.periodMs(), 1000U);
    EXPECT_EQ(s.displaySystrayIcon, 0);
    EXPECT_EQ(s.displayHistory, 1);
    EXPECT_EQ(s.displayRetryRates, 0);
}

// A DWORD, three bytes or five bytes all leave the default of 1 in place, while four binary bytes
// are taken. OEMMode is the one setting that is read as a DWORD.
TEST_F(SettingsFixture, OnlyFourByteBinaryValuesAreTaken) {
    store("ShowMsgBar", four(0));
    store("ShowQualityBar", RegValue::dword(0));
    store("ShowStrengthBar", RegValue::binary({0, 0, 0}));
    store("ShowRatingRect", RegValue::binary({0, 0, 0, 0, 0}));
    store("ToolTipText", four(3));
    store("OEMMode", RegValue::dword(0x08));
    const MeterSettings s = readSettings(profile);
    EXPECT_EQ(s.showMsgBar, 0);
    EXPECT_EQ(s.showQualityBar, 1);
    EXPECT_EQ(s.showStrengthBar, 1);
    EXPECT_EQ(s.showRatingRect, 1);
    EXPECT_EQ(s.toolTipText, 3);
    EXPECT_EQ(s.oemMode, 0x08U);
}

// Stored rates below 1 are raised to 1 and rates above 120 are lowered to 120. The period is 60000
// ms divided by the rate, and writing back stores the limited rate.
TEST_F(SettingsFixture, SamplesPerMinuteIsKeptInRange) {
    const struct {
        std::int32_t stored;
        int kept;
        std::uint32_t period;
    } cases[] = {{0, 1, 60000}, {-5, 1, 60000}, {1, 1, 60000}, {120, 120, 500}, {500, 120, 500}};
    for (const auto& c : cases) {
        store("SamplesPerMinute", four(c.stored));
        MeterSettings s = readSettings(profile);
        EXPECT_EQ(s.samplesPerMinute, c.kept) << c.stored;
        EXPECT_EQ(s.periodMs(), c.period) << c.stored;
        EXPECT_TRUE(writeSettings(profile, s).empty());
        EXPECT_EQ(profile.getBinaryInt("Preferences", "SamplesPerMinute", -1), c.kept);
    }
}

// Each entry of kSettingTable must come back as exactly four bytes, including a negative Left.
// With DisplayRetryRates set, both retry panes are written as 1 even though they were set to 0
// here.
TEST_F(SettingsFixture, ExitWritesAllValuesAsFourBytes) {
    MeterSettings s;
    s.displayRetryRates = 1;
    s.showTxRetryPct = 0;
    s.showRxRetryPct = 0;
    s.left = -300;
    ASSERT_TRUE(writeSettings(profile, s).empty());
    for (const SettingEntry& entry : kSettingTable) {
        const auto bytes = profile.getBinary("Preferences", entry.name);
        ASSERT_TRUE(bytes.has_value()) << entry.name;
        EXPECT_EQ(bytes->size(), 4U) << entry.name;
    }
    EXPECT_EQ(profile.getBinaryInt("Preferences", "ShowTxRetryPct", 0), 1);
    EXPECT_EQ(profile.getBinaryInt("Preferences", "ShowRxRetryPct", 0), 1);
    EXPECT_EQ(profile.getBinaryInt("Preferences", "Left", 0), -300);
    EXPECT_EQ(readSettings(profile), s);
}

}  // namespace
}  // namespace corvex::rangeview
