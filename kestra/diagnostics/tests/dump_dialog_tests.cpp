/*
 * Exercises the dump, modify, record and debug info windows, and the menu commands that open them,
 * over a fake desktop and a scripted card. The fixture fills aux memory from 0 to 0x7FF with a
 * repeating A-to-Z pattern, so expected hex text can be worked out from the address. Tests set
 * fields such as address or length directly and send the command id that a button or Enter would
 * send. Reads are checked both by what the window shows and by the card's call log, which
 * clearCalls empties just before the step under test. refuse() arms failures with an access-denied
 * code, so the texts can name the cause.
 */
#include "kestra/diagnostics/dump_dialogs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "adapter/card/progress_dialog.h"
#include "adapter/diagnostics/dump_text.h"
#include "kestra/core/testing/kestra_rig.h"
#include "kestra/diagnostics/debug_info_dialog.h"
#include "kestra/diagnostics/diagnostics_commands.h"
#include "platform/posix/testing/temp_dir.h"
#include "radiocard/results.h"

namespace corvex::kestra {
namespace {

using corvex::testing::recordReadCall;
using testing::KestraRig;

class DiagnosticsTest : public ::testing::Test {
  protected:
    DiagnosticsTest() {
        rig.typicalAdapter();
        rig.app->adapter.type = adaptertype::kSupported;
        // 0x800 bytes cover every address these tests read, including 0x401, 0x403 and the patch
        // area at 0x600.
        std::vector<std::uint8_t> memory(0x800);
        for (std::size_t i = 0; i < memory.size(); ++i) {
            memory[i] = static_cast<std::uint8_t>(0x41 + i % 26);
        }
        rig.card.auxMemory[0] = memory;
    }

    // Runs `dialog`; `script` acts while it is open.
    int run(desktop::Dialog& dialog, const std::function<void()>& script) {
        // The script takes no window and acts on the dialog object; the fake desktop cancels the
        // dialog if the script leaves it open.
        rig.desktop.onDialog(dialog.dialogId(),
                             [&](desktop::Dialog&, fake::FakeWindow&) { script(); });
        return rig.desktop.runModal(dialog);
    }

    void refuse(const std::string& operation) {
        // The error code is set first, so the next failure of the operation is reported as access
        // denied; the operation keeps failing until it is healed.
        rig.card.failureLastError = radiocard::kErrorAccessDenied;
        rig.card.fail(operation);
    }

