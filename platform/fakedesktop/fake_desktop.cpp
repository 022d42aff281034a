/*
 * Stands in for a desktop in tests: every call is recorded as a journal line through log, and
 * outcomes come from queues and scripts the test fills in beforehand. FakeDesktop opens each
 * dialog as a FakeWindow, calls the dialog's attachWindow and onOpen, then runs that dialog's
 * script; a modal dialog the script leaves open ends as cancel, so runModal never blocks. Ending a
 * window kills its timers and reaches the dialog's onClose through FakeDesktop::windowEnded.
 * Single-instance claims live in a FakeSession that several desktops can share, readable
 * descriptors are polled from a repeating clock timer, and started programs are only recorded
 * under numbered handles.
 */
#include "platform/fakedesktop/fake_desktop.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace corvex::fake {
namespace {

// The screen the fake centres windows on.
constexpr desktop::Rect kScreen{0, 0, 800, 600};

// Any value outside the listed enumerators gives "?".
const char* beepName(desktop::Beep kind) {
    switch (kind) {
        case desktop::Beep::Simple:
            return "simple";
        case desktop::Beep::Warning:
            return "warning";
        case desktop::Beep::Error:
            return "error";
        case desktop::Beep::Information:
            return "information";
        case desktop::Beep::Question:
            return "question";
    }
    return "?";
}

// The answer a message box gets when nothing is queued or scripted: Ok for Ok and OkCancel, Yes
// for YesNo and YesNoCancel.
desktop::MsgResult firstButton(desktop::MsgButtons buttons) {
    switch (buttons) {
        case desktop::MsgButtons::Ok:
        case desktop::MsgButtons::OkCancel:
            return desktop::MsgResult::Ok;
        case desktop::MsgButtons::YesNo:
        case desktop::MsgButtons::YesNoCancel:
            return desktop::MsgResult::Yes;
    }
    return desktop::MsgResult::Ok;
}

std::string hex(std::uint32_t value) {
    char text[16];
    // Sixteen bytes hold "0x", up to eight hex digits and the terminator; 26 gives "0x1A".
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// FakeWindow
// ---------------------------------------------------------------------------

FakeWindow::FakeWindow(FakeDesktop& desktop, desktop::Dialog& dialog, FakeWindow* owner, bool modal)
    : desktop_(desktop),
      dialog_(&dialog),
      owner_(owner),
      dialogId_(dialog.dialogId()),
      modal_(modal),
      timers_(desktop.clock(), [this](int id) {
          // Timers reach the dialog only while it is still attached and the window has not ended.
          if (dialog_ != nullptr && !result_) {
              dialog_->onTimer(id);
          }
      }) {}

void FakeWindow::log(const std::string& line) {
    desktop_.log("window " + std::to_string(dialogId_) + " " + line);
}

void FakeWindow::setTitle(std::string_view title) {
    title_ = title;
    log("title " + title_);
}

bool FakeWindow::setIconFile(std::string_view path) {
    iconFile_ = path;
    log("icon " + iconFile_);
    return true;
}

// The window keeps its size and is centred on its owner's frame, or on the 800 by 600 screen
// without one: a 200 by 100 frame with no owner moves to left 300, top 250, right 500, bottom 350.
void FakeWindow::centre() {
    ++centred_;
    const desktop::Rect area = owner_ != nullptr ? owner_->frame() : kScreen;
    const int w = frame_.width();
    const int h = frame_.height();
    frame_.left = area.left + (area.width() - w) / 2;
    frame_.top = area.top + (area.height() - h) / 2;
    frame_.right = frame_.left + w;
    frame_.bottom = frame_.top + h;
    log("centre");
}

void FakeWindow::setFrame(const desktop::Rect& frame) {
    frame_ = frame;
    log("frame " + std::to_string(frame.left) + "," + std::to_string(frame.top) + "," +
        std::to_string(frame.right) + "," + std::to_string(frame.bottom));
}

void FakeWindow::minimize() {
    minimized_ = true;
    log("minimize");
}

void FakeWindow::restore() {
    minimized_ = false;
    log("restore");
}

// Bringing to front also undoes a minimize.
void FakeWindow::bringToFront() {
    minimized_ = false;
    ++fronts_;
    log("front");
}

void FakeWindow::flash() {
    ++flashes_;
    log("flash");
}

void FakeWindow::setEnabled(bool enabled) {
    enabled_ = enabled;
    log(enabled ? "enable" : "disable");
}

void FakeWindow::setTimer(int id, std::uint32_t periodMs) {
    if (result_) {
        return;  // an ended window has no timers
    }
    timers_.set(id, periodMs);
    log("timer " + std::to_string(id) + " set " + std::to_string(periodMs));
}

// The kill is logged even when no such timer was set; the return value tells which.
bool FakeWindow::killTimer(int id) {
    const bool was = timers_.kill(id);
    log("timer " + std::to_string(id) + " kill");
    return was;
}

// Only the first result counts; timers are killed before the desktop calls the dialog's onClose.
void FakeWindow::endDialog(int result) {
    if (result_) {
        return;
    }
    result_ = result;
    timers_.killAll();
    log("end " + std::to_string(result));
    desktop_.windowEnded(*this, result);
}

// ---------------------------------------------------------------------------
// FakeDesktop
// ---------------------------------------------------------------------------

FakeDesktop::FakeDesktop(Clock& clock, std::string program, std::shared_ptr<FakeSession> session)
    : clock_(clock),
      program_(std::move(program)),
      session_(session ? std::move(session) : std::make_shared<FakeSession>()),
      installPath_(CORVEX_FAKE_DATA_DIR) {}

// The pending readable check is cancelled so the clock cannot call into a destroyed desktop, and
// instance claims are released so another desktop on the same session can claim the names.
FakeDesktop::~FakeDesktop() {
    clock_.cancel(readableCheck_);
    releaseInstance();
    // Windows still open lose their behaviour without calls into it: the
    // behaviour objects may already be gone.
    for (auto& w : windows_) {
        w->detach();
    }
}

// Searches newest first, so a dialog opened twice gives its latest window.
FakeWindow* FakeDesktop::lastWindow(int dialogId) const {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        if ((*it)->dialogId() == dialogId) {
            return it->get();
        }
    }
    return nullptr;
}

std::vector<std::string> FakeDesktop::journalLines(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& line : journal_) {
        // Keeps lines starting with the prefix; an empty prefix keeps every line.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

void FakeDesktop::beep(desktop::Beep kind) {
    beeps_.push_back(kind);
    log(std::string("beep ") + beepName(kind));
}

void FakeDesktop::processPendingEvents() {
    log("process events");
    if (processScript_) {
        // A copy: the script may replace itself.
        const auto script = processScript_;
        script();
    }
}

// The beep comes before the skip check, so a skipped message still beeps. A queued answer wins
// over the message script, and either replaces the first-button default.
desktop::MsgResult FakeDesktop::messageBox(std::string_view text,
                                           const desktop::MessageOptions& options) {
    if (options.beep) {
        beep(desktop::beepFor(options.icon));
    }
    // An empty caption falls back to the program name.
    MessageCall call{std::string(text), options.caption.empty() ? program_ : options.caption,
                     options, false, desktop::MsgResult::NotShown};
    // openMessages_ is above zero only while another message is being answered, so this skips a
    // message raised from inside a message script.
    if (options.unlessOneOpen && openMessages_ > 0) {
        log("message skipped " + call.text);
        messages_.push_back(std::move(call));
        return desktop::MsgResult::NotShown;
    }
    call.shown = true;
    log("message " + call.text);

    ++openMessages_;
    desktop::MsgResult answer = firstButton(options.buttons);
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    } else if (messageScript_) {
        // Copy: the script may install another one while it runs.
        const MessageScript script = messageScript_;
        answer = script(call);
    }
    --openMessages_;

    call.result = answer;
    messages_.push_back(std::move(call));
    return answer;
}

FakeWindow* FakeDesktop::open(desktop::Dialog& dialog, desktop::Window* owner, bool modal) {
    // An owner that is not a FakeWindow, or none, leaves the window unowned, so centre uses the
    // screen.
    auto* ownerWindow = dynamic_cast<FakeWindow*>(owner);
    windows_.push_back(std::make_unique<FakeWindow>(*this, dialog, ownerWindow, modal));
    FakeWindow* window = windows_.back().get();
    dialogsOpened_.push_back(dialog.dialogId());
    log("dialog " + std::to_string(dialog.dialogId()) + (modal ? " modal" : " modeless"));
    // The window is attached before onOpen so the dialog can already use it there.
    dialog.attachWindow(window);
    dialog.onOpen();
    return window;
}

void FakeDesktop::runScript(desktop::Dialog& dialog, FakeWindow& window) {
    const auto it = dialogScripts_.find(dialog.dialogId());
    // No script runs when onOpen already ended the window; the script is copied because it may
    // change dialogScripts_ while it runs.
    if (it != dialogScripts_.end() && !window.ended()) {
        const DialogScript script = it->second;
        script(dialog, window);
    }
}

// While quitting, every new dialog is refused with kDialogFailed and nothing is opened.
int FakeDesktop::runModal(desktop::Dialog& dialog, desktop::Window* owner) {
    if (quitting_) {
        log("dialog " + std::to_string(dialog.dialogId()) + " refused: quitting");
        return desktop::kDialogFailed;
    }
    FakeWindow* window = open(dialog, owner, true);
    runScript(dialog, *window);
    // A window the script left open ends as cancel, so a result is present for the return.
    if (!window->ended()) {
        window->endDialog(desktop::kIdCancel);
    }
    return *window->result();
}

desktop::Window* FakeDesktop::openModeless(desktop::Dialog& dialog, desktop::Window* owner) {
    if (quitting_) {
        log("dialog " + std::to_string(dialog.dialogId()) + " refused: quitting");
        return nullptr;
    }
    FakeWindow* window = open(dialog, owner, false);
    runScript(dialog, *window);
    // A modeless window that its script already ended gives nullptr, as does a refusal while
    // quitting.
    return window->ended() ? nullptr : window;
}

void FakeDesktop::windowEnded(FakeWindow& window, int result) {
    desktop::Dialog* dialog = window.dialog();
    if (dialog == nullptr) {
        return;
    }
    // onClose comes before the dialog loses its window, so it can still use the window there.
    dialog->onClose(result);
    dialog->attachWindow(nullptr);
    window.detach();
}

void FakeDesktop::quit(int exitCode) {
    log("quit " + std::to_string(exitCode));
    // Set before any window closes, so a dialog opened from an onClose handler is refused.
    quitting_ = true;
    exitCode_ = exitCode;
    // Newest first, as closing a window closes what it owns.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        if (!(*it)->ended()) {
            (*it)->endDialog(desktop::kIdCancel);
        }
    }
}

