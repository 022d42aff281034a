// The desktop of the three programs on Qt Widgets. The program creates its
// QApplication, then one QtDesktop, registers a view for each of its dialog
// identifiers and runs its main window with runModal().
//
// Message boxes are QMessageBoxes with plain text; a system-modal one stays
// above every window. Timers run on the program's clock, which a ClockPump
// drives from the event loop. The single-instance lock is an InstanceGuard.
// Child programs are the POSIX layer's: ended with the desktop, and by the
// system when the program ends otherwise.
// The operating-system identity is Windows NT 4 unless CORVEX_OS names
// another ("win95", "win98", "nt4", "nt5").
#pragma once

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/posix/child_programs.h"
#include "platform/qt/clock_pump.h"
#include "platform/qt/dialog_view.h"
#include "platform/qt/help_viewer.h"
#include "platform/qt/instance_guard.h"
#include "platform/qt/qt_window.h"

class QSocketNotifier;
class QSystemTrayIcon;

namespace corvex::qt {

class QtDesktop final : public desktop::Desktop {
  public:
    using ViewFactory =
        std::function<std::unique_ptr<DialogView>(desktop::Dialog& logic, QWidget* parent)>;

    QtDesktop(Clock& clock, std::string program);
    ~QtDesktop() override;
    QtDesktop(const QtDesktop&) = delete;
    QtDesktop& operator=(const QtDesktop&) = delete;

    // The view that shows dialogs with this identifier.
    void registerView(int dialogId, ViewFactory factory);
    // The view of a property page, made with the factory registered for the
    // page's resource number, as a plain child widget of `parent` (a page
    // has no window of its own). Nothing when no view is registered for it.
    // A page view gives its size as its minimum size or by a layout.
    std::unique_ptr<DialogView> makePageView(desktop::PropertyPage& page, QWidget* parent);
    // The folder of the installed program data: <prefix>/share/corvex beside
    // an installed program, the source tree's data/ folder in a build.
    static QString dataDirectory();
    // For tests: another operating-system identity, another lock folder.
    void setOsVersion(const desktop::OsVersion& os) { os_ = os; }
    void setInstanceDirectory(std::filesystem::path directory);
    HelpViewer* helpViewer() const { return help_; }
    // The widget of a window of this desktop, or nothing.
    static QWidget* widgetOf(desktop::Window* window);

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
    std::string computerName() const override;
    std::string defaultInstallationPath() const override;
    void showHelpContents() override;
    void showHelpTopic(std::uint32_t context) override;
    std::optional<std::string> openFileDialog(const desktop::FileDialogRequest& request) override;
    std::optional<desktop::SaveFileChoice> saveFileDialog(
        const desktop::FileDialogRequest& request) override;
    bool setTrayIcon(int id, std::string_view iconFile, std::string_view toolTip) override;
    bool removeTrayIcon(int id) override;
    void watchReadable(int fd, std::function<void()> onReadable) override;
    void unwatchReadable(int fd) override;
    // QCoreApplication::processEvents.
    void processPendingEvents() override;
    std::optional<int> startProgram(const std::vector<std::string>& argv,
                                    std::string& error) override;
    bool programRunning(int handle) override;
    void terminateProgram(int handle) override;

    // SIGTERM and SIGINT close the program as its user would: message boxes,
    // file dialogs and the help window are dismissed, and every window,
    // newest first, gets the behaviour's Cancel (its close box), so that the
    // main window's own ending and the program's exit routine run. Call once,
    // after the QApplication exists.
    void closeOnTerminationSignals();
    // What such a signal does.
    void closeAllAsTheUserWould();

    // For QtWindow.
    void windowEnded(QtWindow& window);

  private:
    std::unique_ptr<DialogView> makeView(desktop::Dialog& dialog, desktop::Window* owner);
    void dropEndedWindows();
    void showHelp(std::optional<std::uint32_t> context);
    QWidget* activeParent() const;

    Clock& clock_;
    std::string program_;
    ClockPump pump_;
    desktop::OsVersion os_;
    std::map<int, ViewFactory> factories_;
    std::vector<QtWindow*> open_;  // every window not yet ended
    // A view the desktop made. Qt deletes a view with its parent (the owner's
    // view), so the desktop deletes only what is still there.
    class OwnedView {
      public:
        explicit OwnedView(std::unique_ptr<DialogView> view) : view_(view.release()) {}
        OwnedView(OwnedView&& other) noexcept : view_(other.view_) { other.view_.clear(); }
        OwnedView& operator=(OwnedView&& other) noexcept {
            if (this != &other) {
                delete view_.data();
                view_ = other.view_;
                other.view_.clear();
            }
            return *this;
        }
        OwnedView(const OwnedView&) = delete;
        OwnedView& operator=(const OwnedView&) = delete;
        ~OwnedView() { delete view_.data(); }
        DialogView* get() const { return view_.data(); }

      private:
        QPointer<DialogView> view_;
    };
    struct Modeless {
        OwnedView view;
        std::unique_ptr<QtWindow> window;  // goes first: it stops the timers
    };
    std::vector<Modeless> modeless_;  // modeless windows, until dropped after they end
    std::unique_ptr<InstanceGuard> instance_;
    std::filesystem::path instanceDirectory_;
    QPointer<HelpViewer> help_;
    std::map<int, std::unique_ptr<QSystemTrayIcon>> tray_;
    std::unique_ptr<QSocketNotifier> termination_;
    std::map<int, std::unique_ptr<QSocketNotifier>> watched_;
    // Child programs end with the desktop, if not before (killed).
    posix::ChildPrograms children_{clock_};
    int openMessages_ = 0;
    bool quitting_ = false;
    int exitCode_ = 0;
};

}  // namespace corvex::qt
