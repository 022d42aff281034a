// The fixture of Lockly's program tests: the whole start-up on the fake
// desktop and the scripted card, with scripts for the prompt, the main
// window and the key entry dialog.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lockly/core/key_entry_dialog.h"
#include "lockly/core/lockly_startup.h"
#include "lockly/core/main_dialog.h"
#include "lockly/core/password_dialogs.h"
#include "lockly/core/testing/lockly_rig.h"

namespace corvex::lockly {

struct LocklyProgram {
    LocklyProgram() { rig.typicalAdapter(); }
    virtual ~LocklyProgram() = default;

    void setUser(std::string_view name, const RegValue& value) {
        rig.registry.set(Hive::CurrentUser, std::string(kPreferencesKey), std::string(name), value);
    }
    void noPassword() { setUser(kNoPasswordValue, RegValue::dword(1)); }

    // The prompt's answers, one per opening; past the list it is cancelled.
    void typePasswords(std::vector<std::string> typed) {
        typed_ = std::move(typed);
        rig.desktop.onDialog(CPasswordDialog::kDialogId,
                             [this](desktop::Dialog& d, fake::FakeWindow&) {
                                 auto& prompt = static_cast<CPasswordDialog&>(d);
                                 ++prompts;
                                 promptTitle = prompt.title();
                                 if (static_cast<std::size_t>(prompts) <= typed_.size()) {
                                     prompt.setPassword(typed_[prompts - 1]);
                                     prompt.onCommand(desktop::kIdOk);
                                 }
                             });
    }

    // The key entry dialog's script.
    void onKeyEntry(std::function<void(CKeyEntryDialog&)> script) {
        rig.desktop.onDialog(CKeyEntryDialog::kDialogId,
                             [script](desktop::Dialog& d, fake::FakeWindow&) {
                                 script(static_cast<CKeyEntryDialog&>(d));
                             });
    }

    // Runs the program; `inMain` runs while the main window is open.
    int run(std::function<void(CLocklyMainDialog&)> inMain = {}) {
        rig.desktop.onDialog(CLocklyMainDialog::kDialogId,
                             [this, inMain](desktop::Dialog& d, fake::FakeWindow&) {
                                 mainOpened = true;
                                 if (inMain) {
                                     inMain(static_cast<CLocklyMainDialog&>(d));
                                 }
                             });
        return runLockly(*rig.app);
    }

    std::vector<std::string> messageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : rig.desktop.messages()) {
            texts.push_back(m.text);
        }
        return texts;
    }

    // The first and the last message, or "" when there was none.
    std::string firstMessage() const {
        const auto texts = messageTexts();
        return texts.empty() ? std::string() : texts.front();
    }
    std::string lastMessage() const {
        const auto texts = messageTexts();
        return texts.empty() ? std::string() : texts.back();
    }

    RegValue userValue(std::string_view name) {
        RegValue v;
        rig.registry->queryValue(Hive::CurrentUser, kPreferencesKey, name, v);
        return v;
    }

    testing::LocklyRig rig;
    int prompts = 0;
    std::string promptTitle;
    bool mainOpened = false;

    std::vector<std::string> typed_;
};

class LocklyTest : public ::testing::Test, public LocklyProgram {};

}  // namespace corvex::lockly
