// The desktop services the three programs use: message boxes and beeps,
// windows with their timers, modal and modeless dialogs, the single-instance
// lock, per-user settings, the operating-system identity, the installation
// folder, help, the computer's name, the clock texts, the file-open dialog and
// the notification-area icon, and sockets to wait on.
//
// Window behaviour lives in plain classes derived from `Dialog`; a desktop
// implementation gives each one a `Window` and a view. platform/qt shows them
// with Qt Widgets; platform/fakedesktop records every call and answers from a
// script, so that window logic runs in tests without a screen.
//
// Texts are byte strings in the programs' own single-byte character set;
// every text a desktop shows is plain text, never markup, because some of it
// (access point names, SSIDs) comes from the air.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/registry.h"

namespace corvex::desktop {

// ---------------------------------------------------------------------------
// Results and message boxes
// ---------------------------------------------------------------------------

// Dialog and message box results, numbered as the host numbers them.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
// What a modal run returns when the window could not be created or the
// program is ending.
inline constexpr int kDialogFailed = -1;

enum class MsgResult : int {
    NotShown = 0,  // another box was open and the caller asked for one at a time
    Ok = kIdOk,
    Cancel = kIdCancel,
    Yes = kIdYes,
    No = kIdNo,
};

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgIcon { Warning, Information, Error, Question, None };
enum class Beep { Simple, Warning, Error, Information, Question };

struct MessageOptions {
    std::string caption;  // empty: the program's name
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::Warning;
    bool beep = true;            // sound the icon's beep before the box
    bool systemModal = false;    // stays above every window until answered
    bool unlessOneOpen = false;  // skip the box (not the beep) while another box is open
};

// The beep that goes with a message box icon.
constexpr Beep beepFor(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Warning:
            return Beep::Warning;
        case MsgIcon::Information:
            return Beep::Information;
        case MsgIcon::Error:
            return Beep::Error;
        case MsgIcon::Question:
            return Beep::Question;
        case MsgIcon::None:
            break;
    }
    return Beep::Simple;
}

// ---------------------------------------------------------------------------
// Windows and their timers
// ---------------------------------------------------------------------------

// Screen rectangle in pixels; right and bottom lie just outside, as the host's
// RECT does.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// Timers by identifier on one window, ticking on the program's clock. Setting
// an identifier that runs already restarts it with the new period; every
// timer stops when the object goes. A tick may set, kill or destroy freely.
class WindowTimers {
  public:
    using Tick = std::function<void(int id)>;
    // The host never ticks faster than this; a period of 0 means this.
    static constexpr std::uint32_t kMinimumPeriodMs = 10;

    WindowTimers(Clock& clock, Tick tick) : clock_(clock), tick_(std::move(tick)) {}
    ~WindowTimers() { killAll(); }
    WindowTimers(const WindowTimers&) = delete;
    WindowTimers& operator=(const WindowTimers&) = delete;

    void set(int id, std::uint32_t periodMs) {
        kill(id);
        const std::uint32_t period = std::max(periodMs, kMinimumPeriodMs);
        const std::uint64_t serial = nextSerial_++;
        timers_[id] = Entry{period, schedule(id, period, serial), serial};
    }

    bool kill(int id) {
        const auto it = timers_.find(id);
        if (it == timers_.end()) {
            return false;
        }
        clock_.cancel(it->second.pending);
        timers_.erase(it);
        return true;
    }

    void killAll() {
        for (const auto& [id, entry] : timers_) {
            clock_.cancel(entry.pending);
        }
        timers_.clear();
    }

    bool running(int id) const { return timers_.count(id) != 0; }

    std::optional<std::uint32_t> period(int id) const {
        const auto it = timers_.find(id);
        if (it == timers_.end()) {
            return std::nullopt;
        }
        return it->second.periodMs;
    }

  private:
    struct Entry {
        std::uint32_t periodMs = 0;
        Clock::TimerId pending = Clock::kNoTimer;
        std::uint64_t serial = 0;
    };

    Clock::TimerId schedule(int id, std::uint32_t periodMs, std::uint64_t serial) {
        return clock_.schedule(Micros{periodMs} * 1000, [this, id, serial] { fire(id, serial); });
    }

