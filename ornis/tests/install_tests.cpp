// Installing, reconfiguring and removing adapters as the setup tool does,
// on a registry of the test's own.
#include <gtest/gtest.h>

#include "ornis/adapter_install.h"
#include "ornis/setup_state.h"
#include "platform/ndishost/instances.h"
#include "platform/sqlite/testing/registry_fixture.h"

namespace corvex::ornis {
namespace {

// Every key the tests read or check lives in the machine hive.
constexpr Hive kMachine = Hive::LocalMachine;

// Forwards to a registry and refuses the n-th write, as the machine hive
// refuses a user outside the administrators' group.
class RefusingRegistry final : public Registry {
  public:
    // left_ counts writes down from refuseAt, so only the write that brings it to zero is refused.
    // With refuseAt = 1 the first write fails, and writes after the refused one pass through
    // again.
    RefusingRegistry(Registry& inner, int refuseAt) : inner_(inner), left_(refuseAt) {}
    // Reads, enumerations and transaction pass straight through. Only createKey, setValue,
    // deleteValue and deleteKey count as writes.
    bool keyExists(Hive h, std::string_view p) override { return inner_.keyExists(h, p); }
    RegStatus createKey(Hive h, std::string_view p) override {
        return refuse() ? denied() : inner_.createKey(h, p);
    }
    RegStatus queryValue(Hive h, std::string_view p, std::string_view n, RegValue& v) override {
        return inner_.queryValue(h, p, n, v);
    }
    RegStatus setValue(Hive h, std::string_view p, std::string_view n, const RegValue& v) override {
        return refuse() ? denied() : inner_.setValue(h, p, n, v);
    }
    RegStatus enumSubkey(Hive h, std::string_view p, std::uint32_t i, std::string& n) override {
        return inner_.enumSubkey(h, p, i, n);
    }
    RegStatus enumValue(Hive h, std::string_view p, std::uint32_t i, std::string& n,
                        RegValue& v) override {
        return inner_.enumValue(h, p, i, n, v);
    }
    RegStatus deleteValue(Hive h, std::string_view p, std::string_view n) override {
        return refuse() ? denied() : inner_.deleteValue(h, p, n);
    }
    RegStatus deleteKey(Hive h, std::string_view p) override {
        return refuse() ? denied() : inner_.deleteKey(h, p);
    }
    RegStatus transaction(Hive h, const std::function<RegStatus()>& body) override {
        return inner_.transaction(h, body);
    }

