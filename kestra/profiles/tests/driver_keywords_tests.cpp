// What the profile store writes below the driver parameter key, read by the
// driver itself: the miniport starts on the NDIS test bed over a simulated
// adapter, finds the stored record image valid, and runs the saved settings.
#include <gtest/gtest.h>

#include "adapter/card/driver_key.h"
#include "contract/records_caps.h"
#include "contract/records_config.h"
#include "driver/testing/driver_rig.h"
#include "kestra/profiles/profile_store.h"

namespace corvex::kestra {
namespace {

constexpr std::uint32_t kIoBase = 0x0300;

struct SystemCase {
    const char* name;
    desktop::OsVersion os;
    bool override;  // a MAC override other than the factory address
};

class TheDriverTakesWhatWasSaved : public ::testing::TestWithParam<SystemCase> {};

TEST_P(TheDriverTakesWhatWasSaved, ImageAndKeywords) {
    const SystemCase& c = GetParam();
    driver::testing::DriverRig rig;
    sim::Adapter& adapter = rig.plug(sim::AdapterResources::pcCard(kIoBase));
    const std::string instance = rig.install().at(0);
    Registry& registry = rig.ndis().registry();

    // The key the client utility finds on Windows NT 4, where the test bed
    // lays out its instances.
    std::string key;
    findDriverKey(registry, desktop::kWindowsNT4, true, "PCMCIA", key);
    ASSERT_EQ(key, "SYSTEM\\CurrentControlSet\\Services\\" + instance + "\\Parameters");

    const auto caps = recordFrom<CapsRecord>(adapter.peekRecord(rid::kCapabilities));
    ConfigSet set;
    set.config = recordFrom<CfgX200>(adapter.peekRecord(rid::kConfiguration));
    set.config.setChannel(11);
    set.config.setBeaconPeriod(200);
    set.config.setNodeName("Den");
    set.config.setPowerSaveMode(powersave::kPsp);
    set.config.setFixedRate(rate::k11M);
    set.config.setProfile(profile::kHome);
    const MacAddress override{0x02, 0x1D, 0x7A, 0x0B, 0xC0, 0xDE};
    set.config.setMacAddress(c.override ? override : caps.factoryMacAddress());
    set.ssids.setSsid(0, "corvex-lab");
    set.ssids.setSsid(1, "second");
    set.aps.setAccessPoint(0, MacAddress{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x06});
    normaliseLengths(set);
    ASSERT_TRUE(writeDriverValues(registry, key, set, caps, c.os).ok());

    const auto id = rig.start(instance);
    ASSERT_EQ(rig.state(id), ndishost::AdapterState::Running)
        << ::testing::PrintToString(rig.logged());
    const driver::PCARD card = rig.card(kIoBase);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->StoredImageValid);
    // The rate keyword itself: 11 Mbps, and the link speed that goes with it.
    EXPECT_EQ(card->SupportedRates, rate::k11M);
    EXPECT_EQ(card->LinkSpeed, 110000u);

    const auto config = recordFrom<CfgX200>(adapter.peekRecord(rid::kConfiguration));
    const auto ssids = recordFrom<SsidList>(adapter.peekRecord(rid::kSsidList));
    const auto aps = recordFrom<ApList>(adapter.peekRecord(rid::kApList));
    EXPECT_EQ(config.channel(), 11);
    EXPECT_EQ(config.beaconPeriod(), 200);
    EXPECT_EQ(config.nodeName(), "Den");
    EXPECT_EQ(config.operatingMode(), set.config.operatingMode());
    EXPECT_EQ(config.powerSaveMode(), powersave::kPsp);
    EXPECT_EQ(config.rate(0), rate::k11M);
    EXPECT_FALSE(config.isAutomaticRate());
    EXPECT_TRUE(config.runsHomeProfile());
    EXPECT_EQ(config.macAddress(), c.override ? override : caps.factoryMacAddress());
    EXPECT_EQ(ssids.ssid(0), "corvex-lab");
    EXPECT_EQ(ssids.ssid(1), "second");
    EXPECT_EQ(aps.accessPoint(0), (MacAddress{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x06}));
}

INSTANTIATE_TEST_SUITE_P(
    Systems, TheDriverTakesWhatWasSaved,
    ::testing::Values(SystemCase{"Nt4FactoryAddress", desktop::kWindowsNT4, false},
                      SystemCase{"Nt4AddressOverride", desktop::kWindowsNT4, true},
                      // Text forms: the rate code must read back in base 16.
                      SystemCase{"Nt5TextForms", desktop::kWindowsNT5, false}),
    [](const ::testing::TestParamInfo<SystemCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvex::kestra
