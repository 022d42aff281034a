// The driver-version gate, the key entry dialog (sizes, heading, validation,
// the message rule), the records it writes and the writing sequence, with its
// failures.
#include <gtest/gtest.h>

#include "lockly/core/tests/lockly_test.h"
#include "radiocard/results.h"

namespace corvex::lockly {
namespace {

// Pins the gate for each version text: 2.15 up to 2.59 allow key 1 only, and 2.60 and above allow
// four keys. "2.6" is not taken as 2.60, "2." and "" count as too old, and "V2.00" gives four keys
// although 2.00 is below 2.15.
TEST(DriverGateTest, VersionTexts) {
    struct Case {
        const char* version;
        DriverGate gate;
    };
    for (const Case c : {Case{"2.14", DriverGate::TooOld}, Case{"2.15", DriverGate::OneKey},
                         Case{"2.59", DriverGate::OneKey}, Case{"2.60", DriverGate::FourKeys},
                         Case{"3.00", DriverGate::FourKeys}, Case{"V2.00", DriverGate::FourKeys},
                         Case{"2.", DriverGate::TooOld}, Case{"1.99", DriverGate::TooOld},
                         Case{"2.6", DriverGate::TooOld}, Case{"", DriverGate::TooOld}}) {
        EXPECT_EQ(driverGate(c.version), c.gate) << c.version;
    }
}

struct KeyEntryProgram : LocklyProgram {
    // With NoPassword set, no prompt opens and each run goes straight to the main window.
    KeyEntryProgram() { noPassword(); }

    // Runs the program and in its main window the key entry command with
    // `script`.
    void enter(std::function<void(CKeyEntryDialog&)> script) {
        // Registered before the run so that the script is in place when the command opens the
        // dialog.
        onKeyEntry(std::move(script));
        run([this](CLocklyMainDialog& main) {
            // Start-up has already read the card; clearing here leaves only the calls and writes
            // of the key entry for the checks.
            rig.card.clearCalls();
            rig.card.writes.clear();
            main.onCommand(CLocklyMainDialog::kEnterKey);
            // Copied while the main window is still open, so the checks after run can use them;
            // with no progress window they keep their defaults.
            progress = main.progress();
            if (progress != nullptr) {
                progressTitle = progress->title();
                progressFinished = progress->finished();
                progressPosition = progress->position();
            }
        });
    }

    CProgressDialog* progress = nullptr;
    std::string progressTitle;
    bool progressFinished = false;
    int progressPosition = 0;
};

class KeyEntryTest : public ::testing::Test, public KeyEntryProgram {};

// Each case runs a fresh program. A failing GetDriverVersion leaves the preset "V2.00", which the
// gate passes with four keys. A too-old driver shows its message system-modal and ends the program
// before the adapter text is filled. A one-key driver warns the same way and the program goes on.
TEST_F(KeyEntryTest, TheGateEndsTheProgramOrLimitsItToKeyOne) {
    struct Case {
        const char* version;
        bool fails;
        bool ends;
        const char* message;
        bool fourKeys;
    };
    const std::string v215 =
        "You must upgrade your WL2250 NDIS Driver to at least V2.15\nin order to use this "
        "version of Lockly Manager!";
    const std::string v260 =
        "You must upgrade your WL2250 NDIS Driver to at least V2.60\nin order to use four WEP "
        "keys support!";
    const Case cases[] = {
        {"2.14", false, true, v215.c_str(), false},
        {"2.15", false, false, v260.c_str(), false},
        {"2.59", false, false, v260.c_str(), false},
        {"2.60", false, false, nullptr, true},
        {"", true, false, nullptr, true},  // no answer: the preset "V2.00"
        {"2.", false, true, v215.c_str(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KeyEntryProgram t;
        t.rig.card.driverVersion = c.version;
        if (c.fails) {
            t.rig.card.fail("GetDriverVersion");
        }
        bool refreshed = false;
        // The adapter text is filled only when the main window opened and refreshed, which an
        // ending gate prevents.
        t.run([&](CLocklyMainDialog& main) { refreshed = !main.adapterText().empty(); });
        const auto texts = t.messageTexts();
        if (c.message != nullptr) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], c.message);
            EXPECT_TRUE(t.rig.desktop.messages()[0].options.systemModal);
        } else {
            EXPECT_TRUE(texts.empty());
        }
        EXPECT_EQ(refreshed, !c.ends);
        EXPECT_EQ(t.rig.app->keys.fourKeyDriver, c.fourKeys);
    }
}

// The heading follows all four sizes: kHeading40 while every key is 40-bit, kHeading128 once every
// key is 128-bit, mixed otherwise. Trace: keys 1 to 3 at 128 stay mixed, and key 4 at 128 gives
// kHeading128. Keys 4, 1 and 2 back at 40 are mixed, and key 3 at 40 gives kHeading40.
TEST_F(KeyEntryTest, SizeClicksRewriteTheHeading) {
    struct Click {
        int key;
        int size;
        std::string_view heading;
    };
    std::vector<std::string> seen;
    const std::vector<Click> clicks = {
        {0, kSize128, kHeadingMixed},  // keys 2-4 still 40-bit
        {1, kSize128, kHeadingMixed}, {2, kSize128, kHeadingMixed}, {3, kSize128, kHeading128},
        {3, kSize40, kHeadingMixed},  {0, kSize40, kHeadingMixed},  {1, kSize40, kHeadingMixed},
        {2, kSize40, kHeading40},
    };
    enter([&](CKeyEntryDialog& d) {
        EXPECT_EQ(d.heading(), kHeading40);
        for (const Click& c : clicks) {
            d.onCommand(CKeyEntryDialog::kSizeButtons[c.key][c.size]);
            seen.push_back(d.heading());
            EXPECT_EQ(d.size(c.key), c.size);
        }
    });
    ASSERT_EQ(seen.size(), clicks.size());
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_EQ(seen[i], clicks[i].heading) << i;
    }
}

