// The profile store on a registry of the test's own: the driver's keywords in
// each operating system's forms, the user's stored profiles as image text,
// reading them back whole or not at all, and the seeds.
#include "kestra/profiles/profile_store.h"

#include <gtest/gtest.h>

#include <functional>

#include "adapter/card/testing/temp_registry.h"
#include "contract/records_image.h"
#include "kestra/core/testing/kestra_rig.h"

namespace corvex::kestra {
namespace {

using corvex::testing::TempRegistry;

// Created in LocalMachine by the form test before writeDriverValues runs, so every value and the
// Ndi subkeys are checked under one fixed path.
constexpr std::string_view kDriverKey = "SYSTEM\\CurrentControlSet\\Services\\WL22501\\Parameters";

// Builds the typical config and SSIDs with an empty access point list, then runs normaliseLengths
// over them; the round-trip and seed tests compare against this normalised set.
ConfigSet typicalSet() {
    ConfigSet set{testing::typicalConfig(), testing::typicalSsids(), ApList{}};
    normaliseLengths(set);
    return set;
}

// Discards the status from queryValue and returns the RegValue as it stands afterwards; a test
// that expects a value to be absent compares the result with RegValue{}.
RegValue valueOf(TempRegistry& reg, Hive hive, std::string_view key, std::string_view name) {
    RegValue v;
    reg->queryValue(hive, key, name, v);
    return v;
}

// ---- The driver's keywords by operating system ------------------------------------------------

struct FormCase {
    const char* name;
    desktop::OsVersion os;
    bool fixedRate;  // 11 Mbps fixed, else automatic
    // Expected InfrastructureMode, PowerSaveMode and SupportedRates: DWORDs in the NT4 cases and
    // text in all others.
    RegValue mode;
    RegValue powerSave;
    RegValue rates;
};

class DriverValueForms : public ::testing::TestWithParam<FormCase> {};

// Each case writes the same set with power saving at kPsp, fixed 11 Mbps or automatic rate, then
// checks the numbers in the system's form, the text values, one image slot and, on Windows 9x
// only, the Ndi defaults.
TEST_P(DriverValueForms, NumbersTakeTheSystemsFormAndMaximumPowerSavingIsWrittenThree) {
    const FormCase& c = GetParam();
    TempRegistry reg;
    reg->createKey(Hive::LocalMachine, kDriverKey);
    ConfigSet set = typicalSet();
    set.config.setPowerSaveMode(powersave::kPsp);
    if (c.fixedRate) {
        set.config.setFixedRate(rate::k11M);
    }
    ASSERT_TRUE(writeDriverValues(*reg, kDriverKey, set, testing::typicalCaps(), c.os).ok());

    EXPECT_EQ(valueOf(reg, Hive::LocalMachine, kDriverKey, "InfrastructureMode"), c.mode);
    EXPECT_EQ(valueOf(reg, Hive::LocalMachine, kDriverKey, "PowerSaveMode"), c.powerSave);
    EXPECT_EQ(valueOf(reg, Hive::LocalMachine, kDriverKey, "SupportedRates"), c.rates);
    EXPECT_EQ(valueOf(reg, Hive::LocalMachine, kDriverKey, "NodeName"), RegValue::sz("DESK-7"));
    EXPECT_EQ(valueOf(reg, Hive::LocalMachine, kDriverKey, "SSID1"), RegValue::sz("corvex"));
    // zFlags2 must hold the second string of encodeImage, so the driver keywords and the stored
    // image are written side by side under the same key.
    const ImageStrings image = encodeImage(set);
    EXPECT_EQ(valueOf(reg, Hive::LocalMachine, kDriverKey, "zFlags2"), RegValue::sz(image[1]));

    // Windows 95/98 also keeps the first five as the network setup's defaults.
    const std::string ndi = std::string(kDriverKey) + "\\Ndi\\params\\";
    // The Ndi subkeys must exist exactly when isWindows9x holds, and then carry the same rate and
    // node name as Parameters in each subkey's unnamed default value.
    const bool defaults = c.os.isWindows9x();
    EXPECT_EQ(reg->keyExists(Hive::LocalMachine, ndi + "SupportedRates"), defaults);
    if (defaults) {
        EXPECT_EQ(valueOf(reg, Hive::LocalMachine, ndi + "SupportedRates", ""), c.rates);
        EXPECT_EQ(valueOf(reg, Hive::LocalMachine, ndi + "NodeName", ""), RegValue::sz("DESK-7"));
        // NetworkAddress is a driver value but not one of the five defaults, so its Ndi subkey
        // must not be created.
        EXPECT_FALSE(reg->keyExists(Hive::LocalMachine, ndi + "NetworkAddress"));
    }
}

// Test names come from FormCase::name; fixed 11 Mbps is expected as 22 in a DWORD and automatic as
// 0 in either form.
INSTANTIATE_TEST_SUITE_P(
    EverySystem, DriverValueForms,
    ::testing::Values(FormCase{"Nt4Fixed", desktop::kWindowsNT4, true, RegValue::dword(1),
                               RegValue::dword(3), RegValue::dword(22)},
                      FormCase{"Nt4Automatic", desktop::kWindowsNT4, false, RegValue::dword(1),
                               RegValue::dword(3), RegValue::dword(0)},
                      // The driver reads the rate code in base 16: 22 is "16", not "22".
                      FormCase{"Nt5Fixed", desktop::kWindowsNT5, true, RegValue::sz("1"),
                               RegValue::sz("3"), RegValue::sz("16")},
                      FormCase{"Nt5Automatic", desktop::kWindowsNT5, false, RegValue::sz("1"),
                               RegValue::sz("3"), RegValue::sz("0")},
                      FormCase{"Win98Fixed", desktop::kWindows98, true, RegValue::sz("1"),
                               RegValue::sz("3"), RegValue::sz("16")},
                      FormCase{"Win95Automatic", desktop::kWindows95, false, RegValue::sz("1"),
                               RegValue::sz("3"), RegValue::sz("0")}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// A MAC equal to the caps' factory address or all zero both give an empty NetworkAddress; any
// other address is written as twelve hex digits without separators, as in the third case.
TEST(DriverValues, NetworkAddressIsEmptyForTheFactoryAddressAndForAllZero) {
    const CapsRecord caps = testing::typicalCaps();
    const struct {
        MacAddress mac;
        const char* expected;
    } cases[] = {
        {caps.factoryMacAddress(), ""},
        {MacAddress{}, ""},
        {MacAddress{0x02, 0x1D, 0x7A, 0x0B, 0xC0, 0xDE}, "021D7A0BC0DE"},
    };
    for (const auto& c : cases) {
        ConfigSet set = typicalSet();
        set.config.setMacAddress(c.mac);
        // driverValues returns the name/value list without a registry, so NetworkAddress is found
        // by searching the list by name.
        const auto values = driverValues(set, caps, desktop::kWindowsNT4);
        const auto it = std::find_if(values.begin(), values.end(), [](const NamedValue& v) {
            return v.name == "NetworkAddress";
        });
        // ASSERT stops the case before it->value is read if NetworkAddress is missing from the
        // list.
        ASSERT_NE(it, values.end());
        // Streaming c.expected names the failing case in the message.
        EXPECT_EQ(it->value, RegValue::sz(c.expected)) << c.expected;
    }
}

// ---- The user's stored profiles ------------------------------------------------------------

// A set whose 286 record bytes add up to 0x1234.
ConfigSet setSummingTo0x1234() {
    ConfigSet set;  // zero apart from the length words: 156 + 104 + 26 = 286
    set.config.setNodeName(std::string(16, '\xFF'));  // 16 * 255 = 4080
    set.config.setChannel(0x27FF);                    // 255 + 39 = 294
    // Sum check: 286 from the length words + 4080 + 294 = 4660, which is 0x1234; the next test
    // asserts this through imageChecksum before saving.
    return set;
}

// The profile key must not exist before the first save; after it, zFlags1 holds the checksum
// 0x1234 as "3412" (0x34 first, then 0x12), and reading back yields a set equal to the one saved.
TEST(StoredProfile, TheFirstSaveCreatesTheKeyAndTheChecksumIsStoredLowByteFirst) {
    TempRegistry reg;
    ASSERT_FALSE(reg->keyExists(Hive::CurrentUser, kHomeProfileKey));
    const ConfigSet set = setSummingTo0x1234();
    // Guarding the precondition separately means a failure points at the set's construction, not
    // at the store.
    ASSERT_EQ(imageChecksum(encodeImageBytes(set)), 0x1234);
    ASSERT_TRUE(writeStoredProfile(*reg, kHomeProfileKey, set).ok());
    EXPECT_EQ(valueOf(reg, Hive::CurrentUser, kHomeProfileKey, "zFlags1"), RegValue::sz("3412"));
    const auto back = readStoredProfile(*reg, kHomeProfileKey);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, set);
}

// Each damage mutates the registry after a good save, so exactly one fault separates a case from a
// readable profile.
struct DamageCase {
    const char* name;
    std::function<void(TempRegistry&)> damage;
};

class DamagedProfile : public ::testing::TestWithParam<DamageCase> {};

// A single fault of any kind must make readStoredProfile return nothing rather than a partly read
// set.
TEST_P(DamagedProfile, LoadsNothing) {
    TempRegistry reg;
    ASSERT_TRUE(writeStoredProfile(*reg, kEnterpriseProfileKey, typicalSet()).ok());
    GetParam().damage(reg);
    EXPECT_FALSE(readStoredProfile(*reg, kEnterpriseProfileKey).has_value());
}

// Writes directly under the enterprise key in CurrentUser, overwriting what writeStoredProfile
// stored.
void setImageValue(TempRegistry& reg, const char* name, const RegValue& value) {
    reg->setValue(Hive::CurrentUser, kEnterpriseProfileKey, name, value);
}

// Dereferences text(), so it is used only on a value freshly saved as text.
std::string storedText(TempRegistry& reg, const char* name) {
    return *valueOf(reg, Hive::CurrentUser, kEnterpriseProfileKey, name).text();
}

// Cases: the key deleted, one value deleted, one value a character short, one empty, a DWORD in
// place of text, and bytes in place of text, sized by kImageSlotChars[2].
INSTANTIATE_TEST_SUITE_P(
    EveryDamage, DamagedProfile,
    ::testing::Values(
        DamageCase{"KeyAbsent",
                   [](TempRegistry& r) { r->deleteKey(Hive::CurrentUser, kEnterpriseProfileKey); }},
        DamageCase{"ValueMissing",
                   [](TempRegistry& r) {
                       r->deleteValue(Hive::CurrentUser, kEnterpriseProfileKey, "zFlags3");
                   }},
        DamageCase{"ValueOneCharacterShort",
                   [](TempRegistry& r) {
                       std::string s = storedText(r, "zFlags4");
                       s.pop_back();
                       setImageValue(r, "zFlags4", RegValue::sz(s));
                   }},
        DamageCase{"ValueEmpty",
                   [](TempRegistry& r) { setImageValue(r, "zFlags5", RegValue::sz("")); }},
        DamageCase{"ValueNotText",
                   [](TempRegistry& r) { setImageValue(r, "zFlags2", RegValue::dword(7)); }},
        DamageCase{"ValueAsBytes",
                   [](TempRegistry& r) {
                       // The byte count comes from kImageSlotChars[2], so the read must refuse on
                       // the value's type alone.
                       setImageValue(
                           r, "zFlags3",
                           RegValue::binary(std::vector<std::uint8_t>(kImageSlotChars[2], '0')));
                   }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// ---- Seeds ---------------------------------------------------------------------------------

TEST(Seeds, TheHomeSeedIsASimpleWepNetworkAndTheEnterpriseSeedCarriesNoMarker) {
    // The current set has shared-key auth with mixed cells, a fixed 2 Mbps rate, flags 0x0081,
    // three SSIDs and one access point, so each seed rule has something to drop or keep.
    ConfigSet current = typicalSet();
    current.config.setAuthFlags(auth::kSharedKey | auth::kMixedCells);
    current.config.setFixedRate(rate::k2M);
    current.config.setProfileFlags(0x0081);  // home marker and a carried bit
    current.ssids.setSsid(1, "second");
    current.ssids.setSsid(2, "third");
    current.aps.setAccessPoint(0, MacAddress{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x01});

    // Home seed: auth becomes WEP with open system, keeping only the mixed-cells bit; profile
    // flags and channel are carried; the rate turns automatic; the access points are emptied; and
    // only the first SSID stays.
    const ConfigSet home = homeSeed(current);
    EXPECT_EQ(home.config.authFlags(), auth::kWepEnabled | auth::kOpenSystem | auth::kMixedCells);
    EXPECT_EQ(home.config.profileFlags(), 0x0081);
    EXPECT_TRUE(home.config.isAutomaticRate());
    EXPECT_EQ(home.aps, ApList{});
    EXPECT_EQ(home.ssids.ssid(0), "corvex");
    EXPECT_EQ(home.ssids.ssidLength(1), 0);
    EXPECT_EQ(home.ssids.ssidLength(2), 0);
    EXPECT_EQ(home.config.channel(), current.config.channel());

    // Enterprise seed is the current set unchanged except that flags 0x0081 become 0x0080: bit 0
    // is cleared and the other bits are carried.
    const ConfigSet enterprise = enterpriseSeed(current);
    EXPECT_EQ(enterprise.config.profileFlags(), 0x0080);
    ConfigSet unmarked = current;
    unmarked.config.setProfileFlags(0x0080);
    EXPECT_EQ(enterprise, unmarked);
}

// ---- Loading at start-up -------------------------------------------------------------------

class LoadingTest : public ::testing::Test {
  protected:
    // The adapter, its configuration and the card's caps are all set up before each test, so
    // loadStoredProfiles runs against the same app state in every test.
    void SetUp() override {
        rig_.typicalAdapter();
        CKestraApp& app = *rig_.app;
        ASSERT_TRUE(app.readConfiguration());
        rig_.card.GetCaps(app.caps);
    }
    RegValue user(std::string_view key, std::string_view name) {
        return valueOf(rig_.registry, Hive::CurrentUser, key, name);
    }
    testing::KestraRig rig_;
};

// Two different profiles are written so that a mix-up between the enterprise and home keys shows
// as a mismatch.
TEST_F(LoadingTest, BothStoredProfilesAreLoadedWhole) {
    ConfigSet enterprise = typicalSet();
    enterprise.config.setChannel(11);
    ConfigSet home = homeSeed(typicalSet());
    home.ssids.setSsid(0, "corvex-lab");
    ASSERT_TRUE(writeStoredProfile(*rig_.registry, kEnterpriseProfileKey, enterprise).ok());
    ASSERT_TRUE(writeStoredProfile(*rig_.registry, kHomeProfileKey, home).ok());

    loadStoredProfiles(*rig_.app);

    EXPECT_TRUE(rig_.app->enterpriseStoredLoaded);
    EXPECT_TRUE(rig_.app->homeStoredLoaded);
    EXPECT_EQ(rig_.app->enterpriseStored, enterprise);
    EXPECT_EQ(rig_.app->homeStored, home);
}

TEST_F(LoadingTest, ADamagedHomeProfileStaysUnloadedBesideAGoodEnterpriseOne) {
    ASSERT_TRUE(writeStoredProfile(*rig_.registry, kEnterpriseProfileKey, typicalSet()).ok());
    ASSERT_TRUE(writeStoredProfile(*rig_.registry, kHomeProfileKey, typicalSet()).ok());
    // Replacing zFlags2 with the short text "0F" damages only the home profile.
    rig_.registry->setValue(Hive::CurrentUser, kHomeProfileKey, "zFlags2", RegValue::sz("0F"));

    loadStoredProfiles(*rig_.app);

    EXPECT_TRUE(rig_.app->enterpriseStoredLoaded);
    EXPECT_FALSE(rig_.app->homeStoredLoaded);
    // An unloaded profile stays a default-constructed ConfigSet, and its flag stays false while
    // the good enterprise profile loads beside it.
    EXPECT_EQ(rig_.app->homeStored, ConfigSet{});
}

// With neither user key present, loading sets neither flag and must not create the enterprise key.
TEST_F(LoadingTest, NoUserKeysLoadNothingAndCreateNothing) {
    loadStoredProfiles(*rig_.app);
    EXPECT_FALSE(rig_.app->enterpriseStoredLoaded);
    EXPECT_FALSE(rig_.app->homeStoredLoaded);
    EXPECT_FALSE(rig_.registry->keyExists(Hive::CurrentUser, kEnterpriseProfileKey));
}

// An enterprise key that exists but holds no values makes loading seed both profiles from the
// current set.
TEST_F(LoadingTest, AnEmptyEnterpriseKeySeedsBothProfilesAndWritesNothingAtStartUp) {
    rig_.registry->createKey(Hive::CurrentUser, kEnterpriseProfileKey);
    CKestraApp& app = *rig_.app;
    app.config.setProfileFlags(0x0002);  // enterprise, with bit 1 set

    loadStoredProfiles(app);

    // Starting from 0x0002, the profile flags end at 0, and both seeds are compared against
    // currentSet(app) after that change.
    EXPECT_EQ(app.config.profileFlags(), 0);
    EXPECT_TRUE(app.enterpriseStoredLoaded);
    EXPECT_TRUE(app.homeStoredLoaded);
    EXPECT_EQ(app.enterpriseStored, enterpriseSeed(currentSet(app)));
    EXPECT_EQ(app.homeStored, homeSeed(currentSet(app)));
    // The adapter type is not known yet at start-up: nothing is saved.
    EXPECT_EQ(user(kEnterpriseProfileKey, "zFlags1"), RegValue{});
    EXPECT_FALSE(rig_.registry->keyExists(Hive::CurrentUser, kHomeProfileKey));
}

}  // namespace
}  // namespace corvex::kestra
