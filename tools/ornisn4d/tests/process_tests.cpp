// The program itself, on real time: it starts on the default world, keeps
// running, and stops cleanly on SIGTERM and SIGINT; it prints the event log;
// clients reach the adapter through its socket.
// Every wait is bounded; the whole test takes a few seconds.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "contract/firmware_image.h"
#include "platform/eventlog/event_log.h"
#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/testing/wait_until.h"

namespace {

using corvex::testing::ChildProgram;
using corvex::testing::CommandResult;
using corvex::testing::TempDir;
using corvex::testing::waitUntil;

// One run of the program with its own CORVEX_ROOT; `output` says which
// stream the test reads.
ChildProgram ornisn4d(const std::filesystem::path& root, std::vector<std::string> args,
                      ChildProgram::Output output) {
    args.insert(args.begin(), ORNISN4D_PROGRAM);
    return ChildProgram(std::move(args), {{"CORVEX_ROOT", root.string()}}, output);
}

// The bring-up waits more than a second; a loaded machine stretches that.
constexpr std::chrono::seconds kStartLimit{60};
constexpr std::chrono::seconds kStopLimit{10};

class Ornisn4d : public ::testing::TestWithParam<int> {};

TEST_P(Ornisn4d, RunsTheDefaultWorldAndStopsCleanlyOnTheSignal) {
    TempDir root{"ornisn4d."};
    ChildProgram program = ornisn4d(root.path(), {}, ChildProgram::Output::Stderr);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitFor("adapter(s) running", kStartLimit)) << program.output();
    EXPECT_NE(program.output().find("1 of 1 adapter(s) running"), std::string::npos)
        << program.output();
    program.signal(GetParam());
    EXPECT_EQ(program.waitExit(kStopLimit), 0) << program.output();
    EXPECT_NE(program.output().find("WL22501: halted"), std::string::npos) << program.output();
    EXPECT_NE(program.output().find("stopped"), std::string::npos) << program.output();
    // The default instance stays configured for the next start.
    EXPECT_TRUE(std::filesystem::exists(root.path() / "machine" / "registry.db"));
}

// A stop signal in the middle of the bring-up is honoured at once: the host
// halts and ends within two seconds, without waiting for the bring-up.
TEST_P(Ornisn4d, AStopSignalDuringTheBringUpEndsTheHostWithinTwoSeconds) {
    TempDir root{"ornisn4d."};
    ChildProgram program = ornisn4d(root.path(), {}, ChildProgram::Output::Stderr);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitFor("miniport loaded", kStartLimit)) << program.output();
    const auto signalled = std::chrono::steady_clock::now();
    program.signal(GetParam());
    EXPECT_EQ(program.waitExit(kStopLimit), 0) << program.output();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2))
        << program.output();
    EXPECT_NE(program.output().find("stopped"), std::string::npos) << program.output();
}

INSTANTIATE_TEST_SUITE_P(Signals, Ornisn4d, ::testing::Values(SIGTERM, SIGINT));

TEST(Ornisn4dEventLog, PrintsTheMachinesEventLog) {
    TempDir root{"ornisn4d."};
    const corvex::eventlog::EventLogEntry entry{"2001-05-14 09:30:00", "WL22501", 0xC0001394, {13}};
    ASSERT_FALSE(
        corvex::eventlog::EventLog(root.path() / "machine" / "eventlog.jsonl").append(entry));
    ChildProgram program = ornisn4d(root.path(), {"--event-log"}, ChildProgram::Output::Stdout);
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.waitExit(kStopLimit), 0);
    EXPECT_EQ(program.output(), corvex::eventlog::toJsonLine(entry) + "\n");
}

TEST(Ornisn4dWorld, AnUnknownWorldIsRefused) {
    TempDir root{"ornisn4d."};
    ChildProgram program =
        ornisn4d(root.path(), {"--world", "no-such-world"}, ChildProgram::Output::Stderr);
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.waitExit(kStopLimit), 2);
    EXPECT_NE(program.output().find("no-such-world"), std::string::npos) << program.output();
}

}  // namespace

