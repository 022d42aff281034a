// "&Edit Properties..." on the fake desktop with a scripted card: what the
// sheet is given, what counts as a change, what OK and Cancel write to the
// registry and the adapter, and the one warning for what could not be done.
#include "kestra/profiles/edit_properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "adapter/card/driver_key.h"
#include "contract/records_image.h"
#include "kestra/core/testing/forwarding_registry.h"
#include "kestra/core/testing/kestra_rig.h"
#include "radiocard/results.h"

namespace corvex::kestra {
namespace {

// The parameter key that the Windows NT 4 layout leads to from the route value written in startUp.
// Tests count and read the driver's keywords below it in the machine hive.
constexpr std::string_view kDriverKey = "SYSTEM\\CurrentControlSet\\Services\\WL22501\\Parameters";
// Driver keywords go to the machine hive and the two stored profiles go to the user hive, so each
// assertion picks its hive through these.
constexpr Hive kMachine = Hive::LocalMachine;
constexpr Hive kUser = Hive::CurrentUser;

using Sheet = std::function<int(PropertiesModel&)>;

// A registry that refuses every change of the machine hive, as it does to a
// user outside the administrators' group.
class MachineHiveRefused final : public testing::ForwardingRegistry {
  public:
    using ForwardingRegistry::ForwardingRegistry;
    // Only the machine hive is refused. Keys and values in the user hive pass through, so the
    // stored profiles can still be written when the driver keywords cannot (see the last test).
    RegStatus createKey(Hive h, std::string_view p) override {
        return h == kMachine ? denied() : ForwardingRegistry::createKey(h, p);
    }
    RegStatus setValue(Hive h, std::string_view p, std::string_view n, const RegValue& v) override {
        return h == kMachine ? denied() : ForwardingRegistry::setValue(h, p, n, v);
    }

  private:
    // Each refused change reports AccessDenied. The command must turn this into the sentence about
    // who may write the machine hive.
    static RegStatus denied() { return {RegError::AccessDenied, "Access is denied"}; }
};

// SetUp only installs a typical adapter. Tests that arrange stored profiles, a card configuration
// or capabilities do so before calling startUp, because startUp reads the configuration and loads
// the profiles from what is there at that moment.
class EditPropertiesTest : public ::testing::Test {
  protected:
    void SetUp() override { rig_.typicalAdapter(); }

    CKestraApp& app() { return *rig_.app; }

    // What start-up and the main window's opening leave: a supported
    // adapter, its configuration and capabilities, the stored profiles, and
    // the NT 4 layout whose route names the driver's parameter key.
    void startUp() {
        rig_.registry.set(kMachine, std::string(kNt4LinkageKey), "Route",
                          RegValue::multiSz({"\"WL22501\""}));
        // The parameter key must exist for the driver keywords to be written. The DriverKeyMissing
        // case deletes it again to provoke the "not saved for the driver's next start" warning.
        rig_.registry->createKey(kMachine, kDriverKey);
        // Set before the configuration is read and the profiles are loaded. Per the header,
        // seeding while loading saves nothing until the adapter type is known.
        app().adapter.type = adaptertype::kSupported;
        ASSERT_TRUE(app().readConfiguration());
        rig_.card.GetCaps(app().caps);
        // Loading comes last because it needs the configuration just read. When the configuration
        // runs enterprise and no profile is stored, the stored sets are seeded without touching
        // the user hive (see the OK-without-change test).
        loadStoredProfiles(app());
    }

    // Clears the card's recorded calls first, so counts and call orders only see this command. The
    // sheet callback copies the model before the sheet edits it, so shown_ holds exactly what the
    // sheet was given.
    void run(const Sheet& sheet) {
        rig_.card.clearCalls();
        EditPropertiesCommand command(
            app(),
            [&](PropertiesModel& m) {
                shown_ = m;
                ++sheets_;
                return sheet(m);
            },
            {[&] { timer_.push_back("stop"); }, [&] { timer_.push_back("restart"); }});
        command.run();
        changed_ = command.changed();
    }