    void fire(int id, std::uint64_t serial) {
        const auto it = timers_.find(id);
        if (it == timers_.end() || it->second.serial != serial) {
            return;
        }
        // Re-arm first: the tick may kill the timer or destroy this object,
        // after which nothing here is touched again.
        it->second.pending = schedule(id, it->second.periodMs, serial);
        tick_(id);
    }

    Clock& clock_;
    Tick tick_;
    std::map<int, Entry> timers_;
    std::uint64_t nextSerial_ = 1;
};

// One open window as its behaviour sees it. Valid from Dialog::onOpen until
// Dialog::onClose.
class Window {
  public:
    virtual ~Window() = default;

    virtual void setTitle(std::string_view title) = 0;
    virtual std::string title() const = 0;
    // Big and small icons from an icon file; false when it cannot be read.
    virtual bool setIconFile(std::string_view path) = 0;

    // Centres the window over its owner, or on the screen without one.
    virtual void centre() = 0;
    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
    virtual bool minimized() const = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    // Restores the window when minimised and makes it the active window.
    virtual void bringToFront() = 0;
    virtual void flash() = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool enabled() const = 0;
    // The behaviour's state changed: the view shows it again.
    virtual void invalidate() = 0;

    // Timers by identifier; ticks arrive as Dialog::onTimer.
    virtual void setTimer(int id, std::uint32_t periodMs) = 0;
    virtual bool killTimer(int id) = 0;
    virtual std::optional<std::uint32_t> timerPeriod(int id) const = 0;

    // Ends the window with `result` (a modal run returns it). Stops its timers.
    virtual void endDialog(int result) = 0;
};

// The behaviour of one window. The desktop attaches a Window before onOpen
// and detaches it after onClose; the dialog identifier chooses the view.
class Dialog {
  public:
    virtual ~Dialog() = default;

    virtual int dialogId() const = 0;
    // The window exists (and is not shown yet).
    virtual void onOpen() {}
    virtual void onTimer(int /*id*/) {}
    // Buttons and menu commands. OK and Cancel end the window with their id.
    virtual void onCommand(int id) {
        if (id == kIdOk || id == kIdCancel) {
            endDialog(id);
        }
    }
    // The window has ended with `result`; it is still attached.
    virtual void onClose(int /*result*/) {}

    Window* window() const { return window_; }
    // For desktop implementations only.
    void attachWindow(Window* window) { window_ = window; }

  protected:
    void endDialog(int result) {
        if (window_ != nullptr) {
            window_->endDialog(result);
        }
    }

  private:
    Window* window_ = nullptr;
};

// ---------------------------------------------------------------------------
// Property sheets
// ---------------------------------------------------------------------------

class PropertySheet;

// One page of a property sheet. Its dialog identifier is the page's resource
// number: the desktop shows it with the view registered for that number,
// inside the sheet's window (a page has no window of its own). The page's
// members are its controls' values; they stay as the user left them while
// the page is taken out of the sheet and put back.
class PropertyPage : public Dialog {
  public:
    // The tab's text.
    virtual std::string caption() const = 0;
    // The page is about to be shown; `first` when for the first time in this
    // run of the sheet (the page then fills its controls).
    virtual void onSetActive(bool /*first*/) {}
    // The user leaves the page, or presses OK while it is shown: the page
    // checks its controls. A refusal shows its message, asks for the focus
    // on the field (requestFocus) and returns false: the page stays shown.
    virtual bool onKillActive() { return true; }
    // OK: the page writes its controls into what it edits. Called only for
    // the pages in the sheet at OK that were shown at least once, in sheet
    // order.
    virtual void onOk() {}
    // Cancel, for the pages shown at least once.
    virtual void onCancel() {}
    // A page's buttons are its own; OK and Cancel belong to the sheet.
    void onCommand(int /*id*/) override {}

    // Shown at least once in this run of the sheet (taking the page out of
    // the sheet does not forget it).
    bool opened() const { return opened_; }
    PropertySheet* sheet() const { return sheet_; }
    // The page's state changed: the view shows it again.
    void changed();
    // The control that should get the focus next; the view takes it.
    void requestFocus(int controlId) {
        focus_ = controlId;
        changed();
    }
    int takeFocusRequest() { return std::exchange(focus_, 0); }

