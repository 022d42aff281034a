// The Qt desktop with real widgets on the offscreen platform: message boxes,
// modal and modeless windows with their timers, window operations, help, the
// operating-system identity and the installed data.
#include "platform/qt/qt_desktop.h"

#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/clock/real_clock.h"
#include "platform/clock/timer_queue.h"
#include "platform/clock/virtual_clock.h"
#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/testing/wait_until.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/testing/qt_test_app.h"

namespace corvex::qt {
namespace {

using desktop::MsgResult;

// Runs `fn` on the modal widget (a message box, a dialog) as soon as the
// event loop of that widget runs.
void whenModal(std::function<void(QWidget*)> fn, int triesLeft = 200) {
    QTimer::singleShot(0, [fn = std::move(fn), triesLeft]() mutable {
        if (QWidget* w = QApplication::activeModalWidget()) {
            fn(w);
        } else if (triesLeft > 0) {
            whenModal(std::move(fn), triesLeft - 1);
        }
    });
}

// A window behaviour that notes what reaches it.
class Probe final : public desktop::Dialog {
  public:
    explicit Probe(int id) : id_(id) {}
    int dialogId() const override { return id_; }
    void onOpen() override {
        if (openAction) {
            openAction(*this);
        }
    }
    void onTimer(int id) override { ticks.push_back(id); }
    void onCommand(int id) override {
        commands.push_back(id);
        if (id == desktop::kIdCancel && refuseCancel) {
            return;
        }
        Dialog::onCommand(id);
    }
    void onClose(int result) override { closedWith = result; }

    std::function<void(Probe&)> openAction;
    bool refuseCancel = false;
    std::vector<int> ticks;
    std::vector<int> commands;
    std::optional<int> closedWith;

  private:
    int id_;
};

// What a view saw; outlives the view, which goes when its window ends.
struct ViewLog {
    int syncs = 0;
    QString title;
    QWidget* parent = nullptr;
};

class ProbeView final : public DialogView {
  public:
    ProbeView(desktop::Dialog& logic, QWidget* parent, ViewLog& log)
        : DialogView(logic, parent), log_(log) {
        log_.parent = parent;
        ok = new QPushButton("&OK", this);
        ok->setObjectName(controlName(desktop::kIdOk));
        bindCommand(ok, desktop::kIdOk);
        resize(300, 200);
    }
    ~ProbeView() override { log_.title = windowTitle(); }
    void sync() override { ++log_.syncs; }

    QPushButton* ok;

  private:
    ViewLog& log_;
};

class QtDesktopTest : public ::testing::Test {
  protected:
    QtDesktopTest() {
        testing::testApplication();
        desktop = std::make_unique<QtDesktop>(clock, "Kestra");
        for (int id : {102, 167, 200}) {
            desktop->registerView(id, [this](desktop::Dialog& d, QWidget* parent) {
                logs.push_back(std::make_unique<ViewLog>());
                auto view = std::make_unique<ProbeView>(d, parent, *logs.back());
                views.push_back(view.get());
                return view;
            });
        }
    }

    // The newest view while it exists, and what the newest view saw.
    ProbeView* lastView() const { return views.empty() ? nullptr : views.back().data(); }
    const ViewLog& lastLog() const { return *logs.back(); }

    VirtualClock clock;
    std::vector<std::unique_ptr<ViewLog>> logs;
    std::vector<QPointer<ProbeView>> views;
    std::unique_ptr<QtDesktop> desktop;
};

TEST_F(QtDesktopTest, MessageBoxesShowPlainTextAndOnlyOneAtATime) {
    desktop::MessageOptions event;
    event.systemModal = true;
    event.unlessOneOpen = true;
    QString seen;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onTop = false;
    std::optional<MsgResult> nested;
    whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seen = box->text();
        format = box->textFormat();
        icon = box->icon();
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
                box->windowModality() == Qt::ApplicationModal;
        EXPECT_TRUE(desktop->messageOpen());
        nested = desktop->messageBox("WL2250 removed at 9:31 AM!", event);
        box->button(QMessageBox::Ok)->click();
    });
    // An access point name from the air that looks like markup.
    EXPECT_EQ(desktop->messageBox("<b>AP</b> &amp; \xE9", event), MsgResult::Ok);
    EXPECT_EQ(seen, QString::fromLatin1("<b>AP</b> &amp; \xE9"));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(onTop);
    EXPECT_EQ(nested, MsgResult::NotShown);
    EXPECT_FALSE(desktop->messageOpen());

    whenModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click(); });
    desktop::MessageOptions yesNo;
    yesNo.buttons = desktop::MsgButtons::YesNo;
    EXPECT_EQ(desktop->messageBox("Proceed?", yesNo), MsgResult::No);
}

TEST_F(QtDesktopTest, AModalWindowTicksOnTheClockAndEndsWithItsButton) {
    Probe status(167);
    status.openAction = [](Probe& p) {
        p.window()->setTitle("WL2250 Status");
        p.window()->setTimer(64, 1000);
    };
    whenModal([&](QWidget*) {
        clock.advance(3'000'000);
        lastView()->ok->click();
    });
    EXPECT_EQ(desktop->runModal(status), desktop::kIdOk);
    EXPECT_EQ(status.ticks, (std::vector<int>{64, 64, 64}));
    EXPECT_EQ(status.closedWith, desktop::kIdOk);
    EXPECT_EQ(status.window(), nullptr);
    EXPECT_EQ(lastLog().syncs, 4);  // opened, then three ticks
    EXPECT_EQ(lastLog().title, "WL2250 Status");
    EXPECT_EQ(lastView(), nullptr);  // the view went with its window
    // Its timer ended with it.
    EXPECT_FALSE(clock.nextDeadline().has_value());
}

TEST_F(QtDesktopTest, TheCloseBoxIsTheBehavioursCancelWhichMayKeepTheWindowOpen) {
    Probe stubborn(167);
    stubborn.refuseCancel = true;
    bool stillShown = false;
    whenModal([&](QWidget* w) {
        w->close();
        stillShown = w->isVisible();
        lastView()->ok->click();
    });
    EXPECT_EQ(desktop->runModal(stubborn), desktop::kIdOk);
    EXPECT_TRUE(stillShown);
    EXPECT_EQ(stubborn.commands, (std::vector<int>{desktop::kIdCancel, desktop::kIdOk}));

    Probe plain(167);
    whenModal([](QWidget* w) { w->close(); });
    EXPECT_EQ(desktop->runModal(plain), desktop::kIdCancel);
}

TEST_F(QtDesktopTest, AWindowEndedWhileOpeningIsNeverShownAndUnknownDialogsFail) {
    Probe gone(167);
    gone.openAction = [](Probe& p) { p.window()->endDialog(-2); };
    EXPECT_EQ(desktop->runModal(gone), -2);
    EXPECT_EQ(gone.closedWith, -2);
    EXPECT_EQ(lastLog().syncs, 0);

    Probe unknown(4242);
    EXPECT_EQ(desktop->runModal(unknown), desktop::kDialogFailed);
    EXPECT_EQ(desktop->openModeless(unknown), nullptr);
}

TEST_F(QtDesktopTest, AModelessWindowBelongsToItsOwnerAndQuitEndsEverything) {
    Probe main(102);
    Probe progress(200);
    desktop::Window* progressWindow = nullptr;
    main.openAction = [&](Probe& p) {
        progressWindow = desktop->openModeless(progress, p.window());
        ASSERT_NE(progressWindow, nullptr);
        EXPECT_EQ(lastLog().parent, QtDesktop::widgetOf(p.window()));
        progressWindow->setTimer(1, 500);
    };
    whenModal([&](QWidget*) {
        clock.advance(1'000'000);
        desktop->quit(0);
    });
    EXPECT_EQ(desktop->runModal(main), desktop::kIdCancel);
    ASSERT_NE(progressWindow, nullptr);
    EXPECT_EQ(progress.ticks.size(), 2u);
    EXPECT_EQ(progress.closedWith, desktop::kIdCancel);
    EXPECT_EQ(main.closedWith, desktop::kIdCancel);
    EXPECT_TRUE(desktop->quitting());

    Probe late(167);
    EXPECT_EQ(desktop->runModal(late), desktop::kDialogFailed);
}

