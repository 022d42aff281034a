// A desktop without a screen, for window logic tests. It records every call
// (message texts and options, beeps, titles, timers, dialogs, help, files,
// tray icons, instance claims) in order, and answers from a script: the next
// message box answer, what happens inside a modal dialog, the next file name.
//
// Timers tick on the clock the fake was given, so a test that advances a
// VirtualClock drives every window's timers.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace corvex::fake {

class FakeDesktop;

// One recorded message box.
struct MessageCall {
    std::string text;
    std::string caption;
    desktop::MessageOptions options;
    bool shown = false;  // false: skipped because another box was open
    desktop::MsgResult result = desktop::MsgResult::NotShown;
};

// A window of the fake desktop. It keeps what the behaviour set on it for the
// test to look at, and stays readable after it ended.
class FakeWindow final : public desktop::Window {
  public:
    FakeWindow(FakeDesktop& desktop, desktop::Dialog& dialog, FakeWindow* owner, bool modal);
    ~FakeWindow() override = default;

    void setTitle(std::string_view title) override;
    std::string title() const override { return title_; }
    bool setIconFile(std::string_view path) override;
    void centre() override;
    desktop::Rect frame() const override { return frame_; }
    void setFrame(const desktop::Rect& frame) override;
    bool minimized() const override { return minimized_; }
    void minimize() override;
    void restore() override;
    void bringToFront() override;
    void flash() override;
    void setEnabled(bool enabled) override;
    bool enabled() const override { return enabled_; }
    void invalidate() override { ++invalidations_; }
    void setTimer(int id, std::uint32_t periodMs) override;
    bool killTimer(int id) override;
    std::optional<std::uint32_t> timerPeriod(int id) const override { return timers_.period(id); }
    void endDialog(int result) override;

    // What the test looks at.
    int dialogId() const { return dialogId_; }
    bool modal() const { return modal_; }
    bool ended() const { return result_.has_value(); }
    std::optional<int> result() const { return result_; }
    const std::string& iconFile() const { return iconFile_; }
    int centredCount() const { return centred_; }
    int frontCount() const { return fronts_; }
    int flashCount() const { return flashes_; }
    int invalidations() const { return invalidations_; }
    FakeWindow* owner() const { return owner_; }
    desktop::Dialog* dialog() const { return dialog_; }

    // For the fake desktop: forgets the behaviour once it has been closed.
    void detach() { dialog_ = nullptr; }

  private:
    void log(const std::string& line);

    FakeDesktop& desktop_;
    desktop::Dialog* dialog_;
    FakeWindow* owner_;
    int dialogId_;
    bool modal_;
    desktop::WindowTimers timers_;
    std::string title_;
    std::string iconFile_;
    desktop::Rect frame_{0, 0, 320, 240};
    bool minimized_ = false;
    bool enabled_ = true;
    int centred_ = 0;
    int fronts_ = 0;
    int flashes_ = 0;
    int invalidations_ = 0;
    std::optional<int> result_;
};

// What several fake program instances of one user share: the instance locks.
class FakeSession {
  public:
    std::map<std::string, FakeDesktop*> holders;
};

class FakeDesktop final : public desktop::Desktop {
  public:
    // A dialog's script: runs inside runModal (or right after openModeless)
    // with the window open, e.g. advancing the clock and pressing buttons.
    using DialogScript = std::function<void(desktop::Dialog&, FakeWindow&)>;
    using MessageScript = std::function<desktop::MsgResult(const MessageCall&)>;

    explicit FakeDesktop(Clock& clock, std::string program = "Kestra",
                         std::shared_ptr<FakeSession> session = nullptr);
    ~FakeDesktop() override;

    // ----- script ---------------------------------------------------------
    // Answers for the next message boxes, in order. Without one a box gets
    // its first button (OK or Yes).
    void answerNext(desktop::MsgResult answer) { answers_.push_back(answer); }
    // Runs while every message box is open (after the queued answers are
    // used up); its result is the answer. Lets a test deliver an event while
    // a box is up.
    void onMessage(MessageScript script) { messageScript_ = std::move(script); }
    // The script of every dialog with this identifier. A modal dialog that
    // its script leaves open is ended with Cancel, as Escape would.
    void onDialog(int dialogId, DialogScript script) {
        dialogScripts_[dialogId] = std::move(script);
    }
    // File names the next open-file dialogs return; none left means Cancel.
    void nextFileName(std::string path) { fileNames_.push_back(std::move(path)); }
    // Choices the next save-file dialogs return; none left means Cancel.
    void nextSaveFile(std::string path, std::size_t filterIndex = 0) {
        saveChoices_.push_back({std::move(path), filterIndex});
    }
    // Runs inside every processPendingEvents, as the window events a real
    // desktop would handle there (a click, a timer, a card event).
    void onProcessEvents(std::function<void()> script) { processScript_ = std::move(script); }
    void setOsVersion(const desktop::OsVersion& os) { os_ = os; }
    void setComputerName(std::string name) { computerName_ = std::move(name); }
    void setDefaultInstallationPath(std::string path) { installPath_ = std::move(path); }
    void setTrayAvailable(bool available) { trayAvailable_ = available; }