// Driver 2.30 passes with key 1 only, so keys 2 to 4 are disabled and no transmit key is selected
// (-1). The heading follows key 1 alone: one click to 128-bit already gives kHeading128.
TEST_F(KeyEntryTest, WithKeyOneOnlyTheHeadingFollowsKeyOne) {
    rig.card.driverVersion = "2.30";
    std::vector<std::string> seen;
    enter([&](CKeyEntryDialog& d) {
        EXPECT_FALSE(d.keysTwoToFourEnabled());
        EXPECT_EQ(d.transmit(), -1);
        d.clickSize(0, kSize128);
        seen.push_back(d.heading());
        d.clickSize(0, kSize40);
        seen.push_back(d.heading());
    });
    EXPECT_EQ(seen, (std::vector<std::string>{std::string(kHeading128), std::string(kHeading40)}));
}

// What OK says for each kind of bad input, one message per press.
TEST_F(KeyEntryTest, ValidationMessages) {
    // Each OK with bad input shows exactly one message and leaves the dialog open. The script then
    // returns without ending the dialog, which ends as a cancel: nothing is written and the last
    // message is kKeyEntryCancelled.
    struct Case {
        const char* name;
        std::function<void(CKeyEntryDialog&)> fill;
        std::string message;
    };
    // A message names the key by its 1-based number and the digit count of its size: 10 for
    // 40-bit, 26 for 128-bit. A non-hex digit gets the same length message.
    const Case cases[] = {
        {"key 1 empty, not set", [](CKeyEntryDialog&) {}, std::string(kNeedKey)},
        {"128-bit with 10 digits",
         [](CKeyEntryDialog& d) {
             d.clickSize(0, kSize128);
             d.setKeyText(0, "0123456789");
         },
         "WEP Key 1 must be 26 Hex digits!"},
        {"not hexadecimal", [](CKeyEntryDialog& d) { d.setKeyText(0, "01234567G9"); },
         "WEP Key 1 must be 10 Hex digits!"},
        {"key 3 too short",
         [](CKeyEntryDialog& d) {
             d.setKeyText(0, "0123456789");
             d.setKeyText(2, "0123");
         },
         "WEP Key 3 must be 10 Hex digits!"},
        {"transmit key 3 neither typed nor set",
         [](CKeyEntryDialog& d) {
             d.setKeyText(0, "0123456789");
             d.selectTransmit(2);
         },
         std::string(kNeedTransmitKey)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyEntryProgram t;
        bool open = false;
        t.enter([&](CKeyEntryDialog& d) {
            c.fill(d);
            t.rig.desktop.messages();
            const std::size_t before = t.rig.desktop.messages().size();
            d.onCommand(desktop::kIdOk);
            d.onCommand(desktop::kIdOk);  // again: one message per press
            // The count is taken after filling, so only the two presses add messages.
            ASSERT_EQ(t.rig.desktop.messages().size(), before + 2);
            EXPECT_EQ(t.rig.desktop.messages()[before].text, c.message);
            EXPECT_EQ(t.rig.desktop.messages()[before + 1].text, c.message);
            open = !t.rig.desktop.lastWindow(CKeyEntryDialog::kDialogId)->ended();
        });
        EXPECT_TRUE(open);
        // Cancelled at last: nothing written.
        EXPECT_TRUE(t.rig.card.writes.empty());
        EXPECT_EQ(t.lastMessage(), kKeyEntryCancelled);
    }
}

// A size click with key 1 empty shows kNeedKey once, and later clicks show nothing until an OK
// shows it again. A click after that OK adds nothing. The counts run 1, 1, 2, 2, and the cancel
// adds the third text.
TEST_F(KeyEntryTest, SizeClicksShowOneMessageUntilTheNextOk) {
    std::vector<std::size_t> counts;
    enter([&](CKeyEntryDialog& d) {
        d.clickSize(0, kSize128);
        counts.push_back(rig.desktop.messages().size());
        d.clickSize(0, kSize40);
        d.clickSize(1, kSize128);
        counts.push_back(rig.desktop.messages().size());
        d.onCommand(desktop::kIdOk);
        counts.push_back(rig.desktop.messages().size());
        d.clickSize(0, kSize40);
        counts.push_back(rig.desktop.messages().size());
    });
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 1, 2, 2}));
    EXPECT_EQ(messageTexts(),
              (std::vector<std::string>{std::string(kNeedKey), std::string(kNeedKey),
                                        std::string(kKeyEntryCancelled)}));
}