// A frame restored while the window opens, before it shows, is the frame it
// shows with: saving it again and restoring it keeps it the same size.
// A long task on the program's thread keeps its windows answering: a click
// that waits in the event queue reaches the window's behaviour when the task
// asks for the pending events, not before.
TEST_F(QtDesktopTest, PendingWindowEventsAreHandledWhenAsked) {
    Probe progress(200);
    ASSERT_NE(desktop->openModeless(progress), nullptr);
    ASSERT_NE(lastView(), nullptr);
    QMetaObject::invokeMethod(lastView()->ok, &QPushButton::click, Qt::QueuedConnection);
    EXPECT_TRUE(progress.commands.empty());
    desktop->processPendingEvents();
    EXPECT_EQ(progress.commands, std::vector<int>{desktop::kIdOk});
    EXPECT_EQ(progress.closedWith, desktop::kIdOk);
}

TEST_F(QtDesktopTest, AFrameRestoredBeforeTheWindowShowsKeepsItsSize) {
    const desktop::Rect saved{120, 90, 440, 340};
    Probe main(102);
    std::optional<desktop::Rect> beforeShow;
    main.openAction = [&](Probe& p) {
        p.window()->setFrame(saved);
        beforeShow = p.window()->frame();
    };
    std::optional<desktop::Rect> shown;
    whenModal([&](QWidget*) {
        // The size is set again once the events of the showing are handled.
        QTimer::singleShot(0, [&] {
            shown = main.window()->frame();
            main.window()->endDialog(desktop::kIdOk);
        });
    });
    EXPECT_EQ(desktop->runModal(main), desktop::kIdOk);
    EXPECT_EQ(beforeShow, saved);
    EXPECT_EQ(shown, saved);
}

// A termination signal, however deep the program is in its windows, ends
// them all as their close boxes would: the message box, then the report,
// then the main window, each through its behaviour.
TEST_F(QtDesktopTest, ATerminationSignalClosesEveryWindowAsItsUserWould) {
    desktop->closeOnTerminationSignals();
    Probe main(102);
    Probe report(167);
    std::optional<MsgResult> box;
    whenModal([&](QWidget*) {
        whenModal([&](QWidget*) {
            whenModal([&](QWidget* w) {
                ASSERT_NE(qobject_cast<QMessageBox*>(w), nullptr);
                ::raise(SIGTERM);
            });
            box = desktop->warning("WL2250 inserted at 11:28 PM!");
        });
        desktop->runModal(report, main.window());
    });
    EXPECT_EQ(desktop->runModal(main), desktop::kIdCancel);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &fallback, nullptr);
    EXPECT_EQ(box, MsgResult::Ok);  // closed without a button
    EXPECT_EQ(report.commands, std::vector<int>{desktop::kIdCancel});
    EXPECT_EQ(report.closedWith, desktop::kIdCancel);
    EXPECT_EQ(main.commands, std::vector<int>{desktop::kIdCancel});
    EXPECT_FALSE(desktop->quitting());
}

