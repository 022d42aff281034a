// Kestra against the real driver host: ornisn4d runs the miniport over the
// default simulated world (on real time), and Kestra's start-up, main window
// and status report talk to it through the access library. The program's own
// clock is virtual; the waits for the world are bounded in real time.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "adapter/diagnostics/core_dump.h"
#include "host/testing/tap_namespace.h"
#include "kestra/app/kestra_startup.h"
#include "kestra/app/main_dialog.h"
#include "kestra/app/views/kestra_views.h"
#include "kestra/diagnostics/core_dump_dialogs.h"
#include "kestra/firmware/firmware_progress_dialog.h"
#include "kestra/link/active_setup_dialog.h"
#include "kestra/link/linktest_dialog.h"
#include "kestra/link/ping_route.h"
#include "kestra/link/site_survey_dialog.h"
#include "kestra/profiles/profile_store.h"
#include "kestra/qtsupport/dialog_units.h"
#include "kestra/reports/statistics_dialog.h"
#include "kestra/reports/status_dialog.h"
#include "platform/clock/real_clock.h"
#include "platform/clock/virtual_clock.h"
#include "platform/driverlink/client.h"
#include "platform/driverlink/listener.h"
#include "platform/fakedesktop/fake_desktop.h"
#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/run_in_child.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/testing/wait_until.h"
#include "platform/qt/dialog_view.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/testing/qt_test_app.h"
#include "platform/qt/testing/when_modal.h"
#include "platform/sqlite/sqlite_registry.h"
#include "radiocard/results.h"

namespace corvex::kestra {
namespace {

// The driver host's bring-up busy-waits several seconds; a loaded machine
// stretches that.
constexpr std::chrono::seconds kStartLimit{90};
constexpr std::chrono::seconds kAssociationLimit{60};
// How long the driver host may take to stop before it is killed.
constexpr std::chrono::seconds kStopLimit{10};

using corvex::testing::ChildProgram;
using corvex::testing::EnvGuard;
using corvex::testing::TempDir;
using corvex::testing::waitUntil;

std::map<std::string, std::string> report(const CStatusDialog& d) {
    std::istringstream labels(d.labels());
    std::istringstream values(d.values());
    std::map<std::string, std::string> out;
    std::string label;
    std::string value;
    while (std::getline(labels, label) && std::getline(values, value)) {
        if (!label.empty() && value.size() >= 6) {
            out[label] = value.substr(6);
        }
    }
    return out;
}

class KestraOnTheHost : public ::testing::Test {
  protected:
    void SetUp() override {
        env_.set("CORVEX_ROOT", root_.path().string());
        // ornisn4d on the default world below the same CORVEX_ROOT.
        host_ = std::make_unique<ChildProgram>(
            hostCommand_, ChildProgram::Env{{"CORVEX_ROOT", root_.path().string()}});
        ASSERT_TRUE(host_->waitFor("client socket", kStartLimit)) << host_->output();
        registry_ = openSystemRegistry();
        card_ = std::make_unique<MyCCard7300>();
        app_ = std::make_unique<CKestraApp>(desktop_, *registry_, *card_, scale_,
                                            "/opt/corvex/bin/Kestra");
    }
    void TearDown() override {
        app_.reset();
        card_.reset();
        registry_.reset();
        if (host_) {
            host_->stop(kStopLimit);
        }
        host_.reset();
    }

    // One world control through the driver host's socket; false, with the
    // host's reason in `message`, when it was not carried out.
    static bool controlWorld(driverlink::WorldOp op, std::string& message, double x = 0,
                             double y = 0) {
        RealClock real;
        driverlink::LinkConnection control(real, driverlink::driverSocketPath());
        driverlink::WorldRequest request;
        request.op = op;
        request.x = x;
        request.y = y;
        driverlink::WorldReply reply;
        const bool done = control.world(request, reply) == driverlink::LinkError::None &&
                          reply.status == driverlink::WorldStatus::Done;
        message = reply.message;
        return done;
    }

    // Ticks the main window once a second of program time, and lets real
    // time pass for the world, until `done` or the limit.
    bool tickUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
        return waitUntil(
            [&] {
                if (done()) {
                    return true;
                }
                clock_.advance(1'000'000);
                return false;
            },
            limit, std::chrono::milliseconds(200));
    }