desktop::InstanceClaim FakeDesktop::claimInstance(std::string_view name,
                                                  std::function<void()> onRaiseRequest) {
    const std::string key(name);
    const auto it = session_->holders.find(key);
    // A name held by another desktop on the session is refused; claiming again from the same
    // desktop succeeds and replaces the raise callback.
    if (it != session_->holders.end() && it->second != this) {
        log("instance claim " + key + " running");
        return desktop::InstanceClaim::AlreadyRunning;
    }
    session_->holders[key] = this;
    claimed_.push_back(key);
    onRaise_ = std::move(onRaiseRequest);
    log("instance claim " + key + " first");
    return desktop::InstanceClaim::First;
}

bool FakeDesktop::raiseRunningInstance(std::string_view name) {
    const std::string key(name);
    raiseRequests_.push_back(key);
    log("instance raise " + key);
    const auto it = session_->holders.find(key);
    // The request is recorded even when it fails: no holder, this desktop as holder, or a holder
    // without a raise callback all give false.
    if (it == session_->holders.end() || it->second == this || !it->second->onRaise_) {
        return false;
    }
    it->second->log("instance raised");
    it->second->onRaise_();
    return true;
}

void FakeDesktop::releaseInstance() {
    for (const auto& key : claimed_) {
        const auto it = session_->holders.find(key);
        // Only names this desktop still holds are erased, so a name listed twice in claimed_ is
        // removed once.
        if (it != session_->holders.end() && it->second == this) {
            session_->holders.erase(it);
            log("instance release " + key);
        }
    }
    claimed_.clear();
    onRaise_ = nullptr;
}

