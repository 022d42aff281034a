// Lockly's real windows on the offscreen platform, on virtual time, over a
// scripted card: the prompt (wrong, wrong, right), the change-password
// dialog, the key entry dialog (size clicks, OK with errors, accepted), the
// progress window closed with OK, and a failed write. Screenshots go to
// LOCKLY_SCREENSHOT_DIR.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "adapter/card/progress_dialog.h"
#include "lockly/app/views/lockly_views.h"
#include "lockly/core/key_entry_dialog.h"
#include "lockly/core/lockly_startup.h"
#include "lockly/core/main_dialog.h"
#include "lockly/core/password_dialogs.h"
#include "lockly/core/testing/lockly_rig.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/testing/qt_test_app.h"
#include "platform/qt/testing/when_modal.h"
#include "radiocard/results.h"

namespace corvex::lockly {
namespace {

using qt::testing::whenModal;

// Declared ahead of its body so that answerBox, defined above it, can save a picture of the box.
void saveScreenshot(QWidget* w, const char* name);

// Answers the next message box with OK and hands its text to `then`; with
// `picture`, saves the box under that name first.
void answerBox(std::function<void(const std::string&)> then, const char* picture = nullptr) {
    // Each whenModal handler answers one window. The text is read before accept() so the box still
    // exists, and `then` runs only after the box is closed, so it can queue the handler for
    // whatever window comes next, as the prompt test does to chain prompts.
    whenModal("messageBox", [then = std::move(then), picture](QWidget* box) {
        if (picture != nullptr) {
            saveScreenshot(box, picture);
        }
        const std::string text = static_cast<QMessageBox*>(box)->text().toStdString();
        static_cast<QMessageBox*>(box)->accept();
        then(text);
    });
}

// Controls are found by object name, which is the id in decimal, so id 1001 is looked up as
// "1001". A miss records a non-fatal failure and returns null, and every caller below checks for
// null before using it.
template <typename T>
T* child(QWidget* w, int id) {
    T* found = w->findChild<T*>(QString::number(id));
    EXPECT_NE(found, nullptr) << "no control " << id;
    return found;
}

// The box is cleared first so the typed text replaces any old text. keyClicks sends real key
// events, so QLineEdit emits textEdited, the signal the views forward to the behaviour; setText
// would not emit it.
void type(QWidget* w, int id, const char* text) {
    if (auto* box = child<QLineEdit>(w, id)) {
        box->clear();
        QTest::keyClicks(box, QString::fromLatin1(text));
    }
}

// click() emits the same signals as a user press, so the view's command binding runs.
void click(QWidget* w, int id) {
    if (auto* b = child<QAbstractButton>(w, id)) {
        b->click();
    }
}

// Only menus one level under the menu bar named "137" are searched. The first action whose name
// matches the id is triggered; if none matches, a failure is recorded.
void trigger(QWidget* w, int id) {
    for (QAction* top : w->findChild<QMenuBar*>("137")->actions()) {
        for (QAction* a : top->menu()->actions()) {
            if (a->objectName() == QString::number(id)) {
                a->trigger();
                return;
            }
        }
    }
    ADD_FAILURE() << "no menu item " << id;
}

// mkpath creates the directory if it is missing. grab() renders the widget even on the offscreen
// platform, and a failed save is reported with its path without stopping the test.
void saveScreenshot(QWidget* w, const char* name) {
    QDir().mkpath(QStringLiteral(LOCKLY_SCREENSHOT_DIR));
    const QString file = QStringLiteral(LOCKLY_SCREENSHOT_DIR) + "/" + name;
    EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
}

// Each test gets a scripted card with three key records: index 0 with 13 bytes, index 2 with 5
// bytes, and a transmit selector for 2. The first test expects these to appear as "Key 1 128
// Bits", "Key 3 40 Bits" and "Tx Key is Key 3".
class LocklyGuiTest : public ::testing::Test {
  protected:
    // The views are registered before the app is built so that its windows are made by them. The
    // card is opened before the app is given it. The stored password is the one that unlockThen
    // and the prompt test type.
    LocklyGuiTest() {
        QApplication& application = qt::testing::testApplication();
        applyDialogColours(application);
        desktop = std::make_unique<qt::QtDesktop>(clock, "Lockly");
        // The instance directory is placed under the temporary registry's directory, so each test
        // starts with its own.
        desktop->setInstanceDirectory(registry.dir() / "instances");
        registerLocklyViews(*desktop);
        card.setCaps(testing::lockCaps());
        card.setConfig(testing::wepConfig());
        card.setStatus(testing::associated());
        card.keyTable = {WepKeyRecord::forKey(0, std::vector<std::uint8_t>(13, 1)).value(),
                         WepKeyRecord::forKey(2, std::vector<std::uint8_t>(5, 2)).value(),
                         WepKeyRecord::transmitKeySelector(2)};
        card.Open();
        app = std::make_unique<CLocklyApp>(*desktop, *registry, card, HashCost::minimum());
        app->passwords.setUserPassword("Corvex!");
    }