    // ----- records --------------------------------------------------------
    // Every call, one line each, in order ("beep warning", "message Text",
    // "timer 65 set 1000", "dialog 167 end -2" ...).
    const std::vector<std::string>& journal() const { return journal_; }
    const std::vector<MessageCall>& messages() const { return messages_; }
    const std::vector<desktop::Beep>& beeps() const { return beeps_; }
    const std::vector<int>& dialogsOpened() const { return dialogsOpened_; }
    const std::vector<std::string>& helpShown() const { return help_; }
    const std::vector<desktop::FileDialogRequest>& fileRequests() const { return fileRequests_; }
    const std::vector<std::string>& raiseRequests() const { return raiseRequests_; }
    // The tray icons now shown: id -> tool tip.
    const std::map<int, std::string>& trayIcons() const { return tray_; }
    // Every window opened so far, oldest first (ended ones included).
    const std::vector<std::unique_ptr<FakeWindow>>& windows() const { return windows_; }
    // The newest window of `dialogId`, or nothing.
    FakeWindow* lastWindow(int dialogId) const;
    // Lines of the journal that begin with `prefix`.
    std::vector<std::string> journalLines(std::string_view prefix) const;

    // ----- desktop --------------------------------------------------------
    std::string programName() const override { return program_; }
    Clock& clock() override { return clock_; }
    void beep(desktop::Beep kind) override;
    desktop::MsgResult messageBox(std::string_view text,
                                  const desktop::MessageOptions& options = {}) override;
    bool messageOpen() const override { return openMessages_ > 0; }
    int runModal(desktop::Dialog& dialog, desktop::Window* owner = nullptr) override;
    desktop::Window* openModeless(desktop::Dialog& dialog,
                                  desktop::Window* owner = nullptr) override;
    void quit(int exitCode) override;
    bool quitting() const override { return quitting_; }
    int exitCode() const override { return exitCode_; }
    desktop::InstanceClaim claimInstance(std::string_view name,
                                         std::function<void()> onRaiseRequest) override;
    bool raiseRunningInstance(std::string_view name) override;
    void releaseInstance() override;
    desktop::OsVersion osVersion() const override { return os_; }
    std::string computerName() const override { return computerName_; }
    std::string defaultInstallationPath() const override { return installPath_; }
    void showHelpContents() override;
    void showHelpTopic(std::uint32_t context) override;
    std::optional<std::string> openFileDialog(const desktop::FileDialogRequest& request) override;
    std::optional<desktop::SaveFileChoice> saveFileDialog(
        const desktop::FileDialogRequest& request) override;
    bool setTrayIcon(int id, std::string_view iconFile, std::string_view toolTip) override;
    bool removeTrayIcon(int id) override;
    // Watched fds are looked at every kReadableCheckUs of the desktop's clock,
    // as the event loop of a real desktop would wake for them.
    static constexpr Micros kReadableCheckUs = 100'000;
    void watchReadable(int fd, std::function<void()> onReadable) override;
    void unwatchReadable(int fd) override;
    // The fds now watched.
    std::vector<int> watchedFds() const;
    // Journals "process events", then runs the onProcessEvents script.
    void processPendingEvents() override;

    // Child programs: recorded, never run. The test ends one with
    // endProgram; failNextStart makes the next start fail with `error`.
    struct Program {
        std::vector<std::string> argv;
        bool running = true;
        bool terminated = false;  // ended by terminateProgram
    };
    std::optional<int> startProgram(const std::vector<std::string>& argv,
                                    std::string& error) override;
    bool programRunning(int handle) override;
    void terminateProgram(int handle) override;
    void endProgram(int handle);
    void failNextStart(std::string error) { startFailure_ = std::move(error); }
    // Every program started, by handle (1, 2, ...).
    const std::map<int, Program>& programs() const { return programs_; }

    // For FakeWindow.
    void log(std::string line) { journal_.push_back(std::move(line)); }
    void windowEnded(FakeWindow& window, int result);

  private:
    FakeWindow* open(desktop::Dialog& dialog, desktop::Window* owner, bool modal);
    void runScript(desktop::Dialog& dialog, FakeWindow& window);
    void checkReadable();

    Clock& clock_;
    std::string program_;
    std::shared_ptr<FakeSession> session_;

    std::deque<desktop::MsgResult> answers_;
    MessageScript messageScript_;
    std::function<void()> processScript_;
    std::map<int, DialogScript> dialogScripts_;
    std::deque<std::string> fileNames_;
    std::deque<desktop::SaveFileChoice> saveChoices_;
    desktop::OsVersion os_ = desktop::kWindowsNT4;
    std::string computerName_ = "CORVEX-PC";
    std::string installPath_;
    bool trayAvailable_ = true;

    std::vector<std::string> journal_;
    std::vector<MessageCall> messages_;
    std::vector<desktop::Beep> beeps_;
    std::vector<int> dialogsOpened_;
    std::vector<std::string> help_;
    std::vector<desktop::FileDialogRequest> fileRequests_;
    std::vector<std::string> raiseRequests_;
    std::map<int, std::string> tray_;
    std::vector<std::unique_ptr<FakeWindow>> windows_;

    int openMessages_ = 0;
    bool quitting_ = false;
    int exitCode_ = 0;
    std::vector<std::string> claimed_;
    std::function<void()> onRaise_;
    std::map<int, std::function<void()>> watched_;
    std::map<int, Program> programs_;
    std::optional<std::string> startFailure_;
    Clock::TimerId readableCheck_ = Clock::kNoTimer;
};

}  // namespace corvex::fake
