/*
 * Drives the two core dump windows through a fake desktop and a scripted card on virtual time, and
 * checks what each window writes to a temporary folder. Each test builds a dialog over the
 * fixture's app, and run() installs a script that the fake desktop calls while the dialog is
 * modal, so every check inside a script sees the window open. The adapter dump writes two files
 * thirty seconds apart, while the driver dump puts both of its snapshots into one file. Every
 * failure path must leave earlier files untouched and add none. Time moves only when seconds() or
 * the clock is advanced, and that is what drives the countdown.
 */
#include "kestra/diagnostics/core_dump_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "kestra/core/testing/kestra_rig.h"
#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/temp_dir.h"
#include "radiocard/results.h"

namespace corvex::kestra {
namespace {

using testing::KestraRig;
namespace fs = std::filesystem;

// Reads the whole file in binary mode, so zero bytes and line-end bytes come back unchanged; a
// file that cannot be opened yields an empty string.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class CoreDumpDialogTest : public ::testing::Test {
  protected:
    // Every test starts from a supported adapter whose aux memory at address 0 is kAuxMemoryBytes
    // of 0xAA. The install path points at the temporary folder, which is where the default dump
    // names are built.
    CoreDumpDialogTest() {
        rig.typicalAdapter();
        rig.app->adapter.type = adaptertype::kSupported;
        rig.card.auxMemory[0] = std::vector<std::uint8_t>(diagnostics::kAuxMemoryBytes, 0xAA);
        rig.app->profile.setString("Install", "InstallationPath", dir.path().string());
    }

    // Runs `dialog` with `script` inside; returns its result.
    int run(desktop::Dialog& dialog, const std::function<void(fake::FakeWindow&)>& script) {
        // The handler is keyed by the dialog's id and captures script by reference, which holds
        // because runModal returns before run does.
        rig.desktop.onDialog(dialog.dialogId(),
                             [&](desktop::Dialog&, fake::FakeWindow& window) { script(window); });
        return rig.desktop.runModal(dialog);
    }
    // The cast comes before the multiply, so the product is computed in Micros rather than in int.
    void seconds(int n) { rig.clock.advance(static_cast<Micros>(n) * 1'000'000); }