  private:
    friend class PropertySheet;
    PropertySheet* sheet_ = nullptr;
    bool opened_ = false;
    int focus_ = 0;
};

// A modal sheet of pages with OK and Cancel (no Apply). The behaviour of the
// sheet (which page is shown, leaving checks, the order of OK) lives here;
// the view shows the pages as tabs and calls showPage, pressOk and
// pressCancel for the user. Pages may be added and removed while it runs.
class PropertySheet : public Dialog {
  public:
    PropertySheet(int dialogId, std::string title)
        : dialogId_(dialogId), title_(std::move(title)) {}

    int dialogId() const override { return dialogId_; }
    const std::string& title() const { return title_; }

    // Appends `page`; adding a page already in the sheet does nothing.
    void addPage(PropertyPage& page) {
        if (indexOf(page) < pages_.size()) {
            return;
        }
        page.sheet_ = this;
        pages_.push_back(&page);
        invalidate();
    }
    // Takes `page` out. When it was the page shown, the first page is shown
    // (without a leaving check: the page is gone).
    void removePage(PropertyPage& page) {
        const std::size_t at = indexOf(page);
        if (at == pages_.size()) {
            return;
        }
        pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(at));
        if (active_ == &page) {
            active_ = nullptr;
            if (!pages_.empty() && window() != nullptr) {
                activate(*pages_.front());
            }
        }
        invalidate();
    }
    const std::vector<PropertyPage*>& pages() const { return pages_; }
    PropertyPage* activePage() const { return active_; }
    std::size_t indexOf(const PropertyPage& page) const {
        const auto it = std::find(pages_.begin(), pages_.end(), &page);
        return static_cast<std::size_t>(it - pages_.begin());
    }

    // ---- What the user does ----------------------------------------------------------------
    // Shows `page` (one of the sheet's). False when the page shown refuses
    // to be left; it then stays shown.
    bool showPage(PropertyPage& page) {
        if (indexOf(page) == pages_.size()) {
            return false;
        }
        if (active_ == &page) {
            return true;
        }
        if (active_ != nullptr && !active_->onKillActive()) {
            invalidate();
            return false;
        }
        activate(page);
        return true;
    }
    bool showPage(std::size_t index) { return index < pages_.size() && showPage(*pages_[index]); }
    // OK: the page shown checks its controls (a refusal keeps the sheet
    // open); then every page present that was shown writes, in order, and
    // the sheet ends with kIdOk.
    bool pressOk() {
        if (active_ != nullptr && !active_->onKillActive()) {
            invalidate();
            return false;
        }
        const std::vector<PropertyPage*> present = pages_;
        for (PropertyPage* page : present) {
            if (page->opened()) {
                page->onOk();
            }
        }
        endDialog(kIdOk);
        return true;
    }
    void pressCancel() {
        const std::vector<PropertyPage*> present = pages_;
        for (PropertyPage* page : present) {
            if (page->opened()) {
                page->onCancel();
            }
        }
        endDialog(kIdCancel);
    }

    // The window opened: the title, then the first page is shown.
    void onOpen() override {
        if (window() != nullptr) {
            window()->setTitle(title_);
        }
        active_ = nullptr;
        for (PropertyPage* page : pages_) {
            page->opened_ = false;
        }
        if (!pages_.empty()) {
            activate(*pages_.front());
        }
    }
    void onCommand(int id) override {
        if (id == kIdOk) {
            pressOk();
        } else if (id == kIdCancel) {
            pressCancel();
        }
    }

    // The sheet or one of its pages changed: the view shows it again.
    void invalidate() {
        if (window() != nullptr) {
            window()->invalidate();
        }
    }

  private:
    void activate(PropertyPage& page) {
        const bool first = !page.opened_;
        page.opened_ = true;
        active_ = &page;
        page.onSetActive(first);
        invalidate();
    }

    int dialogId_;
    std::string title_;
    std::vector<PropertyPage*> pages_;
    PropertyPage* active_ = nullptr;
};

