// Lockly's main window (dialog 102, menu 137): the adapter block (1003) and
// the key block (1004), refreshed on timer 69; the commands of its menu; and
// the progress window of a key write. Also the About box (dialog 100).
#pragma once

#include <memory>
#include <string>

#include "adapter/card/progress_dialog.h"
#include "lockly/core/key_writer.h"
#include "lockly/core/lockly_app.h"
#include "platform/desktop.h"

namespace corvex::lockly {

class CLocklyAboutDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 100;
    explicit CLocklyAboutDialog(const CLocklyApp& app);
    int dialogId() const override { return kDialogId; }
    void onOpen() override;

    std::string title;
    std::string nameLine;
    std::string versionLine;
    std::string bannerFile;
};

class CLocklyMainDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 102;
    static constexpr int kMenuId = 137;
    static constexpr int kAdapterBlock = 1003;
    static constexpr int kKeyBlock = 1004;
    static constexpr int kRefreshTimer = 69;
    static constexpr std::uint32_t kRefreshMs = 1000;
    // Menu commands.
    static constexpr int kChangePassword = 32771;
    static constexpr int kEnterKey = 32772;
    static constexpr int kExit = 57665;
    static constexpr int kHelpContents = 32776;
    static constexpr int kAbout = 32775;
    // The pause after opening the adapter on Windows NT.
    static constexpr std::uint32_t kOpenPauseMs = 1000;

    explicit CLocklyMainDialog(CLocklyApp& app);
    ~CLocklyMainDialog() override;

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onTimer(int id) override;
    void onCommand(int id) override;
    void onClose(int result) override;
    // F1.
    void help();

    const std::string& adapterText() const { return adapterText_; }
    const std::string& keyText() const { return keyText_; }
    const std::string& aboutItem() const { return aboutItem_; }
    // The progress window of the last write, while it exists.
    CProgressDialog* progress() const { return progress_.get(); }

    // The refresh of timer 69; nothing while suspended.
    void refresh();
    void suspendRefresh();
    void resumeRefresh();
    bool refreshSuspended() const { return suspended_; }

    // The "Enter WEP key" command: the dialog, then the writing sequence.
    void enterKeys();

  private:
    void startAdapter();
    // The driver-version gate; false when the program ends.
    bool runGate();

    CLocklyApp& app_;
    std::string adapterText_;
    std::string keyText_;
    std::string aboutItem_;
    std::unique_ptr<CProgressDialog> progress_;
    bool suspended_ = false;
};

}  // namespace corvex::lockly
