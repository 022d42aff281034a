/*
 * Checks the guarded file operations: writeFileSafely replaces a file whole, appendToFile adds to
 * one, checkDirectory judges the folder they write into, and moveAside renames a file out of the
 * way. Each of them takes a DirectoryTrust naming the owning user and, optionally, a group allowed
 * to write. ownerOnly builds one for the running user with no group. The tests cover modes,
 * leftover temporaries, symbolic links at the target, folders that others can write or own, and
 * the numbered copies that moveAside keeps.
 */
#include "platform/posix/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/posix/testing/temp_dir.h"

namespace corvex {
namespace {

using posix::DirectoryTrust;
using posix::FileWrite;

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    // lstat rather than stat, so a symbolic link is examined itself and not its target.
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

FileWrite ownerOnly(mode_t mode = 0600) {
    FileWrite how;
    how.mode = mode;
    // Only the effective user is trusted; no group may write the folder.
    how.trust = DirectoryTrust{::geteuid(), std::nullopt};
    return how;
}

TEST(SafeFile, WritesWithTheModeAskedAndLeavesNoTemporary) {
    testing::TempDir dir;
    ::umask(022);
    ASSERT_EQ(posix::writeFileSafely(dir / "state", "one", ownerOnly(0640)), std::nullopt);
    ASSERT_EQ(posix::writeFileSafely(dir / "state", "two", ownerOnly(0600)), std::nullopt);
    EXPECT_EQ(contentsOf(dir / "state"), "two");
    EXPECT_EQ(modeOf(dir / "state"), 0600u);
    // Exactly one entry is left in the folder, so neither write leaves a temporary behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A link left where the host writes must never carry its bytes elsewhere.
TEST(SafeFile, LinksAtTheTargetAreReplacedOrRefusedNeverFollowed) {
    testing::TempDir dir;
    const auto victim = dir / "victim";
    std::ofstream(victim) << "precious";
    // Both names point at the same victim file. Replacing must swap the link for a real file,
    // appending must refuse, and neither may touch the victim.
    std::filesystem::create_symlink(victim, dir / "state");
    std::filesystem::create_symlink(victim, dir / "log");

    ASSERT_EQ(posix::writeFileSafely(dir / "state", "new", ownerOnly()), std::nullopt);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "state"));
    EXPECT_EQ(contentsOf(dir / "state"), "new");

    const auto appended = posix::appendToFile(dir / "log", "line\n", ownerOnly());
    ASSERT_TRUE(appended.has_value());
    EXPECT_NE(appended->find("symbolic link"), std::string::npos) << *appended;
    EXPECT_EQ(contentsOf(victim), "precious");
}

TEST(SafeFile, DirectoriesOthersControlAreRefused) {
    testing::TempDir base;
    const DirectoryTrust me{::geteuid(), std::nullopt};
    std::filesystem::create_directory(base / "real");
    std::filesystem::create_directory_symlink(base / "real", base / "link");
    std::filesystem::create_directory(base / "open");
    ::chmod((base / "open").c_str(), 0777);
    std::filesystem::create_directory(base / "group");
    ::chmod((base / "group").c_str(), 0770);

    EXPECT_EQ(posix::checkDirectory(base / "real", me), std::nullopt);
    struct Case {
        const char* dir;
        const char* says;
    };
    for (const Case& c : {Case{"link", "symbolic link"}, Case{"open", "written by others"},
                          Case{"group", "written by others"}}) {
        const auto problem = posix::checkDirectory(base / c.dir, me);
        ASSERT_TRUE(problem.has_value()) << c.dir;
        EXPECT_NE(problem->find(c.says), std::string::npos) << *problem;
        // Writing into each refused folder must fail as well.
        EXPECT_TRUE(posix::writeFileSafely(base / c.dir / "f", "x", ownerOnly()).has_value());
    }
    // A write through "link" would have landed in real/f, so its absence shows the link was not
    // followed.
    EXPECT_FALSE(std::filesystem::exists(base / "real" / "f"));
    // The trusted group may write; its directory passes.
    struct stat st {};
    ASSERT_EQ(::stat((base / "group").c_str(), &st), 0);
    // The same 0770 folder passes once its own group is the trusted one.
    EXPECT_EQ(posix::checkDirectory(base / "group", DirectoryTrust{::geteuid(), st.st_gid}),
              std::nullopt);
    // Owned by someone else (neither this user nor root).
    if (::geteuid() == 0) {
        // Handing a folder to user 65534 needs the superuser, so this case runs only as root.
        std::filesystem::create_directory(base / "theirs");
        ASSERT_EQ(::chown((base / "theirs").c_str(), 65534, 65534), 0);
        const auto problem = posix::checkDirectory(base / "theirs", me);
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find("belongs to user 65534"), std::string::npos) << *problem;
    }
}

// Each moveAside takes the first free name: the plain suffix the first time and ".1" the second
// time. It reports the name it used through `moved`, so each copy can be read back.
TEST(SafeFile, MoveAsideKeepsEveryEarlierCopy) {
    testing::TempDir dir;
    std::filesystem::path moved;
    for (const char* text : {"first", "second"}) {
        std::ofstream(dir / "card0.nv") << text;
        ASSERT_EQ(posix::moveAside(dir / "card0.nv", ".damaged", moved,
                                   DirectoryTrust{::geteuid(), std::nullopt}),
                  std::nullopt);
        EXPECT_EQ(contentsOf(moved), text);
    }
    EXPECT_EQ(moved, dir / "card0.nv.damaged.1");
    EXPECT_EQ(contentsOf(dir / "card0.nv.damaged"), "first");
    EXPECT_FALSE(std::filesystem::exists(dir / "card0.nv"));
}

}  // namespace
}  // namespace corvex
