// The host's socket: where it lives, and what the host refuses to touch.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/driverlink/listener.h"
#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/temp_dir.h"

namespace corvex::driverlink {
namespace {

using corvex::testing::EnvGuard;
using corvex::testing::TempDir;

// Reports the mode of the path itself, not of a symlink target; if lstat fails, the
// zero-initialised stat yields 0, so a missing path has no file type and no permission bits.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode;
}

// A socket file bound at `path` by a process that has gone (nobody listens).
void leaveStaleSocket(const std::filesystem::path& path) {
    // Binding creates the socket file; closing without listen or unlink leaves it on disk with no
    // listener, so a connect to it is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

// EnvGuard restores the environment when it goes out of scope; with the variable unset, only the
// file name is checked, leaving the directory to whatever driverSocketPath picks.
TEST(Listener, ThePathComesFromTheEnvironmentOrTheRuntimeDirectory) {
    EnvGuard env;
    env.set(kSocketEnvironment, "/tmp/elsewhere/host.sock");
    EXPECT_EQ(driverSocketPath(), std::filesystem::path("/tmp/elsewhere/host.sock"));
    env.set(kSocketEnvironment, std::nullopt);
    EXPECT_EQ(driverSocketPath().filename(), "ornisn4d.sock");
}

// open() returns an empty optional on success and an error message otherwise; the test expects it
// to create the missing run directory with mode 0755 and a socket open to everyone at 0666.
TEST(Listener, CreatesItsDirectoryAndSocketWithTheirModesAndRemovesOnlyItsOwnSocket) {
    TempDir dir{"dl-", TempDir::Place::TestRoot, TempDir::kOthersPassThrough};
    const auto path = dir.path() / "run" / "host.sock";
    {
        Listener l;
        ASSERT_FALSE(l.open(path));
        EXPECT_EQ(modeOf(path.parent_path()) & 07777, 0755u);
        EXPECT_TRUE(S_ISSOCK(modeOf(path)));
        EXPECT_EQ(modeOf(path) & 0777, 0666u);
        // A second host finds the first one listening and leaves it alone.
        Listener second;
        const auto error = second.open(path);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find("another driver host is listening"), std::string::npos);
        EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "closing removes the socket";

    // A socket of ours that nobody serves any more is replaced.
    leaveStaleSocket(path);
    Listener again;
    // The stale socket has no listener, so open succeeds by replacing it instead of reporting
    // another host as the second listener did.
    EXPECT_FALSE(again.open(path));
    // Something else put in its place after binding is not removed at close.
    std::filesystem::remove(path);
    std::ofstream(path) << "not a socket";
    // close() must remove the path only if it is still the socket this listener bound; a regular
    // file put there afterwards has to survive.
    again.close();
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

// Each case builds a path open() must reject, together with a fragment its message must contain;
// afterwards the file and symlink the cases made are checked to be untouched.
TEST(Listener, RefusesPathsItMustNotTouch) {
    TempDir dir{"dl-", TempDir::Place::TestRoot, TempDir::kOthersPassThrough};
    const auto run = dir.path() / "run";
    std::filesystem::create_directory(run);
    ::chmod(run.c_str(), 0755);

    struct Case {
        const char* name;
        std::function<std::filesystem::path()> setUp;
        const char* message;
    };
    const std::vector<Case> cases{
        {"a file in the socket's place",
         [&] {
             std::ofstream(run / "file.sock") << "data";
             return run / "file.sock";
         },
         "is not a socket"},
        {"a symbolic link in the socket's place",
         [&] {
             std::filesystem::create_symlink(dir.path() / "target", run / "link.sock");
             return run / "link.sock";
         },
         "is not a socket"},
        {"a directory that is a symbolic link",
         [&] {
             std::filesystem::create_directory_symlink(run, dir.path() / "linkdir");
             return dir.path() / "linkdir" / "host.sock";
         },
         "is a symbolic link"},
        {"a directory others may write",
         [&] {
             std::filesystem::create_directory(dir.path() / "open");
             ::chmod((dir.path() / "open").c_str(), 0777);
             return dir.path() / "open" / "host.sock";
         },
         "may be written by others"},
        {"a path too long for a socket", [&] { return run / std::string(120, 'x'); },
         "longer than"},
    };
    for (const Case& c : cases) {
        const auto path = c.setUp();
        Listener l;
        const auto error = l.open(path);
        ASSERT_TRUE(error) << c.name;
        EXPECT_NE(error->find(c.message), std::string::npos) << c.name << ": " << *error;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(run / "file.sock"));
    EXPECT_TRUE(std::filesystem::is_symlink(run / "link.sock"));
}

// The test runs as root so chown can give a directory and a stale socket to uid 65534; open() must
// refuse both by owner and leave the other user's socket where it was.
TEST(Listener, LeavesAnotherUsersSocketAndDirectoryAlone) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs the superuser";
    }
    TempDir dir{"dl-", TempDir::Place::TestRoot, TempDir::kOthersPassThrough};
    const auto theirs = dir.path() / "theirs";
    std::filesystem::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    Listener l;
    auto error = l.open(theirs / "host.sock");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("belongs to user 65534"), std::string::npos) << *error;

    const auto run = dir.path() / "run";
    std::filesystem::create_directory(run);
    ::chmod(run.c_str(), 0755);
    leaveStaleSocket(run / "host.sock");
    ASSERT_EQ(::lchown((run / "host.sock").c_str(), 65534, 65534), 0);
    error = l.open(run / "host.sock");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("belongs to user 65534"), std::string::npos) << *error;
    EXPECT_TRUE(std::filesystem::exists(run / "host.sock"));
}

}  // namespace
}  // namespace corvex::driverlink
