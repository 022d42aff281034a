// The diagnostics windows on the offscreen platform, on virtual time, over a
// scripted card: Enter in the dump windows, the small-font box, the core
// dump's count-down and the patcher's file choice. Screenshots of the debug
// info, the core dump mid count-down, the memory dump in both modes and the
// register dump go to KESTRA_SCREENSHOT_DIR.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kestra/core/testing/kestra_rig.h"
#include "kestra/diagnostics/core_dump_dialogs.h"
#include "kestra/diagnostics/debug_info_dialog.h"
#include "kestra/diagnostics/diagnostics_commands.h"
#include "kestra/diagnostics/dump_dialogs.h"
#include "kestra/diagnostics/views/diagnostics_views.h"
#include "kestra/qtsupport/dialog_units.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/testing/qt_test_app.h"
#include "platform/qt/testing/when_modal.h"

namespace corvex::kestra {
namespace {

using qt::testing::whenModal;

template <typename T>
T* child(QWidget* w, int id) {
    // Controls are found by an object name that is their numeric id in decimal. A missing control
    // is recorded as a failure and null is returned, so the caller decides whether to stop.
    T* found = w->findChild<T*>(QString::number(id));
    EXPECT_NE(found, nullptr) << "no control " << id;
    return found;
}

void saveScreenshot(QWidget* w, const char* name) {
    // Creates KESTRA_SCREENSHOT_DIR when needed and saves a grab of the whole window; a failed
    // save is reported with its file path.
    QDir().mkpath(QStringLiteral(KESTRA_SCREENSHOT_DIR));
    const QString file = QStringLiteral(KESTRA_SCREENSHOT_DIR) + "/" + name;
    EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
}

// Replaces an edit's text as a person types it.
void type(QWidget* w, int id, const char* text) {
    auto* e = child<QLineEdit>(w, id);
    ASSERT_NE(e, nullptr);
    // Selecting everything and deleting it first makes the typed text replace what the edit held
    // instead of being added to it.
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, QString::fromLatin1(text));
}

// Enter pressed in the edit that has the focus.
void enter(QWidget* w, int editId) {
    QTest::keyClick(child<QLineEdit>(w, editId), Qt::Key_Return);
}

// How many pixels of the dump area are not white: the text drawn there.
int inkIn(QWidget* w) {
    auto* canvas = w->findChild<DumpCanvas*>("dump");
    EXPECT_NE(canvas, nullptr);
    if (canvas == nullptr) {
        return 0;
    }
    const QImage picture = canvas->grab().toImage();
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // The comparison yields a bool, so each non-white pixel adds one. An all-white canvas
            // gives 0, which is how the tests tell that nothing has been drawn yet.
            ink += picture.pixelColor(x, y) != QColor(Qt::white);
        }
    }
    return ink;
}

class DiagnosticsGuiTest : public ::testing::Test {
  protected:
    // Builds the app by hand on a Qt desktop driven by the virtual clock, with the diagnostics
    // views registered so that each dialog gets its Qt widgets.
    DiagnosticsGuiTest() {
        QApplication& application = qt::testing::testApplication();
        views::applyDialogColours(application);
        desktop = std::make_unique<qt::QtDesktop>(clock, "Kestra");
        desktop->setInstanceDirectory(registry.dir() / "instances");
        registerDiagnosticsViews(*desktop);
        testing::giveTypicalAdapter(card);
        app = std::make_unique<CKestraApp>(*desktop, *registry, card, scale,
                                           "/opt/corvex/bin/Kestra");
        app->adapter.type = adaptertype::kSupported;
        app->profile.setString("Install", "InstallationPath", dir.path().string());
        scale.adoptSignalTable(testing::typicalSignalTable(), testing::typicalCaps());
        // Memory repeats A to Z from address 0, so 0x3FC holds 0x47: 1020 mod 26 is 6, and 0x41 +
        // 6 is 0x47.
        std::vector<std::uint8_t> memory(diagnostics::kAuxMemoryBytes);
        for (std::size_t i = 0; i < memory.size(); ++i) {
            memory[i] = static_cast<std::uint8_t>(0x41 + i % 26);
        }
        card.auxMemory[0] = memory;
        // The byte '1' at aux address 0x58 is what makes the debug info show K602.
        card.auxMemory[0x58] = {'1'};
        // Each register holds 0x10 plus its index, so every value is distinct and non-zero.
        for (std::size_t i = 0; i < card.registers.size(); ++i) {
            card.registers[i] = static_cast<std::uint8_t>(0x10 + i);
        }
    }

