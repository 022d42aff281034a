/*
 * Checks where the suite keeps its data. Each test sets CORVEX_ROOT, XDG_DATA_HOME, HOME and
 * XDG_RUNTIME_DIR through an EnvGuard and compares the paths that paths:: derives from them. A set
 * root moves the machine, user and runtime folders under it. Without a root, the machine folder is
 * fixed and the user folder follows the XDG data home or the home. ensureDirectory is checked for
 * exact modes and for naming what blocks it.
 */
#include "platform/posix/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/temp_dir.h"

namespace corvex {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;

struct Env {
    std::optional<std::string> root, dataHome, home, runtime;
};

// Sets all four variables together, each from a value or from nullopt, so every case starts from a
// fully specified environment rather than the runner's own.
void apply(EnvGuard& guard, const Env& env) {
    guard.set("CORVEX_ROOT", env.root);
    guard.set("XDG_DATA_HOME", env.dataHome);
    guard.set("HOME", env.home);
    guard.set("XDG_RUNTIME_DIR", env.runtime);
}

TEST(Paths, CorvexRootMovesEverythingBelowIt) {
    EnvGuard guard;
    // The trailing slash stays in root() but is not doubled below it: "/srv/sandbox/" joined with
    // "machine" gives "/srv/sandbox/machine".
    apply(guard, {"/srv/sandbox/", "/x/data", "/home/u", "/run/user/7"});
    EXPECT_EQ(paths::root(), fs::path("/srv/sandbox/"));
    EXPECT_EQ(paths::machineDataDir(), "/srv/sandbox/machine");
    EXPECT_EQ(paths::userDataDir(), "/srv/sandbox/user");
    EXPECT_EQ(paths::runtimeDir(), "/srv/sandbox/run");
    EXPECT_EQ(paths::machineHivePath(), "/srv/sandbox/machine/registry.db");
    EXPECT_EQ(paths::userHivePath(), "/srv/sandbox/user/registry.db");
}

TEST(Paths, RelativeRootIsTakenFromTheCurrentDirectory) {
    EnvGuard guard;
    apply(guard, {"sandbox", {}, {}, {}});
    // With the current folder at /work, "sandbox" gives /work/sandbox/machine.
    EXPECT_EQ(paths::machineDataDir(), fs::current_path() / "sandbox" / "machine");
}

TEST(Paths, DefaultsFollowTheUsualPlaces) {
    struct Case {
        Env env;
        fs::path userDir;
    };
    // The machine paths are the same in every case. Only the user folder changes: an absolute
    // XDG_DATA_HOME plus "corvex", and otherwise HOME/.local/share/corvex.
    const Case cases[] = {
        {{{}, "/x/data", "/home/u", {}}, "/x/data/corvex"},
        {{{}, {}, "/home/u", {}}, "/home/u/.local/share/corvex"},
        // A relative XDG_DATA_HOME is invalid and ignored.
        {{{}, "rel/data", "/home/u", {}}, "/home/u/.local/share/corvex"},
        // An empty CORVEX_ROOT counts as unset.
        {{"", {}, "/home/u", {}}, "/home/u/.local/share/corvex"},
    };
    for (const Case& c : cases) {
        EnvGuard guard;
        apply(guard, c.env);
        // Every case leaves CORVEX_ROOT missing or empty, so root() must report none.
        EXPECT_FALSE(paths::root().has_value());
        EXPECT_EQ(paths::machineDataDir(), "/var/lib/corvex");
        EXPECT_EQ(paths::machineHivePath(), "/var/lib/corvex/registry.db");
        EXPECT_EQ(paths::userDataDir(), c.userDir);
        EXPECT_EQ(paths::userHivePath(), c.userDir / "registry.db");
    }
}

TEST(Paths, RuntimeDirectoryForTheSuperuserIsSystemWide) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs the superuser";
    }
    EnvGuard guard;
    apply(guard, {{}, {}, "/root", "/run/user/0"});
    // The system-wide folder wins even though XDG_RUNTIME_DIR is set to /run/user/0.
    EXPECT_EQ(paths::runtimeDir(), "/run/corvex");
}

class EnsureDirectory : public ::testing::Test {
  protected:
    static mode_t modeOf(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
        // type bits.
        return st.st_mode & 07777;
    }

    testing::TempDir temp_{"corvex-paths-"};
    // This reference into temp_ is valid because temp_ is declared first and so is constructed
    // first.
    const fs::path& dir_ = temp_.path();
};

TEST_F(EnsureDirectory, CreatesParentsWithExactModeWhateverTheUmask) {
    // Under umask 077 a plain create with 0755 would end up 0700, so finding 0755 on both levels
    // shows the mode is not left to the umask.
    mode_t old = ::umask(077);
    auto error = paths::ensureDirectory(dir_ / "a" / "b", 0755);
    ::umask(old);
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(modeOf(dir_ / "a"), 0755u);
    EXPECT_EQ(modeOf(dir_ / "a" / "b"), 0755u);
    // An existing directory is accepted and left alone.
    EXPECT_FALSE(paths::ensureDirectory(dir_ / "a", 0700));
    EXPECT_EQ(modeOf(dir_ / "a"), 0755u);
}

TEST_F(EnsureDirectory, AFileInTheWayIsNamed) {
    std::ofstream(dir_ / "file") << "x";
    auto error = paths::ensureDirectory(dir_ / "file" / "sub", 0700);
    ASSERT_TRUE(error);
    // The error must contain the path of the file in the way and must say that it is not a
    // directory.
    EXPECT_NE(error->find((dir_ / "file").string()), std::string::npos) << *error;
    EXPECT_NE(error->find("not a directory"), std::string::npos) << *error;
}

}  // namespace
}  // namespace corvex