namespace {

// Runs radioctl against the daemon's socket; its standard output and error
// and its exit status.
CommandResult radioctl(const std::filesystem::path& socket, const std::string& args) {
    return corvex::testing::runCommand(std::string(RADIOCTL_PROGRAM) + " " + args,
                                       std::chrono::seconds(60),
                                       {{"CORVEX_DRIVER_SOCKET", socket.string()}});
}

// Asks for the status until its output holds `text` or `limit` passes.
::testing::AssertionResult statusShows(const std::filesystem::path& socket, const std::string& text,
                                       std::chrono::seconds limit = kStartLimit) {
    CommandResult status;
    waitUntil(
        [&] {
            status = radioctl(socket, "status");
            return status.output.find(text) != std::string::npos;
        },
        limit, std::chrono::milliseconds(200));
    if (status.status == 0 && status.output.find(text) != std::string::npos) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no " << text << " in " << status.output;
}

// The driver host on the default world with its socket in a test root,
// started and associated with the lobby access point.
class Ornisn4dSocket : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(program_.started());
        ASSERT_TRUE(program_.waitFor("client socket", kStartLimit)) << program_.output();
        ASSERT_TRUE(statusShows(socket_, "\"ap_name\":\"Lobby\""));
    }
    // Stops the host with SIGTERM; it must exit cleanly.
    void stop() {
        program_.signal(SIGTERM);
        EXPECT_EQ(program_.waitExit(kStopLimit), 0) << program_.output();
    }

    TempDir root_{"ornisn4d."};
    std::filesystem::path socket_ = root_.path() / "run" / "ornisn4d.sock";
    ChildProgram program_ =
        ornisn4d(root_.path(), {"--socket", socket_.string()}, ChildProgram::Output::Stderr);
};

// The programs reach the adapter through the daemon's socket: the status of
// the association with the default world's access point, and a firmware
// update that leaves the new version running.
TEST_F(Ornisn4dSocket, ClientsSeeTheAssociationAndLoadNewFirmware) {
    const auto status = radioctl(socket_, "status");
    EXPECT_EQ(status.status, 0) << status.output;
    EXPECT_NE(status.output.find("\"associated\":true"), std::string::npos) << status.output;

    const auto image = root_.path() / "new.img";
    corvex::fw::ImageSpec spec;
    spec.version = "5.10";
    const auto built = corvex::fw::buildImage(spec);
    ASSERT_TRUE(built);
    {
        FILE* f = fopen(image.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(built->data(), 1, built->size(), f), built->size());
        fclose(f);
    }
    const auto flash = radioctl(socket_, "flash " + image.string());
    EXPECT_EQ(flash.status, 0) << flash.output;
    EXPECT_NE(flash.output.find("\"stage\":8"), std::string::npos) << flash.output;
    const auto caps = radioctl(socket_, "caps");
    EXPECT_NE(caps.output.find("\"firmware_version\":\"5.10\""), std::string::npos) << caps.output;

    stop();
    EXPECT_FALSE(std::filesystem::exists(socket_));
}