void FakeDesktop::showHelpContents() {
    help_.push_back("contents");
    log("help contents");
}

void FakeDesktop::showHelpTopic(std::uint32_t context) {
    help_.push_back(hex(context));
    log("help topic " + hex(context));
}

std::optional<std::string> FakeDesktop::openFileDialog(const desktop::FileDialogRequest& request) {
    fileRequests_.push_back(request);
    // File names are used in the order queued; an empty queue acts as a cancel.
    if (fileNames_.empty()) {
        log("file open " + request.title + " cancelled");
        return std::nullopt;
    }
    std::string name = std::move(fileNames_.front());
    fileNames_.pop_front();
    log("file open " + request.title + " " + name);
    return name;
}

std::optional<desktop::SaveFileChoice> FakeDesktop::saveFileDialog(
    const desktop::FileDialogRequest& request) {
    fileRequests_.push_back(request);
    // Save choices work the same way, each carrying a path and a filter index.
    if (saveChoices_.empty()) {
        log("file save " + request.title + " cancelled");
        return std::nullopt;
    }
    desktop::SaveFileChoice choice = std::move(saveChoices_.front());
    saveChoices_.pop_front();
    log("file save " + request.title + " " + choice.path + " filter " +
        std::to_string(choice.filterIndex));
    return choice;
}