    KestraRig rig;
};

TEST_F(DiagnosticsTest, MemoryDumpMasksKeyBytesInBothModes) {
    CMemoryDumpDialog dump(*rig.app);
    run(dump, [&] {
        EXPECT_TRUE(dump.lines().empty());  // nothing is read before Enter
        dump.address = "3FC";
        dump.length = "20";
        rig.card.clearCalls();
        dump.onCommand(CDumpDialog::kEnter);
        // Address and length go out as typed: 3FC is hex and 20 is a decimal count, which gives
        // one full line of 16 bytes and one of 4.
        EXPECT_EQ(rig.card.calls(), std::vector<std::string>{"ReadAuxRegBytes 3FC 20"});
        ASSERT_EQ(dump.lines().size(), 2u);
        // 0x3FC..0x3FF as read, then 0x401 and 0x403 blanked.
        EXPECT_EQ(dump.lines()[0].substr(0, 31), "03FC   47 48 49 4A 4B 00 4D 00 ");
        dump.wordMode = true;
        dump.onCommand(CDumpDialog::kEnter);
        // Word mode reads the same bytes low byte first; 0x400 is 0x4B and 0x401 is blanked, which
        // gives 004B.
        EXPECT_EQ(dump.lines()[0].substr(0, 31), "03FC   4847  4A49  004B  004D  ");
        EXPECT_TRUE(dump.failure().empty());
    });
}

TEST_F(DiagnosticsTest, ARefusedDumpShowsZerosAndSaysWhy) {
    // Memory at 0x3000 is non-zero, so zeros in the dump can come only from the refused read.
    rig.card.auxMemory[0x3000] = std::vector<std::uint8_t>(256, 0x77);
    CMemoryDumpDialog memory(*rig.app);
    CRegisterDumpDialog registers(*rig.app);
    rig.card.registers.fill(0x55);
    refuse("ReadAuxRegBytes");
    refuse("ReadRegBytes");
    run(memory, [&] {
        memory.address = "0x3000";
        memory.length = "16";
        memory.onCommand(CDumpDialog::kEnter);
        ASSERT_EQ(memory.lines().size(), 1u);
        // The address field accepts a 0x prefix, and the 16 bytes fit on one line.
        EXPECT_EQ(memory.lines()[0].substr(0, 12), "3000   00 00");
        EXPECT_EQ(memory.failure(), "Read failed: access denied");
    });
    run(registers, [&] {
        registers.onCommand(CDumpDialog::kEnter);
        // The register dump also shows zeros in this column instead of the 0x55 fill.
        EXPECT_EQ(registers.lines()[0].substr(25, 4), "0000");
        EXPECT_EQ(registers.failure(), "Read failed: access denied");
    });
}

TEST_F(DiagnosticsTest, PageAndRegisterDumps) {
    CPageDumpDialog page(*rig.app);
    run(page, [&] {
        page.page = "8";
        rig.card.clearCalls();
        page.onCommand(CDumpDialog::kEnter);
        // Page 8 starts at 8 × 128 = 1024 = 0x400 and reads 128 bytes, which fill 8 lines of 16.
        EXPECT_EQ(rig.card.calls(), std::vector<std::string>{"ReadAuxRegBytes 400 128"});
        ASSERT_EQ(page.lines().size(), 8u);
        // Page lines use six address digits and lower-case bytes, unlike the memory dump.
        EXPECT_EQ(page.lines()[0].substr(0, 18), "000400   4b 00 4d ");
        EXPECT_EQ(page.lines()[1].substr(0, 6), "000410");
        EXPECT_TRUE(page.lines()[7].ends_with("  "));
        // A page beyond 32 bits of memory is not read, and its address does not wrap.
        page.page = "2000000";
        rig.card.clearCalls();
        page.onCommand(CDumpDialog::kEnter);
        EXPECT_TRUE(rig.card.calls().empty());
        // The page number is hex: 0x2000000 × 128 is 0x100000000, one past 32 bits, so no read is
        // made and the full nine-digit address is shown.
        EXPECT_EQ(page.lines()[0].substr(0, 9), "100000000");
    });
    CRegisterDumpDialog registers(*rig.app);
    for (std::size_t i = 0; i < rig.card.registers.size(); ++i) {
        // Each register holds its own index, so the word at 0x32 reads 3332, low byte first.
        rig.card.registers[i] = static_cast<std::uint8_t>(i);
    }
    run(registers, [&] {
        EXPECT_EQ(registers.prompt, "Press Enter");
        rig.card.clearCalls();
        registers.onCommand(CDumpDialog::kEnter);
        // The whole register block is read in one call.
        EXPECT_EQ(rig.card.calls(), std::vector<std::string>{"ReadRegBytes 00 52"});
        ASSERT_EQ(registers.lines().size(), 13u);
        EXPECT_NE(registers.lines()[12].find("IntEn (32)  3332"), std::string::npos);
    });
}

TEST_F(DiagnosticsTest, RecordDumpReadsTheLengthWordThenTheRecord) {
    struct Case {
        std::string rid;
        std::vector<std::uint8_t> record;
        std::string name;
        std::vector<std::string> calls;
    };
    // FF15 is read at a fixed 25 bytes. The others first read the 2-byte length word: 0x0010 is
    // followed by a read of 16, 0x0001 by a read of 2, and 0xFFFF by a read capped at 4000. 1FF00
    // does not fit in 16 bits, so it is named Unknown RID and nothing is read.
    const Case cases[] = {
        {"FF15", {}, "First WEP Key", {recordReadCall(0xFF15, 25)}},
        {"FF50", {0x10, 0x00}, "Status", {recordReadCall(0xFF50, 2), recordReadCall(0xFF50, 16)}},
        {"FF20",
         {0x01, 0x00},
         "Filled in Config",
         {recordReadCall(0xFF20, 2), recordReadCall(0xFF20, 2)}},
        {"FF21",
         {0xFF, 0xFF},
         "Factory Default Config",
         {recordReadCall(0xFF21, 2), recordReadCall(0xFF21, 4000)}},
        {"1FF00", {}, "Unknown RID", {}},
    };
    for (const Case& c : cases) {
        // Records are stored under the id cut to 16 bits; cases without data store nothing.
        if (!c.record.empty()) {
            rig.card.records[static_cast<std::uint16_t>(diagnostics::readHexField(c.rid))] =
                c.record;
        }
        CRidDumpDialog dump(*rig.app);
        run(dump, [&] {
            // Each new window starts at FF00.
            EXPECT_EQ(dump.rid, "FF00");
            dump.rid = c.rid;
            rig.card.clearCalls();
            dump.onCommand(CDumpDialog::kEnter);
            EXPECT_EQ(dump.name(), c.name);
            EXPECT_EQ(rig.card.calls(), c.calls) << c.rid;
        });
    }
    // A record that keeps failing is tried 20 times, then shown as zeros.
    rig.card.fail("ReadRID");
    CRidDumpDialog dump(*rig.app);
    run(dump, [&] {
        rig.card.clearCalls();
        dump.onCommand(CDumpDialog::kEnter);
        EXPECT_EQ(rig.card.calls().size(), 20u);
        EXPECT_EQ(dump.failure(), "Read failed: the adapter did not answer");
        ASSERT_EQ(dump.lines().size(), 1u);
        EXPECT_EQ(dump.lines()[0].substr(0, 12), "0000   00 00");
    });
}

TEST_F(DiagnosticsTest, TheSmallFontBoxIsKeptOnEnterAndOnTheRecordDumpsOk) {
    struct Case {
        std::function<std::unique_ptr<CDumpDialog>()> make;
        int closeWith;
        bool kept;
    };
    auto memory = [&] { return std::make_unique<CMemoryDumpDialog>(*rig.app); };
    auto record = [&] { return std::make_unique<CRidDumpDialog>(*rig.app); };
    // The memory dump stores the box only on Enter, not on OK; the record dump stores it on OK and
    // drops it on Cancel.
    const Case cases[] = {
        {memory, desktop::kIdOk, false},
        {memory, CDumpDialog::kEnter, true},
        {record, desktop::kIdOk, true},
        {record, desktop::kIdCancel, false},
    };
    for (const Case& c : cases) {
        // Reset on each round so that each case shows only its own effect.
        rig.app->smallDumpFont = false;
        auto dump = c.make();
        const int result = run(*dump, [&] {
            // Every window opens at the large width while the app setting is false.
            EXPECT_EQ(dump->charWidth(), CDumpDialog::kLargeCharWidth);
            dump->smallFont = true;
            dump->onCommand(c.closeWith);
        });
        EXPECT_EQ(rig.app->smallDumpFont, c.kept) << c.closeWith;
        // Enter never closes the window (the script's end cancels it).
        EXPECT_EQ(result, c.closeWith == CDumpDialog::kEnter ? desktop::kIdCancel : c.closeWith);
    }
}

TEST_F(DiagnosticsTest, ModifyWindowsReadWriteAndKeepValueWhenRefused) {
    CMemoryModifyDialog memory(*rig.app);
    run(memory, [&] {
        // Reading at 0x401 gives the word low byte first: 0x401 is blanked to 00 and 0x402 holds
        // 0x4D, hence 4D00.
        memory.address = "401";
        memory.onCommand(CModifyDialog::kRead);
        EXPECT_EQ(memory.value, "4D00");  // 0x401 is a key byte: blanked
        memory.address = "0x600";
        memory.value = "BEEF";
        memory.onCommand(CModifyDialog::kWrite);
        EXPECT_EQ(memory.value, "BEEF");
        // BEEF is stored low byte first, so 0xEF lands at 0x600.
        EXPECT_EQ(rig.card.auxMemory[0][0x600], 0xEF);
        refuse("ReadAuxRegBytes");
        memory.value = "1234";
        memory.onCommand(CModifyDialog::kRead);
        // A refused read leaves the field as it was and reports the reason in a message box, which
        // is checked after the window closes.
        EXPECT_EQ(memory.value, "1234");
    });
    ASSERT_FALSE(rig.desktop.messages().empty());
    EXPECT_EQ(rig.desktop.messages().back().text, "Read failed: access denied");

    CRegisterModifyDialog registers(*rig.app);
    run(registers, [&] {
        // Register addresses are hex too: 32 is register 0x32, and the low byte 0xFF of 00FF lands
        // there.
        registers.address = "32";
        registers.value = "00FF";
        registers.onCommand(CModifyDialog::kWrite);
        EXPECT_EQ(registers.value, "00FF");
        EXPECT_EQ(rig.card.registers[0x32], 0xFF);
        refuse("WriteRegBytes");
        registers.value = "1";
        registers.onCommand(CModifyDialog::kWrite);
        // A refused write keeps the typed value.
        EXPECT_EQ(registers.value, "1");
    });
    EXPECT_EQ(rig.desktop.messages().back().text, "Write failed: access denied");
}

TEST_F(DiagnosticsTest, RecordWriterChecksTheFileBeforeWriting) {
    corvex::testing::TempDir dir;
    const std::string digits = "0102030405060708090A0B0C0D0E0F101112131415161718";
    struct Case {
        std::optional<std::string> text;  // nothing: no such file
        std::string status;
        bool written;
    };
    // The good file starts with the length word 1900, which is 0x0019 = 25, followed by 23 data
    // bytes from 46 digits, making the 25-byte write; the trailing FFFF is not among the bytes
    // written. An odd digit count, a length of 1, a non-hex G and a missing file are each refused
    // with no write.
    const Case cases[] = {
        {"1900" + digits.substr(0, 46) + "FFFF", "RID Data write complete...", true},
        {"1900" + digits.substr(0, 45), "ERROR: Invalid RID Data in File \"%\".", false},
        {"0100", "ERROR: Invalid RID Data in File \"%\".", false},
        {"03004G", "ERROR: Invalid RID Data in File \"%\".", false},
        {std::nullopt, "ERROR: Cannot Open File \"%\" for Input.", false},
    };
    for (const Case& c : cases) {
        const std::string file = (dir.path() / "record.txt").string();
        std::filesystem::remove(file);
        if (c.text) {
            std::ofstream(file) << *c.text;
        }
        rig.card.writes.clear();
        CWriteRidDialog writer(*rig.app);
        run(writer, [&] {
            EXPECT_EQ(writer.rid, "FF70");
            writer.onCommand(CWriteRidDialog::kWriteRid);
            // Without a file name the writer asks for one and writes nothing.
            EXPECT_EQ(writer.status(), "Please enter a valid RID Data file name!");
            writer.file = file;
            writer.onCommand(CWriteRidDialog::kWriteRid);
            std::string expected = c.status;
            // The '%' in the expected text is replaced by the file path, which is known only at
            // run time.
            if (const auto at = expected.find('%'); at != std::string::npos) {
                expected.replace(at, 1, file);
            }
            EXPECT_EQ(writer.status(), expected);
        });
        ASSERT_EQ(rig.card.writes.size(), c.written ? 1u : 0u) << c.status;
        if (c.written) {
            EXPECT_EQ(rig.card.writes[0].rid, 0xFF70);
            EXPECT_EQ(rig.card.writes[0].bytes.size(), 25u);
            EXPECT_EQ(rig.card.writes[0].bytes[0], 0x19);
        }
    }
    const std::string file = (dir.path() / "ok.txt").string();
    // 0200 declares two bytes, the length word alone; it passes the file checks, so the failing
    // WriteRID is reached.
    std::ofstream(file) << "0200";
    rig.card.fail("WriteRID");
    CWriteRidDialog writer(*rig.app);
    run(writer, [&] {
        writer.file = file;
        writer.onCommand(CWriteRidDialog::kWriteRid);
        EXPECT_EQ(writer.status(), "ERROR: RID Data write failed!");
    });
}

// ---- Commands ----------------------------------------------------------------------------------

class DiagnosticsCommandTest : public DiagnosticsTest {
  protected:
    void command(DiagnosticsItem item) {
        // The callbacks log stop and restart, so tests can check that the status timer is paused
        // around each command and left alone when nothing opens.
        runDiagnosticsCommand(
            *rig.app, nullptr, item,
            {[&] { timer.push_back("stop"); }, [&] { timer.push_back("restart"); }});
    }
    std::vector<std::string> timer;
};

TEST_F(DiagnosticsCommandTest, EachCommandNeedsAnAdapterAndPausesTheStatusTimer) {
    // With no card inserted, each command warns with a beep and the no-adapter message before
    // anything else happens.
    rig.card.inserted = false;
    command(DiagnosticsItem::MemoryDump);
    command(DiagnosticsItem::K300Dump);
    EXPECT_EQ(rig.desktop.beeps(),
              (std::vector<desktop::Beep>{desktop::Beep::Warning, desktop::Beep::Warning}));
    ASSERT_EQ(rig.desktop.messages().size(), 2u);
    EXPECT_EQ(rig.desktop.messages()[0].text, kNoAdaptersFound);
    EXPECT_TRUE(rig.desktop.dialogsOpened().empty());
    EXPECT_TRUE(timer.empty());

    rig.card.inserted = true;
    // With a card inserted, the K300 and beacon commands report that they are unsupported, still
    // without touching the timer.
    command(DiagnosticsItem::K300Dump);
    command(DiagnosticsItem::BeaconsPerFrequency);
    EXPECT_EQ(rig.desktop.messages()[2].text, kK300NotSupported);
    EXPECT_EQ(rig.desktop.messages()[3].text, kBeaconsNotSupported);
    EXPECT_TRUE(rig.desktop.dialogsOpened().empty());
    EXPECT_TRUE(timer.empty());

    // A command that opens a window stops the timer first and restarts it afterwards.
    command(DiagnosticsItem::RegisterDump);
    EXPECT_EQ(rig.desktop.dialogsOpened(), std::vector<int>{CRegisterDumpDialog::kDialogId});
    EXPECT_EQ(timer, (std::vector<std::string>{"stop", "restart"}));
}

TEST_F(DiagnosticsCommandTest, PatcherWritesWholeEntriesAndStopsAtARefusal) {
    corvex::testing::TempDir dir;
    const std::string file = (dir.path() / "fix.pat").string();
    {
        std::ofstream out(file, std::ios::binary);
        // Two six-byte entries (address low byte first, two zero bytes, two data bytes) and one
        // stray byte; only whole entries are written, so exactly two writes are expected.
        const char bytes[13] = {0x00, 0x06, 0, 0, 0x34, 0x12, 0x02, 0x06, 0, 0, 0x78, 0x56, 0x7F};
        out.write(bytes, sizeof bytes);
    }
    rig.desktop.nextFileName(file);
    command(DiagnosticsItem::PatchFirmware);
    EXPECT_EQ(rig.card.auxMemory[0][0x600], 0x34);
    EXPECT_EQ(rig.card.auxMemory[0][0x603], 0x56);
    EXPECT_EQ(
        rig.card.countOf("WriteAuxRegBytes 600 2") + rig.card.countOf("WriteAuxRegBytes 602 2"),
        2u);
    // The progress window outlives the command as patchProgress, so its final state can be read
    // here.
    auto* progress = static_cast<CProgressDialog*>(rig.app->patchProgress.get());
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->title(), "Firmware Patch Complete!");
    EXPECT_EQ(progress->position(), 100);
    EXPECT_TRUE(progress->finished());
    EXPECT_EQ(timer, (std::vector<std::string>{"stop", "restart"}));
    const auto& request = rig.desktop.fileRequests().back();
    EXPECT_EQ(request.defaultExtension, "pat");
    EXPECT_EQ(request.filters[0].description, "Firmware Patch Files (*.pat)");

