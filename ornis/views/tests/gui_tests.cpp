// The setup dialog's Qt view on the offscreen platform, with screenshots in
// <build>/ornis/screenshots/.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "ornis/setup_dialog.h"
#include "ornis/setup_state.h"
#include "ornis/views/setup_dialog_view.h"
#include "platform/clock/real_clock.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/testing/qt_test_app.h"
#include "platform/qt/testing/when_modal.h"

namespace corvex::ornis {
namespace {

using qt::testing::whenModal;

// Looks a control up by its object name, the decimal form of the dialog's control id. A missing
// control records a failure but still returns null, so a lookup whose pointer is used further is
// followed by ASSERT_NE.
template <typename T>
T* child(QWidget* w, int id) {
    T* found = w->findChild<T*>(QString::number(id));
    EXPECT_NE(found, nullptr) << "no control " << id;
    return found;
}

// Grabs the widget and saves the image under ORNIS_SCREENSHOTS, creating the directory first. A
// failed save fails the test without stopping it.
void screenshot(QWidget* w, const char* name) {
    QDir().mkpath(QStringLiteral(ORNIS_SCREENSHOTS));
    const QString file = QStringLiteral(ORNIS_SCREENSHOTS) + "/" + name;
    EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
}

// Each test gets a fresh desktop and state. The test application must exist before any widget is
// made. The view is registered so the desktop can show the setup dialog. showDialog goes through
// runModal, so the dialog counts as accepted only when it closes with OK.
class SetupDialogGuiTest : public ::testing::Test {
  protected:
    SetupDialogGuiTest() {
        qt::testing::testApplication();
        registerSetupDialogView(desktop);
        state.environment().showDialog = [this](SetupDialog& d) {
            return desktop.runModal(d) == desktop::kIdOk;
        };
    }
    RealClock clock;
    qt::QtDesktop desktop{clock, "ornis-setup"};
    SetupState state;
};

TEST_F(SetupDialogGuiTest, Isa7300ShowsTheSwitchBlockAndItsClicksSetTheInterrupt) {
    // Set inside the whenModal callback, so the final check proves the callback ran at all.
    bool seen = false;
    whenModal(QStringLiteral("130"), [&](QWidget* w) {
        seen = true;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Wireless Ethernet Adapter Setup"));
        auto* list = child<QListWidget>(w, SetupDialog::kPropertyList);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 7);
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("IO Base Address (hexadecimal)"));
        EXPECT_EQ(list->currentRow(), 0);
        auto* combo = child<QComboBox>(w, SetupDialog::kValueList);
        ASSERT_NE(combo, nullptr);
        EXPECT_TRUE(combo->isVisible());
        EXPECT_FALSE(child<QLineEdit>(w, SetupDialog::kValueEdit)->isVisible());
        EXPECT_EQ(combo->currentText(), QStringLiteral("180"));
        // With row 0 (the IO base) selected, the sixth switch is shown and reads ON but cannot be
        // clicked.
        auto* sixth = child<QPushButton>(w, SetupDialog::kFirstSwitch + 5);
        EXPECT_TRUE(sixth->isVisible());
        EXPECT_FALSE(sixth->isEnabled());
        EXPECT_TRUE(sixth->property("on").toBool());
        EXPECT_TRUE(child<QLabel>(w, SetupDialog::kSwitchLabelOn)->isVisible());
        screenshot(w, "setup_isa7300.png");

        // On the Interrupt row the switches become clickable. Clicking switch 1 turns it ON and
        // the combo moves from 10 to 9. OK then commits 9 as InterruptNumber.
        list->setCurrentRow(1);  // Interrupt: 10
        EXPECT_EQ(combo->currentText(), QStringLiteral("10"));
        auto* first = child<QPushButton>(w, SetupDialog::kFirstSwitch);
        EXPECT_FALSE(first->property("on").toBool());
        first->click();
        EXPECT_TRUE(first->property("on").toBool());
        EXPECT_EQ(combo->currentText(), QStringLiteral("9"));
        screenshot(w, "setup_isa7300_switch1.png");
        child<QPushButton>(w, desktop::kIdOk)->click();
    });
    EXPECT_EQ(state.adapterReconfig("ISA7300"), "CONTINUE");
    EXPECT_TRUE(seen);
    EXPECT_EQ(state.getValue("InterruptNumber"), "9");
}

TEST_F(SetupDialogGuiTest, Pcmcia6200HidesTheSwitchesAndEditsText) {
    bool seen = false;
    whenModal(QStringLiteral("130"), [&](QWidget* w) {
        seen = true;
        EXPECT_FALSE(child<QPushButton>(w, SetupDialog::kFirstSwitch)->isVisible());
        EXPECT_FALSE(child<QLabel>(w, SetupDialog::kSwitchLabelOff)->isVisible());
        auto* combo = child<QComboBox>(w, SetupDialog::kValueList);
        EXPECT_EQ(combo->currentText(), QStringLiteral("D0000"));
        screenshot(w, "setup_pcmcia6200.png");
        auto* list = child<QListWidget>(w, SetupDialog::kPropertyList);
        // Client Name takes free text, so the line edit is shown and the combo hidden.
        list->setCurrentRow(6);  // Client Name
        auto* edit = child<QLineEdit>(w, SetupDialog::kValueEdit);
        EXPECT_TRUE(edit->isVisible());
        EXPECT_FALSE(combo->isVisible());
        edit->setFocus();
        edit->insert(QStringLiteral("Desk 4"));
        // Emitting textEdited by hand passes the inserted text on as if it had been typed.
        emit edit->textEdited(edit->text());
        screenshot(w, "setup_pcmcia6200_client_name.png");
        // The dialog closes with Cancel, yet NodeName is expected to hold "Desk 4" and
        // adapterSetup to return "EXIT", so the edit reaches the state while the dialog is open.
        child<QPushButton>(w, desktop::kIdCancel)->click();
    });
    EXPECT_EQ(state.adapterSetup("PCMCIA6200"), "EXIT");
    EXPECT_TRUE(seen);
    EXPECT_EQ(state.getValue("NodeName"), "Desk 4");
}

}  // namespace
}  // namespace corvex::ornis
