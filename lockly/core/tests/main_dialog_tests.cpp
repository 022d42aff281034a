// The main window: the adapter and key blocks with their read-back, the
// refresh on timer 69, the card events, the single instance and the menu.
#include <gtest/gtest.h>

#include "lockly/core/tests/lockly_test.h"
#include "radiocard/card_events.h"
#include "radiocard/results.h"

namespace corvex::lockly {
namespace {

struct SummaryProgram : LocklyProgram {
    // No password, so each run goes straight to the main window.
    SummaryProgram() { noPassword(); }

    // The two blocks once the main window has started.
    std::pair<std::string, std::string> blocks() {
        std::pair<std::string, std::string> out;
        run([&out](CLocklyMainDialog& main) { out = {main.adapterText(), main.keyText()}; });
        return out;
    }
};

class SummaryTest : public ::testing::Test, public SummaryProgram {};

// A key record of `length` bytes, all 7; in the key block 5 bytes read as 40 bits and 13 as 128
// bits.
WepKeyRecord key(std::uint16_t index, std::size_t length) {
    return WepKeyRecord::forKey(index, std::vector<std::uint8_t>(length, 7)).value();
}

// The manufacturer picks the model: "Brenn Wireless" gives WL2250, "Other" gives RM7300. The bus
// name follows the model, and firmware 1.21 shows as "V1.21". The status flags pick the last line:
// Error wins over Associated, configured in ad hoc mode gives Ad Hoc, and no flag leaves the block
// ending at "Adapter ".
TEST_F(SummaryTest, AdapterBlock) {
    struct Case {
        const char* name;
        std::function<void(SummaryProgram&)> setup;
        std::string text;
    };
    const std::string head =
        "Current Adapter is WL2250 PCMCIA \nAdapter's Firmware Does Support "
        "WEP (Version  V1.21)\nAdapter ";
    const Case cases[] = {
        {"associated", [](SummaryProgram&) {}, head + "is Associated"},
        {"PCI, error",
         [](SummaryProgram& t) {
             t.rig.card.bus = "PCI";
             StatusRecord st = testing::associated();
             st.setModeFlags(statusmode::kError | statusmode::kAssociated);
             t.rig.card.setStatus(st);
         },
         "Current Adapter is WL2250 PCI \nAdapter's Firmware Does Support WEP (Version  "
         "V1.21)\nAdapter has an Error"},
        {"ad hoc",
         [](SummaryProgram& t) {
             StatusRecord st = testing::associated();
             st.setModeFlags(statusmode::kConfigured);
             t.rig.card.setStatus(st);
             CfgX200 c = testing::wepConfig();
             c.setOperatingMode(opmode::kAdHoc);
             t.rig.card.setConfig(c);
         },
         head + "is in Ad Hoc Mode"},
        {"nothing applies",
         [](SummaryProgram& t) {
             StatusRecord st = testing::associated();
             st.setModeFlags(0);
             t.rig.card.setStatus(st);
         },
         head},
        {"no adapter",
         [](SummaryProgram& t) {
             // A card that will not open turns the whole block into UNKNOWN.
             t.rig.card.opens = false;
             t.rig.card.Close();
         },
         "Current Adapter is UNKNOWN"},
        {"another maker's adapter, ISA",
         [](SummaryProgram& t) {
             CapsRecord caps = testing::lockCaps();
             caps.setManufacturerName("Other");
             t.rig.card.setCaps(caps);
             t.rig.card.bus = "ISA";
         },
         "Current Adapter is RM7300 ISA \nAdapter's Firmware Does Support WEP (Version  "
         "V1.21)\nAdapter is Associated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SummaryProgram t;
        c.setup(t);
        EXPECT_EQ(t.blocks().first, c.text);
    }
}

// With no adapter, the key block stays empty and kNoAdaptersFound is the only message.
TEST_F(SummaryTest, NoAdapterWarnsAndLeavesTheKeyBlockEmpty) {
    rig.card.opens = false;
    rig.card.Close();
    const auto [adapter, keys] = blocks();
    EXPECT_EQ(keys, "");
    EXPECT_EQ(messageTexts(), std::vector<std::string>{std::string(kNoAdaptersFound)});
}

// A card pulled after start leaves only the model with its trailing space on the next refresh.
TEST_F(SummaryTest, TheCardPulledLeavesOnlyTheModel) {
    run([this](CLocklyMainDialog& main) {
        rig.card.inserted = false;
        main.refresh();
        EXPECT_EQ(main.adapterText(), "Current Adapter is WL2250 ");
    });
}

// Key lengths give the bit counts, and the selector's index names the transmit key: 2 gives Key 3,
// while 7, past key 4, shows Key 1. Without four-key support, one line reports key 1 alone. Key 1
// is read once, and with four keys six more reads follow, seven in all.
TEST_F(SummaryTest, KeyBlock) {
    struct Case {
        const char* name;
        std::vector<WepKeyRecord> table;
        bool fourKeys;
        std::string text;
    };
    const Case cases[] = {
        {"nothing set",
         {},
         true,
         "WEP is Enabled\nWEP Key 1 is Not Set\nWEP Key 2 is Not Set\nWEP Key 3 is Not "
         "Set\nWEP Key 4 is Not Set\nWEP Tx Key is Key 1"},
        {"lengths and transmit key",
         {key(0, 13), key(2, 5), key(3, 13), WepKeyRecord::transmitKeySelector(2)},
         true,
         "WEP is Enabled\nWEP Key 1 is Set (128 Bits)\nWEP Key 2 is Not Set\nWEP Key 3 is Set (40 "
         "Bits)\nWEP Key 4 is Set (128 Bits)\nWEP Tx Key is Key 3"},
        {"first entry not key 1",
         {key(1, 5), WepKeyRecord::transmitKeySelector(7)},
         true,
         "WEP is Enabled\nWEP Key 1 is Not Set\nWEP Key 2 is Set (40 Bits)\nWEP Key 3 is Not "
         "Set\nWEP Key 4 is Not Set\nWEP Tx Key is Key 1"},
        {"no four-key support",
         {key(0, 5), key(1, 5)},
         false,
         "WEP is Enabled\nWEP Key is Set (40 Bits)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SummaryProgram t;
        t.rig.card.keyTable = c.table;
        if (!c.fourKeys) {
            CapsRecord caps = testing::lockCaps();
            caps.setSoftwareCaps(swcaps::kKeys128);
            t.rig.card.setCaps(caps);
        }
        EXPECT_EQ(t.blocks().second, c.text);
        // One read of key 1, and with four keys the walk of six more.
        EXPECT_EQ(t.rig.card.countOf("ReadRID FF15 25") + t.rig.card.countOf("ReadRID FF16 25"),
                  c.fourKeys ? 7u : 1u);
    }
}

// An access-denied read of key 1 replaces the key lines with kReadRefused.
TEST_F(SummaryTest, AReadBackRefusedToThisUserSaysSo) {
    rig.card.failureLastError = radiocard::kErrorAccessDenied;
    rig.card.fail("ReadRID FF15");
    EXPECT_EQ(blocks().second, "WEP is Enabled\n" + std::string(kReadRefused));
}

// Each 1,000,000 units of virtual time is one timer tick with one GetStatus. The key lines are not
// read again, and stay stale, until refreshKeyLines is set. While suspended, neither refresh() nor
// the timer reads the card; after resuming, the next tick reads once.
TEST_F(SummaryTest, TheKeyBlockIsReadOnlyAtStartAndAfterAWrite) {
    run([this](CLocklyMainDialog& main) {
        rig.card.keyTable = {key(0, 5)};
        const std::size_t reads = rig.card.countOf("ReadRID FF15 25");
        const std::size_t status = rig.card.countOf("GetStatus");
        // Three ticks bring three status reads and no key read.
        rig.clock.advance(3'000'000);
        EXPECT_EQ(rig.card.countOf("ReadRID FF15 25"), reads);
        EXPECT_EQ(rig.card.countOf("GetStatus"), status + 3);
        EXPECT_NE(main.keyText().find("WEP Key 1 is Not Set"), std::string::npos);
        rig.app->keys.refreshKeyLines = true;  // as a write leaves it
        rig.clock.advance(1'000'000);
        EXPECT_NE(main.keyText().find("WEP Key 1 is Set (40 Bits)"), std::string::npos);
        // Suspended, nothing is read.
        main.suspendRefresh();
        const std::size_t before = rig.card.countOf("GetStatus");
        main.refresh();
        rig.clock.advance(2'000'000);
        EXPECT_EQ(rig.card.countOf("GetStatus"), before);
        main.resumeRefresh();
        rig.clock.advance(1'000'000);
        EXPECT_EQ(rig.card.countOf("GetStatus"), before + 1);
    });
}

// ---- Card events ------------------------------------------------------------------------------

TEST_F(SummaryTest, RemovingTheOpenAdapterEndsTheProgramWithOneMessage) {
    // Fires an insertion while the removal box is open; that nested box is recorded but not shown.
    rig.desktop.onMessage([this](const fake::MessageCall&) {
        // A second event while the box is open shows nothing more.
        rig.card.fireInserted();
        return desktop::MsgResult::Ok;
    });
    // Removing the open adapter shows one system-modal box, asks the desktop to quit and ends the
    // main window.
    run([this](CLocklyMainDialog&) { rig.card.fireRemoved(); });
    // The box of the event inside the open one is recorded first, unshown.
    const auto& messages = rig.desktop.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].text.starts_with("WL2250 inserted at ")) << messages[0].text;
    EXPECT_FALSE(messages[0].shown);
    EXPECT_TRUE(messages[1].text.starts_with("WL2250 removed at ")) << messages[1].text;
    EXPECT_TRUE(messages[1].shown);
    EXPECT_TRUE(messages[1].options.systemModal);
    EXPECT_TRUE(rig.desktop.quitting());
    EXPECT_TRUE(rig.desktop.lastWindow(CLocklyMainDialog::kDialogId)->ended());
}

// An insertion when start-up found no adapter opens the adapter type: it becomes supported with
// one adapter, and the insertion is announced.
TEST_F(SummaryTest, InsertionWithoutAnAdapterOpensItsType) {
    rig.card.opens = false;
    rig.card.Close();
    run([this](CLocklyMainDialog&) {
        rig.card.opens = true;
        rig.card.Open();
        rig.card.fireInserted();
        EXPECT_TRUE(rig.app->adapter.supported());
        EXPECT_EQ(rig.app->adapter.count(), 1);
    });
    EXPECT_TRUE(lastMessage().starts_with("WL2250 inserted at "));
}

// ---- Instance and menu ------------------------------------------------------------------------

TEST_F(SummaryTest, ASecondStartBringsTheFirstForward) {
    // Two rigs on one shared session stand for two starts in the same session.
    auto session = std::make_shared<fake::FakeSession>();
    testing::LocklyRig first(session);
    testing::LocklyRig second(session);
    for (auto* r : {&first, &second}) {
        r->registry.set(Hive::CurrentUser, std::string(kPreferencesKey),
                        std::string(kNoPasswordValue), RegValue::dword(1));
        r->typicalAdapter();
    }
    bool secondOpened = false;
    second.desktop.onDialog(CLocklyMainDialog::kDialogId,
                            [&](desktop::Dialog&, fake::FakeWindow&) { secondOpened = true; });
    int fronts = 0;
    first.desktop.onDialog(CLocklyMainDialog::kDialogId,
                           [&](desktop::Dialog&, fake::FakeWindow& w) {
                               // The second start, made while the first main window is open,
                               // returns 0 without opening its own window. It asks for
                               // kInstanceName to be raised, and the first window comes forward at
                               // least once.
                               EXPECT_EQ(runLockly(*second.app), 0);
                               fronts = w.frontCount();
                           });
    runLockly(*first.app);
    EXPECT_FALSE(secondOpened);
    EXPECT_EQ(second.desktop.raiseRequests(), std::vector<std::string>{std::string(kInstanceName)});
    EXPECT_GE(fronts, 1);
}

TEST_F(SummaryTest, EditionsNameTheWindowAndTheAboutItem) {
    // OEMMode 0x18 gives the Stratoline title, about item and icon 157 under the rig's data path.
    // Help contents shows help once, and kExit ends the run.
    setUser(kOemModeValue, RegValue::dword(0x18));
    std::string title;
    std::string about;
    run([&](CLocklyMainDialog& main) {
        title = main.window()->title();
        about = main.aboutItem();
        main.onCommand(CLocklyMainDialog::kHelpContents);
        main.onCommand(CLocklyMainDialog::kExit);
    });
    EXPECT_EQ(title, "Stratoline Lockly Utility");
    EXPECT_EQ(about, "&About Stratoline Lockly Utility...");
    EXPECT_EQ(rig.desktop.lastWindow(CLocklyMainDialog::kDialogId)->iconFile(),
              "/opt/corvex/data/res/Lockly/157.ico");
    EXPECT_EQ(rig.desktop.helpShown().size(), 1u);
    // editionTexts is also checked directly: value 0 gives the WEP Key Utility about item, 0x10
    // the Lockly Manager password title.
    EXPECT_EQ(editionTexts(0).aboutItem, "&About WEP Key Utility...");
    EXPECT_EQ(editionTexts(0x10).changeTitle, "Change Lockly Manager Password");
}

}  // namespace
}  // namespace corvex::lockly