// ---- Records --------------------------------------------------------------------------------

std::vector<std::uint8_t> bytesOf(const WepKeyRecord& r) {
    return {r.data(), r.data() + r.size()};
}

// A temporary 40-bit key goes to record 0xFF15 with the MAC ignored, followed by a transmit-key
// selector. Bytes 0-1 hold 25, 2-3 the index, 10-11 the key length 5, and the key starts at byte
// 12. The hex is read two digits a byte, "a1" giving 0xA1, and padded with zeros to 13 bytes.
TEST_F(KeyEntryTest, AFortyBitKeyFillsBytesTwelveToSixteen) {
    enter([](CKeyEntryDialog& d) {
        d.setKeyText(0, "a1b2c3d4e5");  // lower case: written as upper case would be
        d.onCommand(CKeyEntryDialog::kTemporary);
        d.onCommand(desktop::kIdOk);
    });
    ASSERT_EQ(rig.card.writes.size(), 2u);
    const auto& key = rig.card.writes[0];
    EXPECT_EQ(key.rid, 0xFF15);
    EXPECT_TRUE(key.ignoreMac);
    const std::vector<std::uint8_t> expected = {
        25,   0,    0,    0,    1,    0, 0, 0, 0, 0, 5, 0,  // length, index 0, MAC, key length
        0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(key.bytes, expected);
    // The selector: index 0xFFFF, transmit key 0 in the first address word.
    const std::vector<std::uint8_t> selector = {25, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0,  0, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(rig.card.writes[1].bytes, selector);
    EXPECT_EQ(rig.card.writes[1].rid, 0xFF15);
}

// A key 1 already in the card's table shows as set, and the dialog opens persistent. Key 1 is left
// empty, so three writes follow: key 2, key 4, and the selector for index 3. Key 2 is 13 bytes, so
// its length 13 sits at byte 10 and its last byte at 12 + 13 - 1 = 24.
TEST_F(KeyEntryTest, PersistentKeysAllGoToRecordFF16WithTheTransmitKey) {
    rig.card.keyTable = {WepKeyRecord::forKey(0, std::vector<std::uint8_t>(5, 1)).value()};
    enter([](CKeyEntryDialog& d) {
        EXPECT_TRUE(d.persistent());
        // Key 1 is set and left empty; key 2 (128-bit) and key 4 typed.
        EXPECT_TRUE(d.keySet(0));
        d.clickSize(1, kSize128);
        d.setKeyText(1, "00112233445566778899aabbcc");
        d.setKeyText(3, "FFEEDDCCBB");
        d.selectTransmit(3);
        d.onCommand(desktop::kIdOk);
    });
    ASSERT_EQ(rig.card.writes.size(), 3u);
    for (const auto& w : rig.card.writes) {
        EXPECT_EQ(w.rid, 0xFF16);
        EXPECT_TRUE(w.ignoreMac);
    }
    EXPECT_EQ(rig.card.writes[0].bytes, bytesOf(keyRecord(1, "00112233445566778899AABBCC", 1)));
    EXPECT_EQ(rig.card.writes[0].bytes[10], 13);
    EXPECT_EQ(rig.card.writes[0].bytes[24], 0xCC);
    EXPECT_EQ(rig.card.writes[1].bytes, bytesOf(keyRecord(3, "FFEEDDCCBB", 0)));
    EXPECT_EQ(rig.card.writes[2].bytes, bytesOf(WepKeyRecord::transmitKeySelector(3)));
    EXPECT_EQ(rig.app->keys.transmitIndex, 3);
    EXPECT_EQ(rig.app->keys.size[1], kSize128);
    // The sequence: radio off, status, the writes, radio on; then complete.
    const auto& calls = rig.card.calls();
    const std::vector<std::string> order = {"radioOff", "GetStatus", "WriteRIDIgnoreMac FF16 25",
                                            "radioOn"};
    // Each call is searched for from where the previous one was found, so only their order is
    // checked; other calls may come between.
    auto at = calls.begin();
    for (const std::string& call : order) {
        at = std::find(at, calls.end(), call);
        EXPECT_NE(at, calls.end()) << call;
    }
    EXPECT_EQ(progressTitle, kWriteComplete);
    EXPECT_TRUE(progressFinished);
    EXPECT_EQ(progressPosition, 100);
}

// Without the four-key software capability, keys 2 to 4 refuse text and only key 1 is written. No
// transmit index is kept, and size[1] stays kNotOffered. A 2.20 driver writes key 1 without
// ignoring the MAC.
TEST_F(KeyEntryTest, WithoutFourKeySupportOnlyKeyOneIsWrittenWithWriteRid) {
    CapsRecord caps = testing::lockCaps();
    caps.setSoftwareCaps(swcaps::kKeys128);
    rig.card.setCaps(caps);
    enter([](CKeyEntryDialog& d) {
        EXPECT_FALSE(d.keysTwoToFourEnabled());
        d.setKeyText(1, "0123456789");  // refused: the box is disabled
        EXPECT_TRUE(d.keyText(1).empty());
        d.setKeyText(0, "0123456789");
        d.onCommand(desktop::kIdOk);
    });
    ASSERT_EQ(rig.card.writes.size(), 1u);
    EXPECT_TRUE(rig.card.writes[0].ignoreMac);  // the driver is new enough
    EXPECT_EQ(rig.app->keys.transmitIndex, -1);
    EXPECT_EQ(rig.app->keys.size[1], kNotOffered);

    KeyEntryProgram old;
    old.rig.card.driverVersion = "2.20";
    old.enter([](CKeyEntryDialog& d) {
        d.setKeyText(0, "0123456789");
        d.onCommand(desktop::kIdOk);
    });
    ASSERT_EQ(old.rig.card.writes.size(), 1u);
    EXPECT_FALSE(old.rig.card.writes[0].ignoreMac);
}

// The dialog is persistent by default, so failing the 0xFF16 write with access denied fails key
// 1's write. The progress window ends as failed, and the warning names both the step and the
// reason.
TEST_F(KeyEntryTest, AFailedWriteSaysWhichStepAndWhy) {
    rig.card.failureLastError = radiocard::kErrorAccessDenied;
    rig.card.fail("WriteRIDIgnoreMac FF16");
    enter([](CKeyEntryDialog& d) {
        d.setKeyText(0, "0123456789");
        d.onCommand(desktop::kIdOk);
    });
    EXPECT_EQ(progressTitle, kWriteFailed);
    EXPECT_TRUE(progressFinished);
    // The radio goes back on all the same.
    EXPECT_EQ(rig.card.calls().back(), "radioOn");
    const std::string warning = lastMessage();
    EXPECT_NE(warning.find("Writing WEP key 1 failed"), std::string::npos) << warning;
    EXPECT_NE(warning.find("access denied"), std::string::npos) << warning;
}

// While the progress window is open, the main window is disabled, yet its refresh is not suspended
// and its timer stays set. OK on the progress window ends it and enables the main window again.
TEST_F(KeyEntryTest, TheProgressWindowHoldsTheMainWindowUntilOk) {
    onKeyEntry([](CKeyEntryDialog& d) {
        d.setKeyText(0, "0123456789");
        d.onCommand(desktop::kIdOk);
    });
    run([this](CLocklyMainDialog& main) {
        main.onCommand(CLocklyMainDialog::kEnterKey);
        auto* window = rig.desktop.lastWindow(CProgressDialog::kDialogId);
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(main.window()->enabled());
        EXPECT_FALSE(main.refreshSuspended());
        EXPECT_TRUE(main.window()->timerPeriod(CLocklyMainDialog::kRefreshTimer).has_value());
        main.progress()->onCommand(desktop::kIdOk);
        EXPECT_TRUE(window->ended());
        EXPECT_TRUE(main.window()->enabled());
    });
}

// Both texts are fixed. The note names the WL2250 and the rate message names the RM7300, whatever
// the manufacturer; hardware caps without kWepAllRates bring that rate message as the first one.
TEST_F(KeyEntryTest, TheSlowWepNoteNamesTheWl2250WhateverTheModel) {
    CapsRecord caps = testing::lockCaps();
    caps.setManufacturerName("Other");
    caps.setHardwareCaps(hwcaps::kCck);
    rig.card.setCaps(caps);
    std::string note;
    enter([&note](CKeyEntryDialog& d) { note = d.note(); });
    EXPECT_EQ(note, kSlowWepNote);
    EXPECT_EQ(firstMessage(), "The RM7300 only supports WEP at 1 and 2 Mbps!");
}

// The first dialog sets key 3 to 128-bit, transmit key 3 and temporary, then presses OK; the
// second is only observed and so cancelled. Key 3's size and the transmit choice carry over, but
// persistence is on again.
TEST_F(KeyEntryTest, ChoicesCarryOverToTheNextDialogButPersistenceResets) {
    int opened = 0;
    std::vector<int> sizes;
    std::vector<bool> persistent;
    std::vector<int> transmit;
    onKeyEntry([&](CKeyEntryDialog& d) {
        ++opened;
        sizes.push_back(d.size(2));
        persistent.push_back(d.persistent());
        transmit.push_back(d.transmit());
        if (opened == 1) {
            d.clickSize(2, kSize128);
            d.setKeyText(0, "0123456789");
            d.setKeyText(2, "00112233445566778899AABBCC");
            d.selectTransmit(2);
            d.onCommand(CKeyEntryDialog::kTemporary);
            d.onCommand(desktop::kIdOk);
        }
    });
    run([](CLocklyMainDialog& main) {
        main.onCommand(CLocklyMainDialog::kEnterKey);
        main.onCommand(CLocklyMainDialog::kEnterKey);
    });
    // The scripted key table did not change, but no refresh has read it
    // back between the two dialogs.
    EXPECT_EQ(sizes, (std::vector<int>{kSize40, kSize128}));
    EXPECT_EQ(persistent, (std::vector<bool>{true, true}));
    EXPECT_EQ(transmit, (std::vector<int>{0, 2}));
    // A size that is not 1 gives a 5-byte key, "not offered" included.
    EXPECT_EQ(keyRecord(1, "0123456789", kNotOffered).keyLength(), 5);
    EXPECT_EQ(keyRecord(1, "00112233445566778899AABBCC", kSize128).keyLength(), 13);
}

// With no adapter, the key entry command warns and opens no dialog.
TEST_F(KeyEntryTest, NoAdapterNoDialog) {
    rig.card.opens = false;
    rig.card.Close();
    run([](CLocklyMainDialog& main) { main.onCommand(CLocklyMainDialog::kEnterKey); });
    EXPECT_EQ(lastMessage(), "No Corvex Wireless Ethernet Adapters found!");
    EXPECT_EQ(rig.desktop.lastWindow(CKeyEntryDialog::kDialogId), nullptr);
}

}  // namespace
}  // namespace corvex::lockly
