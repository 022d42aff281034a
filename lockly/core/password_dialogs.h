// The password prompt (dialog 129) and the change-password dialog (138).
// Typed passwords are wiped once used; neither dialog keeps the text that
// opened the lock.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lockly/core/lockly_app.h"
#include "platform/desktop.h"

namespace corvex::lockly {

inline constexpr std::string_view kWrongPassword = "Please enter the correct password!";
inline constexpr std::string_view kRetryLimit =
    "Password retry limit exceeded!\nExiting WEP Utility...";
inline constexpr std::string_view kNotSetUp =
    "No Lockly password has been set up on this computer. An administrator sets one with "
    "lockly-passwd --default.";
inline constexpr std::string_view kInvalidExisting = "Please enter a valid existing password!";
inline constexpr std::string_view kNeedNew = "You must enter a new password!";
inline constexpr std::string_view kNeedConfirm = "You must enter a confirm password!";
inline constexpr std::string_view kMismatch = "New password doesn't match confirm password!";
inline constexpr std::string_view kChanged = "Password Successfully Changed";
inline constexpr std::string_view kChangeCancelled = "Password Not Changed - Cancelled By User";
inline constexpr std::string_view kChangeRetryLimit =
    "Password Not Changed - Retry Limit Exceeded!";

// Keeps a password box's text to the box's limit.
void setPasswordText(std::string& box, std::string_view text);

class CPasswordDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 129;
    static constexpr int kPassword = 1000;
    static constexpr int kBanner = 1001;
    static constexpr int kVersionLine = 1002;
    static constexpr int kPromptLine = 1003;

    CPasswordDialog(std::string title, std::string promptLine, std::string bannerFile);
    ~CPasswordDialog() override;

    int dialogId() const override { return kDialogId; }
    void onOpen() override;

    void setPassword(std::string_view text) { setPasswordText(password_, text); }
    // The typed text; taken by the caller, which wipes it.
    std::string& password() { return password_; }

    const std::string& title() const { return title_; }
    const std::string& promptLine() const { return promptLine_; }
    const std::string& bannerFile() const { return bannerFile_; }
    std::string versionLine() const;

  private:
    std::string title_;
    std::string promptLine_;
    std::string bannerFile_;
    std::string password_;
};

// Runs the prompt with its three attempts. True when the lock opened; Cancel
// ends it quietly, the third wrong password with the retry-limit message.
bool runPasswordPrompt(CLocklyApp& app);

class CChangePasswordDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 138;
    static constexpr int kExisting = 1000;
    static constexpr int kNew = 1001;
    static constexpr int kConfirm = 1002;
    // The dialog's end when either budget ran out.
    static constexpr int kRetryLimitResult = 3;
    static constexpr int kBudget = 3;

    // `checkExisting` says whether the existing password is right.
    CChangePasswordDialog(desktop::Desktop& desktop, std::string title,
                          std::function<bool(std::string_view)> checkExisting);
    ~CChangePasswordDialog() override;

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onCommand(int id) override;

    void setExisting(std::string_view text) { setPasswordText(existing_, text); }
    void setNew(std::string_view text) { setPasswordText(new_, text); }
    void setConfirm(std::string_view text) { setPasswordText(confirm_, text); }
    const std::string& existing() const { return existing_; }
    // After OK: the new password, taken by the caller, which wipes it.
    std::string& newPassword() { return new_; }
    const std::string& title() const { return title_; }
    int existingBudget() const { return existingBudget_; }
    int newBudget() const { return newBudget_; }

  private:
    void pressOk();
    // One failure of the budget `counter`: the retry-limit end at 0, else
    // the message.
    void fail(int& counter, std::string_view message);

    desktop::Desktop& desktop_;
    std::string title_;
    std::function<bool(std::string_view)> checkExisting_;
    std::string existing_;
    std::string new_;
    std::string confirm_;
    int existingBudget_ = kBudget;
    int newBudget_ = kBudget;
};

// The change-password command: runs the dialog and stores the new password.
void runChangePassword(CLocklyApp& app, desktop::Window* owner);

}  // namespace corvex::lockly
