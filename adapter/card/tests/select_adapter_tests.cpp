// The adapter selection dialog: title and logo by edition, the one line built
// from the open adapter's bus, and the adapter type the chosen line sets.
#include "adapter/card/select_adapter.h"

#include <gtest/gtest.h>

#include "adapter/card/testing/scripted_card.h"
#include "platform/clock/virtual_clock.h"
#include "platform/fakedesktop/fake_desktop.h"

namespace corvex {
namespace {

using testing::ScriptedCard;

// Fixture for the dialog tests: one virtual clock drives both the scripted card and the fake
// desktop, and the fields below record what the dialog showed when it opened.
class SelectAdapterTest : public ::testing::Test {
  protected:
    // The card is opened here, so every test starts with an adapter the dialog can query; tests
    // change its fields afterwards.
    SelectAdapterTest() : card(clock), desktop(clock) { card.Open(); }

    // Opens the dialog; `script` runs while it is open.
    int run(std::uint32_t oemMode, const std::function<void(CSelectAdapterDialog&)>& script) {
        // A fresh dialog for each call, with /opt/corvex as the logo folder; its choice goes into
        // the fixture's adapter, so the adapter state carries over between runs within one test.
        CSelectAdapterDialog dialog(card, adapter, oemMode, "/opt/corvex");
        desktop.onDialog(CSelectAdapterDialog::kDialogId,
                         [&](desktop::Dialog&, fake::FakeWindow& window) {
                             // Captured before the script runs, so these fields show the dialog as
                             // it opened, not after OK or Cancel.
                             title = window.title();
                             centred = window.centredCount();
                             lines = dialog.lines();
                             selected = dialog.selected();
                             logo = dialog.logoSize();
                             logoFile = dialog.logoFile();
                             script(dialog);
                         });
        // The code the dialog ended with, such as kIdOk or kIdCancel.
        return desktop.runModal(dialog);
    }

