// The setup dialog's behaviour on the fake desktop.
#include <gtest/gtest.h>

#include "ornis/setup_dialog.h"
#include "ornis/setup_state.h"
#include "platform/clock/virtual_clock.h"
#include "platform/fakedesktop/fake_desktop.h"

namespace corvex::ornis {
namespace {

// Each test drives the real dialog logic on a fake desktop under a virtual clock. No window
// appears, and the script stands in for the user.
class SetupDialogTest : public ::testing::Test {
  protected:
    // Runs AdapterReconfig of `option` with `script` inside the dialog.
    std::optional<std::string> run(const char* option,
                                   const std::function<void(SetupDialog&)>& script) {
        // The handler runs while the dialog is modal. It records the window title and hands the
        // dialog to the script, which can end it through onCommand with OK or Cancel.
        desktop.onDialog(SetupDialog::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow& w) {
            title = w.title();
            script(static_cast<SetupDialog&>(d));
        });
        // showDialog reports true only when the modal run ends with OK. adapterReconfig turns that
        // into CONTINUE and anything else into EXIT.
        state.environment().showDialog = [this](SetupDialog& d) {
            return desktop.runModal(d) == desktop::kIdOk;
        };
        return state.adapterReconfig(option);
    }
    // Element i holds switch i + 1, since the dialog numbers its switches from 1.
    std::array<bool, 6> switches(const SetupDialog& d) {
        std::array<bool, 6> on{};
        for (int i = 0; i < 6; ++i) {
            on[static_cast<std::size_t>(i)] = d.switchOn(i + 1);
        }
        return on;
    }

    VirtualClock clock;
    fake::FakeDesktop desktop{clock, "ornis-setup"};
    SetupState state;
    std::string title;
};

TEST_F(SetupDialogTest, OpensOnTheFirstPropertyOfTheTable) {
    EXPECT_EQ(run("PCMCIA6200",
                  [](SetupDialog& d) {
                      EXPECT_EQ(d.propertyNames().front(), "Attribute Memory Base Adddress");
                      EXPECT_EQ(d.propertyNames().size(), 9u);
                      EXPECT_EQ(d.selectedProperty(), 0);
                      ASSERT_TRUE(d.showsChoices());
                      EXPECT_EQ(d.choices()[static_cast<std::size_t>(d.selectedChoice())].text,
                                "D0000");
                      EXPECT_FALSE(d.switchesShown());
                      d.onCommand(desktop::kIdOk);
                  }),
              "CONTINUE");
    EXPECT_EQ(title, "Wireless Ethernet Adapter Setup");
}

// IoRange lists ports 16 apart starting at 0, so choice 20 is 0x140, which the table stores as
// 320. All three values stay even though Cancel makes the answer EXIT.
TEST_F(SetupDialogTest, ChoicesAndTextsGoIntoTheTableOnOkAndOnCancel) {
    EXPECT_EQ(run("PCMCIA7300",
                  [](SetupDialog& d) {
                      d.selectProperty(0);  // IoBaseAddress, kind 0: shows 100 for 256
                      EXPECT_EQ(d.choices()[static_cast<std::size_t>(d.selectedChoice())].text,
                                "100");
                      d.chooseChoice(20);   // 0x140
                      d.selectProperty(3);  // Data Rates, rates B
                      d.chooseChoice(3);    // "5.5 Mb" = 11
                      d.selectProperty(5);  // Client Name: the edit field
                      EXPECT_FALSE(d.showsChoices());
                      d.setEditText("Lab PC");
                      d.onCommand(desktop::kIdCancel);
                  }),
              "EXIT");
    EXPECT_EQ(state.getValue("IoBaseAddress"), "320");
    EXPECT_EQ(state.getValue("SupportedRates"), "11");
    EXPECT_EQ(state.getValue("NodeName"), "Lab PC");
}

// The table and the switch block update each other. Pressing a switch rewrites the value at once,
// choosing a value redraws the switches, and the fixed switch 6 or a number outside 1 to 6 changes
// nothing.
TEST_F(SetupDialogTest, IsaSwitchesFollowTheTableAndSetIt) {
    state.setCardOption("ISA7300");
    run("ISA7300", [this](SetupDialog& d) {
        ASSERT_TRUE(d.switchesShown());
        // Interrupt 10 (OFF OFF ON), I/O 0x180 (OFF ON), switch 6 ON.
        EXPECT_EQ(switches(d), (std::array<bool, 6>{false, false, true, false, true, true}));
        d.selectProperty(1);                     // Interrupt
        // Switch 1 goes ON beside the already ON switch 3, giving ON OFF ON. The table stores that
        // as 9, and the choice list follows.
        d.onCommand(SetupDialog::kFirstSwitch);  // switch 1: ON OFF ON = 9
        EXPECT_EQ(state.getValue("InterruptNumber"), "9");
        EXPECT_EQ(d.choices()[static_cast<std::size_t>(d.selectedChoice())].text, "9");
        d.clickSwitch(4);  // ON ON = 0x140
        EXPECT_EQ(state.getValue("IoBaseAddress"), "320");
        d.clickSwitch(6);  // fixed
        d.clickSwitch(0);
        EXPECT_TRUE(d.switchOn(6));
        d.selectProperty(0);
        EXPECT_EQ(d.choices()[static_cast<std::size_t>(d.selectedChoice())].text, "140");
        d.chooseChoice(3);  // 340: OFF OFF
        EXPECT_EQ(switches(d), (std::array<bool, 6>{true, false, true, false, false, true}));
        d.onCommand(desktop::kIdOk);
    });
    // 0x340 stored in decimal is 832.
    EXPECT_EQ(state.getValue("IoBaseAddress"), "832");
    // A value the switch tables lack leaves those switches OFF.
    state.setValue("InterruptNumber", "3");
    run("ISA7300", [this](SetupDialog& d) {
        EXPECT_EQ(switches(d), (std::array<bool, 6>{false, false, false, false, false, true}));
        d.selectProperty(1);
        // The interrupt list has no entry for 3, so no choice is selected.
        EXPECT_EQ(d.selectedChoice(), -1);
    });
}

}  // namespace
}  // namespace corvex::ornis