    KestraRig rig;
    // Holds the dump files; tests count its entries to prove the dialog wrote exactly what was
    // expected.
    corvex::testing::TempDir dir;
};

TEST_F(CoreDumpDialogTest, TwoAdapterDumpsThirtySecondsApartThroughTheCountdown) {
    CCoreDumpDialog dump(*rig.app);
    const fs::path one = dir.path() / "Core7300.1";
    const fs::path two = dir.path() / "Core7300.2";
    run(dump, [&](fake::FakeWindow& window) {
        EXPECT_EQ(window.centredCount(), 1);
        // Default names join the install path with a backslash, yet the files checked below are
        // found at dir/Core7300.1, so these names resolve to those paths.
        EXPECT_EQ(dump.file1, dir.path().string() + "\\Core7300.1");
        EXPECT_EQ(dump.file2, dir.path().string() + "\\Core7300.2");
        // The first file is written at once: it is on disk, and the second is absent, before any
        // time passes.
        dump.onCommand(CCoreDumpDialog::kDoDump);
        EXPECT_EQ(dump.firstLine(), "Core Dump 1 Complete... Waiting 30 seconds");
        EXPECT_EQ(dump.progress(), 100);
        // The file must have exactly this size and be readable and writable by its owner alone.
        ASSERT_EQ(fs::file_size(one), 131'136u);
        EXPECT_EQ(fs::status(one).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        const std::string bytes = contents(one);
        // Offset 0x400 keeps the 0xAA fill, while 0x401 and 0x5FF read back as zero, so those
        // bytes are blanked rather than copied.
        EXPECT_EQ(bytes[0x400], '\xAA');
        EXPECT_EQ(bytes[0x401], 0);
        EXPECT_EQ(bytes[0x5FF], 0);
        EXPECT_FALSE(fs::exists(two));

        // The window ignores its buttons and its closing while it counts.
        dump.onCommand(desktop::kIdOk);
        dump.onCommand(desktop::kIdCancel);
        dump.onCommand(CCoreDumpDialog::kDoDump);
        EXPECT_FALSE(window.ended());
        // One second of thirty is about 3.3 percent, which shows as 3; after 15 seconds the bar
        // stands at 50.
        seconds(1);
        EXPECT_EQ(dump.secondLine(), "Time Remaining 29 seconds");
        EXPECT_EQ(dump.progress(), 3);
        seconds(14);
        EXPECT_EQ(dump.secondLine(), "Time Remaining 15 seconds");
        EXPECT_EQ(dump.progress(), 50);
        EXPECT_TRUE(dump.busy());
        // At 30 seconds the second file is taken, the countdown timer is gone and the window
        // accepts OK again.
        seconds(15);
        EXPECT_FALSE(dump.busy());
        EXPECT_EQ(dump.secondLine(), "");
        EXPECT_EQ(dump.firstLine(), "Core Dump Complete!");
        EXPECT_EQ(dump.progress(), 100);
        EXPECT_EQ(fs::file_size(two), 131'136u);
        EXPECT_FALSE(window.timerPeriod(CoreDumpWindow::kCountdownTimer));
        dump.onCommand(desktop::kIdOk);
        EXPECT_TRUE(window.ended());
    });
    // Only the two dump files exist afterwards, so nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
}

TEST_F(CoreDumpDialogTest, BadNamesAndRefusedReadsSayWhyAndWriteNothing) {
    const fs::path one = dir.path() / "one";
    // A file with known contents that each failing case must leave as it is.
    std::ofstream(one) << "earlier";
    struct Case {
        std::string name1;
        std::string name2;
        std::function<void()> setUp;
        std::string firstLine;
    };
    const std::string missing = (dir.path() / "none" / "x").string();
    // The first case names the same file twice through a dot segment, and the second names a
    // folder that does not exist. The last two refuse the aux and the register reads, once with an
    // access-denied code and once with -1, which is reported as the adapter not answering.
    const Case cases[] = {
        {one.string(), (dir.path() / "." / "one").string(), [] {},
         "ERROR: Core Dump 1 and Core Dump 2 must be different files."},
        {missing, (dir.path() / "two").string(), [] {},
         "ERROR: Cannot Open File \"" + missing + "\" for Output."},
        {one.string(), (dir.path() / "two").string(),
         [&] {
             rig.card.failureLastError = radiocard::kErrorAccessDenied;
             rig.card.fail("ReadAuxRegBytes");
         },
         "ERROR: Cannot Read Adapter Memory (access denied)"},
        {one.string(), (dir.path() / "two").string(),
         [&] {
             rig.card.failureLastError = -1;
             rig.card.fail("ReadRegBytes");
         },
         "ERROR: Cannot Read Adapter Memory (the adapter did not answer)"},
    };
    for (const Case& c : cases) {
        // setUp arms a failure before the dialog is built; it is healed after each case, so the
        // next case starts with working reads.
        c.setUp();
        CCoreDumpDialog dump(*rig.app);
        run(dump, [&](fake::FakeWindow& window) {
            dump.file1 = c.name1;
            dump.file2 = c.name2;
            dump.onCommand(CCoreDumpDialog::kDoDump);
            EXPECT_EQ(dump.firstLine(), c.firstLine);
            EXPECT_FALSE(dump.busy());
            EXPECT_FALSE(window.timerPeriod(CoreDumpWindow::kCountdownTimer));
        });
        rig.card.heal("ReadAuxRegBytes");
        rig.card.heal("ReadRegBytes");
        // Nothing is written or truncated on failure: 'one' keeps its text and the folder holds
        // just that file.
        EXPECT_EQ(contents(one), "earlier") << c.firstLine;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << c.firstLine;
    }
}

TEST_F(CoreDumpDialogTest, DefaultNamesFallBackToTheUsersDataFolder) {
    // CORVEX_ROOT is set through the guard and the install path is emptied, so the default name
    // falls back to the user folder under that root.
    corvex::testing::EnvGuard env;
    env.set("CORVEX_ROOT", dir.path().string());
    rig.app->profile.setString("Install", "InstallationPath", "");
    CDriverCoreDumpDialog dump(*rig.app);
    run(dump, [&](fake::FakeWindow&) {
        EXPECT_EQ(dump.file, (dir.path() / "user").string() + "\\NDIS7300.cor");
    });
}

TEST_F(CoreDumpDialogTest, DriverDumpHoldsBothSnapshots) {
    // Each snapshot is 139'136 bytes; changing the fill between the two lets the file show which
    // snapshot came first.
    rig.card.coreDump = std::vector<std::uint8_t>(139'136, 0x11);
    const fs::path file = dir.path() / "NDIS7300.cor";
    CDriverCoreDumpDialog dump(*rig.app);
    run(dump, [&](fake::FakeWindow&) {
        EXPECT_EQ(dump.file, dir.path().string() + "\\NDIS7300.cor");
        dump.onCommand(CDriverCoreDumpDialog::kDoDump);
        EXPECT_EQ(dump.firstLine(), "Core Dump 1 Complete... Waiting 30 seconds");
        rig.card.coreDump->assign(139'136, 0x22);
        seconds(30);
        EXPECT_EQ(dump.firstLine(), "Core Dump Complete!");
    });
    // The file holds both snapshots back to back: the first one's 0x11 is at the front and the
    // second one's 0x22 is at the end.
    const std::string bytes = contents(file);
    ASSERT_EQ(bytes.size(), 2u * 139'136);
    EXPECT_EQ(bytes.front(), '\x11');
    EXPECT_EQ(bytes.back(), '\x22');
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CoreDumpDialogTest, DriverDumpFailuresNeverSayComplete) {
    const fs::path file = dir.path() / "NDIS7300.cor";
    struct Case {
        std::optional<std::vector<std::uint8_t>> state;
        bool secondFails;
        std::string firstLine;
    };
    // The cases are no state at all, an empty state, one byte over kDriverDumpLimit (the text
    // shows 1048577, so the limit is 1048576), and a good first snapshot whose second read is
    // refused.
    const Case cases[] = {
        {std::nullopt, false,
         "ERROR: Cannot Read the NDIS Driver Core Dump (the adapter did not answer)"},
        {std::vector<std::uint8_t>{}, false,
         "ERROR: Cannot Read the NDIS Driver Core Dump (the driver reported no state)"},
        {std::vector<std::uint8_t>(diagnostics::kDriverDumpLimit + 1), false,
         "ERROR: Cannot Read the NDIS Driver Core Dump (the driver reported 1048577 bytes)"},
        {std::vector<std::uint8_t>(100, 1), true,
         "ERROR: Cannot Read the NDIS Driver Core Dump (access denied)"},
    };
    for (const Case& c : cases) {
        std::ofstream(file) << "earlier";
        rig.card.coreDump = c.state;
        CDriverCoreDumpDialog dump(*rig.app);
        run(dump, [&](fake::FakeWindow&) {
            dump.onCommand(CDriverCoreDumpDialog::kDoDump);
            // Only the last case gets past the first snapshot: the dialog is counting down when
            // GetCoreDump is made to fail, and the error appears once the 30 seconds pass.
            if (c.secondFails) {
                EXPECT_TRUE(dump.busy());
                rig.card.failureLastError = radiocard::kErrorAccessDenied;
                rig.card.fail("GetCoreDump");
                seconds(30);
            }
            EXPECT_EQ(dump.firstLine(), c.firstLine);
            EXPECT_FALSE(dump.busy());
        });
        rig.card.heal("GetCoreDump");
        // The file keeps its earlier text even when the first snapshot was read, so nothing
        // reaches disk until both snapshots are in hand.
        EXPECT_EQ(contents(file), "earlier") << c.firstLine;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << c.firstLine;
    }
}

TEST_F(CoreDumpDialogTest, AnotherAdapterTypeIsUnsupported) {
    // With an adapter type other than kSupported, no default name is offered and the dump is
    // refused before any file is opened, which leaves the folder empty.
    rig.app->adapter.type = adaptertype::kNone;
    CCoreDumpDialog dump(*rig.app);
    run(dump, [&](fake::FakeWindow&) {
        EXPECT_EQ(dump.file1, "");
        dump.file1 = (dir.path() / "a").string();
        dump.file2 = (dir.path() / "b").string();
        dump.onCommand(CCoreDumpDialog::kDoDump);
        EXPECT_EQ(dump.firstLine(), "Unsupported function for this adapter!");
    });
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace corvex::kestra
