// Kestra's settings: defaults, the values start-up reads in its two steps,
// the refresh period kept within 1 to 60 s, and what the exit writes back
// after its three corrections.
#include "kestra/core/kestra_settings.h"

#include <gtest/gtest.h>

#include "adapter/card/testing/temp_registry.h"

namespace corvex::kestra {
namespace {

using corvex::testing::TempRegistry;

// The full per-user path of the Preferences section, so tests can check raw values apart from
// desktop::Settings.
const std::string kKey = "Software\\Corvex\\Kestra\\Preferences";

class SettingsTest : public ::testing::Test {
  protected:
    // Stores a DWORD directly in the registry, bypassing desktop::Settings.
    void setDword(const std::string& name, std::uint32_t v) {
        registry.set(Hive::CurrentUser, kKey, name, RegValue::dword(v));
    }
    // Empty when the value is missing or is not a number, which lets tests check that a value was
    // never written.
    std::optional<std::uint32_t> dword(const std::string& name) {
        RegValue v;
        if (!registry->queryValue(Hive::CurrentUser, kKey, name, v).ok() || v.number() == nullptr) {
            return std::nullopt;
        }
        return *v.number();
    }

    TempRegistry registry;
    // Reads and writes the same temporary registry under the program name "Kestra".
    desktop::Settings profile{*registry, "Kestra"};
};

TEST_F(SettingsTest, MissingValuesTakeTheirDefaults) {
    KestraSettings s;
    // A missing "InstallationPath" takes the path passed in here.
    s.readFirst(profile, "/usr/share/corvex");
    s.readRemaining(profile);
    s.readFirmwarePath(profile, "Firmware\\WL2250");
    EXPECT_EQ(s.windowRect(), (desktop::Rect{1, 1, 1, 1}));
    EXPECT_EQ(s.kestraFlags, 0u);
    EXPECT_EQ(s.oemMode, 0u);
    EXPECT_EQ(s.displaySeconds, 0u);
    EXPECT_EQ(s.installationPath, "/usr/share/corvex");
    EXPECT_EQ(s.dbmSelected, 0u);
    EXPECT_EQ(s.screenUpdateTime, 1000u);
    EXPECT_EQ(s.continuousLinktest, 0u);
    EXPECT_EQ(s.linktestCount, 100u);
    EXPECT_EQ(s.linktestPacketSize, 64u);
    EXPECT_EQ(s.linktestIpAddress, "");
    EXPECT_EQ(s.activeIsSkylaneAp, 1);
    EXPECT_EQ(s.activeLinktestCount, 999);
    EXPECT_EQ(s.activeLinktestPacketSize, 1450);
    EXPECT_EQ(s.activeLinktestDataRate, 0);
    EXPECT_EQ(s.activeLinktestRetries, 0);
    EXPECT_EQ(s.activeLinktestTxType, 0);
    EXPECT_EQ(s.activeLinktestDelay, 1);
    EXPECT_EQ(s.activeLinktestContinuous, 0);
    EXPECT_EQ(s.activeLinktestSuccessThreshold, 75);
    EXPECT_EQ(s.activeModeDestinationMacAddress, "");
    EXPECT_EQ(s.beaconsPerFrequency, 0u);
    EXPECT_EQ(s.firmwarePath, "");
}

TEST_F(SettingsTest, StoredValuesAreReadInTheirSectionsAndTheFirstStepReadsOnlyItsOwn) {
    setDword("Left", 100);
    setDword("Top", 50);
    setDword("Right", 600);
    setDword("Bottom", 450);
    setDword("KestraFlags", 0x200000);
    setDword("OEMMode", 0x10);
    setDword("DisplaySeconds", 1);
    setDword("dBmSelected", 1);
    setDword("ScreenUpdateTime", 5000);
    // The stored 0x10014 keeps only its low 16 bits once read.
    setDword("ActiveLinktestPacketSize", 0x10014);  // a 16-bit quantity: 20
    registry.set(Hive::CurrentUser, kKey, "LinktestIPAddress", RegValue::sz("10.0.0.1"));
    registry.set(Hive::CurrentUser, "Software\\Corvex\\Kestra\\Install", "InstallationPath",
                 RegValue::sz("/srv/kestra"));
    registry.set(Hive::CurrentUser, "Software\\Corvex\\Kestra\\Firmware\\WL2250", "FirmwarePath",
                 RegValue::sz("/srv/images"));

    KestraSettings s;
    s.readFirst(profile, "/usr/share/corvex");
    EXPECT_EQ(s.windowRect(), (desktop::Rect{100, 50, 600, 450}));
    EXPECT_EQ(s.kestraFlags, 0x200000u);
    EXPECT_TRUE(s.hasFeature(feature::kDiagnosticsMenu));
    EXPECT_FALSE(s.hasFeature(feature::kCorvexOnlyPage));
    EXPECT_EQ(s.oemMode, 0x10u);
    EXPECT_EQ(s.displaySeconds, 1u);
    EXPECT_EQ(s.installationPath, "/srv/kestra");
    // readFirst leaves values of the second step at their defaults.
    EXPECT_EQ(s.dbmSelected, 0u);  // not yet
    EXPECT_EQ(s.screenUpdateTime, 1000u);

    s.readRemaining(profile);
    s.readFirmwarePath(profile, "Firmware\\WL2250");
    EXPECT_EQ(s.dbmSelected, 1u);
    EXPECT_EQ(s.screenUpdateTime, 5000u);
    EXPECT_EQ(s.linktestIpAddress, "10.0.0.1");
    EXPECT_EQ(s.activeLinktestPacketSize, 20);
    EXPECT_EQ(s.firmwarePath, "/srv/images");
}

TEST_F(SettingsTest, TheRefreshPeriodIsKeptWithinOneToSixtySeconds) {
    // Each stored value and the value kept: below 1000 rises to 1000, above 60000 falls to 60000,
    // in range is unchanged.
    for (const auto& [stored, kept] :
         {std::pair{0u, 1000u}, std::pair{999u, 1000u}, std::pair{1500u, 1500u},
          std::pair{60000u, 60000u}, std::pair{60001u, 60000u}, std::pair{0xFFFFFFFFu, 60000u}}) {
        setDword("ScreenUpdateTime", stored);
        KestraSettings s;
        s.readRemaining(profile);
        EXPECT_EQ(s.screenUpdateTime, kept) << stored;
    }
}

TEST_F(SettingsTest, TheExitWritesItsValuesAfterTheCorrections) {
    KestraSettings s;
    s.setWindowRect({-20, 10, 480, 400});
    // save never writes kestraFlags, so setting it here shows it does not appear.
    s.kestraFlags = 0x800000;  // never written
    s.oemMode = 0x08;
    s.displaySeconds = 1;
    s.dbmSelected = 1;
    s.screenUpdateTime = 3000;
    s.linktestIpAddress = "10.0.0.9";
    s.activeLinktestPacketSize = 20;
    s.activeModeDestinationMacAddress = "00:1D:7A:A0:00:01";
    s.save(profile);

    // A negative edge is stored as its unsigned bit pattern.
    EXPECT_EQ(dword("Left"), static_cast<std::uint32_t>(-20));
    EXPECT_EQ(dword("Bottom"), 400u);
    EXPECT_EQ(dword("OEMMode"), 0x08u);
    EXPECT_EQ(dword("DisplaySeconds"), 1u);
    EXPECT_EQ(dword("dBmSelected"), 1u);
    EXPECT_EQ(dword("ScreenUpdateTime"), 3000u);
    // An unset count is still written, with its default.
    EXPECT_EQ(dword("LinktestCount"), 100u);
    // 20 is below 30, so the stored size is corrected to 512.
    EXPECT_EQ(dword("ActiveLinktestPacketSize"), 512u);  // corrected
    EXPECT_EQ(dword("ActiveLinktestCount"), 999u);
    EXPECT_FALSE(dword("KestraFlags").has_value());
    // Read at start-up but never written back.
    EXPECT_FALSE(dword("BeaconsPerFrequency").has_value());
    EXPECT_EQ(profile.getString(kPreferences, "LinktestIPAddress", "?"), "10.0.0.9");
    EXPECT_EQ(profile.getString(kPreferences, "ActiveModeDestinationMACAddress", "?"),
              "00:1D:7A:A0:00:01");
    // The running program keeps its own value; only the stored one is corrected.
    EXPECT_EQ(s.activeLinktestPacketSize, 20);

    // A stored left edge that was negative reads back as it was.
    KestraSettings back;
    back.readFirst(profile, "");
    EXPECT_EQ(back.left, -20);
}

// Each row holds the values before and after correction; rows straddle the edges, e.g. 29 and 1451
// become 512 while 30 and 1450 are kept.
TEST(SettingsCorrections, EachCorrectionAtItsEdges) {
    struct Case {
        std::uint16_t count, size, delay;
        std::uint16_t count2, size2, delay2;
    };
    for (const Case& c :
         {Case{0, 29, 0, 100, 512, 1}, Case{1, 30, 1, 1, 30, 1},
          Case{999, 1450, 2048, 999, 1450, 2048}, Case{1000, 1451, 2049, 100, 512, 1}}) {
        KestraSettings s;
        s.activeLinktestCount = c.count;
        s.activeLinktestPacketSize = c.size;
        s.activeLinktestDelay = c.delay;
        const KestraSettings k = s.corrected();
        EXPECT_EQ(k.activeLinktestCount, c.count2) << c.count;
        EXPECT_EQ(k.activeLinktestPacketSize, c.size2) << c.size;
        EXPECT_EQ(k.activeLinktestDelay, c.delay2) << c.delay;
    }
}

}  // namespace
}  // namespace corvex::kestra