inline void PropertyPage::changed() {
    if (sheet_ != nullptr) {
        sheet_->invalidate();
    }
}

// ---------------------------------------------------------------------------
// Operating-system identity
// ---------------------------------------------------------------------------

inline constexpr std::uint32_t kPlatformWin32Windows = 1;  // VER_PLATFORM_WIN32_WINDOWS
inline constexpr std::uint32_t kPlatformWin32NT = 2;       // VER_PLATFORM_WIN32_NT

// What GetVersionExA reports.
struct OsVersion {
    std::uint32_t platformId = kPlatformWin32NT;
    std::uint32_t major = 4;
    std::uint32_t minor = 0;
    std::uint32_t build = 1381;

    bool isNT() const { return platformId == kPlatformWin32NT; }
    bool isNT5OrLater() const { return isNT() && major >= 5; }
    bool isWindows9x() const { return platformId == kPlatformWin32Windows; }
    // Windows 98: the Windows platform above 4.0.
    bool isWindows98() const { return isWindows9x() && (major > 4 || (major == 4 && minor != 0)); }
    bool operator==(const OsVersion&) const = default;
};

inline constexpr OsVersion kWindows95{kPlatformWin32Windows, 4, 0, 950};
inline constexpr OsVersion kWindows98{kPlatformWin32Windows, 4, 10, 1998};
inline constexpr OsVersion kWindowsNT4{kPlatformWin32NT, 4, 0, 1381};
inline constexpr OsVersion kWindowsNT5{kPlatformWin32NT, 5, 0, 2195};

