// RemoveAdapterSetVars and RemoveAdapterRemoveKeys over the network card
// list and every control set that exists.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ornis/setup_state.h"
#include "platform/sqlite/testing/registry_fixture.h"

namespace corvex::ornis {
namespace {

// Every key the tests create, delete or look for lives in the local machine hive.
constexpr Hive kMachine = Hive::LocalMachine;
constexpr const char* kCards = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";

// Each test gets a fresh registry from the fixture. SetUp gives the state only that registry, with
// no detection, service manager or system directory, since removal only reads and deletes registry
// keys.
class RemovalTest : public corvex::testing::RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        state = std::make_unique<SetupState>(
            SetupEnvironment{reg_.get(), nullptr, nullptr, nullptr, {}});
    }
    void key(const std::string& path) { ASSERT_TRUE(reg_->createKey(kMachine, path).ok()); }
    // Adds card number n under the network card list, with the maker and product values that
    // removal reads to decide what it may delete.
    void card(int n, const char* maker, const char* product) {
        const std::string k = fmt::format("{}\\{}", kCards, n);
        key(k);
        ASSERT_TRUE(reg_->setValue(kMachine, k, "Manufacturer", RegValue::sz(maker)).ok());
        ASSERT_TRUE(reg_->setValue(kMachine, k, "ProductName", RegValue::sz(product)).ok());
    }
    // The keys of an installed product with instances 1 and 2, in the
    // control sets 001 and CurrentControlSet.
    void installedKeys() {
        // Both ControlSet001 and CurrentControlSet get the same keys, so each check shows whether
        // removal reached every control set. WL22501 and WL22502 are the instance keys of cards 1
        // and 2, and Tcpip stands for a service that removal must leave alone.
        for (const char* s : {"SYSTEM\\ControlSet001", "SYSTEM\\CurrentControlSet"}) {
            for (const char* k :
                 {"Services\\NetBT\\Adapters\\WL22501", "Services\\NwlnkIpx\\NetConfig\\WL22501",
                  "Services\\WL22501\\Parameters", "Services\\WL22502\\Parameters",
                  "Enum\\Root\\LEGACY_WL2250", "Services\\WL2250\\Linkage",
                  "Services\\EventLog\\System\\WL2250",
                  "Services\\resman\\MacDataBase\\Corvex\\WL2250",
                  "Services\\Pcmcia\\DataBase\\Corvex\\WL2250", "Services\\Tcpip\\Parameters"}) {
                key(fmt::format("{}\\{}", s, k));
            }
        }
        key("SOFTWARE\\Corvex\\WL2250");
        key(std::string(kPcCardsKey));
        // pcCardsValue looks for exactly this named value, so the tests can tell a deleted value
        // from a deleted key.
        ASSERT_TRUE(
            reg_->setValue(kMachine, std::string(kPcCardsKey), "WL2250", RegValue::sz("x")).ok());
    }
    bool exists(const std::string& path) { return reg_->keyExists(kMachine, path); }
    // inNoSet requires the key to be absent from both sets, so a key left in just one set fails
    // both inEverySet and inNoSet.
    bool inEverySet(const std::string& path) {
        return exists("SYSTEM\\ControlSet001\\" + path) &&
               exists("SYSTEM\\CurrentControlSet\\" + path);
    }
    bool inNoSet(const std::string& path) {
        return !exists("SYSTEM\\ControlSet001\\" + path) &&
               !exists("SYSTEM\\CurrentControlSet\\" + path);
    }
    bool pcCardsValue() {
        RegValue v;
        return reg_->queryValue(kMachine, std::string(kPcCardsKey), "WL2250", v).ok();
    }
    // Removal takes two calls: removeAdapterSetVars records what the card key allows to be
    // deleted, and removeAdapterRemoveKeys acts on that record. These tests always pass the
    // product WL2250.
    void remove(const char* bus, const std::string& cardKey) {
        state->removeAdapterSetVars("WL2250", bus, cardKey);
        state->removeAdapterRemoveKeys();
    }
    std::unique_ptr<SetupState> state;
};

// With the only card gone, the instance, product and maker keys all disappear, as do
// SOFTWARE\Corvex and the PC Card value. Tcpip survives, and so does WL22502, which no card in the
// list names.
TEST_F(RemovalTest, TheOnlyCardTakesEveryKeyOfOursInEveryControlSet) {
    installedKeys();
    card(1, "Corvex", "WL2250");
    remove("PCMCIA", fmt::format("{}\\1", kCards));
    for (const char* k :
         {"Services\\NetBT\\Adapters\\WL22501", "Services\\WL22501", "Enum\\Root\\LEGACY_WL2250",
          "Services\\WL2250", "Services\\EventLog\\System\\WL2250",
          "Services\\resman\\MacDataBase\\Corvex", "Services\\Pcmcia\\DataBase\\Corvex"}) {
        EXPECT_TRUE(inNoSet(k)) << k;
    }
    EXPECT_FALSE(exists("SOFTWARE\\Corvex"));
    EXPECT_FALSE(pcCardsValue());
    EXPECT_TRUE(inEverySet("Services\\Tcpip\\Parameters"));
    EXPECT_TRUE(inEverySet("Services\\WL22502\\Parameters"));  // not named: another instance
}

