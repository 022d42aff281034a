// The real `ornis-setup` on a machine registry of the test's own: install,
// reconfigure, remove, the entry-point calls, and the bad input it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ndishost/instances.h"
#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/sqlite/sqlite_registry.h"

namespace corvex {
namespace {

using testing::ChildProgram;
using testing::CommandResult;
using testing::TempDir;

constexpr std::chrono::seconds kLimit{60};
constexpr Hive kMachine = Hive::LocalMachine;

class OrnisSetupProgram : public ::testing::Test {
  protected:
    // Runs ornis-setup with `args` and `input` on standard input; standard
    // output and error come back apart.
    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    Run setup(const std::string& args, const std::string& input = "") {
        const auto in = root.path() / "input";
        std::ofstream(in) << input;
        const auto err = root.path() / "stderr";
        const CommandResult r =
            testing::runCommand(std::string(ORNIS_SETUP_PROGRAM) + " " + args + " < '" +
                                    in.string() + "' 2> '" + err.string() + "'",
                                kLimit, {{"CORVEX_ROOT", root.path().string()}});
        std::ifstream e(err);
        return {r.status, r.output,
                std::string(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>())};
    }
    std::unique_ptr<Registry> registry() {
        return openRegistry(
            {root.path() / "machine" / "registry.db", root.path() / "user" / "registry.db"});
    }
    std::optional<RegValue> keyword(const std::string& instance, const char* name) {
        RegValue v;
        if (!registry()->queryValue(kMachine, ndishost::parametersKey(instance), name, v).ok()) {
            return std::nullopt;
        }
        return v;
    }
    bool exists(const std::string& key) { return registry()->keyExists(kMachine, key); }

    TempDir root{"ornis-setup."};
};

TEST_F(OrnisSetupProgram, InstallsAtTheProbedResourcesReconfiguresAndRemoves) {
    Run r = setup("install PCMCIA6200 --set NodeName=Desk --set SupportedRates=4");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "WL22501\n");
    // The first free candidates: interrupt 11, ports 0x100, memory 0xC8000.
    EXPECT_EQ(keyword("WL22501", "InterruptNumber"), RegValue::dword(11));
    EXPECT_EQ(keyword("WL22501", "IoBaseAddress"), RegValue::dword(0x100));
    EXPECT_EQ(keyword("WL22501", "PCCARDAttributeMemoryAddress"), RegValue::dword(0xC8000));
    EXPECT_EQ(keyword("WL22501", "NodeName"), RegValue::sz("Desk"));
    EXPECT_EQ(keyword("WL22501", "SupportedRates"), RegValue::dword(4));
    EXPECT_TRUE(exists("SYSTEM\\CurrentControlSet\\Services\\NetDetect"));
    EXPECT_TRUE(exists("SYSTEM\\CurrentControlSet\\Services\\Pcmcia\\DataBase\\Corvex\\WL2250"));

    // The second card probes around the first.
    r = setup("install PCMCIA7300");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "WL22502\n");
    EXPECT_EQ(keyword("WL22502", "InterruptNumber"), RegValue::dword(3));
    EXPECT_EQ(keyword("WL22502", "IoBaseAddress"), RegValue::dword(0x140));
    EXPECT_FALSE(keyword("WL22502", "PCCARDAttributeMemoryAddress"));

    r = setup("reconfig WL22501 --set SupportedRates=2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(keyword("WL22501", "SupportedRates"), RegValue::dword(2));
    EXPECT_EQ(keyword("WL22501", "NodeName"), RegValue::sz("Desk"));
    EXPECT_EQ(keyword("WL22501", "IoBaseAddress"), RegValue::dword(0x100));

    r = setup("remove WL22501");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ndishost::configuredInstances(*registry()), std::vector<std::string>{"WL22502"});
    EXPECT_TRUE(exists("SYSTEM\\CurrentControlSet\\Services\\Pcmcia\\DataBase\\Corvex\\WL2250"));
    r = setup("remove WL22502");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists("SYSTEM\\CurrentControlSet\\Services\\WL2250"));
    EXPECT_FALSE(exists("SYSTEM\\CurrentControlSet\\Services\\Pcmcia\\DataBase\\Corvex"));
    EXPECT_FALSE(exists("SOFTWARE\\Corvex"));
    EXPECT_FALSE(exists(std::string(ndishost::kNetworkCardsKey) + "\\2"));
}