// The identity called `name` ("win95", "win98", "nt4", "nt5"), as the
// CORVEX_OS environment variable chooses it; nothing for any other name.
inline std::optional<OsVersion> osVersionByName(std::string_view name) {
    if (name == "win95") {
        return kWindows95;
    }
    if (name == "win98") {
        return kWindows98;
    }
    if (name == "nt4") {
        return kWindowsNT4;
    }
    if (name == "nt5") {
        return kWindowsNT5;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Files, help and the notification area
// ---------------------------------------------------------------------------

struct FileFilter {
    std::string description;            // "Firmware Files (*.img)"
    std::vector<std::string> patterns;  // {"*.img"}
};

struct FileDialogRequest {
    std::string title;
    std::string initialDirectory;  // empty: the current folder
    std::vector<FileFilter> filters;
    std::string initialFileName;   // put in the name box; empty: none
    std::string defaultExtension;  // added to a typed name without one ("rad"); empty: none
    bool fileMustExist = false;    // only an existing file (and folder) is accepted
};

// What the user chose in the save-file dialog: the path, and the index in
// `FileDialogRequest::filters` of the filter shown when they pressed Save.
struct SaveFileChoice {
    std::string path;
    std::size_t filterIndex = 0;
    bool operator==(const SaveFileChoice&) const = default;
};

// The programs build file names as the host does ("folder" + "\name"); this
// turns such a name into one the file system here understands.
inline std::string hostPath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// ---------------------------------------------------------------------------
// Clock texts
// ---------------------------------------------------------------------------

// "%d:%02d %s" on a 12-hour clock (hour 0 shown as 12) with "AM" or "PM";
// with seconds "%d:%02d:%02d %s".
inline std::string formatClockTime(const LocalTime& t, bool withSeconds = false) {
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    const char* half = t.hour < 12 ? "AM" : "PM";
    char text[32];
    if (withSeconds) {
        std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour12, t.minute, t.second, half);
    } else {
        std::snprintf(text, sizeof text, "%d:%02d %s", hour12, t.minute, half);
    }
    return text;
}

// ---------------------------------------------------------------------------
// The desktop
// ---------------------------------------------------------------------------

enum class InstanceClaim {
    First,           // this is the only instance; it holds the lock until release
    AlreadyRunning,  // another instance of the same user holds the lock
    Failed,          // the lock could not be taken at all (the reason went to stderr)
};

class Desktop {
  public:
    virtual ~Desktop() = default;

    // The program's name: "Kestra", "RangeView" or "Lockly".
    virtual std::string programName() const = 0;
    virtual Clock& clock() = 0;

    // Messages. With `beep` the icon's beep sounds first, also when the box is
    // then skipped because another one is open.
    virtual void beep(Beep kind) = 0;
    virtual MsgResult messageBox(std::string_view text, const MessageOptions& options = {}) = 0;
    // True while any message box of this program is open.
    virtual bool messageOpen() const = 0;

    // Runs `dialog` in a window of its own until it ends; returns the result
    // it ended with, or kDialogFailed.
    virtual int runModal(Dialog& dialog, Window* owner = nullptr) = 0;
    // Opens `dialog` and returns at once; the window lives until it ends.
    // Nothing when it could not be opened or ended while opening.
    virtual Window* openModeless(Dialog& dialog, Window* owner = nullptr) = 0;
    // Ends every open window (with kIdCancel) and marks the program as ending:
    // no window opens any more and the program's main returns exitCode().
    virtual void quit(int exitCode) = 0;
    virtual bool quitting() const = 0;
    virtual int exitCode() const = 0;

    // Single instance: the named lock ("PreventSecondKestraInstance") for
    // this user. The first instance answers raise requests from later ones
    // with `onRaiseRequest` (which brings its main window to the front).
    virtual InstanceClaim claimInstance(std::string_view name,
                                        std::function<void()> onRaiseRequest) = 0;
    // Second instance: asks the holder of `name` to bring its window forward;
    // true when it answered.
    virtual bool raiseRunningInstance(std::string_view name) = 0;
    virtual void releaseInstance() = 0;

    // System identity.
    virtual OsVersion osVersion() const = 0;
    virtual std::string computerName() const = 0;
    // The installed program data: the folder of the bitmaps, icon and help.
    virtual std::string defaultInstallationPath() const = 0;

    // Help: the contents, or the topic of a help context number.
    virtual void showHelpContents() = 0;
    virtual void showHelpTopic(std::uint32_t context) = 0;

    // The file-open dialog; nothing when cancelled.
    virtual std::optional<std::string> openFileDialog(const FileDialogRequest& request) = 0;
    // The file-save dialog: a name for a new file or one to replace (the
    // dialog asks before replacing); the filter chosen names the format. A
    // typed name without an extension gets the chosen filter's (or
    // `defaultExtension` when that filter has none). Nothing when cancelled.
    virtual std::optional<SaveFileChoice> saveFileDialog(const FileDialogRequest& request) = 0;

    // The notification-area icon `id`: adds it or changes its icon and tool
    // tip. False when there is no notification area or the icon is unreadable.
    virtual bool setTrayIcon(int id, std::string_view iconFile, std::string_view toolTip) = 0;
    virtual bool removeTrayIcon(int id) = 0;

    // Calls `onReadable` on the program's thread whenever `fd` has data to
    // read (or has ended), until unwatchReadable(fd): a program waits for a
    // socket this way instead of polling it. Watching an fd again replaces
    // its callback. The callback may unwatch its own fd.
    virtual void watchReadable(int fd, std::function<void()> onReadable) = 0;
    virtual void unwatchReadable(int fd) = 0;

    // Child programs. Starts `argv[0]` (a path, or a name looked up on PATH)
    // with the arguments that follow, without a shell: standard streams on
    // the null device, no descriptor of this program inherited, and ended by
    // the system when this program ends. Returns a handle (> 0), or nothing
    // with `error` saying why it could not start.
    virtual std::optional<int> startProgram(const std::vector<std::string>& argv,
                                            std::string& error) = 0;
    // Whether the child of `handle` still runs (false once it ended or was
    // terminated; an ended child is reaped here).
    virtual bool programRunning(int handle) = 0;
    // Ends the child of `handle`: SIGTERM, SIGKILL after 200 ms, reaped.
    // Nothing for a handle that is not running.
    virtual void terminateProgram(int handle) = 0;

    // Handles the window events waiting now (painting, input, timers) and
    // returns. A long operation on the program's thread calls it between its
    // steps so that its windows stay drawn and responsive meanwhile.
    virtual void processPendingEvents() = 0;

    // Shorthand: the warning box every program uses, beep first.
    MsgResult warning(std::string_view text) { return messageBox(text, MessageOptions{}); }

    // A bitmap or icon of the program's own resources, by resource number:
    // <data>/res/<program>/<id><extension>.
    std::string resourceFile(int id, std::string_view extension) const {
        return hostPath(defaultInstallationPath()) + "/res/" + programName() + "/" +
               std::to_string(id) + std::string(extension);
    }
};

// ---------------------------------------------------------------------------
// Per-user settings
// ---------------------------------------------------------------------------

// The per-user profile of one program: values under HKEY_CURRENT_USER
// "Software\<company>\<program>\<section>". Reads fall back to the default
// when the value is missing or of another type; writes create the key.
class Settings {
  public:
    Settings(Registry& registry, std::string program, std::string company = "Corvex")
        : registry_(registry), program_(std::move(program)), company_(std::move(company)) {}

    std::string keyPath(std::string_view section) const {
        return "Software\\" + company_ + "\\" + program_ + "\\" + std::string(section);
    }

    std::uint32_t getDword(std::string_view section, std::string_view name,
                           std::uint32_t fallback) const {
        RegValue v;
        if (!query(section, name, v) || v.type != RegType::Dword || v.number() == nullptr) {
            return fallback;
        }
        return *v.number();
    }

    RegStatus setDword(std::string_view section, std::string_view name, std::uint32_t value) {
        return write(section, name, RegValue::dword(value));
    }

    std::string getString(std::string_view section, std::string_view name,
                          std::string_view fallback) const {
        RegValue v;
        if (!query(section, name, v) || (v.type != RegType::Sz && v.type != RegType::ExpandSz) ||
            v.text() == nullptr) {
            return std::string(fallback);
        }
        return *v.text();
    }

    RegStatus setString(std::string_view section, std::string_view name, std::string_view value) {
        return write(section, name, RegValue::sz(std::string(value)));
    }

    std::optional<std::vector<std::uint8_t>> getBinary(std::string_view section,
                                                       std::string_view name) const {
        RegValue v;
        if (!query(section, name, v) || v.type != RegType::Binary || v.bytes() == nullptr) {
            return std::nullopt;
        }
        return *v.bytes();
    }

    RegStatus setBinary(std::string_view section, std::string_view name,
                        std::span<const std::uint8_t> bytes) {
        return write(section, name, RegValue::binary({bytes.begin(), bytes.end()}));
    }

    // A 32-bit integer kept as exactly 4 little-endian bytes (REG_BINARY); a
    // value of any other length leaves the default.
    std::int32_t getBinaryInt(std::string_view section, std::string_view name,
                              std::int32_t fallback) const {
        const auto bytes = getBinary(section, name);
        if (!bytes || bytes->size() != 4) {
            return fallback;
        }
        const std::uint32_t u = std::uint32_t{(*bytes)[0]} | std::uint32_t{(*bytes)[1]} << 8 |
                                std::uint32_t{(*bytes)[2]} << 16 | std::uint32_t{(*bytes)[3]} << 24;
        return static_cast<std::int32_t>(u);
    }

    RegStatus setBinaryInt(std::string_view section, std::string_view name, std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
        return setBinary(section, name, bytes);
    }

  private:
    bool query(std::string_view section, std::string_view name, RegValue& out) const {
        return registry_.queryValue(Hive::CurrentUser, keyPath(section), name, out).ok();
    }

    RegStatus write(std::string_view section, std::string_view name, const RegValue& value) {
        const std::string path = keyPath(section);
        if (RegStatus st = registry_.createKey(Hive::CurrentUser, path); !st) {
            return st;
        }
        return registry_.setValue(Hive::CurrentUser, path, name, value);
    }

    Registry& registry_;
    std::string program_;
    std::string company_;
};

// Kestra's installation folder: the per-user "Install" "InstallationPath",
// else the installed program data.
inline std::string installationPath(const Settings& settings, const Desktop& desktop) {
    return settings.getString("Install", "InstallationPath", desktop.defaultInstallationPath());
}

}  // namespace corvex::desktop
