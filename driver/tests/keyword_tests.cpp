// The keywords as the bring-up merges them into the adapter's records: read
// back from the simulated adapter after initialization.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "contract/records_config.h"
#include "contract/records_image.h"
#include "driver/testing/driver_rig.h"

namespace corvex::driver::testing {
namespace {

using ndishost::AdapterState;
using Bytes = std::vector<std::uint8_t>;
using Keywords = std::vector<std::pair<std::string, RegValue>>;

constexpr std::uint32_t kIoBase = 0x0300;

// What a case sees after the bring-up.
struct Outcome {
    // Snapshot taken after install and before start.
    Bytes before;  // configuration record as the adapter held it
    Bytes config;  // as the driver wrote it
    Bytes ssids;
    Bytes aps;
    PCARD card = nullptr;
    sim::Adapter* adapter = nullptr;

    // Reads a little-endian 16-bit word at a byte offset of the configuration record the driver
    // wrote.
    std::uint16_t word(std::size_t offset) const { return loadLe16(config.data() + offset); }
    CfgX200 configRecord() const { return recordFrom<CfgX200>(config); }
    SsidList ssidRecord() const { return recordFrom<SsidList>(ssids); }
    ApList apRecord() const { return recordFrom<ApList>(aps); }
    Bytes macAddress() const {
        const MacAddress mac = configRecord().macAddress();
        return Bytes(mac.begin(), mac.end());
    }
    // The node name field, all 16 bytes.
    Bytes nodeName() const {
        const CfgX200 record = configRecord();
        const auto name = record.nodeNameBytes();
        return Bytes(name.begin(), name.end());
    }
    // Returns kRateCount bytes of the rates field. adapterRates returns the same field from
    // `before`, for cases that expect the adapter's own rates.
    Bytes rates() const {
        return Bytes(config.begin() + CfgX200::kRates.offset,
                     config.begin() + CfgX200::kRates.offset + CfgX200::kRateCount);
    }
    Bytes adapterRates() const {
        return Bytes(before.begin() + CfgX200::kRates.offset,
                     before.begin() + CfgX200::kRates.offset + CfgX200::kRateCount);
    }
};

// Brings one PC Card of the given model up with the default keywords plus
// `keywords`, then calls `check`.
void BringUp(std::uint16_t modelCode, const Keywords& keywords,
             const std::function<void(const Outcome&)>& check) {
    DriverRig b;
    sim::AdapterProfile profile = sim::AdapterProfile::current();
    // Only the model code differs from the current default profile.
    profile.modelCode = modelCode;
    sim::Adapter& adapter = b.plug(sim::AdapterResources::pcCard(kIoBase), profile);
    const std::string instance = b.install().at(0);
    for (const auto& [name, value] : keywords) {
        // Each keyword must be set; if one is not, its name is printed.
        ASSERT_TRUE(b.setKeyword(instance, name, value)) << name;
    }
    Outcome out;
    // Taken before start, so cases can tell what the driver changed.
    out.before = adapter.peekRecord(rid::kConfiguration);
    const auto id = b.start(instance);
    ASSERT_EQ(b.state(id), AdapterState::Running) << ::testing::PrintToString(b.logged());
    out.config = adapter.peekRecord(rid::kConfiguration);
    out.ssids = adapter.peekRecord(rid::kSsidList);
    out.aps = adapter.peekRecord(rid::kApList);
    // The sizes are checked before any case reads fields at their offsets.
    ASSERT_EQ(out.config.size(), rid_size::kConfiguration);
    ASSERT_EQ(out.ssids.size(), rid_size::kSsidList);
    out.card = b.card(kIoBase);
    ASSERT_NE(out.card, nullptr);
    out.adapter = &adapter;
    // `check` runs while the rig is still alive, because `card` and `adapter` point into it.
    check(out);
}

// Zero-pads to kRateCount: {2, 4} gives 2, 4 followed by zeros.
Bytes RatesOf(std::initializer_list<std::uint8_t> r) {
    Bytes rates(CfgX200::kRateCount, 0);
    std::copy(r.begin(), r.end(), rates.begin());
    return rates;
}

// ---- Rates -------------------------------------------------------------------------------------

struct RateCase {
    const char* name;
    std::uint16_t model;
    RegValue supportedRates;
    Bytes rates;  // empty: the adapter's own
    // Expected card->LinkSpeed in 100 b/s units; 0 where the driver sets none.
    ULONG linkSpeed;
};

class Rates : public ::testing::TestWithParam<RateCase> {};

TEST_P(Rates, FollowTheRateTable) {
    const RateCase& c = GetParam();
    BringUp(c.model, {{"SupportedRates", c.supportedRates}}, [&](const Outcome& o) {
        // An empty expectation means the driver left the rates as the adapter held them.
        EXPECT_EQ(o.rates(), c.rates.empty() ? o.adapterRates() : c.rates);
        EXPECT_EQ(o.card->LinkSpeed, c.linkSpeed);
    });
}

// A fixed keyword value is the rate byte itself, with LinkSpeed = rate × 5000. 0x16 = 22 gives
// 110,000, and the text "b" is read as hex 11, giving 55,000. 3 is not in the table, so the rates
// stay and LinkSpeed is 0. 0 chooses rates by model code: 7 gets {2, 4, 11, 22}, 6 and 5 get {2,
// 4}, and 9 keeps its own.
INSTANTIATE_TEST_SUITE_P(
    Table, Rates,
    ::testing::Values(RateCase{"Fixed11", 8, RegValue::dword(0x16), RatesOf({22}), 110000},
                      RateCase{"Fixed500K", 8, RegValue::dword(0x01), RatesOf({1}), 5000},
                      RateCase{"Fixed5M5AsHexText", 8, RegValue::sz("b"), RatesOf({11}), 55000},
                      RateCase{"NotInTable", 8, RegValue::dword(3), {}, 0},
                      RateCase{"AutoRM7300", 7, RegValue::dword(0), RatesOf({2, 4, 11, 22}),
                               110000},
                      RateCase{"AutoRM5200", 6, RegValue::dword(0), RatesOf({2, 4}), 20000},
                      RateCase{"AutoRM7200", 5, RegValue::dword(0), RatesOf({2, 4}), 20000},
                      RateCase{"AutoRM6150KeepsItsOwn", 9, RegValue::dword(0), {}, 0}),
    [](const auto& info) { return info.param.name; });

// ---- Single keywords ---------------------------------------------------------------------------

struct KeywordCase {
    const char* name;
    Keywords keywords;
    std::function<void(const Outcome&)> check;
};

class Merge : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(Merge, PutsTheKeywordIntoTheRecords) {
    // Every single-keyword case runs on model code 8.
    BringUp(8, GetParam().keywords, GetParam().check);
}

// The PowerSaveMode keyword maps to the stored word: 2 gives 2, 3 gives 1, 4 gives 2 and 5 gives
// 3.
void ExpectPowerSave(const Outcome& o, std::uint16_t mode) {
    EXPECT_EQ(o.word(CfgX200::kPowerSaveMode.offset), mode);
}

void ExpectMagicWord(const Outcome& o, std::uint16_t word) {
    EXPECT_EQ(o.word(CfgX200::kMagicPacketMode.offset), word);
    // Wake-on-LAN has the card signal status changes.
    EXPECT_EQ(o.adapter->peekAttribute(0x3E2) & 0x40, 0x40);
}

// The address the NetworkAddress case sets, as bytes.
const std::vector<std::uint8_t> kGiven = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

INSTANTIATE_TEST_SUITE_P(
    Table, Merge,
    ::testing::Values(
        KeywordCase{"DefaultsForceLifetimeAndMode",
                    {},
                    [](const Outcome& o) {
                        // With no keywords the lifetime is forced to 1500 and the mode to 1. The
                        // magic word keeps its earlier value and the signal-change bit stays
                        // clear.
                        EXPECT_EQ(o.word(CfgX200::kTxMsduLifetime.offset), 1500);
                        EXPECT_EQ(o.word(CfgX200::kOperatingMode.offset), 1);
                        EXPECT_EQ(o.word(CfgX200::kMagicPacketMode.offset),
                                  loadLe16(o.before.data() + CfgX200::kMagicPacketMode.offset));
                        EXPECT_EQ(o.adapter->peekAttribute(0x3E2) & 0x40, 0);
                    }},
        KeywordCase{"AdHoc",
                    {{"InfrastructureMode", RegValue::dword(0)}},
                    [](const Outcome& o) { EXPECT_EQ(o.word(CfgX200::kOperatingMode.offset), 0); }},
        KeywordCase{"PowerSave2",
                    {{"PowerSaveMode", RegValue::dword(2)}},
                    [](const Outcome& o) { ExpectPowerSave(o, 2); }},
        KeywordCase{"PowerSave3",
                    {{"PowerSaveMode", RegValue::dword(3)}},
                    [](const Outcome& o) { ExpectPowerSave(o, 1); }},
        KeywordCase{"PowerSave4",
                    {{"PowerSaveMode", RegValue::dword(4)}},
                    [](const Outcome& o) { ExpectPowerSave(o, 2); }},
        KeywordCase{"PowerSave5",
                    {{"PowerSaveMode", RegValue::dword(5)}},
                    [](const Outcome& o) { ExpectPowerSave(o, 3); }},
        KeywordCase{"Magic0",
                    {{"MagicPacketMode", RegValue::dword(0)}},
                    [](const Outcome& o) { ExpectMagicWord(o, 0x0001); }},
        KeywordCase{"Magic1",
                    {{"MagicPacketMode", RegValue::dword(1)}},
                    [](const Outcome& o) { ExpectMagicWord(o, 0x0101); }},
        KeywordCase{"Magic2AsHexText",
                    {{"MagicPacketMode", RegValue::sz("2")}},
                    [](const Outcome& o) { ExpectMagicWord(o, 0x0301); }},
        KeywordCase{"Magic7OnlyTurnsItOn",
                    {{"MagicPacketMode", RegValue::dword(7)}},
                    [](const Outcome& o) {
                        // Mode 7 keeps the magic word the adapter held but still sets the bit.
                        // Modes 0, 1 and 2 give 0x0001, 0x0101 and 0x0301, with the text "2" read
                        // as hex.
                        ExpectMagicWord(
                            o, loadLe16(o.before.data() + CfgX200::kMagicPacketMode.offset));
                    }},
        KeywordCase{"NetworkAddress",
                    {{"NetworkAddress", RegValue::sz("02AABBCCDDEE")}},
                    [](const Outcome& o) {
                        // Twelve hex digits become both the address in the record and
                        // CurrentAddress.
                        EXPECT_EQ(o.macAddress(), kGiven);
                        EXPECT_EQ(Bytes(o.card->CurrentAddress, o.card->CurrentAddress + 6),
                                  kGiven);
                        // The permanent address stays the adapter's own.
                        const auto& factory = o.adapter->profile().factoryAddress;
                        EXPECT_EQ(Bytes(o.card->PermanentAddress, o.card->PermanentAddress + 6),
                                  Bytes(factory.begin(), factory.end()));
                    }},
        KeywordCase{"NodeName",
                    {{"NodeName", RegValue::sz("Kitchen")}},
                    [](const Outcome& o) {
                        // Seven characters, with the rest of the 16-byte field zero.
                        Bytes want(16, 0);
                        std::memcpy(want.data(), "Kitchen", 7);
                        EXPECT_EQ(o.nodeName(), want);
                    }},
        KeywordCase{"NodeNameKeepsSixteen",
                    {{"NodeName", RegValue::sz("ABCDEFGHIJKLMNOPQR")}},
                    [](const Outcome& o) {
                        // An 18-character name is cut to its first 16.
                        const Bytes name = o.nodeName();
                        EXPECT_EQ(std::string(name.begin(), name.end()), "ABCDEFGHIJKLMNOP");
                    }},
        KeywordCase{"NineXEnvironmentStrings",
                    {{"Environment", RegValue::dword(0)}, {"NodeName", RegValue::sz("Attic")}},
                    [](const Outcome& o) {
                        // With Environment 0 the name is still followed by a zero byte.
                        const Bytes name = o.nodeName();
                        EXPECT_EQ(std::string(name.begin(), name.begin() + 6),
                                  std::string("Attic\0", 6));
                    }},
        KeywordCase{"Ssid1",
                    {{"SSID1", RegValue::sz("Corvex")}},
                    [](const Outcome& o) {
                        EXPECT_EQ(o.ssidRecord().ssidLength(0), 6);
                        EXPECT_EQ(o.ssidRecord().ssid(0), "Corvex");
                        EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.card->Ssid1)),
                                  "Corvex");
                    }},
        KeywordCase{"FormFactorKeepsNineteen",
                    {{"FormFactor", RegValue::sz("PC Card Type II Extended")}},
                    [](const Outcome& o) {
                        // Keeps kFormFactorChars characters, 19 here, and writes the terminator at
                        // that index.
                        EXPECT_EQ(std::string(o.card->FormFactor), "PC Card Type II Ext");
                        EXPECT_EQ(o.card->FormFactor[kFormFactorChars], '\0');
                    }},
        KeywordCase{"DamperDecimalText",
                    {{"MediaDisconnectDamper", RegValue::sz("20")}},
                    [](const Outcome& o) { EXPECT_EQ(o.card->Damper, 20u); }},
        KeywordCase{"DamperDword",
                    {{"MediaDisconnectDamper", RegValue::dword(0)}},
                    [](const Outcome& o) { EXPECT_EQ(o.card->Damper, 0u); }},
        KeywordCase{"DamperDefault", {}, [](const Outcome& o) { EXPECT_EQ(o.card->Damper, 10u); }}),
    [](const auto& info) { return info.param.name; });