    std::vector<std::string> hostCommand_{ORNISN4D_PROGRAM};
    EnvGuard env_;
    TempDir root_{"kestra-host."};
    std::unique_ptr<ChildProgram> host_;
    VirtualClock clock_;
    fake::FakeDesktop desktop_{clock_};
    std::unique_ptr<Registry> registry_;
    std::unique_ptr<MyCCard7300> card_;
    quality::LinkQualityScale scale_;
    std::unique_ptr<CKestraApp> app_;
};

TEST_F(KestraOnTheHost, StartsOnTheSimulatedAdapterFollowsItsLinkAndReportsItsStatus) {
    std::map<std::string, std::string> shown;
    std::string associatedLine;
    std::string roamedLine;
    std::string radioOffLine;
    desktop_.onDialog(CStatusDialog::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow&) {
        auto& status = static_cast<CStatusDialog&>(d);
        shown = report(status);
        d.onCommand(desktop::kIdOk);
    });
    std::vector<int> watched;
    int eventSocket = -1;
    desktop_.onDialog(CMainDialog::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow&) {
        auto& main = static_cast<CMainDialog&>(d);
        // Card events wake the program through the library's event socket:
        // an idle Kestra does not poll for them.
        watched = desktop_.watchedFds();
        eventSocket = card_->notifyFd();
        ASSERT_TRUE(tickUntil(
            [&] { return main.statusText().find("is Associated to") != std::string::npos; },
            kAssociationLimit))
            << main.statusText();
        associatedLine = main.statusText();
        main.onCommand(cmd::kStatus);

        // Carried away from the lobby towards the annex, the station roams.
        std::string message;
        ASSERT_TRUE(controlWorld(driverlink::WorldOp::Move, message, 60, -25)) << message;
        tickUntil([&] { return main.statusText().find("Annex") != std::string::npos; },
                  kAssociationLimit);
        roamedLine = main.statusText();

        main.onCommand(cmd::kRadioOff);
        tickUntil([&] { return main.statusText().find("turned OFF") != std::string::npos; },
                  std::chrono::seconds(20));
        radioOffLine = main.statusText();
        main.onCommand(cmd::kRadioOn);
        main.onCommand(cmd::kExit);
    });
    EXPECT_EQ(runKestra(*app_), 0);

    EXPECT_EQ(app_->adapter.type, adaptertype::kSupported);
    EXPECT_EQ(app_->adapter.driverKey, "SYSTEM\\CurrentControlSet\\Services\\WL22501\\Parameters");
    EXPECT_GE(eventSocket, 0);
    EXPECT_EQ(watched, std::vector<int>{eventSocket});
    EXPECT_TRUE(desktop_.watchedFds().empty());  // the main window closed
    // The default world's lobby access point; its address has zero octets,
    // so the line names its MAC address.
    EXPECT_EQ(associatedLine,
              " Your WL2250 is Associated to Lobby   MAC Address 00:1D:7A:A0:00:01");
    EXPECT_EQ(roamedLine, " Your WL2250 is Associated to Annex   MAC Address 00:1D:7A:A0:00:0B");
    EXPECT_EQ(shown["Device"], "WL2250 Series PCMCIA");
    EXPECT_EQ(shown["Manufacturer"], "Corvex, Inc.");
    EXPECT_EQ(shown["NDIS Driver Version"], "V6.21");
    EXPECT_EQ(shown["Status"], "Associated");
    EXPECT_EQ(shown["SSID"], "corvex");
    EXPECT_EQ(shown["Associated Access Point Name"], "Lobby");
    EXPECT_EQ(shown["Associated Access Point MAC"], "00:1D:7A:A0:00:01");
    EXPECT_EQ(radioOffLine, " The radio in your WL2250 is turned OFF!");
    std::string journal;
    for (const std::string& line : desktop_.journal()) {
        journal += line + "\n";
    }
    EXPECT_TRUE(desktop_.messages().empty()) << journal;
    EXPECT_TRUE(app_->settingsWritten());
}

// The site survey on the simulated adapter: passive samples follow the
// station as it is carried away from the lobby and back, and an active
// echo test against the lobby access point runs to its end.
TEST_F(KestraOnTheHost, TheSiteSurveyFollowsTheStationAndRunsAnEchoTest) {
    std::vector<int> strengths;
    std::string apNear;
    int finalStatus = -1;
    int sent = -1;
    int success = -1;
    bool completed = false;
    desktop_.onDialog(CSiteSurveyDialog::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow&) {
        auto& survey = static_cast<CSiteSurveyDialog&>(d);
        const auto sample = [&](const std::function<bool()>& done) {
            return waitUntil(
                [&] {
                    clock_.advance(250'000);
                    return done();
                },
                kAssociationLimit, std::chrono::milliseconds(100));
        };
        // A strength averaged over a few samples, so that fading does not
        // decide the comparison.
        const auto strength = [&] {
            int sum = 0;
            for (int i = 0; i < 8; ++i) {
                sample([] { return true; });
                sum += survey.graphs().strength;
            }
            return sum / 8;
        };
        ASSERT_TRUE(
            sample([&] { return survey.text(CSiteSurveyDialog::kApValue).starts_with("Lobby"); }));
        apNear = survey.text(CSiteSurveyDialog::kApValue);
        strengths.push_back(strength());
        std::string message;
        ASSERT_TRUE(controlWorld(driverlink::WorldOp::Move, message, -50, -50)) << message;
        strengths.push_back(strength());
        ASSERT_TRUE(controlWorld(driverlink::WorldOp::Move, message, 0, 0)) << message;
        strengths.push_back(strength());

        ASSERT_TRUE(survey.activeAvailable());
        d.onCommand(CSiteSurveyDialog::kStart);
        completed = sample([&] { return survey.activeShown() && !survey.echoRunning(); });
        const session::Row& row = survey.log().rows().back();
        finalStatus = survey.percentComplete();
        sent = static_cast<int>(row.sent.value_or(-1));
        success = static_cast<int>(row.successPct.value_or(-1));
        d.onCommand(desktop::kIdOk);
    });
    desktop_.onDialog(CMainDialog::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow&) {
        auto& main = static_cast<CMainDialog&>(d);
        ASSERT_TRUE(tickUntil(
            [&] { return main.statusText().find("is Associated to") != std::string::npos; },
            kAssociationLimit))
            << main.statusText();
        main.onCommand(cmd::kSiteSurvey);
        main.onCommand(cmd::kExit);
    });
    EXPECT_EQ(runKestra(*app_), 0);
    EXPECT_EQ(apNear, "Lobby" + std::string(16, ' '));
    ASSERT_EQ(strengths.size(), 3u);
    EXPECT_LT(strengths[1], strengths[0]) << "farther from the lobby, weaker";
    EXPECT_GT(strengths[2], strengths[1]) << "back at the desk, stronger";
    EXPECT_TRUE(completed);
    EXPECT_EQ(finalStatus, 100);
    EXPECT_EQ(sent, app_->settings.corrected().activeLinktestCount);
    EXPECT_GE(success, 0);
    EXPECT_LE(success, 100);
    std::string journal;
    for (const std::string& line : desktop_.journal()) {
        journal += line + "\n";
    }
    EXPECT_TRUE(desktop_.messages().empty()) << journal;
}

// Looks every 10 ms, for 20 s at most: the host answers in real time.
void whenModal(const QString& name, std::function<void(QWidget*)> fn) {
    qt::testing::whenModal(name, std::move(fn), 2000, 10);
}

void saveScreenshot(QWidget* w, const std::string& name) {
    QDir().mkpath(QStringLiteral(KESTRA_SCREENSHOT_DIR));
    const QString file = QStringLiteral(KESTRA_SCREENSHOT_DIR) + "/" + QString::fromStdString(name);
    EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
}

