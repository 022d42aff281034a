// The setup library's tables, values, probing and PC Card services check,
// on the fakes of its platform layers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ornis/entry_points.h"
#include "ornis/machine_layers.h"
#include "ornis/setup_state.h"
#include "ornis/testing/fake_layers.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/sqlite/testing/registry_fixture.h"

namespace corvex::ornis {
namespace {

using testing::FakeDetection;
using testing::FakeServiceManager;
using testing::FakeSystemDirectory;

// Each state gets fakes for detection and the service manager, plus a system directory that does
// not exist, and no registry.
class SetupStateTest : public ::testing::Test {
  protected:
    SetupState makeState() {
        return SetupState(SetupEnvironment{nullptr, &detection, &services, &directory, {}});
    }
    FakeDetection detection;
    FakeServiceManager services;
    FakeSystemDirectory directory{"/nonexistent/system32"};
};

// Options and keywords match in any case, and each option keeps its own values while another is
// selected. An unknown keyword is dropped, and an unknown option clears the selection.
TEST_F(SetupStateTest, OptionsCompareWithoutCaseAndKeepTheirValues) {
    SetupState s = makeState();
    EXPECT_EQ(s.getValue("IoBaseAddress"), "");  // no table yet
    ASSERT_TRUE(s.setCardOption("pcmcia7300"));
    EXPECT_EQ(s.getValue("IoBaseAddress"), "256");
    EXPECT_EQ(s.getValue("ioBASEaddress"), "256");
    s.setValue("InterruptNumber", "5");
    s.setValue("NoSuchKeyword", "1");  // ignored
    EXPECT_EQ(s.getValue("NoSuchKeyword"), "");
    ASSERT_TRUE(s.setCardOption("ISA7300"));
    EXPECT_EQ(s.getValue("InterruptNumber"), "10");
    ASSERT_TRUE(s.setCardOption("PCMCIA7300"));
    EXPECT_EQ(s.getValue("InterruptNumber"), "5");
    // An unknown option selects nothing.
    EXPECT_FALSE(s.setCardOption("PCMCIA9999"));
    EXPECT_EQ(s.getValue("InterruptNumber"), "");
    EXPECT_FALSE(s.adapterSetup("PCMCIA9999").has_value());
}

// For each 5200 option the table holds SSID1 as lower-case hexadecimal text, while getValue and
// setValue speak decimal: 255 is stored as ff. Values over 32 bits or with non-digits leave the
// stored value as it was.
TEST_F(SetupStateTest, SystemIdIsHexadecimalInTheTableAndDecimalOutside) {
    SetupState s = makeState();
    for (const char* option : {"PCMCIA5200", "ISA5200", "PCI5200"}) {
        SCOPED_TRACE(option);
        ASSERT_TRUE(s.setCardOption(option));
        EXPECT_EQ(s.getValue("SSID1"), "2");
        s.setValue("SSID1", "255");
        EXPECT_EQ(s.selected()->values[*s.selected()->find("SSID1")], "ff");
        EXPECT_EQ(s.getValue("SSID1"), "255");
        s.setValue("SSID1", "4294967295");
        EXPECT_EQ(s.getValue("SSID1"), "4294967295");
        s.setValue("SSID1", "4294967296");  // over 32 bits: unchanged
        s.setValue("SSID1", "12x");         // not a number: unchanged
        EXPECT_EQ(s.getValue("SSID1"), "4294967295");
    }
    // A typed text that is no hexadecimal number of 32 bits answers "".
    ASSERT_TRUE(s.setCardOption("PCMCIA5200"));
    auto& value = s.selected()->values[*s.selected()->find("SSID1")];
    // Text put straight into the table must parse as hexadecimal of at most 32 bits. xyz and -1 do
    // not parse, 123456789 has nine digits, and the empty text has none.
    for (const char* typed : {"xyz", "123456789", "", "-1"}) {
        value = typed;
        EXPECT_EQ(s.getValue("SSID1"), "") << typed;
    }
    // 0xABCDEF01 is 2882400001 in decimal, and upper-case digits are read too.
    value = "ABCDEF01";
    EXPECT_EQ(s.getValue("SSID1"), "2882400001");
}

// Compares every pair of the PCI5200 properties, then checks that SupportedRates stores and reads
// back.
TEST_F(SetupStateTest, ThePci5200TableHasEachKeywordOnce) {
    SetupState s = makeState();
    ASSERT_TRUE(s.setCardOption("PCI5200"));
    const auto& props = s.selected()->option->properties;
    for (std::size_t i = 0; i < props.size(); ++i) {
        for (std::size_t j = i + 1; j < props.size(); ++j) {
            EXPECT_NE(props[i].keyword, props[j].keyword);
        }
    }
    s.setValue("SupportedRates", "2");
    EXPECT_EQ(s.getValue("SupportedRates"), "2");
}

// IoRange has 128 entries 16 apart, so entry 16 is 0x100 = 256 and the last is 0x7F0. The last
// memory entry, 0xFE000, is stored as 1040384.
TEST_F(SetupStateTest, ChoiceListsShowHexadecimalAndStoreDecimal) {
    const auto io = choicesOf(ChoiceList::IoRange);
    ASSERT_EQ(io.size(), 128u);
    EXPECT_EQ(io[16].text, "100");
    EXPECT_EQ(io[16].value, "256");
    EXPECT_EQ(io.back().text, "7F0");
    const auto memory = choicesOf(ChoiceList::MemoryRange);
    EXPECT_EQ(memory.front().text, "A0000");
    EXPECT_EQ(memory.back().text, "FE000");
    EXPECT_EQ(memory.back().value, "1040384");
    const auto isa = choicesOf(ChoiceList::IsaIo);
    ASSERT_EQ(isa.size(), 4u);
    EXPECT_EQ(isa[1].text, "180");
    EXPECT_EQ(isa[1].value, "384");
}

// Probing: what the first free candidate of each kind gives, per table.
TEST_F(SetupStateTest, ProbingTakesTheFirstFreeCandidateOfEachKind) {
    struct Case {
        const char* option;
        std::set<std::uint32_t> busyPorts, busyMemory, activeLines;
        const char* interrupt;
        const char* io;
        const char* memory;  // "" where the table has no such keyword
    };
    // With nothing busy, PCMCIA6200 gets port 0x100 = 256 and memory 0xA0000 = 655360. With the
    // first three 1 KB memory steps busy, memory moves to 0xA0C00 = 658432. With 0x100 and 0x140
    // busy, the port becomes 0x150 = 336.
    const Case cases[] = {
        {"PCMCIA6200", {}, {}, {}, "11", "256", "655360"},
        {"PCMCIA6200", {0x100, 0x140}, {0xA0000, 0xA0400, 0xA0800}, {11, 3}, "7", "336", "658432"},
        {"PCMCIA7300", {0x100}, {}, {11}, "3", "272", ""},
        {"ISA7300", {}, {}, {}, "10", "320", ""},
        {"ISA7300", {0x140, 0x180}, {}, {10, 11}, "5", "768", ""},
    };
    // Each case builds its own fakes so busy sets do not carry over. openTraps must be 0
    // afterwards, so every interrupt trap that probing sets is removed again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        FakeDetection d;
        d.busyPorts = c.busyPorts;
        d.busyMemory = c.busyMemory;
        d.activeLines = c.activeLines;
        FakeServiceManager scm;
        SetupState s(SetupEnvironment{nullptr, &d, &scm, &directory, {}});
        EXPECT_EQ(s.adapterSetup(c.option), "CONTINUE");
        EXPECT_EQ(s.getValue("InterruptNumber"), c.interrupt);
        EXPECT_EQ(s.getValue("IoBaseAddress"), c.io);
        EXPECT_EQ(s.getValue("PCCARDAttributeMemoryAddress"), c.memory);
        EXPECT_EQ(d.openTraps(), 0u);
    }
}

// Whichever step fails, PCMCIA6200 keeps its table defaults: interrupt 10, port 0x180 = 384 and
// memory 0xD0000 = 851968. adapterSetup still answers CONTINUE.
TEST_F(SetupStateTest, EveryProbeFailureKeepsTheDefaults) {
    struct Case {
        const char* what;
        std::function<void(FakeDetection&, FakeServiceManager&)> fail;
    };
    const Case cases[] = {
        {"manager", [](auto&, auto& m) { m.managerOpens = false; }},
        {"create and open",
         [](auto&, auto& m) {
             m.createAnswer = ServiceManager::Result::Failed;
             m.serviceOpens = false;
         }},
        {"start", [](auto&, auto& m) { m.startAnswer = ServiceManager::Result::Failed; }},
        {"checks",
         [](auto& d, auto&) {
             d.failPortChecks = true;
             d.failMemoryChecks = true;
             d.failQueries = true;
         }},
        {"everything busy",
         [](auto& d, auto&) {
             // Busy marks cover the whole 64 KB port space in 16-byte steps and memory from
             // 0xA0000 up to 1 MB in 1 KB steps. All 16 lines refuse a trap, so no candidate can
             // be free.
             for (std::uint32_t p = 0; p < 0x10000; p += 16) {
                 d.busyPorts.insert(p);
             }
             for (std::uint32_t m = 0xA0000; m < 0x100000; m += 1024) {
                 d.busyMemory.insert(m);
             }
             for (std::uint32_t l = 0; l < 16; ++l) {
                 d.untrappable.insert(l);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDetection d;
        FakeServiceManager scm;
        c.fail(d, scm);
        SetupState s(SetupEnvironment{nullptr, &d, &scm, &directory, {}});
        EXPECT_EQ(s.adapterSetup("PCMCIA6200"), "CONTINUE");
        EXPECT_EQ(s.getValue("InterruptNumber"), "10");
        EXPECT_EQ(s.getValue("IoBaseAddress"), "384");
        EXPECT_EQ(s.getValue("PCCARDAttributeMemoryAddress"), "851968");
    }
    // A service that exists already, or runs already, still lets it probe.
    FakeDetection d;
    FakeServiceManager scm;
    // A failed create combined with a Running start still lets probing go on. The port 320 matches
    // the nothing-busy ISA7300 result above.
    scm.createAnswer = ServiceManager::Result::Failed;
    scm.startAnswer = ServiceManager::Result::Running;
    SetupState s(SetupEnvironment{nullptr, &d, &scm, &directory, {}});
    s.adapterSetup("ISA7300");
    EXPECT_EQ(s.getValue("IoBaseAddress"), "320");
    // Entry 1 of the recorded calls is the create, whose driver path is the system directory with
    // Drivers\NetDtect.sys appended.
    EXPECT_EQ(scm.calls.at(1),
              "create NetDetect NetDetect /nonexistent/system32\\Drivers\\NetDtect.sys");
}

// PCI options skip probing entirely, so neither fake sees a call, and their table opens with
// SSID1.
TEST_F(SetupStateTest, PciOptionsAreNotProbed) {
    SetupState s = makeState();
    EXPECT_EQ(s.adapterSetup("PCI7300"), "CONTINUE");
    EXPECT_TRUE(services.calls.empty());
    EXPECT_TRUE(detection.calls.empty());
    EXPECT_EQ(s.selected()->option->properties.front().keyword, "SSID1");
}

// The dialog's answer only picks CONTINUE or EXIT. The ok flag is read each time the dialog would
// be shown.
TEST_F(SetupStateTest, TheDialogAnswersContinueOrExitAndTheValuesStay) {
    SetupState s = makeState();
    bool ok = false;
    s.environment().showDialog = [&](SetupDialog&) { return ok; };
    EXPECT_EQ(s.adapterReconfig("PCMCIA7300"), "EXIT");
    ok = true;
    EXPECT_EQ(s.adapterReconfig("PCMCIA7300"), "CONTINUE");
    EXPECT_TRUE(detection.calls.empty());  // reconfiguring never probes
}

// ---- IsSoftexPcmcia ----------------------------------------------------------------------------

class SoftexTest : public ::testing::Test {
  protected:
    // Writes the contents as drivers\pcmcia.sys under a fresh system32 directory, then asks a
    // state whose system directory is that one.
    std::string answerFor(const std::string& contents) {
        std::filesystem::create_directories(temp.path() / "system32" / "drivers");
        std::ofstream(temp.path() / "system32" / "drivers" / "pcmcia.sys", std::ios::binary)
            << contents;
        return answerIn((temp.path() / "system32").string());
    }
    // Only the system directory is given, since the check reads a single file beneath it.
    std::string answerIn(const std::string& dir) {
        FakeSystemDirectory d(dir);
        SetupState s(SetupEnvironment{nullptr, nullptr, nullptr, &d, {}});
        return s.isSoftexPcmcia();
    }
    corvex::testing::TempDir temp{"ornis-softex-"};
};

TEST_F(SoftexTest, FindsTheWordInAnyCaseAnywhere) {
    // kSoftexChunk - 3 pad bytes plus "Sof" fill the first chunk exactly, leaving "Tex" at the
    // start of the next. A match must therefore survive the chunk boundary.
    const std::string pad(kSoftexChunk - 3, 'x');
    struct Case {
        std::string contents;
        const char* answer;
    };
    // The run of kSoftexChunk y's puts the whole word at the start of the second chunk, and the
    // mixed and lower case spellings show that case is ignored.
    const Case cases[] = {
        {"Copyright SOFTEX Inc.", "SoftexPcmcia"},
        {"softex", "SoftexPcmcia"},
        {pad + "SofTex" + pad, "SoftexPcmcia"},  // split between two chunks
        {std::string(kSoftexChunk, 'y') + "softex", "SoftexPcmcia"},
        {"Card and Socket Services", "Pcmcia"},
        {"soft ex", "Pcmcia"},
        {"", "Pcmcia"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answerFor(c.contents), c.answer) << c.contents.size();
    }
}

// A missing file answers Pcmcia. Extra slashes lengthen the name of the same directory: the check
// answers SoftexPcmcia at 239 characters but Pcmcia at 240, even though the file is there.
TEST_F(SoftexTest, NoFileOrALongDirectoryNameAnswersPcmcia) {
    EXPECT_EQ(answerIn((temp.path() / "nothing").string()), "Pcmcia");
    answerFor("softex");
    std::string longName = (temp.path() / "system32").string();
    EXPECT_EQ(answerIn(longName), "SoftexPcmcia");
    // The same directory behind names of 239 and 240 characters.
    std::string padded = longName;
    while (padded.size() < 239) {
        // Each slash goes in just before system32, so the path still leads to the same directory.
        padded.insert(padded.size() - std::string("system32").size(), "/");
    }
    EXPECT_EQ(answerIn(padded), "SoftexPcmcia");
    padded.insert(padded.size() - std::string("system32").size(), "/");
    ASSERT_EQ(padded.size(), 240u);
    EXPECT_EQ(answerIn(padded), "Pcmcia");
}

// ---- The C entry points ------------------------------------------------------------------------

TEST(EntryPointsTest, FewerArgumentsDoNothingAndAnswerEmpty) {
    // The library's state is one per process: select a table first.
    char option[] = "PCMCIA7300";
    // The C entry points take a count, a mutable argument array and an out pointer for the answer
    // string, and every call here returns 1.
    char* args[] = {option};
    char* result = nullptr;
    EXPECT_EQ(SetCardOption(1, args, &result), 1);
    EXPECT_EQ(result, nullptr);  // SetCardOption sets no result
    char keyword[] = "IoBaseAddress";
    char* get[] = {keyword};
    EXPECT_EQ(GetValue(1, get, &result), 1);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "256");
    // argv is never read past argc: a null array with a count of 0.
    for (auto fn : {&SetCardOption, &AdapterSetup, &AdapterReconfig, &GetValue, &SetValue,
                    &RemoveAdapterSetVars}) {
        result = nullptr;
        // With a count of 0, each entry point hands back an empty string rather than leaving the
        // result null.
        EXPECT_EQ(fn(0, nullptr, &result), 1);
        ASSERT_NE(result, nullptr);
        EXPECT_STREQ(result, "");
    }
    // SetValue with only the keyword changes nothing.
    EXPECT_EQ(SetValue(1, get, &result), 1);
    EXPECT_EQ(GetValue(1, get, &result), 1);
    EXPECT_STREQ(result, "256");
    // findEntryPoint matches names exactly, so a lower-case spelling finds nothing.
    EXPECT_EQ(findEntryPoint("GetValue"), &GetValue);
    EXPECT_EQ(findEntryPoint("getvalue"), nullptr);
}

// ---- The machine's resource map ----------------------------------------------------------------

class MachineDetectionTest : public corvex::testing::RegistryFixture {};

// With no instances installed, system board resources are still held: ports from 0xC0, and memory
// somewhere that 2 KB at 0xC7C00 overlaps but 2 KB at 0xC8000 does not. Memory from 0xF0000 is
// held too, since 0xEF800 plus 2048 ends exactly at 0xF0000 while 0xEFC00 runs to 0xF0400.
TEST_F(MachineDetectionTest, TheSystemBoardAndInstalledInstancesHoldTheirResources) {
    MachineDetection d(*reg_);
    EXPECT_EQ(d.portsInUse(0xC0, 64), true);
    EXPECT_EQ(d.portsInUse(0x100, 64), false);
    EXPECT_EQ(d.memoryInUse(0xC7C00, 2048), true);
    EXPECT_EQ(d.memoryInUse(0xC8000, 2048), false);
    EXPECT_EQ(d.memoryInUse(0xEF800, 2048), false);
    EXPECT_EQ(d.memoryInUse(0xEFC00, 2048), true);
    for (std::uint32_t line : {0u, 1u, 2u, 8u, 13u}) {
        auto trap = d.setInterruptTrap(line);
        ASSERT_TRUE(trap);
        EXPECT_EQ(d.queryInterruptTrap(*trap), true) << line;
        d.removeInterruptTrap(*trap);
    }
    EXPECT_FALSE(d.setInterruptTrap(16));

    // An instance that "Route" names holds its keywords' resources.
    const std::string params = "SYSTEM\\CurrentControlSet\\Services\\WL22501\\Parameters";
    ASSERT_TRUE(reg_->createKey(Hive::LocalMachine, params).ok());
    ASSERT_TRUE(
        reg_->setValue(Hive::LocalMachine, params, "IoBaseAddress", RegValue::dword(0x100)).ok());
    ASSERT_TRUE(
        reg_->setValue(Hive::LocalMachine, params, "InterruptNumber", RegValue::dword(11)).ok());
    ASSERT_TRUE(reg_->setValue(Hive::LocalMachine, params, "PCCARDAttributeMemoryAddress",
                               RegValue::sz("c8000"))
                    .ok());
    const std::string linkage = "SYSTEM\\CurrentControlSet\\Services\\WL2250\\Linkage";
    ASSERT_TRUE(reg_->createKey(Hive::LocalMachine, linkage).ok());
    ASSERT_TRUE(
        reg_->setValue(Hive::LocalMachine, linkage, "Route", RegValue::multiSz({"\"WL22501\""}))
            .ok());
    // The instance at port 0x100 reaches 0x130 but not 0x140, and its memory at 0xC8000 reaches
    // 0xC8400 but not 0xC8800.
    EXPECT_EQ(d.portsInUse(0x130, 64), true);
    EXPECT_EQ(d.portsInUse(0x140, 64), false);
    EXPECT_EQ(d.memoryInUse(0xC8400, 1024), true);
    EXPECT_EQ(d.memoryInUse(0xC8800, 1024), false);
    auto trap = d.setInterruptTrap(11);
    EXPECT_EQ(d.queryInterruptTrap(*trap), true);
}

}  // namespace
}  // namespace corvex::ornis