TEST_F(OrnisSetupProgram, BadInputIsNamedAndWritesNothing) {
    struct Case {
        const char* args;
        const char* named;
    };
    const Case cases[] = {
        {"install PCMCIA9999", "unknown card option PCMCIA9999"},
        {"install ISA7300 --set Frequency=3", "has no keyword Frequency"},
        {"install ISA7300 --set IoBaseAddress=0x140", "IO Base Address (hexadecimal)"},
        {"install PCMCIA5200 --set SSID1=ff", "System ID (hexadecimal)"},
        {"install ISA7300 --set NodeName", "--set NodeName: expected KEYWORD=VALUE"},
        {"install PCI7300", "--slot"},
        {"reconfig WL22501", "no adapter WL22501 is installed"},
        {"reconfig Tcpip", "Tcpip is not an adapter instance"},
        {"remove WL22507", "no adapter WL22507 is installed"},
        {"calls", "line 2: no entry point DeleteKey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Run r = setup(c.args, "SetCardOption ISA7300\nDeleteKey SYSTEM\n");
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(exists(std::string(ndishost::kNetworkCardsKey)));
        EXPECT_FALSE(exists("SYSTEM\\CurrentControlSet\\Services"));
    }
}

TEST_F(OrnisSetupProgram, CallsAnswerAsTheEntryPointsDo) {
    std::filesystem::create_directories(root.path() / "machine" / "system32" / "drivers");
    std::ofstream(root.path() / "machine" / "system32" / "drivers" / "pcmcia.sys")
        << "Socket services (C) SOFTEX Inc.";
    const Run r = setup("calls",
                        "GetValue SSID1\n"
                        "SetCardOption pcmcia5200\n"
                        "GetValue SSID1\n"
                        "SetValue SSID1 255\n"
                        "GetValue SSID1\n"
                        "GetValue NoSuchKeyword\n"
                        "AdapterSetup PCI7300\n"
                        "GetValue SSID1\n"
                        "SetValue NodeName \"Lab PC 2\"\n"
                        "GetValue NodeName\n"
                        "IsSoftexPcmcia\n"
                        "GetValue\n"
                        "RemoveAdapterSetVars WL2250 PCMCIA\n"
                        "RemoveAdapterSetVars \"\" PCMCIA SOFTWARE\\Microsoft\\Windows "
                        "NT\\CurrentVersion\\NetworkCards\\1\n"
                        "RemoveAdapterRemoveKeys\n"
                        "AdapterSetup ISA7300\n"
                        "GetValue InterruptNumber\n"
                        "GetValue IoBaseAddress\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "\n"              // no table selected
              "\n"              // SetCardOption sets no result
              "2\n"             // the default system id
              "\n"              // SetValue
              "255\n"           // stored as ff
              "\n"              // unknown keyword
              "CONTINUE\n"      // PCI: no probing, no dialog
              "\n"              // the PCI7300 SSID is text, empty
              "\n"              // SetValue
              "Lab PC 2\n"      // quoted blanks
              "SoftexPcmcia\n"  // upper case in the driver file
              "\n"              // too few arguments
              "\n"              // too few arguments
              "\n"              // a refused product name
              "\n"              // RemoveAdapterRemoveKeys sets no result
              "CONTINUE\n"
              "10\n"    // the first free ISA interrupt
              "320\n")  // 0x140
        << r.out;
    EXPECT_FALSE(exists("SYSTEM\\CurrentControlSet\\Services\\Tcpip"));
}

}  // namespace
}  // namespace corvex