// The real windows on the driver host: the site survey while `radioctl sim
// move` (here the same world control) walks the station away from the lobby
// and back, with the setup dialog on the way; screenshots of each.
TEST_F(KestraOnTheHost, TheSiteSurveyWindowsAsTheStationWalksAway) {
    views::applyDialogColours(qt::testing::testApplication());
    qt::QtDesktop screen(clock_, "Kestra");
    screen.setInstanceDirectory(root_.path() / "instances");
    registerKestraViews(screen);
    CKestraApp app(screen, *registry_, *card_, scale_, "/opt/corvex/bin/Kestra");
    std::vector<std::string> shots;
    std::vector<std::string> apTexts;
    whenModal("102", [&](QWidget* w) {
        auto& main = static_cast<CMainDialog&>(static_cast<qt::DialogView*>(w)->logic());
        ASSERT_TRUE(tickUntil(
            [&] { return main.statusText().find("is Associated to") != std::string::npos; },
            kAssociationLimit));
        whenModal("171", [&](QWidget* sw) {
            auto& survey =
                static_cast<CSiteSurveyDialog&>(static_cast<qt::DialogView*>(sw)->logic());
            // Samples of program time, with real time between them for the
            // world.
            const auto samples = [&](int n) {
                waitUntil(
                    [&] {
                        clock_.advance(250'000);
                        QApplication::processEvents();
                        return --n <= 0;
                    },
                    kAssociationLimit, std::chrono::milliseconds(50));
            };
            const auto walk = [&](double x, double y, const std::string& shot) {
                std::string message;
                ASSERT_TRUE(controlWorld(driverlink::WorldOp::Move, message, x, y)) << message;
                samples(40);
                apTexts.push_back(survey.text(CSiteSurveyDialog::kApValue));
                saveScreenshot(sw, shot);
                shots.push_back(shot);
            };
            walk(0, 0, "host_site_survey_desk.png");
            walk(-50, -50, "host_site_survey_away.png");
            whenModal("180", [&](QWidget* setup) {
                saveScreenshot(setup, "host_active_mode_setup.png");
                shots.push_back("host_active_mode_setup.png");
                setup->findChild<QPushButton*>(QString::number(desktop::kIdCancel))->click();
            });
            sw->findChild<QPushButton*>(QString::number(CSiteSurveyDialog::kSetup))->click();
            walk(0, 0, "host_site_survey_back.png");
            sw->findChild<QPushButton*>(QString::number(desktop::kIdOk))->click();
        });
        main.onCommand(cmd::kSiteSurvey);
        main.onCommand(cmd::kExit);
    });
    EXPECT_EQ(runKestra(app), 0);
    EXPECT_EQ(shots.size(), 4u);
    ASSERT_EQ(apTexts.size(), 3u);
    EXPECT_TRUE(apTexts[0].starts_with("Lobby")) << apTexts[0];
    EXPECT_TRUE(apTexts[2].starts_with("Lobby")) << apTexts[2];
}

// The linktest's figure lines by label: the Current column's line and the
// Cumulative Total column's line beside each label.
struct LinktestLine {
    std::string current;
    std::string cumulative;
};
std::map<std::string, LinktestLine> linktestLines(const CLinktestDialog& d) {
    std::istringstream labels(d.labels());
    std::istringstream current(d.current());
    std::istringstream cumulative(d.cumulative());
    std::map<std::string, LinktestLine> out;
    std::string label;
    LinktestLine line;
    while (std::getline(labels, label) && std::getline(current, line.current)) {
        if (!std::getline(cumulative, line.cumulative)) {
            line.cumulative.clear();
        }
        if (!label.empty()) {
            out[label] = line;
        }
    }
    return out;
}

// The count after the "=    " of a Current line; -1 when there is none.
long countIn(const std::string& line) {
    const auto at = line.find_first_of("0123456789");
    return at == std::string::npos ? -1 : std::stol(line.substr(at));
}

// Opens the linktest from the main window of the real windows once the
// adapter is associated, and runs `script` on it.
void withLinktest(const std::function<bool(const std::function<bool()>&)>& tickUntilDone,
                  const std::function<void(QWidget*, CLinktestDialog&)>& script) {
    whenModal("102", [tickUntilDone, script](QWidget* w) {
        auto& main = static_cast<CMainDialog&>(static_cast<qt::DialogView*>(w)->logic());
        ASSERT_TRUE(tickUntilDone([&] {
            return main.statusText().find("is Associated to") != std::string::npos;
        })) << main.statusText();
        whenModal("138", [script](QWidget* lw) {
            script(lw, static_cast<CLinktestDialog&>(static_cast<qt::DialogView*>(lw)->logic()));
        });
        main.onCommand(cmd::kLinktest);
        main.onCommand(cmd::kExit);
    });
}

// Types `text` into the edit field `id` of `w` as its user would.
void typeInto(QWidget* w, int id, const char* text) {
    auto* edit = w->findChild<QLineEdit*>(QString::number(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// The processes whose parent is this one and whose name is `name`.
std::vector<pid_t> childrenNamed(const std::string& name) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) {
            continue;  // not a process, or gone meanwhile
        }
        // "pid (name) state ppid ...": the name may hold spaces and
        // parentheses, so it ends at the last ')'.
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && text.substr(open + 1, close - open - 1) == name) {
            out.push_back(static_cast<pid_t>(std::stol(text)));
        }
    }
    return out;
}