// Model 6 reads the SSID text as a hexadecimal number and stores it little-endian. "1234" is
// 0x1234, which gives bytes 34 12 00 00, with length 4.
TEST(Merge, TheRM5200TakesItsSsidAsAHexadecimalNumber) {
    BringUp(6, {{"SSID1", RegValue::sz("1234")}}, [](const Outcome& o) {
        EXPECT_EQ(o.ssidRecord().ssidLength(0), 4);
        const SsidList ssids = o.ssidRecord();
        const auto ssid = ssids.ssidBytes(0);
        EXPECT_EQ(Bytes(ssid.begin(), ssid.begin() + 4), (Bytes{0x34, 0x12, 0, 0}));
    });
}

// ---- Stored record image
// -------------------------------------------------------------------------

// A configuration set unlike the adapter's own, as the client utility stores it.
ImageStrings DistinctImage() {
    // Differs from the adapter in channel, beacon period, lifetime, MAC, two SSIDs and the first
    // access point, so each replaced field shows.
    ConfigSet set;
    set.config.setChannel(11);
    set.config.setBeaconPeriod(200);
    set.config.setTxMsduLifetime(700);
    set.config.setMacAddress(MacAddress{0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
    set.ssids.setSsid(0, "FromImage");
    set.ssids.setSsid(1, "Second");
    set.aps.setAccessPoint(0, MacAddress{0x00, 0x40, 0x96, 0x01, 0x02, 0x03});
    return encodeImage(set);
}

// Numbers the keywords from 1, so strings[0] becomes zFlags1.
Keywords ImageKeywords(const ImageStrings& strings) {
    Keywords k;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        k.emplace_back("zFlags" + std::to_string(i + 1), RegValue::sz(strings[i]));
    }
    return k;
}

TEST(StoredImage, AValidImageReplacesTheRecordsUnderTheKeywords) {
    Keywords k = ImageKeywords(DistinctImage());
    // NodeName is added so that a keyword field can be seen winning over the image.
    k.emplace_back("NodeName", RegValue::sz("Den"));
    BringUp(8, k, [](const Outcome& o) {
        EXPECT_TRUE(o.card->StoredImageValid);
        EXPECT_EQ(o.word(CfgX200::kChannel.offset), 11);
        EXPECT_EQ(o.word(CfgX200::kBeaconPeriod.offset), 200);
        // The image's whole record replaces the forced lifetime; keyword
        // fields still win, and the address is the adapter's own.
        EXPECT_EQ(o.word(CfgX200::kTxMsduLifetime.offset), 700);
        const Bytes name = o.nodeName();
        EXPECT_EQ(std::string(name.begin(), name.begin() + 3), "Den");
        const auto& factory = o.adapter->profile().factoryAddress;
        // The image's MAC is not used; the adapter keeps its factory address.
        EXPECT_EQ(o.macAddress(), Bytes(factory.begin(), factory.end()));
        // SSID 1 comes from its keyword (empty), the rest from the image.
        EXPECT_EQ(o.ssidRecord().ssidLength(0), 0);
        EXPECT_EQ(o.ssidRecord().ssidLength(1), 6);
        EXPECT_EQ(o.ssidRecord().ssid(1), "Second");
        EXPECT_EQ(o.apRecord().accessPoint(0), (MacAddress{0x00, 0x40, 0x96, 0x01, 0x02, 0x03}));
    });
}

TEST(StoredImage, OneWrongDigitDiscardsTheWholeImage) {
    ImageStrings strings = DistinctImage();
    // Flips one character between 0 and 1, so it always changes, which makes the whole image fail
    // its check.
    char& digit = strings[1][40];
    digit = digit == '0' ? '1' : '0';
    BringUp(8, ImageKeywords(strings), [](const Outcome& o) {
        EXPECT_FALSE(o.card->StoredImageValid);
        // Nothing from the image is used: the channel is the adapter's, the second SSID is empty,
        // every access point is zero, and the lifetime is forced to 1500.
        EXPECT_EQ(o.word(CfgX200::kChannel.offset),
                  loadLe16(o.before.data() + CfgX200::kChannel.offset));
        EXPECT_EQ(o.ssidRecord().ssidLength(1), 0);
        EXPECT_EQ(Bytes(o.aps.begin() + ApList::kAccessPoint[0].offset, o.aps.end()),
                  Bytes(ApList::kSize - ApList::kAccessPoint[0].offset, 0));
        EXPECT_EQ(o.word(CfgX200::kTxMsduLifetime.offset), 1500);
    });
}

TEST(StoredImage, AMissingValueDiscardsTheWholeImage) {
    Keywords k = ImageKeywords(DistinctImage());
    // Dropping the last string leaves the image incomplete, and it is discarded.
    k.pop_back();
    BringUp(8, k, [](const Outcome& o) {
        EXPECT_FALSE(o.card->StoredImageValid);
        EXPECT_EQ(o.word(CfgX200::kChannel.offset),
                  loadLe16(o.before.data() + CfgX200::kChannel.offset));
    });
}

}  // namespace
}  // namespace corvex::driver::testing
