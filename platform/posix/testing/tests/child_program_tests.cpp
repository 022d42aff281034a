// The test-support runners' own edge cases, with /bin/sh as the child: which
// stream comes back, environment overrides, exit and signal statuses, and
// waits that end on their bound; and where temporary directories go.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/run_in_child.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/testing/wait_until.h"

namespace corvex::testing {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Each case runs the same shell line, which writes one line to each stream and exits 3. Only the
// chosen streams may reach output(), and the CORVEX_ROOT value shows `env` set over the inherited
// environment.
TEST(ChildProgram, ReturnsTheChosenStreamsAndTheExitStatus) {
    struct Case {
        ChildProgram::Output output;
        const char* expected;
    };
    const Case cases[] = {
        {ChildProgram::Output::Stdout, "out /set/here\n"},
        {ChildProgram::Output::Stderr, "err\n"},
        {ChildProgram::Output::Both, "out /set/here\nerr\n"},
    };
    for (const Case& c : cases) {
        ChildProgram child({"/bin/sh", "-c", "echo out $CORVEX_ROOT; echo err >&2; exit 3"},
                           {{"CORVEX_ROOT", "/set/here"}}, c.output);
        ASSERT_TRUE(child.started());
        // waitExit also drains the pipe, so output() is complete once it returns.
        EXPECT_EQ(child.waitExit(10s), 3);
        EXPECT_EQ(child.output(), c.expected);
    }
}

TEST(ChildProgram, WaitsEndOnTheirBoundAndASignalledChildSaysWhichSignal) {
    // exec turns the shell into sleep in the same process, so SIGTERM from stop() reaches the
    // sleeping program itself.
    ChildProgram child({"/bin/sh", "-c", "echo ready; exec sleep 30"}, {},
                       ChildProgram::Output::Stdout);
    ASSERT_TRUE(child.started());
    EXPECT_TRUE(child.waitFor("ready", 10s));
    const auto start = Steady::now();
    // Each of these waits has to end near its 200 ms bound; the 5 s check catches one that does
    // not.
    EXPECT_FALSE(child.waitFor("never written", 200ms));
    EXPECT_EQ(child.waitExit(200ms), -1) << "it still runs";
    EXPECT_LT(Steady::now() - start, 5s);
    // sleep ends by SIGTERM, which decodes as 128 plus the signal number.
    EXPECT_EQ(child.stop(10s), 128 + SIGTERM);
    // Once exited_ is set, waitExit skips waitpid and returns the stored status; the drain ends at
    // once because the stream has ended.
    EXPECT_EQ(child.waitExit(0ms), 128 + SIGTERM) << "the status stays once reaped";
}

// The pipe's end of file, not the 30 s limit, stops the wait, and the output read so far stays.
TEST(ChildProgram, AWaitForTextEndsWhenTheOutputEnds) {
    ChildProgram child({"/bin/sh", "-c", "echo done"}, {}, ChildProgram::Output::Stdout);
    const auto start = Steady::now();
    EXPECT_FALSE(child.waitFor("never written", 30s));
    EXPECT_LT(Steady::now() - start, 10s);
    EXPECT_EQ(child.output(), "done\n");
    EXPECT_EQ(child.waitExit(10s), 0);
}

// The test expects posix_spawn to fail for the missing path, which leaves pid_ at -1 and eof_ set
// by the constructor.
TEST(ChildProgram, AProgramThatCannotStartIsReportedAndNeverSignalled) {
    ChildProgram child({"/nonexistent/program"});
    EXPECT_FALSE(child.started());
    child.signal(SIGTERM);  // would reach every process of the user as kill(-1, ...)
    EXPECT_EQ(child.waitExit(1s), -1);
    const auto start = Steady::now();
    // Returns at once despite the 30 s limit, because eof_ is already set.
    EXPECT_FALSE(child.waitFor("x", 30s));
    EXPECT_LT(Steady::now() - start, 5s) << "nothing to wait for";
}

TEST(RunCommand, CapturesBothStreamsAndEndsACommandThatOverstays) {
    const CommandResult ok =
        runCommand("echo $GREETING; echo oops >&2; exit 4", 10s, {{"GREETING", "hello"}});
    EXPECT_EQ(ok.status, 4);
    EXPECT_EQ(ok.output, "hello\noops\n");

    const auto start = Steady::now();
    // After the 300 ms limit, runCommand's ChildProgram kills and reaps the sleep in its
    // destructor, but the line written before the limit is kept.
    const CommandResult slow = runCommand("echo begun; exec sleep 30", 300ms);
    EXPECT_EQ(slow.status, -1);
    EXPECT_EQ(slow.output, "begun\n");
    EXPECT_LT(Steady::now() - start, 10s);
}

TEST(RunInChild, ReportsWhatTheChildFoundAndHowItFailedToFinish) {
    EXPECT_EQ(runInChild([] { return std::string(); }), "");
    EXPECT_EQ(runInChild([] { return std::string("a check failed"); }), "a check failed");
    // abort ends the child by a signal, so the parent appends its abnormal-end note.
    EXPECT_NE(runInChild([]() -> std::string { ::abort(); }).find("child ended abnormally"),
              std::string::npos);
    // childReport catches the exception in the child and turns its message into the report.
    EXPECT_NE(runInChild([]() -> std::string {
                  throw std::runtime_error("no file");
              }).find("threw: no file"),
              std::string::npos);
    const auto start = Steady::now();
    // pause never returns, so the child is killed after 300 ms and the note carries the limit in
    // milliseconds.
    const std::string hung = runInChild(
        [] {
            ::pause();
            return std::string();
        },
        std::nullopt, 300ms);
    EXPECT_NE(hung.find("did not finish within 300 ms"), std::string::npos) << hung;
    EXPECT_LT(Steady::now() - start, 10s);
}

TEST(WaitUntil, EndsAtTheFirstYesOrAtTheLimitWhereItAsksOnceMore) {
    int asked = 0;
    EXPECT_TRUE(waitUntil([&] { return ++asked == 3; }, 10s, 1ms));
    EXPECT_EQ(asked, 3);

    auto start = Steady::now();
    // The condition never holds, so the call has to last at least the whole limit.
    EXPECT_FALSE(waitUntil([] { return false; }, 200ms, 50ms));
    EXPECT_GE(Steady::now() - start, 200ms);
    EXPECT_LT(Steady::now() - start, 5s);

    // A pause longer than the limit is cut at the limit, where the last
    // question still sees a yes.
    start = Steady::now();
    EXPECT_TRUE(waitUntil([&] { return Steady::now() - start >= 100ms; }, 100ms, 30s));
    EXPECT_LT(Steady::now() - start, 10s);
}

TEST(TempDir, GoesWhereItsPlaceSays) {
    // The test's own directory, in the system place. Its "tests" subdirectory does not exist yet,
    // and the TestRoot case creates it.
    TempDir root("corvex-root-");
    const auto system = std::filesystem::temp_directory_path();
    const std::filesystem::path shm = "/dev/shm";
    const bool haveShm = std::filesystem::is_directory(shm) && ::access(shm.c_str(), W_OK) == 0;
    struct Case {
        TempDir::Place place;
        std::optional<std::string> testRoot;  // CORVEX_ROOT
        std::filesystem::path base;
    };
    const Case cases[] = {
        {TempDir::Place::System, (root / "tests").string(), system},
        {TempDir::Place::TestRoot, (root / "tests").string(), root / "tests"},
        {TempDir::Place::TestRoot, std::nullopt, system},
        {TempDir::Place::TestRoot, "", system},
        {TempDir::Place::Memory, (root / "tests").string(), haveShm ? shm : system},
    };
    for (const Case& c : cases) {
        EnvGuard env;
        env.set("CORVEX_ROOT", c.testRoot);
        TempDir dir("corvex-place-", c.place);
        // equivalent, not ==, so two spellings of the same directory still match.
        EXPECT_TRUE(std::filesystem::equivalent(dir.path().parent_path(), c.base))
            << dir.path() << " is not in " << c.base;
    }
}

TEST(TempDir, IsMadeWithItsModeAndRemovedWithItsContents) {
    std::filesystem::path kept;
    {
        TempDir dir("corvex-tempdir-", TempDir::Place::System, 0755);
        kept = dir.path();
        ASSERT_TRUE(std::filesystem::is_directory(kept));
        // chmod is not masked by the umask, so the mode is exactly the one asked for.
        EXPECT_EQ(std::filesystem::status(kept).permissions(), std::filesystem::perms(0755));
        std::filesystem::create_directories(dir / "a" / "b");
    }
    // remove_all took the nested directories with it.
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace corvex::testing