// The linktest on the real windows against the driver host, without a
// network interface for the adapter: Start runs the build tree's
// `radioctl ping` as a real child program, its four echoes go through the
// simulated adapter to the lobby access point and back, and the window ends
// the test at 100 % with the adapter's counters moved by them.
TEST_F(KestraOnTheHost, TheLinktestPingsThroughRadioctlToOneHundredPercent) {
    views::applyDialogColours(qt::testing::testApplication());
    qt::QtDesktop screen(clock_, "Kestra");
    screen.setInstanceDirectory(root_.path() / "instances");
    registerKestraViews(screen);
    CKestraApp app(screen, *registry_, *card_, scale_, "/opt/corvex/bin/Kestra");
    // Not installed, Kestra takes the build tree's radioctl; a ping that
    // cannot start would leave the window in its modal message.
    const std::string radioctl = link::PingRoutes::forProgram(app.programPath).radioctl;
    ASSERT_EQ(::access(radioctl.c_str(), X_OK), 0) << radioctl;
    bool started = false;
    bool ended = false;
    std::string startText;
    std::map<std::string, LinktestLine> lines;
    withLinktest(
        [&](const std::function<bool()>& done) { return tickUntil(done, kAssociationLimit); },
        [&](QWidget* w, CLinktestDialog& linktest) {
            typeInto(w, CLinktestDialog::kAddress, "10.0.0.1");
            typeInto(w, CLinktestDialog::kCountEdit, "4");
            w->findChild<QPushButton*>(QString::number(CLinktestDialog::kStart))->click();
            started = linktest.running() && linktest.ping().has_value();
            // A tick a second of program time; radioctl pings once a
            // second of real time.
            ended = waitUntil(
                [&] {
                    clock_.advance(1'000'000);
                    QApplication::processEvents();
                    return !linktest.running();
                },
                kAssociationLimit, std::chrono::milliseconds(250));
            QApplication::processEvents();
            startText = w->findChild<QPushButton*>(QString::number(CLinktestDialog::kStart))
                            ->text()
                            .toStdString();
            lines = linktestLines(linktest);
            saveScreenshot(w, "host_linktest.png");
            w->findChild<QPushButton*>(QString::number(desktop::kIdOk))->click();
        });
    EXPECT_EQ(runKestra(app), 0);
    EXPECT_TRUE(started) << "the real radioctl ping started";
    ASSERT_TRUE(ended) << "the ping ended by itself after four echoes";
    EXPECT_EQ(startText, "&Start");
    EXPECT_EQ(lines["Percent Packets Received OK"].current, "=    100%");
    EXPECT_EQ(lines["Percent Packets Transmitted OK"].current, "=    100%");
    EXPECT_GE(countIn(lines["Packets Received OK"].current), 4);
    EXPECT_GE(countIn(lines["Packets Transmitted OK"].current), 4);
    EXPECT_GE(countIn(lines["Packets Received OK"].cumulative), 4);
    EXPECT_EQ(lines["Status"].current, "=    Associated");
    EXPECT_TRUE(lines["Associated Access Point Name"].current.starts_with("=    Lobby"))
        << lines["Associated Access Point Name"].current;
}

