// Kestra against the real driver host: ornisn4d runs the miniport over the
// default simulated world (on real time), and Kestra's start-up, main window
// and status report talk to it through the access library. The program's own
// clock is virtual; the waits for the world are bounded in real time.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "kestra/app/kestra_startup.h"
#include "kestra/app/main_dialog.h"
#include "kestra/reports/status_dialog.h"
#include "platform/clock/real_clock.h"
#include "platform/clock/virtual_clock.h"
#include "platform/driverlink/client.h"
#include "platform/driverlink/listener.h"
#include "platform/fakedesktop/fake_desktop.h"
#include "platform/sqlite/sqlite_registry.h"

extern char** environ;

namespace corvex::kestra {
namespace {

using Steady = std::chrono::steady_clock;

// The driver host's bring-up busy-waits several seconds; a loaded machine
// stretches that.
constexpr std::chrono::seconds kStartLimit{90};
constexpr std::chrono::seconds kAssociationLimit{60};

class TempRoot {
  public:
    TempRoot() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestra-host.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// ornisn4d on the default world below its own CORVEX_ROOT, its standard error
// read through a pipe.
class DriverHost {
  public:
    explicit DriverHost(const std::filesystem::path& root) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::vector<std::string> env = {"CORVEX_ROOT=" + root.string()};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("CORVEX_ROOT=", 0) != 0) {
                env.emplace_back(*e);
            }
        }
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string program = ORNISN4D_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        if (posix_spawn(&pid_, ORNISN4D_PROGRAM, &actions, nullptr, argv, envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fd_ = fds[0];
    }
    ~DriverHost() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            const auto end = Steady::now() + std::chrono::seconds(10);
            while (waitpid(pid_, &status, WNOHANG) == 0 && Steady::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    bool waitFor(const std::string& text, std::chrono::seconds limit) {
        const auto end = Steady::now() + limit;
        while (output_.find(text) == std::string::npos && Steady::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = read(fd_, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                output_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return output_.find(text) != std::string::npos;
    }
    const std::string& output() const { return output_; }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
};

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
        ASSERT_EQ(setenv("CORVEX_ROOT", root_.path().c_str(), 1), 0);
        host_ = std::make_unique<DriverHost>(root_.path());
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
        host_.reset();
        unsetenv("CORVEX_ROOT");
    }

    // Ticks the main window once a second of program time, and lets real
    // time pass for the world, until `done` or the limit.
    bool tickUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = Steady::now() + limit;
        while (!done() && Steady::now() < end) {
            clock_.advance(1'000'000);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return done();
    }

    TempRoot root_;
    std::unique_ptr<DriverHost> host_;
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
    desktop_.onDialog(CMainDialog::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow&) {
        auto& main = static_cast<CMainDialog&>(d);
        ASSERT_TRUE(tickUntil(
            [&] { return main.statusText().find("is Associated to") != std::string::npos; },
            kAssociationLimit))
            << main.statusText();
        associatedLine = main.statusText();
        main.onCommand(cmd::kStatus);

        // Carried away from the lobby towards the annex, the station roams.
        RealClock real;
        driverlink::LinkConnection control(real, driverlink::driverSocketPath());
        driverlink::WorldRequest move;
        move.op = driverlink::WorldOp::Move;
        move.x = 60;
        move.y = -25;
        driverlink::WorldReply moved;
        ASSERT_EQ(control.world(move, moved), driverlink::LinkError::None);
        ASSERT_EQ(moved.status, driverlink::WorldStatus::Done) << moved.message;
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

TEST_F(KestraOnTheHost, EjectingTheCardEndsKestraAfterTheMessage) {
    RealClock real;
    driverlink::LinkConnection control(real, driverlink::driverSocketPath());
    driverlink::WorldReply reply;
    bool ejected = false;
    desktop_.onDialog(CMainDialog::kDialogId, [&](desktop::Dialog&, fake::FakeWindow&) {
        driverlink::WorldRequest eject;
        eject.op = driverlink::WorldOp::Eject;
        eject.adapter = 0;
        if (control.world(eject, reply) != driverlink::LinkError::None ||
            reply.status != driverlink::WorldStatus::Done) {
            return;
        }
        ejected = true;
        tickUntil([&] { return desktop_.quitting(); }, std::chrono::seconds(20));
    });
    runKestra(*app_);
    ASSERT_TRUE(ejected) << "the driver host refused the eject: " << reply.message;
    EXPECT_TRUE(desktop_.quitting());
    ASSERT_EQ(desktop_.messages().size(), 1u);
    EXPECT_NE(desktop_.messages()[0].text.find("WL2250 removed at"), std::string::npos);
    EXPECT_EQ(app_->adapter.type, adaptertype::kNone);
}

}  // namespace
}  // namespace corvex::kestra