    VirtualClock clock;
    corvex::testing::TempRegistry registry;
    corvex::testing::ScriptedCard card{clock};
    quality::LinkQualityScale scale{[] { return std::uint32_t{0}; }};
    corvex::testing::TempDir dir;
    std::unique_ptr<qt::QtDesktop> desktop;
    std::unique_ptr<CKestraApp> app;
};

TEST_F(DiagnosticsGuiTest, DebugInfoShowsItsLabelsBesideTheirValues) {
    CDebugInfoDialog debug(*app);
    // whenModal matches the window by its id string and runs the script while that window is
    // shown.
    whenModal("155", [&](QWidget* w) {
        auto* labels = child<QLabel>(w, CDebugInfoDialog::kLabels);
        auto* values = child<QLabel>(w, CDebugInfoDialog::kValues);
        ASSERT_NE(labels, nullptr);
        ASSERT_NE(values, nullptr);
        EXPECT_EQ(w->windowTitle(), "WL2250 Debug Info");
        EXPECT_TRUE(labels->text().startsWith("WL2250 Debug Info\n-----"));
        EXPECT_TRUE(values->text().contains("=    K602"));
        // Advances virtual time by a second before the screenshot, so any refresh due by then has
        // run.
        clock.advance(1'000'000);
        saveScreenshot(w, "debug_info.png");
        child<QPushButton>(w, desktop::kIdOk)->click();
    });
    EXPECT_EQ(desktop->runModal(debug), desktop::kIdOk);
}

TEST_F(DiagnosticsGuiTest, CoreDumpCountsDownWithItsButtonsHeld) {
    CCoreDumpDialog dump(*app);
    whenModal("157", [&](QWidget* w) {
        EXPECT_EQ(child<QLineEdit>(w, CCoreDumpDialog::kFile1)->text().toStdString(),
                  dir.path().string() + "\\Core7300.1");
        // The second name is replaced by typing, which shows that the dump uses the text typed
        // into the edit.
        type(w, CCoreDumpDialog::kFile2, (dir.path() / "second.dmp").string().c_str());
        child<QPushButton>(w, CCoreDumpDialog::kDoDump)->click();
        // Halfway through the 30-second wait the bar reads 50 and OK is disabled.
        clock.advance(15'000'000);
        auto* first = child<QLabel>(w, CCoreDumpDialog::kFirstLine);
        auto* second = child<QLabel>(w, CCoreDumpDialog::kSecondLine);
        EXPECT_EQ(first->text(), "Core Dump 1 Complete... Waiting 30 seconds");
        EXPECT_EQ(second->text(), "Time Remaining 15 seconds");
        EXPECT_EQ(child<QProgressBar>(w, CoreDumpWindow::kProgress)->value(), 50);
        EXPECT_FALSE(child<QPushButton>(w, desktop::kIdOk)->isEnabled());
        saveScreenshot(w, "core_dump_countdown.png");
        // Escape and the close box do nothing while it counts.
        QTest::keyClick(w, Qt::Key_Escape);
        w->close();
        EXPECT_TRUE(w->isVisible());
        // The remaining 15 seconds end the countdown: the second dump goes into second.dmp and the
        // second line is cleared.
        clock.advance(15'000'000);
        EXPECT_EQ(first->text(), "Core Dump Complete!");
        EXPECT_EQ(second->text(), "");
        child<QPushButton>(w, desktop::kIdOk)->click();
    });
    EXPECT_EQ(desktop->runModal(dump), desktop::kIdOk);
    // Both files have the full dump size, and the second one carries the name typed into the edit.
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "Core7300.1"), 131'136u);
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "second.dmp"), 131'136u);
}