// A continuous linktest runs the real `radioctl ping` without a count until
// its user stops it: Stop ends the child program (it is gone, not left
// behind pinging) and the window is idle again.
TEST_F(KestraOnTheHost, StopEndsTheContinuousLinktestsPing) {
    views::applyDialogColours(qt::testing::testApplication());
    qt::QtDesktop screen(clock_, "Kestra");
    screen.setInstanceDirectory(root_.path() / "instances");
    registerKestraViews(screen);
    CKestraApp app(screen, *registry_, *card_, scale_, "/opt/corvex/bin/Kestra");
    const std::string radioctl = link::PingRoutes::forProgram(app.programPath).radioctl;
    ASSERT_EQ(::access(radioctl.c_str(), X_OK), 0) << radioctl;
    bool pinging = false;
    std::vector<pid_t> whileRunning;
    std::vector<pid_t> afterStop;
    bool runningAfterStop = true;
    std::string startText;
    withLinktest(
        [&](const std::function<bool()>& done) { return tickUntil(done, kAssociationLimit); },
        [&](QWidget* w, CLinktestDialog& linktest) {
            typeInto(w, CLinktestDialog::kAddress, "10.0.0.1");
            w->findChild<QCheckBox*>(QString::number(CLinktestDialog::kContinuous))->click();
            auto* start = w->findChild<QPushButton*>(QString::number(CLinktestDialog::kStart));
            start->click();
            // Echoes answered: the ping runs and reaches the access point.
            pinging = waitUntil(
                [&] {
                    clock_.advance(1'000'000);
                    QApplication::processEvents();
                    return countIn(linktestLines(linktest)["Packets Received OK"].current) >= 2;
                },
                kAssociationLimit, std::chrono::milliseconds(250));
            whileRunning = childrenNamed("radioctl");
            start->click();
            QApplication::processEvents();
            runningAfterStop = linktest.running() || linktest.ping().has_value();
            afterStop = childrenNamed("radioctl");
            startText = start->text().toStdString();
            w->findChild<QPushButton*>(QString::number(desktop::kIdCancel))->click();
        });
    EXPECT_EQ(runKestra(app), 0);
    EXPECT_TRUE(pinging) << "the continuous ping's echoes were answered";
    ASSERT_EQ(whileRunning.size(), 1u) << "one radioctl child while the test runs";
    EXPECT_FALSE(runningAfterStop);
    EXPECT_EQ(startText, "&Start");
    EXPECT_TRUE(afterStop.empty()) << "Stop ended the ping";
    // Ended and reaped: no such process is left, not even a zombie.
    EXPECT_EQ(::kill(whileRunning.front(), 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// The driver host in a network namespace of its own with its TAP interface
// up and given an address, as a person would set it up for the system's
// ping; the test's thread works inside that namespace.
class KestraOnTheTapHost : public KestraOnTheHost {
  protected:
    static constexpr const char* kTap = "ktap0";

    void SetUp() override {
        if (auto why = host::testing::tapUnavailableReason()) {
            GTEST_SKIP() << *why;
        }
        ASSERT_TRUE(ns_.ok());
        hostCommand_ = {"/usr/sbin/ip",   "netns", "exec", ns_.name(),
                        ORNISN4D_PROGRAM, "--tap", kTap};
        KestraOnTheHost::SetUp();
        ASSERT_TRUE(host_->waitFor(std::string("TAP interface ") + kTap, kStartLimit))
            << host_->output();
        int status = -1;
        ns_.exec(std::string("ip addr add 10.0.0.50/24 dev ") + kTap, &status);
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(waitUntil(
            [&] {
                return ns_.exec(std::string("ip link show ") + kTap).find("LOWER_UP") !=
                       std::string::npos;
            },
            kAssociationLimit, std::chrono::milliseconds(100)))
            << ns_.exec(std::string("ip link show ") + kTap) << host_->output();
    }

    host::testing::TapNamespace ns_{"corvex-kestra"};
};

// With the adapter's address on an interface that is up and addressed, the
// linktest runs the system's ping through that interface rather than the
// driver host's echo: the echoes still cross the simulated adapter, so its
// counters move and the test ends at 100 %.
TEST_F(KestraOnTheTapHost, WithAnAddressedTapTheLinktestRunsTheSystemsPing) {
    host::testing::InsideNamespace inside(ns_);
    ASSERT_TRUE(inside.ok());
    views::applyDialogColours(qt::testing::testApplication());
    qt::QtDesktop screen(clock_, "Kestra");
    screen.setInstanceDirectory(root_.path() / "instances");
    registerKestraViews(screen);
    CKestraApp app(screen, *registry_, *card_, scale_, "/opt/corvex/bin/Kestra");
    std::optional<std::string> carrying;
    std::vector<pid_t> pings;
    std::vector<pid_t> radioctls;
    bool ended = false;
    std::map<std::string, LinktestLine> lines;
    withLinktest(
        [&](const std::function<bool()>& done) { return tickUntil(done, kAssociationLimit); },
        [&](QWidget* w, CLinktestDialog& linktest) {
            carrying = link::interfaceCarrying(app.caps.factoryMacAddress());
            typeInto(w, CLinktestDialog::kAddress, "10.0.0.1");
            typeInto(w, CLinktestDialog::kCountEdit, "4");
            w->findChild<QPushButton*>(QString::number(CLinktestDialog::kStart))->click();
            pings = childrenNamed("ping");
            radioctls = childrenNamed("radioctl");
            ended = waitUntil(
                [&] {
                    clock_.advance(1'000'000);
                    QApplication::processEvents();
                    return !linktest.running();
                },
                kAssociationLimit, std::chrono::milliseconds(250));
            QApplication::processEvents();
            lines = linktestLines(linktest);
            w->findChild<QPushButton*>(QString::number(desktop::kIdOk))->click();
        });
    EXPECT_EQ(runKestra(app), 0);
    EXPECT_EQ(carrying, std::optional<std::string>(kTap));
    EXPECT_EQ(pings.size(), 1u) << "the system's ping is the linktest's child";
    EXPECT_TRUE(radioctls.empty());
    ASSERT_TRUE(ended) << "the ping ended by itself after four echoes";
    EXPECT_EQ(lines["Percent Packets Received OK"].current, "=    100%");
    EXPECT_EQ(lines["Percent Packets Transmitted OK"].current, "=    100%");
    EXPECT_GE(countIn(lines["Packets Received OK"].current), 4);
    EXPECT_GE(countIn(lines["Packets Transmitted OK"].current), 4);
}

TEST_F(KestraOnTheHost, EjectingTheCardEndsKestraAfterTheMessage) {
    std::string message;
    bool ejected = false;
    desktop_.onDialog(CMainDialog::kDialogId, [&](desktop::Dialog&, fake::FakeWindow&) {
        ejected = controlWorld(driverlink::WorldOp::Eject, message);
        if (ejected) {
            tickUntil([&] { return desktop_.quitting(); }, std::chrono::seconds(20));
        }
    });
    runKestra(*app_);
    ASSERT_TRUE(ejected) << "the driver host refused the eject: " << message;
    EXPECT_TRUE(desktop_.quitting());
    ASSERT_EQ(desktop_.messages().size(), 1u);
    EXPECT_NE(desktop_.messages()[0].text.find("WL2250 removed at"), std::string::npos);
    EXPECT_EQ(app_->adapter.type, adaptertype::kNone);
}

// ---- Firmware loads -------------------------------------------------------------------------

// Builds an image with the real fwimage; its arguments follow "build".
std::string buildImage(const std::filesystem::path& file, const std::string& arguments) {
    const auto built = corvex::testing::runCommand(std::string(FWIMAGE_PROGRAM) + " build " +
                                                   arguments + " -o " + file.string());
    EXPECT_EQ(built.status, 0) << built.output;
    return file.string();
}

// The firmware version `radioctl caps` reads from the adapter; empty when it
// could not be read.
std::string firmwareVersion(const std::filesystem::path& root) {
    const auto caps =
        corvex::testing::runCommand(std::string(RADIOCTL_PROGRAM) + " caps",
                                    std::chrono::seconds(30), {{"CORVEX_ROOT", root.string()}});
    const std::string key = "\"firmware_version\":";
    const auto at = caps.output.find(key);
    if (caps.status != 0 || at == std::string::npos) {
        return {};
    }
    const auto open = caps.output.find('"', at + key.size());
    const auto close = caps.output.find('"', open + 1);
    return caps.output.substr(open + 1, close - open - 1);
}

// "&Load New Firmware" through the driver host's firmware update engine: an
// image for older hardware is refused with the adapter's firmware kept, one
// built for version 9.99 loads, and the adapter reports 9.99 afterwards.
TEST_F(KestraOnTheHost, LoadNewFirmwareLoadsAnImageAndRefusesAnIncompatibleOne) {
    const std::string incompatible =
        buildImage(root_.path() / "old.img", "--version 8.88 --compat 1");
    const std::string image = buildImage(root_.path() / "new.img", "--version 9.99");
    const std::string before = firmwareVersion(root_.path());
    ASSERT_FALSE(before.empty());
    ASSERT_NE(before, "9.99");
    std::string refusedCaption;
    std::string versionAfterRefusal;
    std::string loadedCaption;
    desktop_.onDialog(CMainDialog::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow&) {
        desktop_.nextFileName(incompatible);
        d.onCommand(cmd::kLoadFirmware);
        refusedCaption = desktop_.lastWindow(CFirmwareProgressDialog::kDialogId)->title();
        versionAfterRefusal = firmwareVersion(root_.path());
        desktop_.nextFileName(image);
        d.onCommand(cmd::kLoadFirmware);
        loadedCaption = desktop_.lastWindow(CFirmwareProgressDialog::kDialogId)->title();
    });
    runKestra(*app_);
    EXPECT_EQ(refusedCaption, "Firmware Incompatible With Hardware!");
    EXPECT_EQ(versionAfterRefusal, before);
    EXPECT_EQ(loadedCaption, "Firmware Upgrade Complete!");
    EXPECT_EQ(firmwareVersion(root_.path()), "9.99");
    EXPECT_TRUE(desktop_.messages().empty());
}

// `Kestra IMAGE`, the real program: the image loads as the program starts,
// without a question.
TEST_F(KestraOnTheHost, TheProgramLoadsTheImageNamedOnItsCommandLine) {
    const std::string image = buildImage(root_.path() / "new.img", "--version 9.99");
    ASSERT_NE(firmwareVersion(root_.path()), "9.99");
    const ChildProgram::Env env{{"CORVEX_ROOT", root_.path().string()},
                                {"QT_QPA_PLATFORM", "offscreen"}};
    ChildProgram kestra({KESTRA_PROGRAM, image}, env, ChildProgram::Output::Both);
    ASSERT_TRUE(kestra.started());
    EXPECT_TRUE(waitUntil([&] { return firmwareVersion(root_.path()) == "9.99"; },
                          std::chrono::seconds(120), std::chrono::milliseconds(500)))
        << kestra.output();
    EXPECT_EQ(kestra.stop(std::chrono::seconds(60)), 0) << kestra.output();
}

// What the Home Networking page's OK does to the model: the home network
// "corvex-lab" with its base station, WEP on with open authentication, the
// home marker, the key 0123456789, and the home profile chosen.
int homeNetworkOk(PropertiesModel& m) {
    CfgX200& config = m.home.config;
    config.setAuthFlags(static_cast<std::uint16_t>((config.authFlags() & ~auth::kSharedKey) |
                                                   auth::kWepEnabled | auth::kOpenSystem));
    config.setProfile(profile::kHome);
    config.setOperatingMode(opmode::kInfrastructure);
    config.setAutomaticRates();
    m.home.ssids.setSsid(0, "corvex-lab");
    m.homeKeyText = "0123456789";
    m.profileChoice = profilechoice::kHome;
    return desktop::kIdOk;
}

// The home profile confirmed on the sheet runs on the adapter at once: the
// station joins the default world's "Lab" (SSID "corvex-lab", open or
// shared-key authentication, WEP key 1 0123456789). The driver applies the
// profile again from its keywords after the driver host restarts.
TEST_F(KestraOnTheHost, TheHomeProfileJoinsTheLabAndSurvivesARestartOfTheDriverHost) {
    CfgX200 running;
    SsidList runningSsids;
    std::string associated;
    desktop_.onDialog(CMainDialog::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow&) {
        auto& main = static_cast<CMainDialog&>(d);
        main.setPropertiesSheet(homeNetworkOk);
        main.onCommand(cmd::kEditProperties);
        ApList aps;
        card_->GetConfiguration(running, aps, runningSsids, 0);
        tickUntil([&] { return main.statusText().find("Associated to Lab") != std::string::npos; },
                  kAssociationLimit);
        associated = main.statusText();
        main.onCommand(cmd::kExit);
    });
    EXPECT_EQ(runKestra(*app_), 0);
    std::string journal;
    for (const auto& m : desktop_.messages()) {
        journal += m.text + "\n";
    }
    EXPECT_TRUE(desktop_.messages().empty()) << journal;
    EXPECT_TRUE(running.runsHomeProfile());
    EXPECT_EQ(runningSsids.ssid(0), "corvex-lab");
    // The Lab's address has a zero octet, so the line names its MAC address.
    EXPECT_EQ(associated, " Your WL2250 is Associated to Lab   MAC Address 00:1D:7A:A0:00:06");

    // A new driver host: the driver reads its keywords and the stored image.
    host_->stop(kStopLimit);
    host_ =
        std::make_unique<ChildProgram>(std::vector<std::string>{ORNISN4D_PROGRAM},
                                       ChildProgram::Env{{"CORVEX_ROOT", root_.path().string()}});
    ASSERT_TRUE(host_->waitFor("client socket", kStartLimit)) << host_->output();
    MyCCard7300 card;
    ASSERT_EQ(card.OpenFirst(), 0);
    CfgX200 config;
    ApList aps;
    SsidList ssids;
    ASSERT_EQ(card.GetConfiguration(config, aps, ssids, 0), 0);
    EXPECT_EQ(config.profileFlags() & profile::kMask, profile::kHome);
    EXPECT_TRUE(config.wepEnabled());
    EXPECT_EQ(ssids.ssid(0), "corvex-lab");
    // And the next start of Kestra finds both profiles stored.
    EXPECT_TRUE(readStoredProfile(*registry_, kHomeProfileKey).has_value());
    EXPECT_TRUE(readStoredProfile(*registry_, kEnterpriseProfileKey).has_value());
}

// Started while the card is out of its slot, Kestra says so; when the card
// is put in, it takes the adapter up and follows its association.
TEST_F(KestraOnTheHost, ACardInsertedAfterTheStartIsTakenUp) {
    std::string message;
    ASSERT_TRUE(controlWorld(driverlink::WorldOp::Eject, message)) << message;
    std::string withoutCard;
    std::string inserted;
    desktop_.onDialog(CMainDialog::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow&) {
        auto& main = static_cast<CMainDialog&>(d);
        tickUntil([&] { return !main.statusText().empty(); }, std::chrono::seconds(5));
        withoutCard = main.statusText();
        ASSERT_TRUE(controlWorld(driverlink::WorldOp::Insert, message)) << message;
        ASSERT_TRUE(tickUntil(
            [&] { return main.statusText().find("is Associated to") != std::string::npos; },
            kStartLimit))
            << main.statusText();
        inserted = main.statusText();
        main.onCommand(cmd::kExit);
    });
    EXPECT_EQ(runKestra(*app_), 0);
    EXPECT_EQ(withoutCard, " Cannot access the Wireless Ethernet Adapter!");
    EXPECT_EQ(inserted, " Your WL2250 is Associated to Lobby   MAC Address 00:1D:7A:A0:00:01");
    EXPECT_EQ(app_->adapter.type, adaptertype::kSupported);
    std::vector<std::string> texts;
    for (const auto& m : desktop_.messages()) {
        texts.push_back(m.text);
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "No Corvex Wireless Ethernet Adapters Found!");
    EXPECT_NE(texts[1].find("WL2250 inserted at"), std::string::npos) << texts[1];
}