TEST_F(QtDesktopTest, WindowOperationsReachTheView) {
    Probe main(102);
    whenModal([&](QWidget* view) {
        desktop::Window& w = *main.window();
        w.setTitle("Kestra");
        EXPECT_EQ(w.title(), "Kestra");
        EXPECT_EQ(view->windowTitle(), "Kestra");

        w.setFrame({100, 80, 420, 330});
        EXPECT_EQ(w.frame(), (desktop::Rect{100, 80, 420, 330}));
        w.centre();
        const QRect screen = view->screen()->availableGeometry();
        const desktop::Rect r = w.frame();
        EXPECT_EQ(r.width(), 320);
        EXPECT_NEAR((r.left + r.right) / 2, screen.center().x(), 1);
        EXPECT_NEAR((r.top + r.bottom) / 2, screen.center().y(), 1);

        EXPECT_TRUE(w.setIconFile(desktop->defaultInstallationPath() + "\\KestraIcon.ico"));
        EXPECT_FALSE(view->windowIcon().isNull());
        EXPECT_FALSE(w.setIconFile(desktop->defaultInstallationPath() + "\\Missing.ico"));

        w.minimize();
        EXPECT_TRUE(w.minimized());
        w.bringToFront();
        EXPECT_FALSE(w.minimized());
        EXPECT_TRUE(view->isVisible());

        w.setEnabled(false);
        EXPECT_FALSE(w.enabled());
        w.setEnabled(true);
        w.invalidate();
        EXPECT_EQ(lastLog().syncs, 2);  // opened, invalidated
        w.endDialog(desktop::kIdOk);
    });
    EXPECT_EQ(desktop->runModal(main), desktop::kIdOk);
}

TEST_F(QtDesktopTest, HelpOpensTheProgramsPageAtTheTopic) {
    desktop->showHelpTopic(0x20000 + 167);
    HelpViewer* help = desktop->helpViewer();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->browser()->source().fragment(), "h200A7");
    EXPECT_TRUE(help->browser()->source().toLocalFile().endsWith("/help/Kestra/index.html"));
    EXPECT_TRUE(help->browser()->toPlainText().contains("Status"));
    EXPECT_GT(help->browser()->verticalScrollBar()->value(), 0);

    desktop->showHelpContents();
    EXPECT_EQ(desktop->helpViewer(), help);  // one help window per program
    EXPECT_EQ(help->browser()->verticalScrollBar()->value(), 0);
}

// The help window takes keys through the window system's path, where a modal
// window drops the input of every window it blocks: beside the modal main
// window, and beside a message box that opens after it.
TEST_F(QtDesktopTest, HelpTakesInputBesideEveryModalWindow) {
    Probe main(102);
    int scrolledBesideMain = 0;
    int scrolledBesideBox = 0;
    bool closedByEscape = false;
    whenModal([&](QWidget*) {
        desktop->showHelpContents();
        HelpViewer* help = desktop->helpViewer();
        ASSERT_NE(help, nullptr);
        ASSERT_NE(help->windowHandle(), nullptr);
        QScrollBar* scroll = help->browser()->verticalScrollBar();
        QTest::keyClick(help->windowHandle(), Qt::Key_PageDown);
        scrolledBesideMain = scroll->value();
        whenModal([&, help, scroll](QWidget* box) {
            QTest::keyClick(help->windowHandle(), Qt::Key_PageDown);
            scrolledBesideBox = scroll->value();
            QTest::keyClick(help->windowHandle(), Qt::Key_Escape);
            closedByEscape = !help->isVisible();
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        });
        desktop->warning("WL2250 removed at 9:31 AM!");
        main.window()->endDialog(desktop::kIdOk);
    });
    EXPECT_EQ(desktop->runModal(main), desktop::kIdOk);
    EXPECT_GT(scrolledBesideMain, 0);
    EXPECT_GT(scrolledBesideBox, scrolledBesideMain);
    EXPECT_TRUE(closedByEscape);
}

TEST_F(QtDesktopTest, AMissingHelpFileIsReportedByName) {
    QtDesktop other(clock, "NoSuchProgram");
    QString text;
    whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    other.showHelpContents();
    EXPECT_TRUE(text.contains("/help/NoSuchProgram/index.html")) << text.toStdString();
    EXPECT_EQ(other.helpViewer(), nullptr);
}