    VirtualClock clock;
    ScriptedCard card;
    fake::FakeDesktop desktop;
    AdapterState adapter;
    std::string title;
    int centred = 0;
    std::vector<std::string> lines;
    // Starts at -2, which is neither the 0 nor the -1 the tests expect, so a run whose open
    // handler never fired cannot pass by chance.
    int selected = -2;
    edition::Size logo;
    std::string logoFile;
};

// The 0x0C case gets the 0x08 title but the 0x04 logo, and 0x18 matches 0x08, so the table checks
// title and logo as two separate choices.
TEST_F(SelectAdapterTest, TitleAndLogoFollowTheEdition) {
    struct Case {
        std::uint32_t oem;
        const char* title;
        edition::Size logo;
    };
    for (const Case& c : {
             Case{0x00, "Kestra - Select a wireless adapter card", {168, 58}},
             Case{0x04, "Kestra - Select a wireless adapter card", {167, 64}},
             Case{0x08, "Stratoline Diagnostics - Select A Wireless LAN Adapter Card", {140, 86}},
             Case{0x10,
                  "Corvex Kestra Client Utility - Select A Wireless Ethernet Adapter",
                  {167, 96}},
             Case{0x18, "Stratoline Diagnostics - Select A Wireless LAN Adapter Card", {140, 86}},
             Case{0x0C, "Stratoline Diagnostics - Select A Wireless LAN Adapter Card", {167, 64}},
         }) {
        run(c.oem, [](CSelectAdapterDialog&) {});
        EXPECT_EQ(title, c.title) << c.oem;
        EXPECT_EQ(logo, c.logo) << c.oem;
        // Each opening is expected to centre its window exactly once.
        EXPECT_EQ(centred, 1);
    }
    // logoFile holds the last case's value; the file name is joined to the folder with a
    // backslash.
    EXPECT_EQ(logoFile, "/opt/corvex\\KestraLogoSmall.BMP");
    // Centred in the width, in the top 100 pixels.
    EXPECT_EQ(edition::smallLogoLeft(300, {168, 58}), 66);
    // Worked numbers: (300 - 168) / 2 = 66 across and (100 - 58) / 2 = 21 down.
    EXPECT_EQ(edition::smallLogoTop({168, 58}), 21);
}

TEST_F(SelectAdapterTest, AnotherProgramGivesItsOwnTitleAndLogo) {
    // A SelectAdapterLook stands in place of the edition tables: its title, logo path and logo
    // size are shown as given.
    CSelectAdapterDialog dialog(
        card, adapter,
        SelectAdapterLook{"RangeView Meter - Select A Wireless LAN Adapter Card",
                          "/opt/corvex/res/RangeView/136.bmp",
                          {240, 91}});
    desktop.onDialog(CSelectAdapterDialog::kDialogId,
                     [&](desktop::Dialog&, fake::FakeWindow& window) { title = window.title(); });
    desktop.runModal(dialog);
    EXPECT_EQ(title, "RangeView Meter - Select A Wireless LAN Adapter Card");
    EXPECT_EQ(dialog.logoFile(), "/opt/corvex/res/RangeView/136.bmp");
    EXPECT_EQ(dialog.logoSize(), (edition::Size{240, 91}));
}

TEST_F(SelectAdapterTest, AnotherProgramsLookGivesItsNumberCaptionAndBanner) {
    // The look's fourth value, 135, becomes the dialog id, so the open handler is registered under
    // 135 rather than kDialogId.
    CSelectAdapterDialog dialog(
        card, adapter,
        SelectAdapterLook{
            "Select a Wireless Ethernet Adapter", "/opt/corvex/res/145.bmp", {300, 70}, 135});
    EXPECT_EQ(dialog.dialogId(), 135);
    desktop.onDialog(135, [&](desktop::Dialog&, fake::FakeWindow& window) {
        title = window.title();
        logoFile = dialog.logoFile();
        lines = dialog.lines();
        dialog.onCommand(desktop::kIdOk);
    });
    EXPECT_EQ(desktop.runModal(dialog), desktop::kIdOk);
    EXPECT_EQ(title, "Select a Wireless Ethernet Adapter");
    EXPECT_EQ(logoFile, "/opt/corvex/res/145.bmp");
    EXPECT_EQ(lines.size(), 1u);
    // OK on the single line marks the adapter as supported under a custom look as well.
    EXPECT_TRUE(adapter.supported());
}

TEST_F(SelectAdapterTest, OneLineFromTheBusWithRealTabsAndOkTakesIt) {
    struct Case {
        const char* bus;
        const char* line;
    };
    // An empty bus name falls back to the WL2250 PCMCIA line; each line separates its three fields
    // with tab characters and pads the bus to six characters.
    for (const Case& c :
         {Case{"PCI", "RM7300\tPCI   \t2.4GHz"}, Case{"ISA", "RM7300\tISA   \t2.4GHz"},
          Case{"PCMCIA", "WL2250\tPCMCIA\t2.4GHz"}, Case{"", "WL2250\tPCMCIA\t2.4GHz"}}) {
        card.bus = c.bus;
        // Clearing the log for each case keeps the call indices below relative to this run.
        card.clearCalls();
        // Reset so that the type set by OK is seen anew in each case.
        adapter.type = adaptertype::kNone;
        EXPECT_EQ(run(0, [](CSelectAdapterDialog& d) { d.onCommand(desktop::kIdOk); }),
                  desktop::kIdOk);
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        EXPECT_EQ(selected, 0);
        EXPECT_EQ(adapter.type, adaptertype::kSupported) << c.bus;
        // The adapter is woken before it is asked.
        ASSERT_GE(card.calls().size(), 3u);
        EXPECT_EQ(card.calls()[1], "KeepAwake");
        EXPECT_EQ(card.calls()[2], "GetBusType");
    }
}

TEST_F(SelectAdapterTest, WithoutAnAdapterTheListIsEmptyAndOkMeansNoAdapter) {
    // With no card inserted the dialog must not ask for the bus, lists nothing, selects -1, and OK
    // clears a type set earlier.
    card.inserted = false;
    adapter.type = adaptertype::kSupported;
    run(0, [](CSelectAdapterDialog& d) { d.onCommand(desktop::kIdOk); });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(adapter.type, adaptertype::kNone);
    EXPECT_EQ(card.countOf("GetBusType"), 0u);
}

TEST_F(SelectAdapterTest, ADoubleClickTakesTheLineAndCancelChangesNothing) {
    adapter.type = adaptertype::kNone;
    // Choosing a line ends the dialog with OK, just as pressing OK does.
    EXPECT_EQ(run(0, [](CSelectAdapterDialog& d) { d.chooseLine(0); }), desktop::kIdOk);
    EXPECT_EQ(adapter.type, adaptertype::kSupported);

    // The type set by the first run survives a cancelled second run.
    EXPECT_EQ(run(0, [](CSelectAdapterDialog& d) { d.onCommand(desktop::kIdCancel); }),
              desktop::kIdCancel);
    EXPECT_EQ(adapter.type, adaptertype::kSupported);
}

TEST(SelectAdapterLines, OnlyTheFamilysLinesAreSupported) {
    EXPECT_TRUE(isSupportedAdapterLine("RM7300\tPCMCIA\t2.4GHz"));
    EXPECT_TRUE(isSupportedAdapterLine("WL2250\tPCMCIA\t2.4GHz"));
    EXPECT_TRUE(isSupportedAdapterLine("RM7300\tPCI   \t2.4GHz"));
    EXPECT_TRUE(isSupportedAdapterLine("RM7300\tISA   \t2.4GHz"));
    // WL2250 is accepted only on the PCMCIA line.
    EXPECT_FALSE(isSupportedAdapterLine("WL2250\tPCI   \t2.4GHz"));
    EXPECT_FALSE(isSupportedAdapterLine("RM7300 PCI"));  // spaces are not tabs
    EXPECT_FALSE(isSupportedAdapterLine(""));
}

}  // namespace
}  // namespace corvex