// The real program on the offscreen platform: a second start during the
// first one's start-up hands over and ends at once, and SIGTERM closes the
// first as its user would, writing the settings back.
TEST_F(KestraOnTheHost, TheProgramHandsOverToASecondStartAndClosesOnSigterm) {
    const ChildProgram::Env env{{"CORVEX_ROOT", root_.path().string()},
                                {"QT_QPA_PLATFORM", "offscreen"}};
    ChildProgram first({KESTRA_PROGRAM}, env, ChildProgram::Output::Both);
    ASSERT_TRUE(first.started());
    const std::filesystem::path lockSocket = root_.path() / "run" /
                                             ("user-" + std::to_string(::geteuid())) /
                                             "PreventSecondKestraInstance.sock";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(lockSocket); },
                          std::chrono::seconds(30), std::chrono::milliseconds(20)))
        << first.output();

    // The first one is in its start-up pause.
    const auto asked = std::chrono::steady_clock::now();
    ChildProgram second({KESTRA_PROGRAM}, env, ChildProgram::Output::Both);
    EXPECT_EQ(second.waitExit(std::chrono::seconds(30)), 0) << second.output();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_EQ(second.output().find("did not answer"), std::string::npos) << second.output();

    desktop::Settings profile(*registry_, "Kestra");
    EXPECT_EQ(profile.getDword(kPreferences, "ScreenUpdateTime", 0), 0u);
    EXPECT_EQ(first.stop(std::chrono::seconds(60)), 0) << first.output();
    // The corrected settings, as the exit routine writes them.
    EXPECT_EQ(profile.getDword(kPreferences, "ScreenUpdateTime", 0), 1000u);
    EXPECT_NE(profile.getDword(kPreferences, "Right", 0), 0u);
}