    // The main window, once the prompt has been passed with the password.
    void unlockThen(std::function<void(QWidget*)> inMain) {
        // Two handlers are queued in order: the window named "129" gets the right password and OK,
        // then the window named "102" is handed to inMain. Both must be queued before runLockly is
        // called.
        whenModal("129", [](QWidget* w) {
            type(w, CPasswordDialog::kPassword, "Corvex!");
            click(w, desktop::kIdOk);
        });
        whenModal("102", [inMain = std::move(inMain)](QWidget* w) { inMain(w); });
    }

    VirtualClock clock;
    corvex::testing::TempRegistry registry;
    corvex::testing::ScriptedCard card{clock};
    std::unique_ptr<qt::QtDesktop> desktop;
    std::unique_ptr<CLocklyApp> app;
};

// nextPrompt re-registers the prompt handler from inside each error box's callback, because one
// handler serves one window. nextPrompt captures itself by reference so it can do this.
TEST_F(LocklyGuiTest, ThePromptRefusesTwiceThenOpensTheMainWindowWithTheKeys) {
    std::vector<std::string> boxes;
    int prompts = 0;
    std::string adapterText;
    std::string keyText;
    std::function<void()> nextPrompt = [&] {
        whenModal("129", [&](QWidget* w) {
            ++prompts;
            EXPECT_EQ(w->windowTitle(), "Enter WEP Key Utility Password");
            auto* box = child<QLineEdit>(w, CPasswordDialog::kPassword);
            EXPECT_EQ(box->echoMode(), QLineEdit::Password);
            if (prompts == 1) {
                saveScreenshot(w, "password_prompt.png");
            }
            // Prompts 1 and 2 type "wrong" and prompt 3 types the right password. The box handler
            // is queued before OK is clicked because the error box opens modally inside that
            // click.
            type(w, CPasswordDialog::kPassword, prompts < 3 ? "wrong" : "Corvex!");
            if (prompts < 3) {
                answerBox([&](const std::string& text) {
                    boxes.push_back(text);
                    nextPrompt();
                });
            }
            click(w, desktop::kIdOk);
        });
    };
    nextPrompt();
    // After reading both text blocks, the handler leaves through the Exit menu item so that
    // runLockly returns.
    whenModal("102", [&](QWidget* w) {
        adapterText = child<QLabel>(w, CLocklyMainDialog::kAdapterBlock)->text().toStdString();
        keyText = child<QLabel>(w, CLocklyMainDialog::kKeyBlock)->text().toStdString();
        saveScreenshot(w, "main_window.png");
        trigger(w, CLocklyMainDialog::kExit);
    });
    runLockly(*app);
    // Trace: wrong, box, wrong, box, right makes 3 prompts and 2 boxes with the same text.
    EXPECT_EQ(prompts, 3);
    EXPECT_EQ(boxes,
              (std::vector<std::string>{std::string(kWrongPassword), std::string(kWrongPassword)}));
    EXPECT_EQ(adapterText,
              "Current Adapter is WL2250 PCMCIA \nAdapter's Firmware Does Support WEP (Version  "
              "V1.21)\nAdapter is Associated");
    EXPECT_EQ(keyText,
              "WEP is Enabled\nWEP Key 1 is Set (128 Bits)\nWEP Key 2 is Not Set\nWEP Key 3 is "
              "Set (40 Bits)\nWEP Key 4 is Not Set\nWEP Tx Key is Key 3");
}

// The handlers nest. The main window queues the change dialog's handler and then opens it from the
// menu. The dialog queues the confirmation box's handler and then clicks OK. The box queues an
// Exit for the next time "102" comes up.
TEST_F(LocklyGuiTest, ChangePasswordStoresTheNewOne) {
    std::string box;
    unlockThen([&](QWidget* main) {
        whenModal("138", [&](QWidget* w) {
            EXPECT_EQ(w->windowTitle(), "Change WEP Key Utility Password");
            type(w, CChangePasswordDialog::kExisting, "Corvex!");
            type(w, CChangePasswordDialog::kNew, "Lynx-7");
            type(w, CChangePasswordDialog::kConfirm, "Lynx-7");
            answerBox([&](const std::string& text) {
                box = text;
                whenModal("102", [](QWidget* m) { trigger(m, CLocklyMainDialog::kExit); });
            });
            click(w, desktop::kIdOk);
        });
        trigger(main, CLocklyMainDialog::kChangePassword);
    });
    runLockly(*app);
    EXPECT_EQ(box, kChanged);
    // Both sides are checked: the new password unlocks and the old one no longer does.
    EXPECT_TRUE(app->passwords.unlock(app->passwords.resolve(), "Lynx-7"));
    EXPECT_FALSE(app->passwords.unlock(app->passwords.resolve(), "Corvex!"));
}

// Heading trace: it starts at kHeading40. Key 2 set to 128 gives mixed. Key 2 back to 40 stays
// mixed, because key 1 is still 128-bit. Key 1 set to 40 makes all keys 40-bit, so it returns to
// kHeading40.
TEST_F(LocklyGuiTest, KeyEntrySizeClicksErrorsAndAWriteClosedWithOk) {
    std::vector<std::string> headings;
    std::vector<std::string> boxes;
    bool progressClosed = false;
    bool mainEnabledWhileProgress = true;
    unlockThen([&](QWidget* main) {
        whenModal("139", [&](QWidget* w) {
            auto* heading = child<QLabel>(w, CKeyEntryDialog::kHeading);
            headings.push_back(heading->text().toStdString());
            // Key 1 is set: no message for the first size click.
            EXPECT_TRUE(child<QCheckBox>(w, CKeyEntryDialog::kSetBoxes[0])->isChecked());
            EXPECT_TRUE(child<QRadioButton>(w, CKeyEntryDialog::kTransmitButtons[2])->isChecked());
            click(w, CKeyEntryDialog::kSizeButtons[1][1]);
            headings.push_back(heading->text().toStdString());
            click(w, CKeyEntryDialog::kSizeButtons[1][0]);
            headings.push_back(heading->text().toStdString());  // key 1 is 128-bit
            click(w, CKeyEntryDialog::kSizeButtons[0][0]);
            headings.push_back(heading->text().toStdString());
            // OK with a short key 2.
            type(w, CKeyEntryDialog::kKeyBoxes[1], "12345");
            answerBox([&, w](const std::string& text) {
                boxes.push_back(text);
                saveScreenshot(w, "key_entry.png");
                type(w, CKeyEntryDialog::kKeyBoxes[1], "abcdef0123");
                click(w, CKeyEntryDialog::kTemporary);
                whenModal("102", [&](QWidget* m) {
                    // The progress window is first looked for under the main window. Any visible
                    // top-level window with the same name replaces that result, since the window
                    // may be shown on its own.
                    QWidget* progress = m->window()->findChild<QWidget*>("136");
                    for (QWidget* top : QApplication::topLevelWidgets()) {
                        if (top->objectName() == "136" && top->isVisible()) {
                            progress = top;
                        }
                    }
                    ASSERT_NE(progress, nullptr);
                    // The main window is expected to be disabled while progress is shown and
                    // enabled again once progress is closed with OK.
                    mainEnabledWhileProgress = m->isEnabled();
                    EXPECT_EQ(progress->windowTitle(), "WEP Key Write Complete!");
                    EXPECT_EQ(child<QLabel>(progress, CProgressDialog::kPercentLabel)->text(),
                              "100%");
                    click(progress, desktop::kIdOk);
                    progressClosed = !progress->isVisible();
                    EXPECT_TRUE(m->isEnabled());
                    trigger(m, CLocklyMainDialog::kExit);
                });
                click(w, desktop::kIdOk);
            });
            click(w, desktop::kIdOk);
        });
        trigger(main, CLocklyMainDialog::kEnterKey);
    });
    runLockly(*app);
    EXPECT_EQ(headings,
              (std::vector<std::string>{std::string(kHeading40), std::string(kHeadingMixed),
                                        std::string(kHeadingMixed), std::string(kHeading40)}));
    EXPECT_EQ(boxes, std::vector<std::string>{"WEP Key 2 must be 10 Hex digits!"});
    EXPECT_FALSE(mainEnabledWhileProgress);
    EXPECT_TRUE(progressClosed);
    // Both writes are counted, but only the first write's record id and its byte at index 12 are
    // compared.
    ASSERT_EQ(card.writes.size(), 2u);
    EXPECT_EQ(card.writes[0].rid, 0xFF15);
    EXPECT_EQ(card.writes[0].bytes[12], 0xAB);
}

// failureLastError is set before fail() so that the failing call reports access denied. Key 1 is
// switched to 40 bits so that its ten hex digits pass validation and the write is actually
// attempted.
TEST_F(LocklyGuiTest, AFailedWriteSaysSo) {
    card.failureLastError = radiocard::kErrorAccessDenied;
    card.fail("WriteRIDIgnoreMac");
    std::string box;
    std::string title;
    unlockThen([&](QWidget* main) {
        whenModal("139", [&](QWidget* w) {
            click(w, CKeyEntryDialog::kSizeButtons[0][0]);
            type(w, CKeyEntryDialog::kKeyBoxes[0], "0123456789");
            answerBox(
                [&](const std::string& text) {
                    box = text;
                    // The error box opens while the progress window is still visible, so this loop
                    // finds that window among the top-level windows, records its title and closes
                    // it.
                    for (QWidget* top : QApplication::topLevelWidgets()) {
                        if (top->objectName() == "136" && top->isVisible()) {
                            title = top->windowTitle().toStdString();
                            saveScreenshot(top, "failed_write.png");
                            click(top, desktop::kIdOk);
                        }
                    }
                    whenModal("102", [](QWidget* m) { trigger(m, CLocklyMainDialog::kExit); });
                },
                "failed_write_message.png");
            click(w, desktop::kIdOk);
        });
        trigger(main, CLocklyMainDialog::kEnterKey);
    });
    runLockly(*app);
    EXPECT_EQ(title, kWriteFailed);
    EXPECT_NE(box.find("Writing WEP key 1 failed: access denied"), std::string::npos) << box;
}

}  // namespace
}  // namespace corvex::lockly