bool FakeDesktop::setTrayIcon(int id, std::string_view iconFile, std::string_view toolTip) {
    if (!trayAvailable_) {
        log("tray " + std::to_string(id) + " unavailable");
        return false;
    }
    // The first set of an id logs add and later ones modify; only the tool tip is stored, not the
    // icon file.
    const bool added = tray_.count(id) == 0;
    tray_[id] = std::string(toolTip);
    log("tray " + std::to_string(id) + (added ? " add " : " modify ") + std::string(iconFile) +
        " " + std::string(toolTip));
    return true;
}

bool FakeDesktop::removeTrayIcon(int id) {
    log("tray " + std::to_string(id) + " remove");
    // The remove is logged even for an unknown id, which returns false.
    return tray_.erase(id) != 0;
}

// ----- readable fds -----------------------------------------------------------

void FakeDesktop::watchReadable(int fd, std::function<void()> onReadable) {
    // A second watch of the same fd replaces its callback; all watched fds share one repeating
    // check timer, started here on the first watch.
    watched_[fd] = std::move(onReadable);
    if (readableCheck_ == Clock::kNoTimer) {
        readableCheck_ = clock_.schedule(kReadableCheckUs, [this] { checkReadable(); });
    }
}

void FakeDesktop::unwatchReadable(int fd) {
    watched_.erase(fd);
    // The timer stops only when the last fd is unwatched.
    if (watched_.empty()) {
        clock_.cancel(readableCheck_);
        readableCheck_ = Clock::kNoTimer;
    }
}

std::vector<int> FakeDesktop::watchedFds() const {
    std::vector<int> fds;
    for (const auto& [fd, callback] : watched_) {
        fds.push_back(fd);
    }
    return fds;
}

void FakeDesktop::checkReadable() {
    // Rescheduled before any callback runs, so a callback that unwatches every fd cancels this new
    // timer rather than a spent one.
    readableCheck_ = clock_.schedule(kReadableCheckUs, [this] { checkReadable(); });
    // Walks a copy of the fd list, as callbacks may change watched_.
    for (const int fd : watchedFds()) {
        pollfd p{fd, POLLIN, 0};
        // A zero timeout makes poll return at once; any returned event, hang-up included, counts
        // as readable.
        if (::poll(&p, 1, 0) <= 0 || p.revents == 0) {
            continue;
        }
        // Looked up again: an earlier callback may have unwatched it.
        if (const auto it = watched_.find(fd); it != watched_.end()) {
            // The callback is copied so it survives if it unwatches its own fd.
            const auto callback = it->second;
            callback();
        }
    }
}

// ----- child programs ------------------------------------------------------

std::optional<int> FakeDesktop::startProgram(const std::vector<std::string>& argv,
                                             std::string& error) {
    std::string line = "start";
    for (const std::string& arg : argv) {
        line += " " + arg;
    }
    log(line);
    if (startFailure_) {
        // A queued failure applies to one start only and is cleared as it is used.
        error = *std::exchange(startFailure_, std::nullopt);
        log("start failed " + error);
        return std::nullopt;
    }
    // Handles start at 1 and rise with each start; no method here removes a program, so a handle
    // is not reused.
    const int handle = static_cast<int>(programs_.size()) + 1;
    programs_[handle] = Program{argv};
    return handle;
}

bool FakeDesktop::programRunning(int handle) {
    const auto it = programs_.find(handle);
    return it != programs_.end() && it->second.running;
}

void FakeDesktop::terminateProgram(int handle) {
    const auto it = programs_.find(handle);
    // Only a running program is marked terminated and logged; terminating it again does nothing.
    if (it == programs_.end() || !it->second.running) {
        return;
    }
    it->second.running = false;
    it->second.terminated = true;
    log("terminate " + std::to_string(handle));
}

void FakeDesktop::endProgram(int handle) {
    const auto it = programs_.find(handle);
    if (it != programs_.end()) {
        // Ending clears running without marking the program terminated and logs nothing, unlike
        // terminateProgram.
        it->second.running = false;
    }
}

}  // namespace corvex::fake