// Card 2 spells the maker and product in lower case yet still counts as the same product. So only
// instance 1's keys go, and every product-level and maker-level key stays.
TEST_F(RemovalTest, OneOfTwoCardsTakesOnlyItsInstanceKeys) {
    installedKeys();
    card(1, "Corvex", "WL2250");
    card(2, "corvex", "wl2250");
    remove("PCMCIA", fmt::format("{}\\1", kCards));
    EXPECT_TRUE(inNoSet("Services\\WL22501"));
    EXPECT_TRUE(inNoSet("Services\\NetBT\\Adapters\\WL22501"));
    EXPECT_TRUE(inNoSet("Services\\NwlnkIpx\\NetConfig\\WL22501"));
    EXPECT_TRUE(inEverySet("Services\\WL2250\\Linkage"));
    EXPECT_TRUE(inEverySet("Enum\\Root\\LEGACY_WL2250"));
    EXPECT_TRUE(inEverySet("Services\\resman\\MacDataBase\\Corvex\\WL2250"));
    // The product's other card still needs the PC Card database entry.
    EXPECT_TRUE(inEverySet("Services\\Pcmcia\\DataBase\\Corvex\\WL2250"));
    EXPECT_TRUE(pcCardsValue());
    EXPECT_TRUE(exists("SOFTWARE\\Corvex\\WL2250"));
}

// A second product of the same maker keeps the maker's keys under resman, Pcmcia and SOFTWARE. The
// WL2250 product's own keys and its PC Card value still go.
TEST_F(RemovalTest, TheMakersOtherProductKeepsTheMakersKeys) {
    installedKeys();
    card(1, "Corvex", "WL2250");
    card(7, "Corvex", "WL3000");
    remove("PCMCIA", fmt::format("{}\\1", kCards));
    EXPECT_TRUE(inNoSet("Services\\WL2250"));
    EXPECT_TRUE(inNoSet("Services\\Pcmcia\\DataBase\\Corvex\\WL2250"));
    EXPECT_FALSE(pcCardsValue());
    EXPECT_TRUE(inEverySet("Services\\Pcmcia\\DataBase\\Corvex"));
    EXPECT_TRUE(inEverySet("Services\\resman\\MacDataBase\\Corvex"));
    EXPECT_TRUE(exists("SOFTWARE\\Corvex"));
}

// On the PCI bus the product's keys still go, but the Pcmcia database entry and the PC Card value
// stay.
TEST_F(RemovalTest, APciCardNeverTouchesThePcCardKeys) {
    installedKeys();
    card(1, "Corvex", "WL2250");
    remove("PCI", fmt::format("{}\\1", kCards));
    EXPECT_TRUE(inNoSet("Services\\WL2250"));
    EXPECT_TRUE(inEverySet("Services\\Pcmcia\\DataBase\\Corvex\\WL2250"));
    EXPECT_TRUE(pcCardsValue());
}

// Card 3 has the right product under another maker, and card 4 has a product named after an
// existing service, so those refusals are checked against cards that really exist.
TEST_F(RemovalTest, RefusedNamesRememberAndDeleteNothing) {
    installedKeys();
    card(1, "Corvex", "WL2250");
    card(3, "Other", "WL2250");
    card(4, "Corvex", "Tcpip");
    const std::string list = kCards;
    struct Case {
        const char* product;
        const char* bus;
        std::string path;
    };
    const Case cases[] = {
        {"", "PCMCIA", list + "\\1"},         // would delete Services itself
        {"Tcpip", "PCMCIA", list + "\\4"},    // another service
        {"WL2250", "PCMCIA", list + "\\"},    // no instance
        {"WL2250", "PCMCIA", list + "\\1x"},  // not a number
        {"WL2250", "PCMCIA", list + "\\3"},   // another maker's card
        {"WL2250", "PCMCIA", list + "\\9"},   // no such card
        {"WL2250", "PCMCIA", "SYSTEM\\CurrentControlSet\\Services\\1"},
        {"WL2250", "PCMCIA", "1"},
        {"WL2250\\..", "PCMCIA", list + "\\1"},
        {"WL2250", "PCM\nCIA", list + "\\1"},
    };
    // One state serves every case. After each refused call removal() must be empty, and the next
    // removeAdapterRemoveKeys must leave the instance, product and unrelated service keys in both
    // sets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        state->removeAdapterSetVars(c.product, c.bus, c.path);
        EXPECT_FALSE(state->removal().has_value());
        state->removeAdapterRemoveKeys();
        EXPECT_TRUE(inEverySet("Services\\WL22501\\Parameters"));
        EXPECT_TRUE(inEverySet("Services\\Tcpip\\Parameters"));
        EXPECT_TRUE(inEverySet("Services\\WL2250\\Linkage"));
    }
}

// removeAdapterRemoveKeys with nothing recorded deletes nothing. After a recorded removal it
// clears the record, so calling it again has nothing to act on.
TEST_F(RemovalTest, RemoveKeysWithoutSetVarsDeletesNothing) {
    installedKeys();
    card(1, "Corvex", "WL2250");
    state->removeAdapterRemoveKeys();
    EXPECT_TRUE(inEverySet("Services\\WL22501\\Parameters"));
    // And a second RemoveKeys after one removal deletes nothing more.
    state->removeAdapterSetVars("WL2250", "PCI", fmt::format("{}\\1", kCards));
    ASSERT_TRUE(state->removal().has_value());
    // With a single card in the list, both counts are 1.
    EXPECT_EQ(state->removal()->makerCount, 1);
    EXPECT_EQ(state->removal()->productCount, 1);
    state->removeAdapterRemoveKeys();
    EXPECT_FALSE(state->removal().has_value());
}

}  // namespace
}  // namespace corvex::ornis