  private:
    // Pre-decrement means refuseAt = 5 lets four writes through and refuses the fifth.
    bool refuse() { return --left_ == 0; }
    static RegStatus denied() { return {RegError::AccessDenied, "Access is denied"}; }
    Registry& inner_;
    int left_;
};

class InstallTest : public corvex::testing::RegistryFixture {
  protected:
    // The state has only a registry, so nothing is probed and no dialog is shown. Every value is
    // the table default. EXPECT rather than ASSERT lets a failure be recorded while the caller
    // goes on.
    std::string install(const char* option, InstallOptions options = {}) {
        SetupState s(SetupEnvironment{reg_.get(), nullptr, nullptr, nullptr, {}});
        EXPECT_TRUE(s.setCardOption(option));
        const auto outcome = installAdapter(*reg_, s, options);
        EXPECT_TRUE(outcome.ok()) << outcome.error;
        return outcome.instance;
    }
    // A failed query becomes nothing, so EXPECT_FALSE(value(...)) checks that a value is absent.
    std::optional<RegValue> value(const std::string& key, std::string_view name) {
        RegValue v;
        if (!reg_->queryValue(kMachine, key, name, v).ok()) {
            return std::nullopt;
        }
        return v;
    }
    bool exists(const std::string& key) { return reg_->keyExists(kMachine, key); }
};

// The expected numbers are the PCMCIA6200 defaults. These are 256 and 10 from the PC Card entries,
// 851968 (0xD0000) for attribute memory, and 4294967295 for magic packet. BusType 8 comes from
// busTypeKeyword. NodeName and SSID1 stay strings because both are free-text Choice entries.
TEST_F(InstallTest, WritesTheCardTheServicesAndTheKeywordsWithRouteLast) {
    EXPECT_EQ(install("PCMCIA6200"), "WL22501");
    const std::string params = ndishost::parametersKey("WL22501");
    EXPECT_EQ(value(params, "BusType"), RegValue::dword(8));
    EXPECT_EQ(value(params, "Environment"), RegValue::dword(1));
    EXPECT_EQ(value(params, "IoBaseAddress"), RegValue::dword(256));
    EXPECT_EQ(value(params, "InterruptNumber"), RegValue::dword(10));
    EXPECT_EQ(value(params, "PCCARDAttributeMemoryAddress"), RegValue::dword(0xD0000));
    EXPECT_EQ(value(params, "MagicPacketMode"), RegValue::dword(0xFFFFFFFF));
    EXPECT_EQ(value(params, "NodeName"), RegValue::sz(""));
    EXPECT_EQ(value(params, "SSID1"), RegValue::sz(""));
    EXPECT_FALSE(value(params, "SlotNumber"));
    const std::string card = std::string(ndishost::kNetworkCardsKey) + "\\1";
    EXPECT_EQ(value(card, "Manufacturer"), RegValue::sz("Corvex"));
    EXPECT_EQ(value(card, "ProductName"), RegValue::sz("WL2250"));
    EXPECT_EQ(value(card, "ServiceName"), RegValue::sz("WL22501"));
    EXPECT_TRUE(exists("SYSTEM\\CurrentControlSet\\Services\\WL2250"));
    EXPECT_TRUE(exists("SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\WL2250"));
    EXPECT_TRUE(exists("SOFTWARE\\Corvex\\WL2250"));
    EXPECT_EQ(
        value("SYSTEM\\CurrentControlSet\\Services\\Pcmcia\\DataBase\\Corvex\\WL2250", "Driver"),
        RegValue::sz("WL2250"));
    EXPECT_TRUE(value(std::string(kPcCardsKey), "WL2250"));

    // The second install takes the next number, 2. Being ISA, it writes BusType 1.
    EXPECT_EQ(install("ISA7300"), "WL22502");
    EXPECT_EQ(ndishost::configuredInstances(*reg_),
              (std::vector<std::string>{"WL22501", "WL22502"}));
    EXPECT_EQ(value(ndishost::parametersKey("WL22502"), "BusType"), RegValue::dword(1));
}

// Without a slot, installAdapter refuses before any write, with an error that names "--slot".
TEST_F(InstallTest, PciNeedsItsSlotAndWritesNoPcCardKeys) {
    SetupState s(SetupEnvironment{reg_.get(), nullptr, nullptr, nullptr, {}});
    ASSERT_TRUE(s.setCardOption("PCI7300"));
    const auto refused = installAdapter(*reg_, s, {});
    EXPECT_NE(refused.error.find("--slot"), std::string::npos) << refused.error;
    EXPECT_FALSE(exists(std::string(ndishost::kNetworkCardsKey)));

    // With options {9, true}, the slot is written as SlotNumber 9. No IoBaseAddress is written,
    // since PCI tables carry no I/O entry.
    EXPECT_EQ(install("PCI7300", {9, true}), "WL22501");
    EXPECT_EQ(value(ndishost::parametersKey("WL22501"), "SlotNumber"), RegValue::dword(9));
    EXPECT_EQ(value(ndishost::parametersKey("WL22501"), "BusType"), RegValue::dword(5));
    EXPECT_FALSE(value(ndishost::parametersKey("WL22501"), "IoBaseAddress"));
    EXPECT_FALSE(exists("SYSTEM\\CurrentControlSet\\Services\\Pcmcia"));
}

TEST_F(InstallTest, AValueThatIsNoNumberIsRefusedNamingThePropertyAndNothingIsWritten) {
    SetupState s(SetupEnvironment{reg_.get(), nullptr, nullptr, nullptr, {}});
    ASSERT_TRUE(s.setCardOption("PCMCIA5200"));
    // Writing into values directly skips setValue, so the raw text "xyz" reaches installAdapter.
    s.selected()->values[*s.selected()->find("SSID1")] = "xyz";
    auto outcome = installAdapter(*reg_, s, {});
    EXPECT_NE(outcome.error.find("\"System ID (hexadecimal)\""), std::string::npos)
        << outcome.error;
    s.selected()->values[*s.selected()->find("SSID1")] = "ff";
    // IoBaseAddress is Numeric, not kind 2, so setValue keeps "0x100" as it is. The decimal parse
    // then stops at the x and the install is refused naming the property.
    s.setValue("IoBaseAddress", "0x100");
    outcome = installAdapter(*reg_, s, {});
    EXPECT_NE(outcome.error.find("\"IO Base Address (hexadecimal)\""), std::string::npos)
        << outcome.error;
    // Both refusals happen before anything is written, so the network cards key never appears.
    EXPECT_FALSE(exists(std::string(ndishost::kNetworkCardsKey)));
    s.setValue("IoBaseAddress", "256");
    EXPECT_TRUE(installAdapter(*reg_, s, {}).ok());
    // The driver reads the system id as a number: a REG_DWORD.
    EXPECT_EQ(value(ndishost::parametersKey("WL22501"), "SSID1"), RegValue::dword(255));
}

TEST_F(InstallTest, ARefusedWriteLeavesNothingHalfWritten) {
    install("PCMCIA7300");
    // Each round refuses a different write, from the first to the last. The checks show that card
    // 2 and its service are missing and that the registry still lists only WL22501.
    for (int refuseAt : {1, 5, 20, 26}) {  // 26: "Route", the last write
        SCOPED_TRACE(refuseAt);
        RefusingRegistry refusing(*reg_, refuseAt);
        SetupState s(SetupEnvironment{&refusing, nullptr, nullptr, nullptr, {}});
        ASSERT_TRUE(s.setCardOption("ISA7300"));
        const auto outcome = installAdapter(refusing, s, {});
        ASSERT_FALSE(outcome.ok());
        EXPECT_NE(outcome.error.find("administrators' group"), std::string::npos);
        EXPECT_FALSE(exists(std::string(ndishost::kNetworkCardsKey) + "\\2"));
        EXPECT_FALSE(exists("SYSTEM\\CurrentControlSet\\Services\\WL22502"));
        EXPECT_EQ(ndishost::configuredInstances(*reg_), std::vector<std::string>{"WL22501"});
    }
    // A removal whose first write is refused reports an error and leaves the instance's service
    // key in place.
    RefusingRegistry refusing(*reg_, 1);
    SetupState s(SetupEnvironment{&refusing, nullptr, nullptr, nullptr, {}});
    EXPECT_FALSE(removeAdapter(refusing, s, "WL22501").empty());
    EXPECT_TRUE(exists("SYSTEM\\CurrentControlSet\\Services\\WL22501"));
}

TEST_F(InstallTest, ReconfigureReadsTheParametersAndWritesThemBack) {
    install("PCMCIA5200");
    SetupState s(SetupEnvironment{reg_.get(), nullptr, nullptr, nullptr, {}});
    s.setCardOption("PCMCIA5200");
    // The system id is kind 2, so "255" is stored as hexadecimal text. After loadAdapter, getValue
    // turns it back into "255".
    s.setValue("SSID1", "255");
    ASSERT_EQ(rewriteAdapter(*reg_, s, "WL22501"), "");
    SetupState fresh(SetupEnvironment{reg_.get(), nullptr, nullptr, nullptr, {}});
    ASSERT_EQ(loadAdapter(*reg_, fresh, "WL22501"), "");
    EXPECT_EQ(fresh.selected()->option->name, "PCMCIA5200");
    EXPECT_EQ(fresh.getValue("SSID1"), "255");
    EXPECT_EQ(fresh.getValue("IoBaseAddress"), "256");
    // Loading an instance that does not exist, or a service that is not ours, returns an error
    // text.
    EXPECT_NE(loadAdapter(*reg_, fresh, "WL22502"), "");
    EXPECT_NE(loadAdapter(*reg_, fresh, "Tcpip"), "");
}

// Once the last instance is gone, the shared service, event log, PC Card database, software key
// and PC Card driver entry go as well.
TEST_F(InstallTest, RemovingTheLastCardRemovesEveryKeyOfOurs) {
    install("PCMCIA7300");
    SetupState s(SetupEnvironment{reg_.get(), nullptr, nullptr, nullptr, {}});
    ASSERT_EQ(removeAdapter(*reg_, s, "WL22501"), "");
    EXPECT_FALSE(exists(std::string(ndishost::kNetworkCardsKey) + "\\1"));
    EXPECT_FALSE(exists("SYSTEM\\CurrentControlSet\\Services\\WL22501"));
    EXPECT_FALSE(exists("SYSTEM\\CurrentControlSet\\Services\\WL2250"));
    EXPECT_FALSE(exists("SYSTEM\\CurrentControlSet\\Services\\Pcmcia\\DataBase\\Corvex"));
    EXPECT_FALSE(exists("SOFTWARE\\Corvex"));
    EXPECT_FALSE(value(std::string(kPcCardsKey), "WL2250"));
    EXPECT_TRUE(ndishost::configuredInstances(*reg_).empty());
}

// With one instance left, the shared keys and the PC Card entry stay. A second removal of WL22501,
// or removing the bare product name, fails.
TEST_F(InstallTest, RemovingOneOfTwoCardsKeepsTheOtherRunning) {
    install("PCMCIA7300");
    install("PCMCIA7300");
    SetupState s(SetupEnvironment{reg_.get(), nullptr, nullptr, nullptr, {}});
    ASSERT_EQ(removeAdapter(*reg_, s, "WL22501"), "");
    EXPECT_EQ(ndishost::configuredInstances(*reg_), std::vector<std::string>{"WL22502"});
    EXPECT_TRUE(exists("SYSTEM\\CurrentControlSet\\Services\\WL2250"));
    EXPECT_TRUE(exists(ndishost::parametersKey("WL22502")));
    EXPECT_TRUE(exists("SYSTEM\\CurrentControlSet\\Services\\Pcmcia\\DataBase\\Corvex\\WL2250"));
    EXPECT_TRUE(value(std::string(kPcCardsKey), "WL2250"));
    EXPECT_NE(removeAdapter(*reg_, s, "WL22501"), "");  // gone already
    EXPECT_NE(removeAdapter(*reg_, s, "WL2250"), "");
    // The name prefix matches with case ignored, so "wl225099" gives 99.
    EXPECT_EQ(instanceNumber("WL22502"), 2);
    EXPECT_EQ(instanceNumber("wl225099"), 99);
    // Refused inputs: number 0, a leading zero, 100, a non-digit suffix, another service's name,
    // and empty text.
    for (const char* bad : {"WL22500", "WL225001", "WL2250100", "WL2250x", "Tcpip", ""}) {
        EXPECT_FALSE(instanceNumber(bad)) << bad;
    }
}

}  // namespace
}  // namespace corvex::ornis