// The world controls of the shell reach the simulated world, and the adapter
// follows: roaming to the access point the station moved to, losing the
// association when its access point goes off, the card leaving and coming
// back.
TEST_F(Ornisn4dSocket, TheShellsWorldControlsMoveTheAdapterThroughTheWorld) {
    // Controls the world cannot carry out are refused with the reason.
    const auto noAp = radioctl(socket_, "sim ap Nowhere off");
    EXPECT_NE(noAp.status, 0);
    EXPECT_NE(noAp.output.find("no access point Nowhere"), std::string::npos) << noAp.output;
    const auto noCard = radioctl(socket_, "--adapter 7 sim eject");
    EXPECT_NE(noCard.status, 0);
    EXPECT_NE(noCard.output.find("no card for adapter 7"), std::string::npos) << noCard.output;

    // Far from the lobby and close to the annex, the station roams there.
    EXPECT_EQ(radioctl(socket_, "sim move 60 -25").status, 0);
    EXPECT_TRUE(statusShows(socket_, "\"ap_name\":\"Annex\""));

    // With every access point of its network off, it has nothing to join.
    EXPECT_EQ(radioctl(socket_, "sim ap Annex off").status, 0);
    EXPECT_EQ(radioctl(socket_, "sim ap Lobby off").status, 0);
    EXPECT_TRUE(statusShows(socket_, "\"associated\":false"));
    EXPECT_EQ(radioctl(socket_, "sim ap Annex on").status, 0);
    EXPECT_TRUE(statusShows(socket_, "\"ap_name\":\"Annex\""));

    // Out of its slot, the card cannot be opened; back in, it comes up again.
    EXPECT_EQ(radioctl(socket_, "sim eject").status, 0);
    EXPECT_NE(radioctl(socket_, "status").status, 0);
    EXPECT_TRUE(program_.waitFor("card removed", kStopLimit)) << program_.output();
    EXPECT_EQ(radioctl(socket_, "sim insert").status, 0);
    EXPECT_TRUE(statusShows(socket_, "\"associated\":true"));

    stop();
}

// The host's own ping through the adapter, with no system interface: the
// echoes reach the lobby access point and come back, fragmented when large,
// and the adapter's unicast counters move with them, as the linktest shows.
// Without a count the ping runs until SIGTERM and still prints its counts.
TEST_F(Ornisn4dSocket, RadioctlPingAndSurveyGoThroughTheAdapter) {
    auto unicast = [&](const char* key) {
        const auto stats = radioctl(socket_, "stats");
        const auto at = stats.output.find(std::string("\"") + key + "\":");
        return at == std::string::npos ? -1L
                                       : std::stol(stats.output.substr(at + std::strlen(key) + 3));
    };
    const long rxBefore = unicast("rx_unicast");
    const auto ping = radioctl(socket_, "ping -c 3 -s 2048 10.0.0.1");
    EXPECT_EQ(ping.status, 0) << ping.output;
    EXPECT_NE(ping.output.find("{\"replied\":true,\"rtt_us\":"), std::string::npos) << ping.output;
    EXPECT_NE(ping.output.find("{\"received\":3,\"sent\":3}"), std::string::npos) << ping.output;
    EXPECT_GE(unicast("rx_unicast"), rxBefore + 6) << "two fragments back for each echo";

    const auto nobody = radioctl(socket_, "ping -c 1 10.0.0.77");
    EXPECT_EQ(nobody.status, 1) << nobody.output;
    EXPECT_NE(nobody.output.find("{\"received\":0,\"sent\":1}"), std::string::npos)
        << nobody.output;

    ChildProgram endless({RADIOCTL_PROGRAM, "ping", "10.0.0.1"},
                         {{"CORVEX_DRIVER_SOCKET", socket_.string()}},
                         ChildProgram::Output::Stdout);
    ASSERT_TRUE(endless.started());
    ASSERT_TRUE(endless.waitFor("\"seq\":2", kStartLimit)) << endless.output();
    EXPECT_EQ(endless.stop(kStopLimit), 0) << endless.output();
    EXPECT_NE(endless.output().find("\"sent\":"), std::string::npos) << endless.output();

    const auto survey = radioctl(socket_, "survey --seconds 1 --csv");
    EXPECT_EQ(survey.status, 0) << survey.output;
    EXPECT_NE(survey.output.find("time,elapsed_ms,state,"), std::string::npos) << survey.output;
    EXPECT_NE(survey.output.find(",Associated,Lobby,"), std::string::npos) << survey.output;
}

}  // namespace
