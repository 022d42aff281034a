// Child programs against real processes: a probe program reports what it
// inherited, and the waits for its end are bounded in real time.
#include "platform/posix/child_programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock/real_clock.h"
#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/run_in_child.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/testing/wait_until.h"

namespace corvex::posix {
namespace {

using namespace std::chrono_literals;
using corvex::testing::TempDir;
using corvex::testing::waitUntil;

// Reads the whole file as text; a file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Whether `pid` is gone: no such process, or a zombie that is not ours to
// reap (a parent-less child waits for the system's reaper).
bool processGone(pid_t pid) {
    // Signal 0 only tests whether the process exists. ESRCH means there is no such process, while
    // any other failure, such as EPERM, counts as still present.
    if (::kill(pid, 0) != 0) {
        return errno == ESRCH;
    }
    // Reading /proc lets a zombie count as gone; an unreadable stat file gives an empty string and
    // so "not gone".
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The process name sits in parentheses and may itself hold ')' or spaces, so the last ')' is
    // used. In "123 (probe) Z 1" it is at index 10, and index 12 holds the state 'Z'.
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// Members are built in declaration order, so clock_ exists before children_ takes it, and
// children_ is destroyed before the clock and the folder.
class ChildProgramsTest : public ::testing::Test {
  protected:
    // The argument list is the probe's path, the facts file it writes, the mode it runs in, and
    // then any extra arguments passed on unchanged.
    std::vector<std::string> probe(const std::string& mode,
                                   std::vector<std::string> extra = {}) const {
        std::vector<std::string> argv{CHILD_PROBE, (dir_ / "facts").string(), mode};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    std::string facts() const { return readFile(dir_ / "facts"); }
    // A returned start says nothing about whether the probe has written yet, so the tests poll for
    // the file.
    bool factsWritten() const { return std::filesystem::exists(dir_ / "facts"); }

    TempDir dir_{"corvex-child-"};
    RealClock clock_;
    ChildPrograms children_{clock_};
};

// A leaked descriptor, an ignored SIGPIPE and a blocked SIGTERM exist only while start runs and
// are restored afterwards, so any of them showing in the facts would have come through start.
TEST_F(ChildProgramsTest, AChildGetsTheNullDeviceNoDescriptorOfOursAndTheParentDeathSignal) {
    // What a careless start would hand on: a descriptor without
    // close-on-exec, an ignored SIGPIPE and a blocked SIGTERM.
    const int leaked = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(leaked, 0);
    struct sigaction ignore {
    }, oldPipe{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &oldPipe);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &block, &oldMask);

    std::string error;
    // The extra arguments show that one containing a space and an empty one each arrive as a
    // single argument.
    const auto handle = children_.start(probe("exit", {"two words", ""}), error);

    ::sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGPIPE, &oldPipe, nullptr);
    ::close(leaked);
    ASSERT_TRUE(handle) << error;
    ASSERT_TRUE(waitUntil([&] { return factsWritten(); }, 10s, 10ms));
    // The facts expect standard input and output on /dev/null, a parent death signal of 9, default
    // SIGPIPE, an unblocked SIGTERM, and both arguments.
    EXPECT_EQ(facts(),
              "fd 0 /dev/null\nfd 1 /dev/null\nfd 2 /dev/null\n"
              "pdeathsig 9\nsigpipe default\nsigterm open\n"
              "arg two words\narg \n");
    EXPECT_TRUE(waitUntil([&] { return !children_.running(*handle); }, 10s, 10ms));
}

// Each reason is the system's error text. A missing path and a name not found on PATH both give
// ENOENT's text, a file without execute bits gives EACCES's, and an empty argv gets its own
// message.
TEST_F(ChildProgramsTest, AProgramThatCannotStartSaysWhy) {
    const std::filesystem::path plain = dir_ / "not-executable";
    // The script is never made executable, so it keeps a create mode without execute bits.
    std::ofstream(plain) << "#!/bin/sh\n";
    struct Case {
        std::vector<std::string> argv;
        std::string error;
    };
    const Case cases[] = {
        {{(dir_ / "missing").string()}, "No such file or directory"},
        {{"corvex-no-such-program-anywhere"}, "No such file or directory"},
        {{plain.string()}, "Permission denied"},
        {{}, "no program named"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(children_.start(c.argv, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(ChildProgramsTest, ANameIsLookedUpOnPath) {
    corvex::testing::EnvGuard env;
    // PATH lists a missing folder ahead of the probe's folder, so the lookup has to go past the
    // first entry.
    env.set("PATH", (dir_ / "nothing-here").string() + ":" +
                        std::filesystem::path(CHILD_PROBE).parent_path().string());
    const std::string name = std::filesystem::path(CHILD_PROBE).filename().string();
    EXPECT_EQ(findProgram(name), std::string(CHILD_PROBE));
    std::string error;
    const auto handle = children_.start({name, (dir_ / "facts").string(), "exit"}, error);
    ASSERT_TRUE(handle) << error;
    EXPECT_TRUE(waitUntil([&] { return factsWritten(); }, 10s, 10ms));
}

// "sleep" should end on the request well within the grace period, while "stubborn" ignores it, so
// terminate must wait out kTerminateGraceMs before killing it. The grace is in milliseconds and
// Micros in microseconds, hence the factor of 1000.
TEST_F(ChildProgramsTest, TerminateEndsAndReapsTheChildKillingOneThatIgnoresTheRequest) {
    for (const std::string mode : {"sleep", "stubborn"}) {
        SCOPED_TRACE(mode);
        // Removes the previous mode's facts so the wait below sees this child's own write.
        std::filesystem::remove(dir_ / "facts");
        std::string error;
        const auto handle = children_.start(probe(mode), error);
        ASSERT_TRUE(handle) << error;
        // Once the probe wrote its facts it has set up its signals.
        ASSERT_TRUE(waitUntil([&] { return factsWritten(); }, 10s, 10ms));
        const pid_t pid = *children_.processId(*handle);
        EXPECT_TRUE(children_.running(*handle));

        const Micros before = clock_.now();
        children_.terminate(*handle);
        const Micros took = clock_.now() - before;

        EXPECT_FALSE(children_.running(*handle));
        errno = 0;
        // A zombie would still accept signal 0, so ESRCH shows terminate also waited for the
        // child.
        EXPECT_NE(::kill(pid, 0), 0) << "reaped, not left a zombie";
        EXPECT_EQ(errno, ESRCH);
        if (mode == "stubborn") {
            EXPECT_GE(took, Micros{ChildPrograms::kTerminateGraceMs} * 1000);
        } else {
            EXPECT_LT(took, Micros{ChildPrograms::kTerminateGraceMs} * 1000);
        }
        children_.terminate(*handle);  // a handle no longer running: nothing
    }
}

// running() must reap by itself: once it says false, the pid is gone. A second start gets a
// different handle, and a handle never issued, such as 12345, is simply not running.
TEST_F(ChildProgramsTest, AnEndedChildIsReapedByTheRunningQuestionAndItsHandleNotReused) {
    std::string error;
    const auto first = children_.start(probe("exit"), error);
    ASSERT_TRUE(first) << error;
    const pid_t pid = *children_.processId(*first);
    ASSERT_TRUE(waitUntil([&] { return !children_.running(*first); }, 10s, 10ms));
    errno = 0;
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(errno, ESRCH);
    const auto second = children_.start(probe("exit"), error);
    ASSERT_TRUE(second) << error;
    EXPECT_NE(*second, *first);
    EXPECT_FALSE(children_.running(12345));
}

// The test child makes a ChildPrograms it never destroys and leaves with _exit, so no cleanup
// runs. The sleeping probe must still disappear, as the parent death signal seen in the first test
// would make it. processGone also accepts a zombie, because the orphan may wait for its new parent
// to reap it.
TEST_F(ChildProgramsTest, AChildEndsWithTheProgramThatStartedItWhateverEndsThatProgram) {
    // The program that starts the child dies without a word: no destructor,
    // no terminate.
    const std::filesystem::path pidFile = dir_ / "pid";
    const std::string report = corvex::testing::runInChild([&]() -> std::string {
        RealClock clock;
        auto* children = new ChildPrograms(clock);  // never destroyed
        std::string error;
        const auto handle = children->start(probe("sleep"), error);
        if (!handle) {
            return "cannot start: " + error;
        }
        // The pid goes through a file because this process needs it after the child has already
        // exited.
        std::ofstream(pidFile) << *children->processId(*handle);
        ::_exit(0);
    });
    // An empty report means the body returned no error and the child exited with status 0.
    EXPECT_EQ(report, "");
    const pid_t pid = static_cast<pid_t>(std::stol(readFile(pidFile)));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }, 10s, 10ms));
}

// Leaving the scope destroys ChildPrograms while a stubborn child still runs; the kill below then
// fails with ESRCH only if that child was also reaped.
TEST_F(ChildProgramsTest, ChildrenStillRunningEndWithTheService) {
    pid_t pid = 0;
    {
        RealClock clock;
        ChildPrograms children(clock);
        std::string error;
        const auto handle = children.start(probe("stubborn"), error);
        ASSERT_TRUE(handle) << error;
        pid = *children.processId(*handle);
    }
    errno = 0;
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace corvex::posix
