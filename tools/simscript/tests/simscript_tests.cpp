/*
 * Tests runScript end to end by feeding it scripts held in strings and comparing the exact exit
 * code, output and error text. The run helper gives every test its own streams, so nothing printed
 * by one run reaches another. The tests cover a probe sequence, a record read, script-switched
 * faults, the reporting of bad lines, an adapter taken from a world file and repeatability across
 * runs and buses.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tools/simscript/simscript.h"

namespace corvex::tools::simscript {
namespace {

// Both streams are kept as whole strings, so expectations compare complete text, newlines
// included.
struct Outcome {
    int exit;
    std::string out;
    std::string err;
};

// A default Options selects the lone adapter with the current profile and PC Card resources.
Outcome run(const std::string& script, Options options = {}) {
    std::istringstream in(script);
    std::ostringstream out, err;
    const int exit = runScript(in, out, err, options);
    return {exit, out.str(), err.str()};
}

TEST(Simscript, ProbeScriptGivesTheGoldenOutput) {
    const Outcome r = run(R"(# The driver's probe, by hand.
w8 0x06 0x00
w8 0x07 0x20
r16 0x06
w16 0x02 0xAA55
r16 2
w16 0x3A 0
w16 0x3C 0
rs16 0x3E 2
w16 0x00 0x0000
r16 0x00        # busy until the firmware runs
stall 10000
r16 0x00
r16 0x30
w16 0x34 0x0010
r8 0x30
attr-w8 0x3E0 0x45
attr-r8 0x3e0
eject
r16 0x32
insert
r16 0x32
)");
    // Streaming the error text into the failure message shows which script line was rejected.
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out,
              "r16 0x06 = 0x2000\n"
              "r16 0x02 = 0xAA55\n"
              "rs16 0x3E 2 = 0x0000 0x55A2\n"
              "r16 0x00 = 0x8000\n"
              "r16 0x00 = 0x0000\n"
              "r16 0x30 = 0x0010\n"
              "r8 0x30 = 0x00\n"
              "attr-r8 0x3E0 = 0x45\n"
              "r16 0x32 = 0xFFFF\n"
              "r16 0x32 = 0x0000\n");
    // A successful run must write nothing at all to the error stream.
    EXPECT_EQ(r.err, "");
}

TEST(Simscript, RecordReadThroughBap1) {
    const Outcome r = run(R"(
w16 0x02 0xFF17     # modulation record
w16 0x00 0x0021
stall 10000         # the card's firmware starts first
w16 0x1A 0xFF17
w16 0x1E 0
stall 25
r16 0x1E
rs16 0x38 2
r16 0x08
)");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out,
              "r16 0x1E = 0x2000\n"
              "rs16 0x38 2 = 0x0004 0x0001\n"
              "r16 0x08 = 0x0021\n");
}

TEST(Simscript, FaultsSwitchFromTheScript) {
    const Outcome r = run(R"(
fault command-never-completes 0x0000
w16 0x00 0
stall 100000
r16 0x30
fault clear
fault bap-error 1
w16 0x1A 0xFF00
w16 0x1E 0
stall 25
r16 0x1E
)");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "r16 0x30 = 0x0000\nr16 0x1E = 0x4000\n");
}

TEST(Simscript, BadLinesStopTheRunWithTheirLineNumber) {
    struct Case {
        const char* line;
        const char* message;
    };
    for (const Case& c : {Case{"w32 0x00 1", "line 3: unknown command 'w32'"},
                          Case{"w16 0x40 1", "line 3: port 0x40 is out of range"},
                          Case{"w16 0x3F 1", "line 3: port 0x3F is out of range"},
                          Case{"w8 0x02 0x100", "line 3: value 0x100 is out of range"},
                          Case{"r16", "line 3: usage: r16 PORT"},
                          Case{"r16 zero", "line 3: port 'zero' is not a number"},
                          Case{"r16 -2", "line 3: port '-2' is not a number"},
                          Case{"ws16 0x38 12345", "line 3: word '12345' is not 1 to 4"},
                          Case{"stall 09", "line 3: microseconds '09' is not a number"},
                          Case{"fault melt", "line 3: unknown fault 'melt'"},
                          Case{"fault bootloader-silent 0", "line 3: stage 0 does not exist"},
                          Case{"attr-r8 0x1000", "line 3: offset 0x1000 is out of range"}}) {
        // The trailing r16 0x04 must never print, which proves the run stops at the bad line.
        const Outcome r = run(std::string("r16 0x02\n\n") + c.line + "\nr16 0x04\n");
        EXPECT_EQ(r.exit, 1) << c.line;
        EXPECT_EQ(r.out, "r16 0x02 = 0x0000\n") << "nothing after the bad line runs";
        // rfind with position 0 only checks that the error starts with the message, so anything
        // after it is allowed.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    }
    // With ISA resources the attribute commands fail, and here the whole error line is matched
    // exactly.
    Options isa;
    isa.resources = sim::AdapterResources::isa();
    const Outcome r = run("attr-r8 0x3E0\n", isa);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "line 1: this adapter has no attribute memory (ISA)\n");
}

TEST(Simscript, RunsAgainstAnAdapterOfAWorld) {
    Options world;
    world.world = "default";
    // Enable the MAC, let it associate, read the status record's mode flags.
    const Outcome r = run(R"(
w16 0x00 0x0701
stall 2000000
r16 0x30
w16 0x02 0xFF50
w16 0x00 0x0021
stall 1000
w16 0x1A 0xFF50
w16 0x1E 0x0008
stall 25
rs16 0x38 1
)",
                          world);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "r16 0x30 = 0x0090\nrs16 0x38 1 = 0x0021\n")
        << "command complete and link change; configured and associated";

    // The default world is expected to have no adapter at index 5.
    world.adapter = 5;
    const Outcome missing = run("r16 0x00\n", world);
    EXPECT_EQ(missing.exit, 1);
    EXPECT_NE(missing.err.find("there is no adapter 5"), std::string::npos) << missing.err;
    // Even an empty script must report an unknown world by name.
    world.world = "no-such-world";
    EXPECT_NE(run("", world).err.find("no-such-world"), std::string::npos);
}

TEST(Simscript, SameScriptSameOutput) {
    // The script both enables the MAC and waits on virtual time, so equal output shows that timing
    // does not vary between runs.
    const std::string script = "w16 0x00 0x0701\nstall 3000\nr16 0x30\nrs16 0x08 3\n";
    EXPECT_EQ(run(script).out, run(script).out);
    Options pci;
    // PCI is compared with the default PC Card resources because the script touches only I/O
    // ports.
    pci.resources = sim::AdapterResources::pci();
    EXPECT_EQ(run(script, pci).out, run(script).out) << "the bus changes nothing behind the ports";
}

}  // namespace
}  // namespace corvex::tools::simscript