    // Counts the values below the driver key by enumerating indices 0, 1, 2… until enumValue
    // fails. A result of 0 means nothing was written for the driver, and a missing key also gives
    // 0.
    std::size_t machineValues() {
        std::size_t count = 0;
        std::string name;
        RegValue value;
        while (rig_.registry
                   ->enumValue(kMachine, kDriverKey, static_cast<std::uint32_t>(count), name, value)
                   .ok()) {
            ++count;
        }
        return count;
    }
    // Reads one driver keyword. The query's status is not checked; tests compare the returned
    // value with the expected registry form directly.
    RegValue machine(std::string_view name) {
        RegValue v;
        rig_.registry->queryValue(kMachine, kDriverKey, name, v);
        return v;
    }
    // Goes through readStoredProfile, so the result is empty when the user key is missing or any
    // of the five image values cannot fill its slot.
    std::optional<ConfigSet> stored(std::string_view key) {
        return readStoredProfile(*rig_.registry, key);
    }
    // The card's running configuration, SSID list and access point list, with the length words as
    // the card holds them.
    ConfigSet adapterSet() {
        ConfigSet set;
        rig_.card.GetConfiguration(set.config, set.aps, set.ssids, 0);
        return set;
    }
    const std::vector<std::string>& calls() const { return rig_.card.calls(); }
    // Matches the whole recorded call text, arguments included, such as "WriteRID FF17 4".
    bool called(const std::string& call) const {
        return std::find(calls().begin(), calls().end(), call) != calls().end();
    }
    // The calls among `wanted`, in the order made.
    std::vector<std::string> callsAmong(const std::vector<std::string>& wanted) const {
        std::vector<std::string> out;
        // Keeps the recorded order and any repeats. For example, GetStatus appears twice around
        // the home key write.
        for (const std::string& c : calls()) {
            if (std::find(wanted.begin(), wanted.end(), c) != wanted.end()) {
                out.push_back(c);
            }
        }
        return out;
    }

