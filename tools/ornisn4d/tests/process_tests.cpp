// The program itself, on real time: it starts on the default world, keeps
// running, and stops cleanly on SIGTERM and SIGINT; it prints the event log;
// clients reach the adapter through its socket.
// Every wait is bounded; the whole test takes a few seconds.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "adapter/firmware_image.h"
#include "platform/ndishost/event_log.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ornisn4d.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// One run of the program with CORVEX_ROOT set, its standard output or error
// read through a pipe.
class Program {
  public:
    Program(const std::filesystem::path& root, std::vector<std::string> args, bool readStdout) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], readStdout ? 1 : 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);

        std::vector<std::string> env = {"CORVEX_ROOT=" + root.string()};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("CORVEX_ROOT=", 0) != 0) {
                env.emplace_back(*e);
            }
        }
        args.insert(args.begin(), ORNISN4D_PROGRAM);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, ORNISN4D_PROGRAM, &actions, nullptr, argv.data(), envp.data()) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    bool started() const { return pid_ > 0; }

    // Reads output until it holds `text` or `limit` passes.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (output_.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) {
                return output_.find(text) != std::string::npos;
            }
        }
        return true;
    }

    // Waits for the exit, reading the rest of the output; -1 when it does not
    // exit within `limit`.
    int waitExit(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                while (readSome(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            readSome(20);
        }
        return -1;
    }

    void signal(int sig) { kill(pid_, sig); }
    const std::string& output() const { return output_; }

  private:
    bool readSome(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    std::string output_;
};

// The bring-up busy-waits several seconds; a loaded machine stretches that.
constexpr std::chrono::seconds kStartLimit{60};
constexpr std::chrono::seconds kStopLimit{10};

class Ornisn4d : public ::testing::TestWithParam<int> {};

TEST_P(Ornisn4d, RunsTheDefaultWorldAndStopsCleanlyOnTheSignal) {
    TempDir root;
    Program program(root.path(), {}, false);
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

INSTANTIATE_TEST_SUITE_P(Signals, Ornisn4d, ::testing::Values(SIGTERM, SIGINT));

TEST(Ornisn4dEventLog, PrintsTheMachinesEventLog) {
    TempDir root;
    const corvex::ndishost::EventLogEntry entry{"2001-05-14 09:30:00", "WL22501", 0xC0001394, {13}};
    ASSERT_FALSE(
        corvex::ndishost::EventLog(root.path() / "machine" / "eventlog.jsonl").append(entry));
    Program program(root.path(), {"--event-log"}, true);
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.waitExit(kStopLimit), 0);
    EXPECT_EQ(program.output(), corvex::ndishost::toJsonLine(entry) + "\n");
}

TEST(Ornisn4dWorld, AnUnknownWorldIsRefused) {
    TempDir root;
    Program program(root.path(), {"--world", "no-such-world"}, false);
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.waitExit(kStopLimit), 2);
    EXPECT_NE(program.output().find("no-such-world"), std::string::npos) << program.output();
}

}  // namespace

namespace {

// Runs radioctl against the daemon's socket; its standard output and exit
// status.
std::pair<int, std::string> radioctl(const std::filesystem::path& socket, const std::string& args) {
    const std::string command =
        "CORVEX_DRIVER_SOCKET='" + socket.string() + "' " + RADIOCTL_PROGRAM + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, ""};
    }
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The programs reach the adapter through the daemon's socket: the status of
// the association with the default world's access point, and a firmware
// update that leaves the new version running.
TEST(Ornisn4dSocket, ClientsSeeTheAssociationAndLoadNewFirmware) {
    TempDir root;
    const auto socket = root.path() / "run" / "ornisn4d.sock";
    Program program(root.path(), {"--socket", socket.string()}, false);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitFor("client socket", kStartLimit)) << program.output();

    // The association takes a moment after the bring-up.
    std::pair<int, std::string> status;
    for (int i = 0; i < 50; ++i) {
        status = radioctl(socket, "status");
        if (status.second.find("\"associated\":true") != std::string::npos) {
            break;
        }
        usleep(200'000);
    }
    EXPECT_EQ(status.first, 0) << status.second;
    EXPECT_NE(status.second.find("\"associated\":true"), std::string::npos) << status.second;
    EXPECT_NE(status.second.find("\"ap_name\":\"Lobby\""), std::string::npos) << status.second;

    const auto image = root.path() / "new.img";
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
    const auto flash = radioctl(socket, "flash " + image.string());
    EXPECT_EQ(flash.first, 0) << flash.second;
    EXPECT_NE(flash.second.find("\"stage\":8"), std::string::npos) << flash.second;
    const auto caps = radioctl(socket, "caps");
    EXPECT_NE(caps.second.find("\"firmware_version\":\"5.10\""), std::string::npos) << caps.second;

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(kStopLimit), 0) << program.output();
    EXPECT_FALSE(std::filesystem::exists(socket));
}

}  // namespace