TEST_F(DiagnosticsGuiTest, MemoryDumpInByteAndWordModeAndTheSmallFont) {
    CMemoryDumpDialog dump(*app);
    whenModal("160", [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "RMx200 Memory Dump");
        // Nothing is drawn until Enter asks for a read.
        EXPECT_EQ(inkIn(w), 0);
        type(w, CMemoryDumpDialog::kAddress, "3FC");
        // The length is decimal: 64 bytes make 4 lines of 16 bytes.
        type(w, CMemoryDumpDialog::kLength, "64");
        enter(w, CMemoryDumpDialog::kLength);
        EXPECT_TRUE(w->isVisible());  // Enter reads again, it does not close
        ASSERT_EQ(dump.lines().size(), 4u);
        // 0x3FC to 0x400 show the letter pattern, while 0x401 and 0x403 are shown as 00.
        EXPECT_EQ(dump.lines()[0].substr(0, 31), "03FC   47 48 49 4A 4B 00 4D 00 ");
        const int byteInk = inkIn(w);
        EXPECT_GT(byteInk, 0);
        saveScreenshot(w, "memory_dump_byte.png");

        child<QRadioButton>(w, CMemoryDumpDialog::kWordMode)->click();
        enter(w, CMemoryDumpDialog::kAddress);
        // Word mode pairs bytes low byte first, so 0x47 at 0x3FC and 0x48 at 0x3FD read as 4847.
        EXPECT_EQ(dump.lines()[0].substr(0, 13), "03FC   4847  ");
        saveScreenshot(w, "memory_dump_word.png");

        // Ticking the box changes nothing until Enter, which stores the choice in the app and
        // switches to the 6-pixel character width.
        child<QCheckBox>(w, CDumpDialog::kSmallFont)->click();
        enter(w, CMemoryDumpDialog::kAddress);
        EXPECT_TRUE(app->smallDumpFont);
        EXPECT_EQ(dump.charWidth(), 6);
        child<QPushButton>(w, desktop::kIdCancel)->click();
    });
    EXPECT_EQ(desktop->runModal(dump), desktop::kIdCancel);
    EXPECT_TRUE(app->smallDumpFont);  // Cancel keeps what Enter stored
}

TEST_F(DiagnosticsGuiTest, RegisterDumpDrawsThirteenLines) {
    CRegisterDumpDialog dump(*app);
    whenModal("161", [&](QWidget* w) {
        EXPECT_EQ(child<QLineEdit>(w, CRegisterDumpDialog::kPrompt)->text(), "Press Enter");
        enter(w, CRegisterDumpDialog::kPrompt);
        // One Enter gives 13 lines from a single register read, and they are drawn on the canvas.
        ASSERT_EQ(dump.lines().size(), 13u);
        EXPECT_GT(inkIn(w), 0);
        saveScreenshot(w, "register_dump.png");
        child<QPushButton>(w, desktop::kIdOk)->click();
    });
    EXPECT_EQ(desktop->runModal(dump), desktop::kIdOk);
    // Exactly one read of the register block was made over the whole run.
    EXPECT_EQ(card.countOf("ReadRegBytes 00 52"), 1u);
}

TEST_F(DiagnosticsGuiTest, ThePatcherTakesItsFileFromTheOpenDialog) {
    const std::string file = (dir.path() / "fix.pat").string();
    {
        std::ofstream out(file, std::ios::binary);
        // One six-byte entry: the first two bytes give address 0x0700 low byte first, and the last
        // two are the two data bytes written there.
        const char entry[6] = {0x00, 0x07, 0, 0, 0x34, 0x12};
        out.write(entry, sizeof entry);
    }
    // The script answers the Qt file dialog by selecting the patch file and accepting, as OK
    // would.
    whenModal("openFileDialog", [&](QWidget* w) {
        auto* files = static_cast<QFileDialog*>(w);
        files->selectFile(QString::fromStdString(file));
        static_cast<QDialog*>(files)->accept();
    });
    int restarts = 0;
    // The second callback restarts the status timer, and it must run once after the patch.
    runDiagnosticsCommand(*app, nullptr, DiagnosticsItem::PatchFirmware,
                          {[] {}, [&] { ++restarts; }});
    EXPECT_EQ(card.countOf("WriteAuxRegBytes 700 2"), 1u);
    EXPECT_EQ(restarts, 1);
}

}  // namespace
}  // namespace corvex::kestra
