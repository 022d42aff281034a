// The real `ornis-setup` on a machine registry of the test's own: install,
// reconfigure, remove, the entry-point calls, and the bad input it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ndishost/instances.h"
#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/testing/wait_until.h"
#include "platform/sqlite/sqlite_registry.h"

namespace corvex {
namespace {

using testing::ChildProgram;
using testing::CommandResult;
using testing::TempDir;
using testing::waitUntil;

// One limit for every child command run in these tests.
constexpr std::chrono::seconds kLimit{60};
constexpr Hive kMachine = Hive::LocalMachine;

// Each test gets its own CORVEX_ROOT. `setup` writes the input to a file and sends standard error
// to another, so the command's output holds standard output alone, apart from the errors.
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
    // A fresh handle on every call reads whatever the child process last wrote.
    std::unique_ptr<Registry> registry() {
        return openRegistry(
            {root.path() / "machine" / "registry.db", root.path() / "user" / "registry.db"});
    }
    // Nullopt when the instance's parameters key has no such value.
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

// The first install takes the probed interrupt 11, ports 0x100 and memory 0xC8000. The second card
// probes around it and gets 3 and 0x140, with no attribute memory value. Reconfiguring one keyword
// keeps the others. Removing the first adapter keeps the shared PC Card database entry, and only
// removing the last one deletes the service, that database entry, SOFTWARE\\Corvex and its
// NetworkCards entry.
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

// Every case gets the same standard input, which only `calls` reads; its second line names an
// entry point that does not exist. Each case must exit nonzero, name the problem on standard
// error, print nothing on standard output and leave no NetworkCards or Services key behind.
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

// The driver file holds the SOFTEX text that IsSoftexPcmcia looks for. The calls share one
// process, so the table chosen by one call is seen by the calls after it. The lowercase option
// name still selects a table, since the following GetValue answers 2. Eighteen calls give exactly
// eighteen output lines.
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
    // These calls leave no Tcpip service key behind.
    EXPECT_FALSE(exists("SYSTEM\\CurrentControlSet\\Services\\Tcpip"));
}

// ---- With the driver host ------------------------------------------------------------------------

class OrnisSetupWithHost : public OrnisSetupProgram {
  protected:
    // Starts the driver host with its socket and CORVEX_ROOT inside the test's directory, so it
    // reads the registry that setup wrote. Its standard error is captured.
    ChildProgram host(std::vector<std::string> args = {}) {
        args.insert(args.begin(), ORNISN4D_PROGRAM);
        args.push_back("--socket");
        args.push_back((root.path() / "sock").string());
        return ChildProgram(std::move(args), {{"CORVEX_ROOT", root.path().string()}},
                            ChildProgram::Output::Stderr);
    }
    // Asks radioctl for its status over the host's socket and returns what it prints.
    std::string status() {
        return testing::runCommand(std::string(RADIOCTL_PROGRAM) + " status", kLimit,
                                   {{"CORVEX_ROOT", root.path().string()},
                                    {"CORVEX_DRIVER_SOCKET", (root.path() / "sock").string()}})
            .output;
    }
};

// The host configures the card's socket at the place setup probed, not at the card's own default.
// The test then polls the status every 200 ms, up to the limit, until the adapter reports being
// associated, and expects the host to exit 0 when stopped.
TEST_F(OrnisSetupWithHost, TheHostRunsTheInstalledCardWhereSetupPutIt) {
    const Run r = setup("install PCMCIA6200");
    ASSERT_EQ(r.out, "WL22501\n") << r.err;
    ChildProgram program = host();
    ASSERT_TRUE(program.waitFor("adapter(s) running", kLimit)) << program.output();
    // The world's card sits at 0x300, interrupt 5, 0xD0000; the socket now
    // takes the probed place, where the driver finds it.
    EXPECT_NE(program.output().find("WL22501: PC Card socket configured for I/O 0x100, "
                                    "interrupt 11, attribute memory 0xC8000"),
              std::string::npos)
        << program.output();
    EXPECT_NE(program.output().find("1 of 1 adapter(s) running"), std::string::npos)
        << program.output();
    std::string last;
    EXPECT_TRUE(waitUntil(
        [&] {
            last = status();
            return last.find("\"associated\":true") != std::string::npos;
        },
        kLimit, std::chrono::milliseconds(200)))
        << last;
    EXPECT_EQ(program.stop(std::chrono::seconds(10)), 0) << program.output();
}

TEST_F(OrnisSetupWithHost, APlaceAnotherDeviceHoldsIsRefusedAndTheProbeFails) {
    // A PC Card beside an ISA board on interrupt 11, the one setup probes.
    const auto world = root.path() / "world.json";
    // The ISA board sits on interrupt 11, the same interrupt setup probes for the PC Card.
    std::ofstream(world) << R"({"name": "Two boards", "seed": 3,
      "accessPoints": [{"name": "Lobby", "bssid": "00:1D:7A:A0:00:01", "ssid": "corvex",
                        "ip": "10.0.0.1", "channel": 6, "position": {"x": 4, "y": 2}}],
      "adapters": [
        {"name": "card0", "bus": "pccard", "mac": "00:1D:7A:4C:30:01"},
        {"name": "board", "bus": "isa", "resources": {"ioBase": "0x280", "irq": 11},
         "mac": "00:1D:7A:4C:30:05"}]})";
    const Run r = setup("install PCMCIA6200");
    ASSERT_EQ(r.out, "WL22501\n") << r.err;
    // The host refuses the socket configuration, so none of the adapters run, yet the host still
    // exits 0 when stopped.
    ChildProgram program = host({"--world", world.string()});
    ASSERT_TRUE(program.waitFor("adapter(s) running", kLimit)) << program.output();
    EXPECT_NE(program.output().find("WL22501: the PC Card socket cannot be configured for I/O "
                                    "0x100, interrupt 11, attribute memory 0xC8000: interrupt 11 "
                                    "is already taken"),
              std::string::npos)
        << program.output();
    EXPECT_NE(program.output().find("0 of 1 adapter(s) running"), std::string::npos)
        << program.output();
    EXPECT_EQ(program.stop(std::chrono::seconds(10)), 0) << program.output();
}

// With nothing installed, the host brings up its default instance without configuring a PC Card
// socket. Afterwards, `reconfig` finds WL22501 and keeps its 0x300 and 0xD0000 while changing only
// NodeName.
TEST_F(OrnisSetupWithHost, TheHostsDefaultInstanceComesThroughTheSetupLibrary) {
    ChildProgram program = host();
    ASSERT_TRUE(program.waitFor("adapter(s) running", kLimit)) << program.output();
    EXPECT_NE(program.output().find("1 of 1 adapter(s) running"), std::string::npos)
        << program.output();
    EXPECT_EQ(program.output().find("PC Card socket"), std::string::npos) << program.output();
    EXPECT_EQ(program.stop(std::chrono::seconds(10)), 0) << program.output();
    // The setup's own record of the option: the tool can reconfigure it.
    const Run r = setup("reconfig WL22501 --set NodeName=Desk");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(keyword("WL22501", "NodeName"), RegValue::sz("Desk"));
    EXPECT_EQ(keyword("WL22501", "IoBaseAddress"), RegValue::dword(0x300));
    EXPECT_EQ(keyword("WL22501", "PCCARDAttributeMemoryAddress"), RegValue::dword(0xD0000));
}

}  // namespace
}  // namespace corvex
