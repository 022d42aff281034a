/*
 * Tests installing default adapter instances into a registry stored in two SQLite hive files, and
 * reading instance names back from the service's Linkage "Route" value. Each test gets a fresh
 * temporary directory and registry from the fixture, and the value helper reads LocalMachine
 * entries.
 */
#include "platform/ndishost/instances.h"

#include <gtest/gtest.h>

#include "platform/posix/testing/temp_dir.h"
#include "platform/sqlite/sqlite_registry.h"

namespace corvex::ndishost {
namespace {

using namespace ndis;

class Instances : public ::testing::Test {
  protected:
    Instances()
        : registry_(openRegistry(HiveFiles{dir_.path() / "machine.db", dir_.path() / "user.db"})) {}

    // A failed query records a non-fatal failure and returns a default RegValue, so the test
    // continues and the later comparison also fails.
    RegValue value(const std::string& key, const std::string& name) {
        RegValue v;
        const auto status = registry_->queryValue(Hive::LocalMachine, key, name, v);
        EXPECT_TRUE(status.ok()) << key << " " << name << ": " << status.message;
        return v;
    }

    // Declared before registry_ because members are built in declaration order and registry_'s
    // initializer uses dir_.path(); registry_ is also destroyed first.
    corvex::testing::TempDir dir_{"ndishost."};
    std::unique_ptr<Registry> registry_;
};

TEST_F(Instances, DefaultInstancesAreWrittenAsNetworkSetupWritesThem) {
    // Names are numbered from 1 in site order, so the PC Card site becomes WL22501 and the PCI
    // site WL22502.
    const std::vector<AdapterSite> sites = {
        {NdisInterfacePcMcia, 0x300, 5, 0xD0000, 0},
        {NdisInterfacePci, 0, 0, 0, 9},
    };
    std::vector<std::string> names;
    ASSERT_TRUE(installDefaultInstances(*registry_, sites, names).ok());
    EXPECT_EQ(names, (std::vector<std::string>{"WL22501", "WL22502"}));

    // The programs find the instance through "Route" (quotes removed).
    EXPECT_EQ(value("SYSTEM\\CurrentControlSet\\Services\\WL2250\\Linkage", "Route"),
              RegValue::multiSz({"\"WL22501\"", "\"WL22502\""}));
    EXPECT_EQ(configuredInstances(*registry_), names);

    const std::string pcCard = "SYSTEM\\CurrentControlSet\\Services\\WL22501\\Parameters";
    EXPECT_EQ(value(pcCard, "Environment"), RegValue::dword(1));
    // BusType follows the site's interface type: 8 for the PcMcia site here, 5 for the PCI site
    // below.
    EXPECT_EQ(value(pcCard, "BusType"), RegValue::dword(8));
    EXPECT_EQ(value(pcCard, "IoBaseAddress"), RegValue::dword(0x300));
    EXPECT_EQ(value(pcCard, "InterruptNumber"), RegValue::dword(5));
    EXPECT_EQ(value(pcCard, "PCCARDAttributeMemoryAddress"), RegValue::dword(0xD0000));
    EXPECT_EQ(value(pcCard, "InfrastructureMode"), RegValue::dword(1));
    EXPECT_EQ(value(pcCard, "MagicPacketMode"), RegValue::dword(0xFFFFFFFF));

    const std::string pci = parametersKey("WL22502");
    EXPECT_EQ(value(pci, "BusType"), RegValue::dword(5));
    EXPECT_EQ(value(pci, "SlotNumber"), RegValue::dword(9));
    EXPECT_EQ(value(pci, "InfrastructureMode"), RegValue::dword(1));
    RegValue unused;
    // The PCI site gets no IoBaseAddress value, unlike the PC Card site.
    EXPECT_FALSE(registry_->queryValue(Hive::LocalMachine, pci, "IoBaseAddress", unused).ok());

    // The network card list the setup's removal counts.
    const std::string card = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\2";
    // The card entry "2" belongs to the second instance, as its ServiceName shows.
    EXPECT_EQ(value(card, "Manufacturer"), RegValue::sz("Corvex"));
    EXPECT_EQ(value(card, "ProductName"), RegValue::sz("WL2250"));
    EXPECT_EQ(value(card, "ServiceName"), RegValue::sz("WL22502"));
}

TEST_F(Instances, ExistingConfigurationIsLeftAlone) {
    ASSERT_TRUE(registry_->createKey(Hive::LocalMachine, linkageKey()).ok());
    // A REG_SZ "Route" is one instance, taken as it is but for the quotes.
    ASSERT_TRUE(
        registry_->setValue(Hive::LocalMachine, linkageKey(), "Route", RegValue::sz("\"WL22507\""))
            .ok());
    EXPECT_EQ(configuredInstances(*registry_), std::vector<std::string>{"WL22507"});

    // Seeded with a stale entry to show that a refused install still clears the output list.
    std::vector<std::string> names{"stale"};
    const auto status =
        installDefaultInstances(*registry_, {{NdisInterfaceIsa, 0x180, 10, 0, 0}}, names);
    // An existing Route makes the install fail without writing any instance parameters.
    EXPECT_FALSE(status.ok());
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(registry_->keyExists(Hive::LocalMachine, parametersKey("WL22501")));
}

TEST_F(Instances, NoRouteMeansNoInstances) {
    // With no Linkage key at all, the list is empty rather than an error.
    EXPECT_TRUE(configuredInstances(*registry_).empty());
}

}  // namespace
}  // namespace corvex::ndishost