TEST_F(QtDesktopTest, SystemIdentityAndInstalledData) {
    struct Case {
        std::optional<std::string> env;
        desktop::OsVersion expected;
    };
    const Case cases[] = {{std::nullopt, desktop::kWindowsNT4},
                          {"win95", desktop::kWindows95},
                          {"win98", desktop::kWindows98},
                          {"nt5", desktop::kWindowsNT5},
                          {"windows-xp", desktop::kWindowsNT4}};
    for (const auto& c : cases) {
        corvex::testing::EnvGuard env;
        env.set("CORVEX_OS", c.env);
        EXPECT_EQ(QtDesktop(clock, "Kestra").osVersion(), c.expected) << c.env.value_or("unset");
    }

    EXPECT_EQ(desktop->defaultInstallationPath(), CORVEX_SOURCE_DATA_DIR);
    EXPECT_EQ(desktop->resourceFile(120, ".ico"),
              std::string(CORVEX_SOURCE_DATA_DIR) + "/res/Kestra/120.ico");

    const std::string name = desktop->computerName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(QString::fromStdString(name), QString::fromStdString(name).toUpper());
}

TEST(ClockPumpTest, TheEventLoopRunsWhatFallsDueOnTheProgramsClock) {
    testing::testApplication();
    RealClock clock;
    ClockPump pump(clock);
    int runs = 0;
    clock.schedule(5000, [&] { ++runs; });
    // Waits for events only, bounded: the pump's own timer is one.
    QDeadlineTimer deadline(2000);
    while (runs == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(runs, 1);
}

// A clock whose time moves only when the test moves it, and whose callbacks
// run only when the pump runs them: the program's real clock without the
// waiting.
class SteppedClock final : public Clock {
  public:
    Micros now() const override { return now_; }
    void stall(std::uint32_t us) override { now_ += us; }
    void sleep(std::uint32_t ms) override { now_ += Micros{ms} * 1000; }
    TimerId schedule(Micros delay, std::function<void()> fn) override {
        return timers_.add(now_ + delay, std::move(fn));
    }
    bool cancel(TimerId id) override { return timers_.cancel(id); }
    void runDue() override {
        while (auto next = timers_.popDue(now_)) {
            next->second();
        }
    }
    std::optional<Micros> nextDeadline() const override { return timers_.nextDue(); }
    LocalTime localTime() const override { return {}; }
    void step(Micros us) { now_ += us; }

  private:
    Micros now_ = 0;
    TimerQueue timers_;
};

TEST(ClockPumpTest, AnIdlePumpSleepsUntilTheNextDeadlineOrForEvents) {
    testing::testApplication();
    SteppedClock clock;
    ClockPump pump(clock);
    QCoreApplication::processEvents();
    EXPECT_EQ(pump.sleepMs(), std::nullopt);  // nothing scheduled: only events wake it

    const Clock::TimerId minute = clock.schedule(60'000'000, [] {});
    clock.schedule(2'500, [] {});
    clock.step(2'500);
    // The loop arms the pump before it would wait; the first callback is due,
    // so it does not wait at all.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(pump.sleepMs(), 60'000 - 2);  // rounded up to whole milliseconds
    clock.cancel(minute);
}

// A message box opened from a timer tick runs an event loop of its own; the
// window's timers keep ticking behind it, and the message flag keeps each
// later tick from opening a second box.
TEST(ClockPumpTest, TimersKeepTickingWhileATickHoldsAMessageBoxOpen) {
    testing::testApplication();
    SteppedClock clock;
    QtDesktop desktop(clock, "Kestra");
    bool done = false;
    int ticks = 0;
    std::vector<MsgResult> shown;
    desktop::WindowTimers timers(clock, [&](int) {
        ++ticks;
        if (done) {
            return;
        }
        desktop::MessageOptions options;
        options.systemModal = true;
        options.unlessOneOpen = true;
        shown.push_back(desktop.messageBox("WL2250 inserted at 11:28 PM!", options));
    });
    timers.set(65, 1000);
    int ticksBehindTheBox = -1;
    std::function<void(int)> step = [&](int triesLeft) {
        if (ticks >= 4 || triesLeft == 0) {
            ticksBehindTheBox = ticks - 1;
            done = true;
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->button(QMessageBox::Ok)->click();
            }
            return;
        }
        clock.step(1'000'000);  // a second passes while the box is open
        QTimer::singleShot(0, [&step, triesLeft] { step(triesLeft - 1); });
    };
    whenModal([&](QWidget*) { step(50); });
    clock.step(1'000'000);
    QDeadlineTimer deadline(10'000);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    timers.killAll();
    EXPECT_EQ(ticksBehindTheBox, 3);
    EXPECT_EQ(shown, (std::vector<MsgResult>{MsgResult::NotShown, MsgResult::NotShown,
                                             MsgResult::NotShown, MsgResult::Ok}));
}

// The event loop wakes for a watched fd and for nothing else.
TEST(QtDesktopReadable, AWatchedFdWakesItsCallbackUntilUnwatched) {
    testing::testApplication();
    VirtualClock clock;
    QtDesktop desktop(clock, "Kestra");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int woken = 0;
    desktop.watchReadable(fds[0], [&] {
        char byte = 0;
        ASSERT_EQ(::read(fds[0], &byte, 1), 1);
        ++woken;
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(woken, 0);
    ASSERT_EQ(::write(fds[1], "e", 1), 1);
    QDeadlineTimer deadline(5000);
    while (woken == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(woken, 1);

    desktop.unwatchReadable(fds[0]);
    ASSERT_EQ(::write(fds[1], "e", 1), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(woken, 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

// Child programs are real processes: started without a shell, watched, and
// ended (a child that ignores SIGTERM is killed) with nothing left behind.
TEST(QtDesktopPrograms, AProgramStartsRunsAndEndsWhenTerminatedOrWithTheDesktop) {
    testing::testApplication();
    RealClock clock;
    corvex::testing::TempDir dir("corvex-programs-");
    auto desktop = std::make_unique<QtDesktop>(clock, "Kestra");
    std::string error;
    const auto missing = desktop->startProgram({(dir / "no-such-ping").string()}, error);
    EXPECT_FALSE(missing);
    EXPECT_EQ(error, "No such file or directory");

    auto facts = [&](const std::string& name) { return std::filesystem::exists(dir / name); };
    const auto first =
        desktop->startProgram({CHILD_PROBE, (dir / "first").string(), "stubborn"}, error);
    ASSERT_TRUE(first) << error;
    const auto second =
        desktop->startProgram({CHILD_PROBE, (dir / "second").string(), "sleep"}, error);
    ASSERT_TRUE(second) << error;
    ASSERT_TRUE(corvex::testing::waitUntil([&] { return facts("first") && facts("second"); },
                                           std::chrono::seconds(10),
                                           std::chrono::milliseconds(10)));
    EXPECT_TRUE(desktop->programRunning(*first));
    desktop->terminateProgram(*first);
    EXPECT_FALSE(desktop->programRunning(*first));
    EXPECT_TRUE(desktop->programRunning(*second));

    // The second still runs when the desktop goes: it goes too.
    std::ifstream in("/proc/self/task/" + std::to_string(::gettid()) + "/children");
    std::string children((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(children.empty());
    desktop.reset();
    std::ifstream after("/proc/self/task/" + std::to_string(::gettid()) + "/children");
    std::string left((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
    EXPECT_EQ(left, "") << "every child ended and reaped";
}

TEST(QtText, BytesMapOneToOneAndLabelsNeverReadMarkup) {
    testing::testApplication();
    const std::string air =
        "<i>Lab\xA0"
        "AP</i>\x01";
    EXPECT_EQ(fromQString(toQString(air)), air);
    QLabel label;
    label.setTextFormat(Qt::RichText);
    setPlainText(&label, air);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), toQString(air));
    EXPECT_EQ(toQPath("/data\\KestraLogoSmall.BMP"), "/data/KestraLogoSmall.BMP");
}

// The open dialog through the real (non-native) QFileDialog: the name box
// starts with the given name, a typed name without an extension gets the
// default one, and "must exist" refuses a name that is not there.
TEST_F(QtDesktopTest, TheOpenDialogTakesTheStartNameDefaultExtensionAndMustExist) {
    corvex::testing::TempDir dir("corvex-files-");
    std::ofstream(dir / "present.rad") << "home";
    desktop::FileDialogRequest request{
        "Open Home Wireless LAN Setup",
        dir.path().string(),
        {{"Wireless LAN Setup Files (*.rad)", {"*.rad"}}, {"All Files (*.*)", {"*.*"}}},
        "HomeConfig.rad",
        "rad",
        false};
    // Never a hang: whatever is still open after ten seconds is closed.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "still open: " << w->metaObject()->className();
            w->close();
        }
    });
    guard.start(10'000);
    const auto parts = [](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        EXPECT_NE(dialog, nullptr);
        auto* name = dialog != nullptr ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        auto* box = dialog != nullptr ? dialog->findChild<QDialogButtonBox*>("buttonBox") : nullptr;
        EXPECT_TRUE(name != nullptr && box != nullptr);
        return std::tuple{dialog, name,
                          box != nullptr ? box->button(QDialogButtonBox::Open) : nullptr};
    };

    QString startName;
    whenModal([&](QWidget* w) {
        const auto [dialog, name, open] = parts(w);
        if (open == nullptr) {
            return;
        }
        startName = name->text();
        name->clear();
        QTest::keyClicks(name, "mine");
        open->click();
    });
    EXPECT_EQ(desktop->openFileDialog(request), (dir / "mine.rad").string());
    EXPECT_EQ(startName, "HomeConfig.rad");

    request.fileMustExist = true;
    bool refused = false;
    bool openEnabled = true;
    whenModal([&](QWidget* w) {
        const auto [dialog, name, open] = parts(w);
        if (open == nullptr) {
            return;
        }
        name->clear();
        QTest::keyClicks(name, "missing");
        openEnabled = open->isEnabled();
        open->click();
        refused = dialog->isVisible();
        name->clear();
        QTest::keyClicks(name, "present");
        open->click();
    });
    EXPECT_EQ(desktop->openFileDialog(request), (dir / "present.rad").string());
    EXPECT_TRUE(refused) << "a missing file is not accepted";
    EXPECT_FALSE(openEnabled) << "Open is greyed for a name that is not there";
}

// The save dialog: the filter the user picks is returned with the path, and
// a typed name without an extension gets that filter's.
TEST_F(QtDesktopTest, TheSaveDialogReturnsTheChosenFilterAndItsExtension) {
    corvex::testing::TempDir dir("corvex-files-");
    const desktop::FileDialogRequest request{
        "Export Session",
        dir.path().string(),
        {{"CSV Files (*.csv)", {"*.csv"}}, {"JSON Lines Files (*.jsonl)", {"*.jsonl"}}},
        "linktest.csv",
        "csv",
        false};
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "still open: " << w->metaObject()->className();
            w->close();
        }
    });
    guard.start(10'000);
    const auto save = [&](int filter, const char* typed) {
        whenModal([=](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox");
            ASSERT_TRUE(name != nullptr && types != nullptr && box != nullptr);
            types->setCurrentIndex(filter);
            // What a click on the filter list sends.
            emit types->activated(filter);
            emit types->textActivated(types->itemText(filter));
            name->clear();
            QTest::keyClicks(name, typed);
            box->button(QDialogButtonBox::Save)->click();
        });
        return desktop->saveFileDialog(request);
    };
    EXPECT_EQ(save(1, "walk"), (desktop::SaveFileChoice{(dir / "walk.jsonl").string(), 1}));
    EXPECT_EQ(save(0, "walk"), (desktop::SaveFileChoice{(dir / "walk.csv").string(), 0}));
    EXPECT_EQ(save(1, "named.txt"), (desktop::SaveFileChoice{(dir / "named.txt").string(), 1}));
}

}  // namespace
}  // namespace corvex::qt