    // Owns the fake registry, card, desktop and the app. One test replaces rig_.app to put a
    // refusing registry in front.
    testing::KestraRig rig_;
    PropertiesModel shown_;
    // The number of times the sheet was shown; 0 when the command stops before the sheet.
    int sheets_ = 0;
    bool changed_ = false;
    std::vector<std::string> timer_;
};

// Sheets that return at once, without editing the model.
int ok(PropertiesModel&) {
    return desktop::kIdOk;
}
int cancel(PropertiesModel&) {
    return desktop::kIdCancel;
}

// ---- What the sheet is given -------------------------------------------------------------

TEST_F(EditPropertiesTest, TheSheetGetsTheAdapterAsTheRunningProfileAndASeededOtherOne) {
    startUp();
    // A single key entry at index 0 with five bytes, which makes keySet true because only the
    // first entry counts.
    rig_.card.keyTable = {*WepKeyRecord::forKey(0, std::vector<std::uint8_t>(5, 0x11))};
    // Cancel still shows the sheet once, which is all this test looks at.
    run(cancel);

    ASSERT_EQ(sheets_, 1);
    ConfigSet current = adapterSet();
    // The model's sets carry forced length words, so the adapter's set is normalised the same way
    // before the comparison.
    normaliseLengths(current);
    // The typical configuration runs the enterprise profile, so the sheet opens on enterprise and
    // edits the adapter's own set.
    EXPECT_EQ(shown_.profileChoice, profilechoice::kEnterprise);
    EXPECT_EQ(shown_.enterprise, current);
    // No home profile was ever stored: it starts from the adapter's
    // configuration, never as an all-zero set.
    EXPECT_EQ(shown_.home, homeSeed(current));
    EXPECT_TRUE(shown_.keySet);
    EXPECT_TRUE(shown_.pcCard);
    EXPECT_EQ(shown_.caps, testing::typicalCaps());
    // Even a cancelled sheet stops and restarts the timer around the command.
    EXPECT_EQ(timer_, (std::vector<std::string>{"stop", "restart"}));
}

TEST_F(EditPropertiesTest, WithTheHomeProfileRunningTheStoredEnterpriseProfileIsEdited) {
    // Stored before startUp, so loading finds an enterprise profile (channel 11). With the card
    // running home, the sheet's home set comes from the adapter and its enterprise set from the
    // store.
    ConfigSet enterprise{testing::typicalConfig(), testing::typicalSsids(), ApList{}};
    enterprise.config.setChannel(11);
    ASSERT_TRUE(writeStoredProfile(*rig_.registry, kEnterpriseProfileKey, enterprise).ok());
    CfgX200 home = testing::typicalConfig();
    home.setProfile(profile::kHome);
    rig_.card.setConfig(home);
    startUp();
    run(cancel);

    EXPECT_EQ(shown_.profileChoice, profilechoice::kHome);
    EXPECT_EQ(shown_.home.config, home);
    EXPECT_EQ(shown_.enterprise, enterprise);
}

TEST_F(EditPropertiesTest, AnEnterpriseProfileNeverStoredIsSeededWhileHomeRuns) {
    CfgX200 home = testing::typicalConfig();
    home.setProfile(profile::kHome);
    home.setChannel(6);
    rig_.card.setConfig(home);
    startUp();
    run(cancel);

    // Channel 6 comes from the adapter's running home configuration, not from any default.
    // enterpriseSeed only clears the profile marker.
    EXPECT_EQ(shown_.enterprise.config.channel(), 6);
    EXPECT_EQ(shown_.enterprise, enterpriseSeed(adapterSet()));
}

struct KeySetCase {
    const char* name;
    // The length of the first entry in the key table; the failure value replaces that table read
    // with an error.
    std::uint16_t keyLength;  // of the first entry; 0 = none set
    int failure;              // 0, or the last error of a failing read
    bool keySet;
};

class KeySetFlag : public EditPropertiesTest, public ::testing::WithParamInterface<KeySetCase> {};

TEST_P(KeySetFlag, LooksAtTheFirstKeyEntryOnly) {
    const KeySetCase& c = GetParam();
    WepKeyRecord first;
    first.setKeyLength(c.keyLength);
    // A home key further down the table does not count.
    rig_.card.keyTable = {first, *WepKeyRecord::forKey(WepKeyRecord::kHomeKeyIndex,
                                                       std::vector<std::uint8_t>(5, 0x22))};
    // A non-zero failure makes the key table read fail with that last error. Both a plain failure
    // (-1) and access denied must give keySet false.
    if (c.failure != 0) {
        rig_.card.failureLastError = c.failure;
        rig_.card.fail("ReadRID FF15");
    }
    startUp();
    run(cancel);
    EXPECT_EQ(shown_.keySet, c.keySet);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeySetFlag,
    ::testing::Values(KeySetCase{"FirstEntrySet", 5, 0, true},
                      KeySetCase{"FirstEntryEmpty", 0, 0, false},
                      KeySetCase{"ReadFailed", 5, -1, false},
                      KeySetCase{"ReadRefusedToThisUser", 5, radiocard::kErrorAccessDenied, false}),
    [](const ::testing::TestParamInfo<KeySetCase>& info) { return std::string(info.param.name); });

// ---- OK and Cancel -------------------------------------------------------------------------

TEST_F(EditPropertiesTest, OkWithoutAChangeWritesNothingAndSkipsSetConfiguration) {
    startUp();
    run(ok);

    // OK with an unchanged model is not a change: no SetConfiguration, no home key write, no
    // driver keyword, and no user profile key is created.
    EXPECT_FALSE(changed_);
    EXPECT_EQ(rig_.card.countOf("SetConfiguration"), 0u);
    EXPECT_FALSE(called("WriteRIDIgnoreMac FF16 25"));
    EXPECT_EQ(machineValues(), 0u);
    EXPECT_FALSE(rig_.registry->keyExists(kUser, kEnterpriseProfileKey));
    EXPECT_FALSE(rig_.registry->keyExists(kUser, kHomeProfileKey));
    EXPECT_TRUE(rig_.desktop.messages().empty());
    EXPECT_EQ(timer_, (std::vector<std::string>{"stop", "restart"}));
}

TEST_F(EditPropertiesTest, TheProfileChoiceAloneIsAChangeThatAppliesAndStoresBothProfiles) {
    startUp();
    const ConfigSet before = adapterSet();
    run([](PropertiesModel& m) {
        m.profileChoice = profilechoice::kHome;
        return desktop::kIdOk;
    });

    EXPECT_TRUE(changed_);
    ASSERT_EQ(rig_.card.countOf("SetConfiguration"), 1u);
    const ConfigSet running = adapterSet();
    // The stored home set was seeded from the adapter at start-up, so applying the home choice
    // runs homeSeed of the earlier configuration: WEP on, marker 1, automatic rates, no access
    // points.
    EXPECT_EQ(running, homeSeed(before));
    EXPECT_TRUE(running.config.runsHomeProfile());
    EXPECT_TRUE(running.config.wepEnabled());
    EXPECT_TRUE(app().config.runsHomeProfile());
    // The driver's keywords carry the home profile; each user key its own.
    const auto home = stored(kHomeProfileKey);
    const auto enterprise = stored(kEnterpriseProfileKey);
    ASSERT_TRUE(home && enterprise);
    // Only the profile bits are compared, masked out of the flags word.
    EXPECT_EQ(home->config.profileFlags() & profile::kMask, profile::kHome);
    EXPECT_EQ(enterprise->config.profileFlags() & profile::kMask, profile::kEnterprise);
    // The enterprise profile is stored unchanged, as the adapter ran it before the switch.
    EXPECT_EQ(*enterprise, before);
    // The driver key carries the applied profile. Its "zFlags2" is the second of the five encoded
    // image strings of the stored home set.
    EXPECT_EQ(machine("zFlags2"), RegValue::sz(encodeImage(*home)[1]));
    EXPECT_EQ(app().homeStored, *home);
    EXPECT_TRUE(rig_.desktop.messages().empty());
}

// A profile file read on the Home Networking page fills the stored home
// set; the page's OK then compares its working set with the file's.
TEST_F(EditPropertiesTest, AProfileFileLoadedOnTheHomePageBecomesTheStoredHomeProfile) {
    startUp();
    ConfigSet file = adapterSet();
    file.ssids.setSsid(0, "from-the-file");
    file.config.setChannel(3);
    // Cancel and then OK. The loaded file replaces the stored home set either way, and because the
    // working home set equals it, neither run counts as a change.
    for (const int result : {desktop::kIdCancel, desktop::kIdOk}) {
        run([&](PropertiesModel& m) {
            m.loadedHome = file;
            m.home = file;
            return result;
        });
        EXPECT_EQ(app().homeStored, file) << result;
        // Working equal to stored: nothing else changed, nothing applied.
        EXPECT_FALSE(changed_) << result;
        EXPECT_EQ(rig_.card.countOf("SetConfiguration"), 0u) << result;
    }
}

TEST_F(EditPropertiesTest, AnEnterpriseChangeIsSavedForTheDriverAndApplied) {
    startUp();
    run([](PropertiesModel& m) {
        m.enterprise.config.setPowerSaveMode(powersave::kPsp);
        m.enterprise.config.setFixedRate(rate::k5M5);
        m.enterprise.ssids.setSsid(0, "office");
        return desktop::kIdOk;
    });

    ASSERT_EQ(rig_.card.countOf("SetConfiguration"), 1u);
    EXPECT_EQ(adapterSet().config.powerSaveMode(), powersave::kPsp);
    EXPECT_EQ(adapterSet().ssids.ssid(0), "office");
    // Windows NT 4 forms; maximum power saving is the driver's 3.
    EXPECT_EQ(machine("PowerSaveMode"), RegValue::dword(3));
    // On Windows NT 4 the rate code is a REG_DWORD; outside NT 4 it would be "%X" text.
    EXPECT_EQ(machine("SupportedRates"), RegValue::dword(11));
    EXPECT_EQ(machine("InfrastructureMode"), RegValue::dword(1));
    EXPECT_EQ(machine("SSID1"), RegValue::sz("office"));
    EXPECT_EQ(machine("NodeName"), RegValue::sz("DESK-7"));
    // Empty because the configuration's address override is the factory address.
    EXPECT_EQ(machine("NetworkAddress"), RegValue::sz(""));
    EXPECT_EQ(stored(kEnterpriseProfileKey)->ssids.ssid(0), "office");
}

TEST_F(EditPropertiesTest, AChangedHomeKeyIsWrittenAsKeyFiveBetweenRadioOffAndOn) {
    startUp();
    run([](PropertiesModel& m) {
        m.homeKeyText = "0123456789";
        return desktop::kIdOk;
    });

    EXPECT_TRUE(changed_);
    // The home key is written with the radio off, with a status read on each side, and
    // SetConfiguration follows only after the radio is back on.
    EXPECT_EQ(callsAmong({"radioOff", "radioOn", "GetStatus", "WriteRIDIgnoreMac FF16 25",
                          "SetConfiguration"}),
              (std::vector<std::string>{"radioOff", "GetStatus", "WriteRIDIgnoreMac FF16 25",
                                        "GetStatus", "radioOn", "SetConfiguration"}));
    // The bytes last written to the next-key record, copied into an entry to read its fields.
    const auto& written = rig_.card.records[rid::kNextWepKey];
    ASSERT_EQ(written.size(), WepKeyRecord::kSize);
    WepKeyRecord entry;
    std::copy(written.begin(), written.end(), entry.data());
    EXPECT_EQ(entry.keyIndex(), WepKeyRecord::kHomeKeyIndex);
    EXPECT_EQ(entry.macAddress(), WepKeyRecord::kEntryAddress);
    EXPECT_EQ(entry.keyLength(), 5);
    const auto key = entry.key();
    // The ten hex digits "0123456789" become five key bytes in order, giving key length 5.
    EXPECT_EQ(std::vector<std::uint8_t>(key.begin(), key.end()),
              (std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89}));
    EXPECT_EQ(app().homeKey, "0123456789");
}

TEST_F(EditPropertiesTest, ARadioThatWasOffIsTurnedOffAgainAfterApplying) {
    startUp();
    // The radio starts off. Applying must leave it off, so a radioOff must follow
    // SetConfiguration.
    rig_.card.radio = 0;
    run([](PropertiesModel& m) {
        m.enterprise.ssids.setSsid(0, "office");
        return desktop::kIdOk;
    });
    const std::vector<std::string> order = callsAmong({"SetConfiguration", "radioOff"});
    EXPECT_EQ(order, (std::vector<std::string>{"SetConfiguration", "radioOff"}));
}

// ---- What counts as a change ------------------------------------------------------------

struct ChangeCase {
    const char* name;
    std::function<void(PropertiesModel&)> edit;
    bool change;
};

class WhatCountsAsAChange : public EditPropertiesTest,
                            public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(WhatCountsAsAChange, ComparesWholeRecordsAndTheProgramsFlags) {
    // Both the program and the card start with maximum power saving on, so only an explicit
    // clearing of the flag shows up as a change.
    app().maxPowerSave = true;
    rig_.card.maxPowerSave = 1;
    startUp();
    run([](PropertiesModel& m) {
        GetParam().edit(m);
        return desktop::kIdOk;
    });
    EXPECT_EQ(changed_, GetParam().change);
    EXPECT_EQ(rig_.card.countOf("SetConfiguration"), GetParam().change ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhatCountsAsAChange,
    ::testing::Values(
        ChangeCase{"Nothing", [](PropertiesModel&) {}, false},
        // Length words are forced before comparing.
        ChangeCase{"OnlyALengthWord",
                   [](PropertiesModel& m) {
                       m.enterprise.config.setLength(0);
                       m.home.ssids.setLength(7);
                   },
                   false},
        // The home access point list is never shown, nor compared.
        ChangeCase{"HomeAccessPointsOnly",
                   [](PropertiesModel& m) {
                       m.home.aps.setAccessPoint(0, MacAddress{0x02, 0, 0, 0, 0, 1});
                   },
                   false},
        ChangeCase{"EnterpriseAccessPoint",
                   [](PropertiesModel& m) {
                       // Unlike the home list, the enterprise access point list is compared, so a
                       // single entry is a change.
                       m.enterprise.aps.setAccessPoint(0, MacAddress{0x02, 0, 0, 0, 0, 1});
                   },
                   true},
        ChangeCase{"EnterpriseLastConfigurationByte",
                   [](PropertiesModel& m) { m.enterprise.config.data()[CfgX200::kSize - 1] = 1; },
                   true},
        ChangeCase{"HomeSsid", [](PropertiesModel& m) { m.home.ssids.setSsid(0, "den"); }, true},
        ChangeCase{"HomeChannel", [](PropertiesModel& m) { m.home.config.setChannel(3); }, true},
        ChangeCase{"HomeKeyText", [](PropertiesModel& m) { m.homeKeyText = "9876543210"; }, true},
        ChangeCase{"ProfileChoice",
                   [](PropertiesModel& m) { m.profileChoice = profilechoice::kHome; }, true},
        // System Parameters' OK clears the program's maximum-power-saving flag.
        ChangeCase{"MaximumPowerSavingCleared", [](PropertiesModel& m) { m.maxPowerSave = false; },
                   true}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// ---- Cancel and the modulation record ------------------------------------------------------

struct ModulationCase {
    const char* name;
    // The capability bits given to the card; written says whether the modulation record is
    // expected.
    std::uint16_t hardware;
    bool written;
};

class CancelWithHomeRunning : public EditPropertiesTest,
                              public ::testing::WithParamInterface<ModulationCase> {};

TEST_P(CancelWithHomeRunning, WritesTheEnterpriseModulationUnlessTheRadioIsNewer) {
    ConfigSet enterprise{testing::typicalConfig(), testing::typicalSsids(), ApList{}};
    // The stored enterprise profile differs from the running home configuration (CCK) only in
    // modulation, so any modulation write must come from the store.
    enterprise.config.setModulation(modulation::kMok);
    ASSERT_TRUE(writeStoredProfile(*rig_.registry, kEnterpriseProfileKey, enterprise).ok());
    CfgX200 home = testing::typicalConfig();  // CCK
    home.setProfile(profile::kHome);
    rig_.card.setConfig(home);
    CapsRecord caps = testing::typicalCaps();
    caps.setHardwareCaps(GetParam().hardware);
    rig_.card.setCaps(caps);
    startUp();
    run(cancel);

    // Cancel never applies a configuration. It can only write the modulation record, and only
    // between radio off and on.
    EXPECT_EQ(rig_.card.countOf("SetConfiguration"), 0u);
    if (GetParam().written) {
        EXPECT_EQ(callsAmong({"radioOff", "WriteRID FF17 4", "radioOn"}),
                  (std::vector<std::string>{"radioOff", "WriteRID FF17 4", "radioOn"}));
        EXPECT_EQ(rig_.card.records[rid::kModulation],
                  (std::vector<std::uint8_t>{4, 0, modulation::kMok, 0}));
    } else {
        EXPECT_FALSE(called("WriteRID FF17 4"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Radios, CancelWithHomeRunning,
    ::testing::Values(ModulationCase{"OlderRadio", hwcaps::kCck | hwcaps::kWepAllRates, true},
                      ModulationCase{"NewerRadio", hwcaps::kCck | hwcaps::kNewerRadio, false}),
    [](const ::testing::TestParamInfo<ModulationCase>& info) {
        return std::string(info.param.name);
    });

// ---- Stops -----------------------------------------------------------------------------------

TEST_F(EditPropertiesTest, WithoutAnAdapterTheSheetIsNotShown) {
    // Without startUp the adapter type is never set to supported, so the command stops with the
    // single "no adapters" message, still stopping and restarting the timer.
    run(ok);
    EXPECT_EQ(sheets_, 0);
    ASSERT_EQ(rig_.desktop.messages().size(), 1u);
    EXPECT_EQ(rig_.desktop.messages()[0].text, kNoAdaptersFound);
    EXPECT_EQ(timer_, (std::vector<std::string>{"stop", "restart"}));
}

TEST_F(EditPropertiesTest, AConfigurationThatCannotBeReadShowsNothing) {
    startUp();
    // The read fails after start-up succeeded, so the command stops before the sheet and without a
    // message.
    rig_.card.fail("GetConfiguration");
    run(ok);
    EXPECT_EQ(sheets_, 0);
    EXPECT_TRUE(rig_.desktop.messages().empty());
    EXPECT_EQ(timer_, (std::vector<std::string>{"stop", "restart"}));
}

TEST_F(EditPropertiesTest, TheProgramEndingWhileTheSheetIsUpStopsTheCommand) {
    CapsRecord caps = testing::typicalCaps();
    caps.setHardwareCaps(hwcaps::kCck);  // a modulation write would be due
    rig_.card.setCaps(caps);
    startUp();
    run([&](PropertiesModel& m) {
        m.enterprise.config.setModulation(modulation::kMok);
        m.enterprise.ssids.setSsid(0, "office");
        app().endProgram(0);  // the card was removed
        return desktop::kIdOk;
    });
    // Ending the program inside the sheet drops everything after it: no apply, no modulation
    // write, nothing for the driver, and the timer is not restarted.
    EXPECT_EQ(rig_.card.countOf("SetConfiguration"), 0u);
    EXPECT_FALSE(called("WriteRID FF17 4"));
    EXPECT_EQ(machineValues(), 0u);
    EXPECT_EQ(timer_, (std::vector<std::string>{"stop"}));
}

// ---- Failures ----------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    // Runs after startUp, so the injected failures hit the command rather than start-up.
    std::function<void(EditPropertiesTest&, testing::KestraRig&)> arrange;
    std::vector<std::string> told;  // pieces of the one warning
    bool applied;                   // SetConfiguration still succeeded
};

class Failures : public EditPropertiesTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, GiveOneWarningNamingWhatWasNotDone) {
    const FailureCase& c = GetParam();
    startUp();
    c.arrange(*this, rig_);
    // Each case edits both the enterprise SSID and the home key, so the key write and
    // SetConfiguration are both attempted. Exactly one warning and one beep are expected, whatever
    // failed.
    run([](PropertiesModel& m) {
        m.enterprise.ssids.setSsid(0, "office");
        m.homeKeyText = "0123456789";
        return desktop::kIdOk;
    });
    ASSERT_EQ(rig_.desktop.messages().size(), 1u);
    const std::string& text = rig_.desktop.messages()[0].text;
    for (const std::string& piece : c.told) {
        EXPECT_NE(text.find(piece), std::string::npos) << piece << " not in: " << text;
    }
    EXPECT_EQ(rig_.desktop.beeps().size(), 1u);
    // applied tells whether the SSID still reached the card despite the failure.
    EXPECT_EQ(adapterSet().ssids.ssid(0) == "office", c.applied);
}

// The sentence for an adapter refusing this user. Unlike the machine hive sentence checked in the
// last test, it also names the user the driver host runs as.
const char* const kAdapterRefused =
    "Only the superuser, the user the driver host runs as and members of the group";

INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    ::testing::Values(FailureCase{"SetConfigurationFails",
                                  [](EditPropertiesTest&, testing::KestraRig& r) {
                                      r.card.fail("SetConfiguration");
                                  },
                                  {"The adapter did not take the new settings."},
                                  false},
                      FailureCase{"SetConfigurationRefused",
                                  [](EditPropertiesTest&, testing::KestraRig& r) {
                                      r.card.failureLastError = radiocard::kErrorAccessDenied;
                                      r.card.fail("SetConfiguration");
                                  },
                                  {"The adapter did not take the new settings.", kAdapterRefused},
                                  false},
                      FailureCase{
                          "HomeKeyRefused",
                          [](EditPropertiesTest&, testing::KestraRig& r) {
                              r.card.failureLastError = radiocard::kErrorAccessDenied;
                              r.card.fail("WriteRIDIgnoreMac");
                          },
                          {"The home network key was not written to the adapter.", kAdapterRefused},
                          true},
                      FailureCase{"NoDriverKey",
                                  [](EditPropertiesTest&, testing::KestraRig& r) {
                                      // Both are cleared because saving searches for the driver
                                      // key again. Removing the route alone would leave the search
                                      // something to find.
                                      r.registry->deleteKey(kMachine, std::string(kNt4LinkageKey));
                                      r.app->adapter.driverKey.clear();
                                  },
                                  {"driver parameter key was not found"},
                                  true},
                      FailureCase{"DriverKeyMissing",
                                  [](EditPropertiesTest&, testing::KestraRig& r) {
                                      // The route still leads to the key, but the key is gone, so
                                      // the write below it fails and the "next start" sentence is
                                      // given instead of "not found".
                                      r.registry->deleteKey(kMachine, kDriverKey);
                                  },
                                  {"The new settings were not saved for the driver's next start"},
                                  true},
                      FailureCase{"KeyAndConfigurationBoth",
                                  [](EditPropertiesTest&, testing::KestraRig& r) {
                                      // Without an access-denied last error, only the two "not
                                      // done" sentences are checked, both inside the one warning.
                                      r.card.fail("WriteRIDIgnoreMac");
                                      r.card.fail("SetConfiguration");
                                  },
                                  {"The home network key was not written to the adapter.",
                                   "The adapter did not take the new settings."},
                                  false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(EditPropertiesTest, WithoutADriverKeyTheAppliedProfileStillCarriesItsMarker) {
    // A home profile stored without its marker, by another program say.
    const ConfigSet enterprise{testing::typicalConfig(), testing::typicalSsids(), ApList{}};
    ConfigSet home = homeSeed(enterprise);
    // The stored home profile lacks its marker, so the marker on the applied set cannot have come
    // from the store.
    home.config.setProfile(profile::kEnterprise);
    ASSERT_TRUE(writeStoredProfile(*rig_.registry, kEnterpriseProfileKey, enterprise).ok());
    ASSERT_TRUE(writeStoredProfile(*rig_.registry, kHomeProfileKey, home).ok());
    startUp();
    // Removed after start-up, so only the search made while saving finds no driver key.
    rig_.registry->deleteKey(kMachine, std::string(kNt4LinkageKey));
    run([](PropertiesModel& m) {
        m.profileChoice = profilechoice::kHome;
        return desktop::kIdOk;
    });
    ASSERT_EQ(rig_.card.countOf("SetConfiguration"), 1u);
    // Saving stopped for want of a driver key, yet the adapter still runs the set marked as home.
    EXPECT_TRUE(adapterSet().config.runsHomeProfile());
}

TEST_F(EditPropertiesTest, AMachineHiveRefusedToThisUserSaysWhoMayWriteIt) {
    MachineHiveRefused refusing(*rig_.registry);
    // The app is rebuilt over the refusing registry. startUp still writes the route and creates
    // the driver key through rig_.registry directly, so only the command's own writes are refused.
    rig_.app = std::make_unique<CKestraApp>(rig_.desktop, refusing, rig_.card, rig_.scale);
    startUp();
    run([](PropertiesModel& m) {
        m.enterprise.ssids.setSsid(0, "office");
        return desktop::kIdOk;
    });
    ASSERT_EQ(rig_.desktop.messages().size(), 1u);
    const std::string& text = rig_.desktop.messages()[0].text;
    // The machine hive sentence names the superuser and the group only, without the driver host
    // user that appears in kAdapterRefused.
    EXPECT_NE(text.find("The new settings were not saved for the driver's next start: only the "
                        "superuser and members of the group"),
              std::string::npos)
        << text;
    // The user's own profiles and the adapter still took the change.
    EXPECT_EQ(stored(kEnterpriseProfileKey)->ssids.ssid(0), "office");
    // The adapter took the change even though the driver keywords were refused.
    EXPECT_EQ(adapterSet().ssids.ssid(0), "office");
}

}  // namespace
}  // namespace corvex::kestra