    // The second entry is refused: the window says how far it got and can be closed.
    timer.clear();
    rig.card.fail("WriteAuxRegBytes", 0);
    rig.card.heal("WriteAuxRegBytes");
    rig.desktop.nextFileName(file);
    rig.card.clearCalls();
    // The first entry is now refused, so neither of the two is written and no further entry is
    // tried.
    refuse("WriteAuxRegBytes");
    command(DiagnosticsItem::PatchFirmware);
    progress = static_cast<CProgressDialog*>(rig.app->patchProgress.get());
    EXPECT_EQ(progress->title(), "ERROR: Firmware Patch Failed! (0 of 2 entries written)");
    EXPECT_TRUE(progress->finished());
    EXPECT_EQ(rig.card.countOf("WriteAuxRegBytes 600 2"), 1u);
    EXPECT_EQ(timer, (std::vector<std::string>{"stop", "restart"}));

    // A file that cannot be opened; then the dialog cancelled.
    timer.clear();
    rig.desktop.nextFileName((dir.path() / "none.pat").string());
    command(DiagnosticsItem::PatchFirmware);
    progress = static_cast<CProgressDialog*>(rig.app->patchProgress.get());
    EXPECT_EQ(progress->title(),
              "ERROR: Cannot Open File \"" + (dir.path() / "none.pat").string() + "\" for Input.");
    EXPECT_TRUE(progress->finished());
    // No file name is queued this time; the timer is still stopped and restarted.
    command(DiagnosticsItem::PatchFirmware);
    EXPECT_EQ(timer, (std::vector<std::string>{"stop", "restart", "stop", "restart"}));
}

// ---- Debug info --------------------------------------------------------------------------------

TEST(ProcessorTypeTest, Texts) {
    // The character at aux 0x58 picks the processor name, and any other character asks for a newer
    // boot block. With no character, the text carries the error cause when one is known.
    EXPECT_EQ(processorTypeText('0', 0), "K601");
    EXPECT_EQ(processorTypeText('1', 0), "K602");
    EXPECT_EQ(processorTypeText('X', 0), "Need V1.14 Boot Block or newer");
    EXPECT_EQ(processorTypeText(std::nullopt, radiocard::kErrorAccessDenied),
              "Unknown (access denied)");
    EXPECT_EQ(processorTypeText(std::nullopt, -1), "Unknown");
}

TEST_F(DiagnosticsTest, DebugInfoLinesOnNtAndWindows95) {
    rig.app->adapter.driverKey = "SYSTEM\\CurrentControlSet\\Services\\WL22501\\Parameters";
    (*rig.registry).createKey(Hive::LocalMachine, rig.app->adapter.driverKey);
    for (auto [name, value] :
         {std::pair{"InterruptNumber", 10u}, std::pair{"IoBaseAddress", 0x300u},
          std::pair{"PCCARDAttributeMemoryAddress", 0xD0000u}}) {
        (*rig.registry)
            .setValue(Hive::LocalMachine, rig.app->adapter.driverKey, name, RegValue::dword(value));
    }
    rig.card.auxMemory[0x58] = {'1'};
    // The boot block word is stored low byte first at 0x7E, so 03 then 02 give 0x0203, shown as
    // V2.03.
    rig.card.records[rid::kCapabilities][0x7E] = 0x03;  // boot block word 0x0203
    rig.card.records[rid::kCapabilities][0x7F] = 0x02;
    for (const desktop::OsVersion os : {desktop::kWindowsNT4, desktop::kWindows95}) {
        rig.desktop.setOsVersion(os);
        CDebugInfoDialog debug(*rig.app);
        run(debug, [&] {
            const std::string labels = debug.labels();
            EXPECT_TRUE(labels.starts_with("WL2250 Debug Info\n" + std::string(35, '-') +
                                           "\nProcessor Type\nFirmware Version\n"));
            EXPECT_TRUE(debug.values().starts_with("\n\n=    K602\n=    V"));
            EXPECT_EQ(labels.find("IRQ") != std::string::npos, os.isNT());
            if (os.isNT()) {
                // The I/O range spans 0x40 ports from 0x300, and the memory range spans 0x1000
                // bytes from 0xD0000.
                EXPECT_NE(debug.values().find("=    0300 - 033F\n=    D0000 - D0FFF\n=    10\n"),
                          std::string::npos)
                    << debug.values();
            }
            EXPECT_NE(debug.values().find("=    V2.03"), std::string::npos) << debug.values();
            // Labels are written once; values on every tick.
            rig.clock.advance(static_cast<Micros>(rig.app->settings.screenUpdateTime) * 1000);
            EXPECT_EQ(debug.labelWrites(), 1);
        });
    }
    // The adapter gone: the window closes with -2.
    CDebugInfoDialog debug(*rig.app);
    EXPECT_EQ(
        run(debug,
            [&] {
                // GetStats failing on the next tick ends the window with kGone.
                rig.card.fail("GetStats");
                rig.clock.advance(static_cast<Micros>(rig.app->settings.screenUpdateTime) * 1000);
            }),
        CDebugInfoDialog::kGone);
}

}  // namespace
}  // namespace corvex::kestra