// A TCP port nobody listens on now.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof in;
    int port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &size) == 0) {
        port = ntohs(in.sin_port);
    }
    ::close(fd);
    return port;
}

// The local addresses (as the kernel's tables print them) of every TCP socket
// listening on `port`.
std::vector<std::string> listenersOn(int port) {
    std::vector<std::string> addresses;
    char hexPort[8];
    std::snprintf(hexPort, sizeof hexPort, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot;
            std::string local;
            std::string remote;
            std::string state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.find(':');
            if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == hexPort) {
                addresses.push_back(local.substr(0, colon));
            }
        }
    }
    return addresses;
}

// Without a display the main job runs Kestra on Qt's VNC platform, which
// listens on every address it can; the program keeps it on the loopback
// address, so nobody on the network can drive it.
// ---- Diagnostics ------------------------------------------------------------------------------

// The adapter core dump against the real driver and adapter: two whole
// private files with the key the adapter holds blanked; radioctl's dump has
// the same layout.
TEST_F(KestraOnTheHost, CoreDumpsHaveTheirSizeAndBlankTheKeyTheAdapterHolds) {
    ASSERT_EQ(card_->OpenFirst(), 0);
    app_->adapter.type = adaptertype::kSupported;
    WepKeyRecord key;
    key.setKeyIndex(0);
    key.setMacAddress(WepKeyRecord::kEntryAddress);
    const std::uint8_t secret[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_TRUE(key.setKey(secret));
    ASSERT_EQ(card_->WriteRIDIgnoreMac(rid::kFirstWepKey, key.data(),
                                       static_cast<int>(WepKeyRecord::kSize)),
              0);
    // The adapter holds the key in the odd bytes of its key area.
    std::uint8_t raw[4] = {};
    ASSERT_EQ(card_->ReadAuxRegBytes(0x400, raw, 4), 0);
    ASSERT_EQ(raw[1], 0x11);

    const TempDir out("core-dump.");
    const std::filesystem::path one = out.path() / "Core7300.1";
    const std::filesystem::path two = out.path() / "Core7300.2";
    CCoreDumpDialog dump(*app_);
    desktop_.onDialog(CCoreDumpDialog::kDialogId, [&](desktop::Dialog&, fake::FakeWindow&) {
        dump.file1 = one.string();
        dump.file2 = two.string();
        dump.onCommand(CCoreDumpDialog::kDoDump);
        clock_.advance(30'000'000);
        EXPECT_EQ(dump.firstLine(), "Core Dump Complete!");
    });
    desktop_.runModal(dump);

    const std::filesystem::path three = out.path() / "radioctl.dump";
    const auto printed =
        corvex::testing::runCommand(std::string(RADIOCTL_PROGRAM) + " core-dump " + three.string());
    EXPECT_EQ(printed.status, 0) << printed.output;
    EXPECT_NE(printed.output.find("\"bytes\":131136"), std::string::npos) << printed.output;
    for (const auto& file : {one, two, three}) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(bytes.size(), 131'136u) << file;
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[0x400]), 0xA5) << file;  // the key's marker
        EXPECT_EQ(bytes[0x402], 5) << file;                                // and its length
        for (std::size_t at = 0x401; at <= 0x5FF; at += 2) {
            ASSERT_EQ(bytes[at], 0) << file << " byte " << at;
        }
        EXPECT_EQ(std::filesystem::status(file).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

// A user outside the privileged group may not read adapter memory: the dump
// says so and writes nothing.
TEST_F(KestraOnTheHost, AnUnprivilegedUsersCoreDumpIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing to a second user needs the superuser";
    }
    std::filesystem::permissions(
        root_.path(), std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
        std::filesystem::perm_options::add);
    const TempDir out("core-dump.");
    ::chmod(out.path().c_str(), 01777);
    const std::string report = corvex::testing::runInChild(
        [&] {
            std::string found;
            MyCCard7300 card;
            if (card.OpenFirst() != 0) {
                return std::string("open failed: ") + std::to_string(card.LastError());
            }
            std::vector<std::uint8_t> dump;
            const auto failure = diagnostics::readAdapterDump(card, dump);
            if (failure != std::optional<std::string>("access denied")) {
                found += "the dump was not refused; ";
            }
            std::string reason;
            if (diagnostics::driverDumpSize(card, reason) || reason != "access denied") {
                found += "the driver dump was not refused (" + reason + "); ";
            }
            return found;
        },
        corvex::testing::Identity{65534, 65534, {}});
    EXPECT_EQ(report, "");
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

TEST_F(KestraOnTheHost, TheVncPlatformListensOnTheLoopbackAddressOnly) {
    const int port = freePort();
    ASSERT_NE(port, 0);
    // Qt's VNC plugin never frees its screen; a sanitizer build must not
    // count that against the program.
    const auto suppressions = root_.path() / "lsan-vnc.supp";
    std::ofstream(suppressions) << "leak:libqvnc.so\n";
    const ChildProgram::Env env{{"CORVEX_ROOT", root_.path().string()},
                                {"QT_QPA_PLATFORM", "vnc:port=" + std::to_string(port)},
                                {"LSAN_OPTIONS", "suppressions=" + suppressions.string()}};
    ChildProgram kestra({KESTRA_PROGRAM}, env, ChildProgram::Output::Both);
    ASSERT_TRUE(kestra.started());
    if (!waitUntil([&] { return !listenersOn(port).empty(); }, std::chrono::seconds(30),
                   std::chrono::milliseconds(20))) {
        kestra.stop(kStopLimit);
        if (kestra.output().find("\"vnc\"") != std::string::npos) {
            GTEST_SKIP() << "Qt's VNC platform is not installed: " << kestra.output();
        }
        FAIL() << "nothing listens on port " << port << ": " << kestra.output();
    }
    for (const std::string& address : listenersOn(port)) {
        // 127.0.0.1, or ::ffff:127.0.0.1 on a dual-stack socket; never the
        // wildcard address.
        EXPECT_TRUE(address == "0100007F" || address == "0000000000000000FFFF00000100007F")
            << address;
    }
    EXPECT_EQ(kestra.stop(std::chrono::seconds(60)), 0) << kestra.output();
}

// Resetting the adapter's counters is kept to privileged users: the driver
// host refuses it to a user outside them, whose statistics window says who
// may reset and keeps running, and the counters go on counting. The same
// reset from the superuser clears them.
TEST_F(KestraOnTheHost, TheHostRefusesAResetOfTheCountersToAnUnprivilegedUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing to a second user needs the superuser";
    }
    // The second user reaches the host's socket through the root folder.
    std::filesystem::permissions(
        root_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                          std::filesystem::perms::others_exec);
    MyCCard7300 privileged;
    ASSERT_EQ(privileged.Open(), 0);
    Statistics32 stats;
    const auto beacons = [&] {
        return privileged.GetStats(stats) == 0 ? stats.value(Statistics32::kRxBeacons) : 0u;
    };
    ASSERT_EQ(privileged.ResetStats(stats), 0);
    ASSERT_TRUE(waitUntil([&] { return beacons() >= 20; }, kAssociationLimit,
                          std::chrono::milliseconds(100)))
        << "beacons counted: " << beacons();
    const std::uint32_t before = beacons();

    const std::string report = corvex::testing::runInChild(
        [&]() -> std::string {
            VirtualClock clock;
            fake::FakeDesktop desktop(clock);
            TempDir home("kestra-user.");
            auto registry = openRegistry({home / "machine.db", home / "user.db"});
            MyCCard7300 card;
            quality::LinkQualityScale scale;
            CKestraApp app(desktop, *registry, card, scale, "/opt/corvex/bin/Kestra");
            if (card.Open() != 0) {
                return "the card did not open for the second user";
            }
            app.adapter.type = adaptertype::kSupported;
            app.settings.screenUpdateTime = 1000;
            std::string problems;
            desktop.onDialog(CStatisticsDialog::kDialogId,
                             [&](desktop::Dialog& d, fake::FakeWindow& w) {
                                 d.onCommand(CStatisticsDialog::kReset);
                                 if (w.ended() || !w.timerPeriod(CStatisticsDialog::kTimer)) {
                                     problems += "the window stopped after the refused reset; ";
                                 }
                                 d.onCommand(desktop::kIdOk);
                             });
            statisticsCommand(app, nullptr);
            if (desktop.lastWindow(CStatisticsDialog::kDialogId) == nullptr) {
                return "the statistics window did not open";
            }
            if (desktop.messages().size() != 1 ||
                desktop.messages()[0].text != CStatisticsDialog::resetRefusedText()) {
                problems += "not the one warning of who may reset; ";
            }
            Statistics32 s;
            if (card.ResetStats(s) == 0 || card.LastError() != radiocard::kErrorAccessDenied) {
                problems += "ResetStats was not refused (last error " +
                            std::to_string(card.LastError()) + "); ";
            }
            return problems;
        },
        corvex::testing::Identity{65534, 65534, {}});
    EXPECT_EQ(report, "");
    const std::uint32_t after = beacons();
    EXPECT_GE(after, before) << "the refused resets cleared nothing";
    ASSERT_EQ(privileged.ResetStats(stats), 0);
    EXPECT_LT(beacons(), after) << "the superuser's reset clears the counters";
}

}  // namespace
}  // namespace corvex::kestra
