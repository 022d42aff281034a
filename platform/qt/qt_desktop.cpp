/*
 * Implements the desktop interface on Qt Widgets: message boxes, modal and modeless dialog
 * windows, file dialogs, tray icons, watched file descriptors, help and the single-instance lock.
 * Dialog views come from factories keyed by dialog identifier. runModal and openModeless make a
 * view, wrap it in a QtWindow, list it in open_ and attach it to the dialog before onOpen runs. A
 * window's end comes back through windowEnded, which runs the dialog's onClose. quit and the
 * termination-signal path end open_ newest first, and once quitting_ is set no new window opens.
 */
#include "platform/qt/qt_desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/qt/bitmaps.h"
#include "platform/qt/qt_text.h"

namespace corvex::qt {
namespace {

// The longest computer name the host reports (MAX_COMPUTERNAME_LENGTH).
constexpr std::size_t kComputerNameLength = 15;

// An unset or empty CORVEX_OS gives kWindowsNT4 silently; a name that osVersionByName does not
// know gives the same default with a warning on stderr, so a mistyped value still lets the program
// run.
desktop::OsVersion osFromEnvironment() {
    const char* name = std::getenv("CORVEX_OS");
    if (name == nullptr || name[0] == '\0') {
        return desktop::kWindowsNT4;
    }
    if (auto os = desktop::osVersionByName(name)) {
        return *os;
    }
    std::fprintf(stderr,
                 "CORVEX_OS=%s is not an operating system this suite knows "
                 "(win95, win98, nt4, nt5); running as Windows NT 4\n",
                 name);
    return desktop::kWindowsNT4;
}

// MsgIcon::None, and any value outside the listed cases, reach the final return and give NoIcon.
QMessageBox::Icon boxIcon(desktop::MsgIcon icon) {
    switch (icon) {
        case desktop::MsgIcon::Warning:
            return QMessageBox::Warning;
        case desktop::MsgIcon::Information:
            return QMessageBox::Information;
        case desktop::MsgIcon::Error:
            return QMessageBox::Critical;
        case desktop::MsgIcon::Question:
            return QMessageBox::Question;
        case desktop::MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// Every listed button set returns inside the switch; the trailing Ok is reached only by a value
// outside them.
QMessageBox::StandardButtons boxButtons(desktop::MsgButtons buttons) {
    switch (buttons) {
        case desktop::MsgButtons::Ok:
            return QMessageBox::Ok;
        case desktop::MsgButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case desktop::MsgButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case desktop::MsgButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// Any code other than the four standard buttons, as exec() returns when the box is closed without
// one, is resolved from the button set. For example, Escape on a YesNo box gives No, on an Ok box
// gives Ok, and on OkCancel or YesNoCancel gives Cancel.
desktop::MsgResult boxResult(int button, desktop::MsgButtons buttons) {
    switch (button) {
        case QMessageBox::Ok:
            return desktop::MsgResult::Ok;
        case QMessageBox::Cancel:
            return desktop::MsgResult::Cancel;
        case QMessageBox::Yes:
            return desktop::MsgResult::Yes;
        case QMessageBox::No:
            return desktop::MsgResult::No;
        default:
            break;
    }
    // Closed without a button (Escape on a box without Cancel): the box's
    // only way out.
    return buttons == desktop::MsgButtons::YesNo ? desktop::MsgResult::No
           : buttons == desktop::MsgButtons::Ok  ? desktop::MsgResult::Ok
                                                 : desktop::MsgResult::Cancel;
}

QString filterText(const desktop::FileFilter& filter) {
    QString description = toQString(filter.description);
    QStringList patterns;
    for (const auto& p : filter.patterns) {
        patterns << toQString(p);
    }
    if (patterns.isEmpty()) {
        patterns << "*";
    }
    // Qt takes the patterns from the parentheses of the description.
    if (!description.contains('(')) {
        description += " (" + patterns.join(' ') + ")";
    }
    return description;
}

// The write end of the pipe on which the termination signals' handler tells
// the event loop; -1 until the handler is installed.
int terminationPipe[2] = {-1, -1};

// Runs inside the signal handler, so it does no more than write one byte to the pipe and restore
// errno, which write may change. A failed write is ignored: the pipe is non-blocking, and one
// pending byte is enough to wake the notifier, which drains them all.
extern "C" void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 't';
    [[maybe_unused]] const ssize_t n = ::write(terminationPipe[1], &byte, 1);
    errno = saved;
}

// Counts an open message box for as long as it exists.
class OpenCount {
  public:
    // Used as a scoped guard in messageBox, so the count also drops when exec() leaves by an
    // exception. Copying is deleted so that one box is never counted twice.
    explicit OpenCount(int& count) : count_(count) { ++count_; }
    ~OpenCount() { --count_; }
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;

  private:
    int& count_;
};

}  // namespace

// os_ is read from CORVEX_OS only here; setOsVersion can replace it afterwards.
QtDesktop::QtDesktop(Clock& clock, std::string program)
    : clock_(clock), program_(std::move(program)), pump_(clock), os_(osFromEnvironment()) {}

// The lock is released first. Every window still open is then detached from this desktop before
// the modeless windows, tray icons and notifiers are destroyed. help_ is a QPointer, so deleting
// its data does nothing when the viewer is already gone.
QtDesktop::~QtDesktop() {
    releaseInstance();
    for (QtWindow* w : open_) {
        w->detach();
    }
    modeless_.clear();
    tray_.clear();
    watched_.clear();
    delete help_.data();
}

// A second registration for the same identifier replaces the first.
void QtDesktop::registerView(int dialogId, ViewFactory factory) {
    factories_[dialogId] = std::move(factory);
}

// Prefers <program folder>/../share/corvex when that is a directory, canonicalized so that no ".."
// remains; otherwise the build-time CORVEX_SOURCE_DATA_DIR.
QString QtDesktop::dataDirectory() {
    const QString installed = QCoreApplication::applicationDirPath() + "/../share/corvex";
    if (QFileInfo(installed).isDir()) {
        return QDir(installed).canonicalPath();
    }
    return QStringLiteral(CORVEX_SOURCE_DATA_DIR);
}

void QtDesktop::setInstanceDirectory(std::filesystem::path directory) {
    instanceDirectory_ = std::move(directory);
}

QWidget* QtDesktop::widgetOf(desktop::Window* window) {
    // Null for a null window, or for one this desktop did not make, because the dynamic_cast then
    // fails.
    auto* qtWindow = dynamic_cast<QtWindow*>(window);
    return qtWindow != nullptr ? qtWindow->view() : nullptr;
}

QWidget* QtDesktop::activeParent() const {
    // An active modal dialog wins over the active window, so a new box or file dialog stacks on
    // whatever blocks input now. The result is null when no window of the application is active.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    return QApplication::activeWindow();
}

// ----- messages -------------------------------------------------------------

void QtDesktop::beep(desktop::Beep /*kind*/) {
    QApplication::beep();
}

desktop::MsgResult QtDesktop::messageBox(std::string_view text,
                                         const desktop::MessageOptions& options) {
    // The beep sounds before the unlessOneOpen check, so a box that is refused still beeps. An
    // empty caption falls back to the program name.
    if (options.beep) {
        beep(desktop::beepFor(options.icon));
    }
    if (options.unlessOneOpen && openMessages_ > 0) {
        return desktop::MsgResult::NotShown;
    }
    // The count lasts until exec() returns, so a box opened from inside that nested event loop
    // sees this one through unlessOneOpen and messageOpen().
    const OpenCount count(openMessages_);
    QMessageBox box(boxIcon(options.icon),
                    toQString(options.caption.empty() ? program_ : options.caption),
                    toQString(text), boxButtons(options.buttons), activeParent());
    box.setObjectName("messageBox");
    // Plain text, so characters such as '<' and '&' in the message are shown as written and not
    // read as markup.
    box.setTextFormat(Qt::PlainText);
    // A system-modal box is made application-modal and kept above every window.
    if (options.systemModal) {
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    return boxResult(box.exec(), options.buttons);
}

// ----- windows --------------------------------------------------------------

std::unique_ptr<DialogView> QtDesktop::makeView(desktop::Dialog& dialog, desktop::Window* owner) {
    // An unregistered identifier is reported on stderr and yields null, which runModal and
    // openModeless turn into failure. adjustSize gives the view the size its layout asks for
    // before it is shown.
    const auto it = factories_.find(dialog.dialogId());
    if (it == factories_.end()) {
        std::fprintf(stderr, "%s: no window is known for dialog %d\n", program_.c_str(),
                     dialog.dialogId());
        return nullptr;
    }
    std::unique_ptr<DialogView> view = it->second(dialog, widgetOf(owner));
    if (view) {
        view->adjustSize();
    }
    return view;
}

// Uses the same factory table as whole dialogs, keyed by the page's dialogId. Qt::Widget makes the
// view a plain child of parent, not a top-level window, so it can sit inside a tab.
std::unique_ptr<DialogView> QtDesktop::makePageView(desktop::PropertyPage& page, QWidget* parent) {
    const auto it = factories_.find(page.dialogId());
    if (it == factories_.end()) {
        std::fprintf(stderr, "%s: no page is known for resource %d\n", program_.c_str(),
                     page.dialogId());
        return nullptr;
    }
    std::unique_ptr<DialogView> view = it->second(page, parent);
    if (view) {
        view->setWindowFlags(Qt::Widget);
    }
    return view;
}

void QtDesktop::dropEndedWindows() {
    // A modeless window is freed only once it has ended and is no longer busy; a window that is
    // still busy stays until a later open calls this again.
    std::erase_if(modeless_,
                  [](const Modeless& m) { return m.window->ended() && !m.window->busy(); });
}

// Returns kDialogFailed while quitting or when no view is registered. The window is attached
// before onOpen so that the behaviour can end it there; the view is then neither synced nor shown,
// and the result is the one it ended with.
int QtDesktop::runModal(desktop::Dialog& dialog, desktop::Window* owner) {
    if (quitting_) {
        return desktop::kDialogFailed;
    }
    dropEndedWindows();
    std::unique_ptr<DialogView> made = makeView(dialog, owner);
    if (!made) {
        return desktop::kDialogFailed;
    }
    // OwnedView deletes the view on return unless the view's parent widget has already deleted it.
    const OwnedView view(std::move(made));
    // This QtWindow lives on the stack frame, so it must leave open_ and be detached before the
    // function returns; true marks it modal.
    QtWindow window(*this, dialog, view.get(), true);
    open_.push_back(&window);
    dialog.attachWindow(&window);
    dialog.onOpen();
    if (!window.ended()) {
        view.get()->sync();
        const int result = view.get()->exec();
        // Escape or the close box ends exec() without ending the window, so exec()'s code becomes
        // the end result.
        if (!window.ended()) {
            // Closed by something other than the behaviour.
            window.endDialog(result);
        }
    }
    std::erase(open_, &window);
    // windowEnded leaves a modal window attached, so it is detached here. dialog() is null when it
    // was already detached elsewhere.
    if (window.dialog() != nullptr) {
        window.dialog()->attachWindow(nullptr);
        window.detach();
    }
    return window.result();
}

// The window and view go into modeless_ before onOpen. If onOpen ends the window, its entry stays
// valid and is dropped at a later open. Null is returned then, just as it is while quitting or for
// an unregistered identifier.
desktop::Window* QtDesktop::openModeless(desktop::Dialog& dialog, desktop::Window* owner) {
    if (quitting_) {
        return nullptr;
    }
    dropEndedWindows();
    std::unique_ptr<DialogView> view = makeView(dialog, owner);
    if (!view) {
        return nullptr;
    }
    auto window = std::make_unique<QtWindow>(*this, dialog, view.get(), false);
    QtWindow* w = window.get();
    modeless_.push_back(Modeless{OwnedView(std::move(view)), std::move(window)});
    open_.push_back(w);
    dialog.attachWindow(w);
    dialog.onOpen();
    if (w->ended()) {
        return nullptr;
    }
    w->view()->sync();
    w->view()->show();
    return w;
}

void QtDesktop::windowEnded(QtWindow& window) {
    // Leaving open_ first is what lets the loops in quit and closeAllAsTheUserWould move on to the
    // next window. onClose gets the end result; modeless windows are detached here, and modal ones
    // by runModal after exec() returns.
    std::erase(open_, &window);
    desktop::Dialog* dialog = window.dialog();
    if (dialog == nullptr) {
        return;
    }
    dialog->onClose(window.result());
    if (!window.modal()) {
        dialog->attachWindow(nullptr);
        window.detach();
    }
}

void QtDesktop::quit(int exitCode) {
    quitting_ = true;
    exitCode_ = exitCode;
    // Newest first, as closing a window closes what it owns.
    while (!open_.empty()) {
        open_.back()->endDialog(desktop::kIdCancel);
    }
}

void QtDesktop::closeOnTerminationSignals() {
    // Installs once per desktop. The pipe is file-global, so it is made only once. If pipe2 fails,
    // SIGTERM and SIGINT keep their default action.
    if (termination_) {
        return;
    }
    if (terminationPipe[0] < 0 && ::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "%s: cannot watch for termination signals: %s\n", program_.c_str(),
                     std::strerror(errno));
        return;
    }
    termination_ = std::make_unique<QSocketNotifier>(terminationPipe[0], QSocketNotifier::Read);
    QObject::connect(termination_.get(), &QSocketNotifier::activated, [this] {
        char bytes[16];
        // Drains every pending byte, so several signals that arrive before the loop runs give one
        // close pass.
        while (::read(terminationPipe[0], bytes, sizeof bytes) > 0) {
        }
        closeAllAsTheUserWould();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts resume, so they do not fail with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT}) {
        ::sigaction(sig, &action, nullptr);
    }
}

void QtDesktop::closeAllAsTheUserWould() {
    // Message boxes and file dialogs first: each holds an event loop that
    // the windows below it wait for.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Only visible QDialogs that are not DialogViews are rejected, so message boxes and file
        // dialogs leave their exec(), while the program's own dialogs get their Cancel below.
        auto* box = qobject_cast<QDialog*>(w);
        if (box != nullptr && box->isVisible() && dynamic_cast<DialogView*>(box) == nullptr) {
            box->reject();
        }
    }
    // Newest first; a behaviour that keeps its window open on Cancel is
    // ended all the same.
    while (!open_.empty()) {
        QtWindow* window = open_.back();
        if (window->dialog() != nullptr) {
            // Cancel through onCommand takes the behaviour's normal close path. If the same window
            // is still the newest afterwards, the behaviour kept it open, and it is ended
            // directly, so each pass takes at least that window out.
            window->dialog()->onCommand(desktop::kIdCancel);
        }
        if (!open_.empty() && open_.back() == window) {
            window->endDialog(desktop::kIdCancel);
        }
    }
}

// ----- single instance ------------------------------------------------------

desktop::InstanceClaim QtDesktop::claimInstance(std::string_view name,
                                                std::function<void()> onRaiseRequest) {
    std::string error;
    // Uses the test folder when one is set, otherwise the user's folder from InstanceGuard; a
    // failure to find that folder gives Failed.
    std::filesystem::path dir = instanceDirectory_;
    if (dir.empty()) {
        auto userDir = InstanceGuard::userDirectory(error);
        if (!userDir) {
            std::fprintf(stderr, "%s: %s\n", program_.c_str(), error.c_str());
            return desktop::InstanceClaim::Failed;
        }
        dir = *userDir;
    }
    // The guard is kept in instance_, so the claim lasts until releaseInstance or the destructor.
    // Its error text is printed even when a claim is still returned.
    instance_ = std::make_unique<InstanceGuard>(dir);
    const auto claim = instance_->claim(name, std::move(onRaiseRequest), error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", program_.c_str(), error.c_str());
    }
    return claim;
}

bool QtDesktop::raiseRunningInstance(std::string_view name) {
    std::string error;
    std::filesystem::path dir = instanceDirectory_;
    if (dir.empty()) {
        auto userDir = InstanceGuard::userDirectory(error);
        if (!userDir) {
            std::fprintf(stderr, "%s: %s\n", program_.c_str(), error.c_str());
            return false;
        }
        dir = *userDir;
    }
    // A temporary guard only sends the raise request, timing on clock_. Any failure returns false,
    // with the reason on stderr.
    const InstanceGuard guard(dir);
    if (!guard.askToRaise(name, clock_, error)) {
        std::fprintf(stderr, "%s: %s\n", program_.c_str(), error.c_str());
        return false;
    }
    return true;
}

void QtDesktop::releaseInstance() {
    instance_.reset();
}

// ----- system ---------------------------------------------------------------

std::string QtDesktop::computerName() const {
    // The host's computer name: the first label of the host name, in capitals,
    // at most 15 characters.
    QString name = QSysInfo::machineHostName().section('.', 0, 0).toUpper();
    // Example: the host name "longworkstation01.local" gives "LONGWORKSTATION01", and left() cuts
    // that to the 15 characters "LONGWORKSTATION".
    return fromQString(name.left(static_cast<qsizetype>(kComputerNameLength)));
}

std::string QtDesktop::defaultInstallationPath() const {
    return fromQPath(dataDirectory());
}

// ----- help -----------------------------------------------------------------

void QtDesktop::showHelpContents() {
    showHelp(std::nullopt);
}

void QtDesktop::showHelpTopic(std::uint32_t context) {
    showHelp(context);
}

void QtDesktop::showHelp(std::optional<std::uint32_t> context) {
    const QString file = dataDirectory() + "/help/" + toQString(program_) + "/index.html";
    // A missing index.html is reported with a warning, so no empty viewer opens.
    if (!QFileInfo(file).isFile()) {
        warning("Cannot find the help file " + fromQPath(file) +
                ". Reinstall the program to restore its help.");
        return;
    }
    // The viewer is made once and reused. help_ is a QPointer, so a viewer that Qt deleted is made
    // again on the next call; showHelpContents passes no context.
    if (!help_) {
        help_ = new HelpViewer(file, toQString(program_) + " Help");
    }
    help_->showTopic(context);
}

// ----- files ----------------------------------------------------------------

std::optional<std::string> QtDesktop::openFileDialog(const desktop::FileDialogRequest& request) {
    QFileDialog dialog(activeParent(), toQString(request.title), toQPath(request.initialDirectory));
    dialog.setObjectName("openFileDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Without "must exist" any name is taken, as the host's open dialog
    // takes a name typed for a file that is not there.
    dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList filters;
    for (const auto& f : request.filters) {
        filters << filterText(f);
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
    }
    // Added to a typed name that has no extension of its own.
    std::string_view extension = request.defaultExtension;
    // Qt's default suffix is given without the dot, so a leading '.' is dropped: ".txt" becomes
    // "txt".
    if (!extension.empty() && extension.front() == '.') {
        extension.remove_prefix(1);
    }
    dialog.setDefaultSuffix(toQString(extension));
    if (!request.initialFileName.empty()) {
        dialog.selectFile(toQPath(request.initialFileName));
    }
    // Cancel, or no file selected, gives nullopt; only the first selected file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return fromQPath(dialog.selectedFiles().front());
}

namespace {

// The extension of a filter's first pattern ("*.csv" gives "csv"); empty
// for "*" or "*.*".
QString suffixOf(const desktop::FileFilter& filter) {
    if (filter.patterns.empty()) {
        return {};
    }
    const std::string& pattern = filter.patterns.front();
    const auto dot = pattern.rfind('.');
    // A wildcard after the last dot means the pattern has no fixed extension: "*.*" and "data.?"
    // give empty, "*" has no dot and also gives empty, and "*.csv" gives "csv".
    if (dot == std::string::npos || pattern.find_first_of("*?", dot) != std::string::npos) {
        return {};
    }
    return toQString(std::string_view(pattern).substr(dot + 1));
}

}  // namespace

std::optional<desktop::SaveFileChoice> QtDesktop::saveFileDialog(
    const desktop::FileDialogRequest& request) {
    QFileDialog dialog(activeParent(), toQString(request.title), toQPath(request.initialDirectory));
    dialog.setObjectName("saveFileDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    for (const auto& f : request.filters) {
        filters << filterText(f);
    }
    std::string_view fallback = request.defaultExtension;
    if (!fallback.empty() && fallback.front() == '.') {
        fallback.remove_prefix(1);
    }
    // The typed name gets the extension of the format chosen.
    const auto suffixFor = [&](int index) {
        // An index outside the filters, such as the -1 that indexOf returns for an unknown text,
        // or a filter with no fixed extension, falls back to the request's default extension
        // without its dot.
        if (index >= 0 && static_cast<std::size_t>(index) < request.filters.size()) {
            const QString own = suffixOf(request.filters[static_cast<std::size_t>(index)]);
            if (!own.isEmpty()) {
                return own;
            }
        }
        return toQString(fallback);
    };
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // Choosing another filter changes the suffix that is added to a typed name without an
        // extension.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&](const QString& chosen) {
                             dialog.setDefaultSuffix(suffixFor(filters.indexOf(chosen)));
                         });
    }
    // The first suffix is the first filter's, or the fallback when there are no filters or the
    // first has no fixed extension.
    dialog.setDefaultSuffix(suffixFor(0));
    if (!request.initialFileName.empty()) {
        dialog.selectFile(toQPath(request.initialFileName));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // The format chosen is returned as an index into request.filters; a filter text that matches
    // none gives 0.
    const int index = filters.indexOf(dialog.selectedNameFilter());
    return desktop::SaveFileChoice{fromQPath(dialog.selectedFiles().front()),
                                   index < 0 ? 0 : static_cast<std::size_t>(index)};
}

// ----- notification area ----------------------------------------------------

bool QtDesktop::setTrayIcon(int id, std::string_view iconFile, std::string_view toolTip) {
    // Returns false when the system has no tray or the icon file does not load. Otherwise the icon
    // for this id is made once and updated in place on later calls.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return false;
    }
    const QIcon icon = loadIconFile(iconFile);
    if (icon.isNull()) {
        return false;
    }
    auto& tray = tray_[id];
    if (!tray) {
        tray = std::make_unique<QSystemTrayIcon>();
    }
    tray->setIcon(icon);
    tray->setToolTip(toQString(toolTip));
    tray->show();
    return true;
}

bool QtDesktop::removeTrayIcon(int id) {
    // True only when an icon with this id existed; erasing it destroys its QSystemTrayIcon.
    return tray_.erase(id) != 0;
}

// ----- readable fds ---------------------------------------------------------

void QtDesktop::watchReadable(int fd, std::function<void()> onReadable) {
    // Replacing a watch on the same fd goes through unwatchReadable, so the old notifier is
    // deleted later, not at once.
    unwatchReadable(fd);
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated,
                     [onReadable = std::move(onReadable)] {
                         // A copy: the callback may unwatch, and so delete
                         // the notifier that holds it.
                         const auto callback = onReadable;
                         callback();
                     });
    watched_[fd] = std::move(notifier);
}

void QtDesktop::unwatchReadable(int fd) {
    const auto it = watched_.find(fd);
    if (it == watched_.end()) {
        return;
    }
    // The notifier may be the one whose signal runs now: it goes once
    // control is back in the event loop.
    it->second->setEnabled(false);
    // release() hands the notifier to Qt's deferred deletion before the map entry is erased, so
    // the unique_ptr cannot delete it while its activated signal may still be running.
    it->second.release()->deleteLater();
    watched_.erase(it);
}

void QtDesktop::processPendingEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ----- child programs ------------------------------------------------------

std::optional<int> QtDesktop::startProgram(const std::vector<std::string>& argv,
                                           std::string& error) {
    return children_.start(argv, error);
}

bool QtDesktop::programRunning(int handle) {
    return children_.running(handle);
}

void QtDesktop::terminateProgram(int handle) {
    children_.terminate(handle);
}

}  // namespace corvex::qt
