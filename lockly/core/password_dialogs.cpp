/*
 * Runs the password prompt and the change-password dialog against the app's Secret and
 * PasswordStore. The prompt builds a fresh dialog for each of its three attempts. The change
 * dialog keeps one budget for the existing password and one for the new and confirm pair, and ends
 * with kRetryLimitResult when either runs out. runChangePassword then stores the new password as a
 * user hash and updates app.secret and promptShown.
 */
#include "lockly/core/password_dialogs.h"

namespace corvex::lockly {

void setPasswordText(std::string& box, std::string_view text) {
    // The old contents are wiped first, and text longer than kMaxPasswordLength keeps only its
    // first kMaxPasswordLength characters.
    wipe(box);
    box.assign(text.substr(0, kMaxPasswordLength));
}

// ---- The prompt ------------------------------------------------------------------------------

CPasswordDialog::CPasswordDialog(std::string title, std::string promptLine, std::string bannerFile)
    : title_(std::move(title)),
      promptLine_(std::move(promptLine)),
      bannerFile_(std::move(bannerFile)) {}

CPasswordDialog::~CPasswordDialog() {
    wipe(password_);
}

void CPasswordDialog::onOpen() {
    window()->centre();
    window()->setTitle(title_);
}

std::string CPasswordDialog::versionLine() const {
    return "Version " + std::string(kProgramVersion);
}

bool runPasswordPrompt(CLocklyApp& app) {
    constexpr int kAttempts = 3;
    const EditionTexts texts = app.texts();
    const std::string banner = app.artworkFile(editionArtwork(app.oemMode).passwordBanner, ".bmp");
    // Each attempt gets a new dialog, so no earlier typing remains; wrong passwords on attempts 1
    // and 2 show kWrongPassword, while the third goes straight to kRetryLimit after the loop.
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        CPasswordDialog prompt(texts.promptTitle, texts.promptLine, banner);
        if (app.desktop.runModal(prompt) != desktop::kIdOk) {
            return false;  // Cancel: quietly
        }
        const bool opened = app.passwords.unlock(app.secret, prompt.password());
        wipe(prompt.password());
        if (opened) {
            if (app.secret.kind == Secret::Kind::Digest &&
                app.secret.source == Secret::Source::User) {
                // The digest was replaced by a hash: that is the secret now.
                app.secret = app.passwords.resolve();
            }
            app.promptShown = true;
            return true;
        }
        if (attempt < kAttempts) {
            app.warn(kWrongPassword);
        }
    }
    app.warn(kRetryLimit);
    return false;
}

// ---- Change password ------------------------------------------------------------------------

CChangePasswordDialog::CChangePasswordDialog(desktop::Desktop& desktop, std::string title,
                                             std::function<bool(std::string_view)> checkExisting)
    : desktop_(desktop), title_(std::move(title)), checkExisting_(std::move(checkExisting)) {}

CChangePasswordDialog::~CChangePasswordDialog() {
    wipe(existing_);
    wipe(new_);
    wipe(confirm_);
}

void CChangePasswordDialog::onOpen() {
    // Resetting here gives each opening the full three tries per budget.
    existingBudget_ = kBudget;
    newBudget_ = kBudget;
    window()->centre();
    window()->setTitle(title_);
}

void CChangePasswordDialog::onCommand(int id) {
    if (id == desktop::kIdOk) {
        pressOk();
        return;
    }
    if (id == kHelpCommand) {
        desktop_.showHelpTopic(kHelpChangePassword);
        return;
    }
    Dialog::onCommand(id);
}

void CChangePasswordDialog::fail(int& counter, std::string_view message) {
    // With kBudget 3 the first two failures show the message (3 to 2 to 1); the third reaches 0
    // and ends the dialog without one.
    if (--counter <= 0) {
        endDialog(kRetryLimitResult);
        return;
    }
    desktop_.warning(message);
}

void CChangePasswordDialog::pressOk() {
    if (!checkExisting_(existing_)) {
        fail(existingBudget_, kInvalidExisting);
        return;
    }
    // A right existing password restores its budget; empty new, empty confirm and mismatch all
    // draw on the one new-password budget.
    existingBudget_ = kBudget;
    if (new_.empty()) {
        fail(newBudget_, kNeedNew);
        return;
    }
    if (confirm_.empty()) {
        fail(newBudget_, kNeedConfirm);
        return;
    }
    if (new_ != confirm_) {
        fail(newBudget_, kMismatch);
        return;
    }
    newBudget_ = kBudget;
    // Only the confirm copy is wiped here; new_ stays for runChangePassword to store and wipe.
    wipe(confirm_);
    endDialog(desktop::kIdOk);
}

void runChangePassword(CLocklyApp& app, desktop::Window* owner) {
    // The existing password is checked against the secret the prompt used;
    // without a prompt it must be left empty.
    auto checkExisting = [&app](std::string_view typed) {
        if (!app.promptShown) {
            return typed.empty();
        }
        return app.secret.kind == Secret::Kind::None ? typed.empty()
                                                     : app.passwords.unlock(app.secret, typed);
    };
    CChangePasswordDialog dialog(app.desktop, app.texts().changeTitle, checkExisting);
    const int result = app.desktop.runModal(dialog, owner);
    // Any result other than OK or kRetryLimitResult is reported as cancelled.
    if (result == desktop::kIdOk) {
        std::string hash;
        const RegStatus stored = app.passwords.setUserPassword(dialog.newPassword(), &hash);
        wipe(dialog.newPassword());
        if (!stored) {
            app.warn("Password Not Changed - " + stored.message);
            return;
        }
        app.secret = Secret{Secret::Kind::Hash, Secret::Source::User, hash, 0};
        // promptShown becomes true, so a later change must give this new password as the existing
        // one.
        app.promptShown = true;
        app.warn(kChanged);
    } else if (result == CChangePasswordDialog::kRetryLimitResult) {
        app.warn(kChangeRetryLimit);
    } else {
        app.warn(kChangeCancelled);
    }
}

}  // namespace corvex::lockly