namespace {

// Asks for the status until its output holds `text` or `limit` passes.
std::pair<int, std::string> statusUntil(const std::filesystem::path& socket,
                                        const std::string& text, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    std::pair<int, std::string> status = radioctl(socket, "status");
    while (status.second.find(text) == std::string::npos && Clock::now() < end) {
        usleep(200'000);
        status = radioctl(socket, "status");
    }
    return status;
}

// The world controls of the shell reach the simulated world, and the adapter
// follows: roaming to the access point the station moved to, losing the
// association when its access point goes off, the card leaving and coming
// back.
TEST(Ornisn4dSocket, TheShellsWorldControlsMoveTheAdapterThroughTheWorld) {
    TempDir root;
    const auto socket = root.path() / "run" / "ornisn4d.sock";
    Program program(root.path(), {"--socket", socket.string()}, false);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitFor("client socket", kStartLimit)) << program.output();
    auto status = statusUntil(socket, "\"ap_name\":\"Lobby\"", kStartLimit);
    ASSERT_NE(status.second.find("\"associated\":true"), std::string::npos) << status.second;

    // Controls the world cannot carry out are refused with the reason.
    const auto noAp = radioctl(socket, "sim ap Nowhere off");
    EXPECT_NE(noAp.first, 0);
    EXPECT_NE(noAp.second.find("no access point Nowhere"), std::string::npos) << noAp.second;
    const auto noCard = radioctl(socket, "--adapter 7 sim eject");
    EXPECT_NE(noCard.first, 0);
    EXPECT_NE(noCard.second.find("no card for adapter 7"), std::string::npos) << noCard.second;

    // Far from the lobby and close to the annex, the station roams there.
    EXPECT_EQ(radioctl(socket, "sim move 60 -25").first, 0);
    status = statusUntil(socket, "\"ap_name\":\"Annex\"", kStartLimit);
    EXPECT_NE(status.second.find("\"ap_name\":\"Annex\""), std::string::npos) << status.second;

    // With every access point of its network off, it has nothing to join.
    EXPECT_EQ(radioctl(socket, "sim ap Annex off").first, 0);
    EXPECT_EQ(radioctl(socket, "sim ap Lobby off").first, 0);
    status = statusUntil(socket, "\"associated\":false", kStartLimit);
    EXPECT_NE(status.second.find("\"associated\":false"), std::string::npos) << status.second;
    EXPECT_EQ(radioctl(socket, "sim ap Annex on").first, 0);
    status = statusUntil(socket, "\"ap_name\":\"Annex\"", kStartLimit);
    EXPECT_NE(status.second.find("\"associated\":true"), std::string::npos) << status.second;

    // Out of its slot, the card cannot be opened; back in, it comes up again.
    EXPECT_EQ(radioctl(socket, "sim eject").first, 0);
    EXPECT_NE(radioctl(socket, "status").first, 0);
    EXPECT_TRUE(program.waitFor("card removed", kStopLimit)) << program.output();
    EXPECT_EQ(radioctl(socket, "sim insert").first, 0);
    status = statusUntil(socket, "\"associated\":true", kStartLimit);
    EXPECT_EQ(status.first, 0) << status.second;
    EXPECT_NE(status.second.find("\"associated\":true"), std::string::npos) << status.second;

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(kStopLimit), 0) << program.output();
}

}  // namespace
