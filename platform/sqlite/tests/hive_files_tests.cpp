/*
 * Tests how hive files are made and guarded: their modes and group, the response to damaged, empty
 * or foreign files, links at a hive's name, and unusable directories. They also test what other
 * identities may read or change. Tests that need another user run a lambda through runInChild
 * under an Identity of uid, gid and extra groups. The child's checks come back only as the string
 * it returns, so a Report collects the failures and the parent expects an empty string.
 * CORVEX_ADMIN_GROUP is set through EnvGuard to pick the administrators' group; kNoGroup names a
 * group that is not expected to exist.
 */
#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/clock/virtual_clock.h"
#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/run_in_child.h"
#include "platform/posix/users.h"
#include "platform/sqlite/testing/registry_fixture.h"

namespace corvex {
namespace {

namespace fs = std::filesystem;
using HiveFiles_ = testing::RegistryFixture;
using testing::EnvGuard;
using testing::Identity;
using testing::runInChild;
constexpr Hive HKLM = Hive::LocalMachine;
constexpr Hive HKCU = Hive::CurrentUser;
constexpr const char* kNoGroup = "corvex-no-such-group-here";
// No supplementary groups, so this identity reaches a file only through its uid, its gid or the
// "other" permission bits.
const Identity kNobody{65534, 65534, {}};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

gid_t groupOf(const fs::path& p) {
    struct stat st {};
    // A file that cannot be stat'ed gives a gid no group id should equal, so the group check fails
    // instead of passing by accident.
    return ::stat(p.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

// The checks of a child, collected as text.
struct Report {
    std::string text;
    // Only failed checks add a line, so empty text means every check held.
    void check(bool ok, const std::string& what) {
        if (!ok) {
            text += what + "\n";
        }
    }
};

TEST_F(HiveFiles_, UserHiveIsPrivateAndWalFilesOutliveTheConnection) {
    // With the umask at zero, any mode narrower than 0666 must come from the registry itself; the
    // old umask is restored right after the first write.
    mode_t old = ::umask(0);  // the modes must not depend on the umask
    ASSERT_TRUE(reg_->createKey(HKCU, "Software"));
    ::umask(old);
    // Closing the registry first shows that the -wal and -shm files stay, with mode 0600, after
    // the last connection closes.
    reg_.reset();
    EXPECT_EQ(modeOf(files_.user.parent_path()), 0700u);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::path p = files_.user.string() + suffix;
        EXPECT_TRUE(fs::exists(p)) << p;
        EXPECT_EQ(modeOf(p), 0600u) << p;
    }
}

TEST_F(HiveFiles_, MachineHiveIsReadableByAllAndWritableByItsGroup) {
    struct Case {
        const char* group;
        unsigned dirMode, fileMode;
    };
    // With no such group, the machine hive is root-readable only: 0755 for the directory and 0644
    // for the files. When the superuser can use "users", the directory is set-group-id and
    // group-writable (02775) and the files are 0664.
    std::vector<Case> cases = {{kNoGroup, 0755, 0644}};
    if (posix::isSuperuser() && posix::groupId("users")) {
        cases.push_back({"users", 02775, 0664});
    }
    for (const Case& c : cases) {
        EnvGuard env;
        env.set("CORVEX_ADMIN_GROUP", c.group);
        // Each case gets its own directory, so the modes seen come from this case's creation
        // alone.
        HiveFiles files{dir_ / c.group / "machine" / "registry.db", dir_ / "unused"};
        auto reg = openRegistry(files, {&clock_, 200});
        ASSERT_TRUE(reg->createKey(HKLM, "SYSTEM"));
        reg.reset();
        EXPECT_EQ(modeOf(files.machine.parent_path()), c.dirMode) << c.group;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::path p = files.machine.string() + suffix;
            EXPECT_EQ(modeOf(p), c.fileMode) << p;
            // groupId of kNoGroup is empty, so the group check only runs for a real group.
            if (auto gid = posix::groupId(c.group)) {
                EXPECT_EQ(groupOf(p), *gid) << p;
            }
        }
    }
}

TEST_F(HiveFiles_, DamagedHivesAreReportedNamingTheFileAndLeftAlone) {
    // A real hive whose second page is overwritten after everything reached the main file.
    auto damaged = [this](const fs::path& file) {
        HiveFiles files{dir_ / "unused", file};
        {
            auto reg = openRegistry(files, {&clock_, 200});
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(reg->createKey(HKCU, "Key" + std::to_string(i)));
            }
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // The TRUNCATE checkpoint moves every change into the main file and empties the log, so
        // the overwrite below damages the only copy of the data.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites the 4096 bytes starting at offset 4096 with a fill byte.
        f.seekp(4096);
        f << std::string(4096, '\xAB');
    };
    auto text = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << std::string(5000, 'x');
    };
    auto foreign = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE songs(title TEXT)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"text", text}, {"foreign", foreign}, {"damaged", damaged}};
    for (const auto& [what, make] : cases) {
        fs::path file = dir_ / what / "registry.db";
        make(file);
        // An ASSERT inside a make lambda only leaves that lambda, so the loop checks for it here.
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << what;
        std::vector<char> before = contents(file);
        auto reg = openRegistry({dir_ / "unused", file}, {&clock_, 200});
        RegValue v;
        RegStatus read = reg->queryValue(HKCU, "Key1", "x", v);
        RegStatus open = reg->openKey(HKCU, "Key1");
        RegStatus write = reg->createKey(HKCU, "New");
        // The read, the key lookup and the write must all report Corrupt and name the file,
        // whatever kind of damage it is.
        for (const RegStatus& s : {read, open, write}) {
            EXPECT_EQ(s.code, RegError::Corrupt) << what << ": " << s.message;
            EXPECT_TRUE(contains(s.message, file.string())) << s.message;
        }
        EXPECT_FALSE(reg->keyExists(HKCU, "New")) << what;
        reg.reset();
        // The bytes must match the copy taken before the registry opened the file, so nothing was
        // repaired or rewritten.
        EXPECT_EQ(contents(file), before) << what;
    }
}

// An empty hive file is damaged like any other: a read reports it and
// rewrites nothing, a write does not rebuild it, and a write-ahead log
// beside it (changes that may not have reached the file) is left alone.
TEST_F(HiveFiles_, AnEmptyHiveIsReportedAsDamagedAndNeverRebuilt) {
    reg_.reset();
    fs::create_directories(files_.user.parent_path());
    // Leaves a zero-length hive file beside a 4096-byte log filled with one byte value.
    std::ofstream(files_.user).flush();
    const fs::path wal = files_.user.string() + "-wal";
    std::ofstream(wal) << std::string(4096, '\x5A');
    auto reg = open();
    RegValue v;
    const RegStatus read = reg->queryValue(HKCU, "Software", "x", v);
    const RegStatus write = reg->createKey(HKCU, "Software");
    for (const RegStatus& s : {read, write}) {
        EXPECT_EQ(s.code, RegError::Corrupt) << s.message;
        EXPECT_TRUE(contains(s.message, files_.user.string() + " is damaged")) << s.message;
    }
    reg.reset();
    // The file is still empty, and the log still holds its exact bytes.
    EXPECT_EQ(fs::file_size(files_.user), 0u);
    EXPECT_EQ(contents(wal), std::vector<char>(4096, '\x5A'));
}

// The machine hive's directory may be writable by the administrators'
// group; a link a member leaves at the hive's name must not make a root
// process change another database (here another hive).
TEST_F(HiveFiles_, ALinkAtTheHivesNameIsNotFollowed) {
    const fs::path other = dir_ / "other" / "registry.db";
    {
        // Builds a real hive elsewhere for the link at the user hive's name to point to.
        auto reg = openRegistry({dir_ / "unused", other}, {&clock_, 200});
        ASSERT_TRUE(reg->createKey(HKCU, "Software"));
    }
    reg_.reset();
    fs::create_directories(files_.user.parent_path());
    fs::create_symlink(other, files_.user);
    auto reg = open();
    const RegStatus write = reg->createKey(HKCU, "Software\\Planted");
    // The write must fail and name the link's path; the check below shows the linked hive gained
    // no key.
    EXPECT_FALSE(write.ok());
    EXPECT_TRUE(contains(write.message, files_.user.string())) << write.message;
    reg.reset();
    auto check = openRegistry({dir_ / "unused", other}, {&clock_, 200});
    EXPECT_FALSE(check->keyExists(HKCU, "Software\\Planted"));
}

TEST_F(HiveFiles_, AnUnusableDirectoryIsNamedAndNothingIsWritten) {
    // A regular file stands where the hive's directory chain must go, so the directory cannot be
    // created.
    std::ofstream(dir_ / "plain") << "a file, not a directory";
    HiveFiles files{dir_ / "unused", dir_ / "plain" / "corvex" / "registry.db"};
    auto reg = openRegistry(files, {&clock_, 200});
    RegStatus s = reg->createKey(HKCU, "Software");
    EXPECT_EQ(s.code, RegError::Io) << s.message;
    EXPECT_TRUE(contains(s.message, files.user.string())) << s.message;
    // The empty path still resolves, so an absent hive file reads as an empty hive.
    EXPECT_TRUE(reg->keyExists(HKCU, ""));  // still reads as an empty hive
}

class AnotherUser : public testing::RegistryFixture {
  protected:
    void SetUp() override {
        // Skipping before the fixture's SetUp means no hive is opened for a test that cannot run.
        if (!posix::isSuperuser()) {
            GTEST_SKIP() << "needs the superuser to take another identity";
        }
        RegistryFixture::SetUp();
    }
};

TEST_F(AnotherUser, ReadsTheMachineHiveButMayNotChangeIt) {
    EnvGuard env;
    env.set("CORVEX_ADMIN_GROUP", kNoGroup);
    ASSERT_TRUE(reg_->createKey(HKLM, "SYSTEM\\Params"));
    ASSERT_TRUE(reg_->setValue(HKLM, "SYSTEM\\Params", "NodeName", RegValue::sz("AP-1")));
    reg_.reset();  // no connection of the owner stays open: the reader is on its own
    std::vector<char> before = contents(files_.machine);

    std::string report = runInChild(
        [&] {
            Report r;
            VirtualClock clock;
            auto reg = openRegistry(files_, {&clock, 200});
            RegValue v;
            // The path and value name differ in case from how they were written, so this also
            // checks case-insensitive lookup by another user.
            RegStatus read = reg->queryValue(HKLM, "system\\params", "nodename", v);
            r.check(read.ok() && v == RegValue::sz("AP-1"), "read failed: " + read.message);
            const RegStatus writes[] = {
                reg->setValue(HKLM, "SYSTEM\\Params", "NodeName", RegValue::sz("evil")),
                reg->createKey(HKLM, "SYSTEM\\Other"),
                reg->deleteKey(HKLM, "SYSTEM\\Params"),
                reg->deleteValue(HKLM, "SYSTEM\\Params", "NodeName"),
            };
            for (const RegStatus& s : writes) {
                r.check(s.code == RegError::AccessDenied, "not denied: " + s.message);
                // Each refusal must name both the configured group and the hive file.
                r.check(contains(s.message, kNoGroup) && contains(s.message, files_.machine),
                        "unclear: " + s.message);
            }
            return r.text;
        },
        kNobody);
    EXPECT_EQ(report, "");
    // The machine hive's bytes are unchanged, and the owner still reads the original value.
    EXPECT_EQ(contents(files_.machine), before);
    auto reg = open();
    RegValue v;
    ASSERT_TRUE(reg->queryValue(HKLM, "SYSTEM\\Params", "NodeName", v));
    EXPECT_EQ(v, RegValue::sz("AP-1"));
}

TEST_F(AnotherUser, AReaderMissingTheWalFilesIsToldWhy) {
    EnvGuard env;
    env.set("CORVEX_ADMIN_GROUP", kNoGroup);
    ASSERT_TRUE(reg_->createKey(HKLM, "SYSTEM"));
    reg_.reset();
    // With the owner's connections closed, deleting these leaves a hive whose side files the
    // reader cannot create in root's directory.
    fs::remove(files_.machine.string() + "-wal");
    fs::remove(files_.machine.string() + "-shm");
    auto read = [&] {
        VirtualClock clock;
        auto reg = openRegistry(files_, {&clock, 200});
        RegStatus s = reg->openKey(HKLM, "SYSTEM");
        return s.ok() ? std::string() : s.message;
    };
    std::string refused = runInChild(read, kNobody);
    // The refusal must name the missing -shm file.
    EXPECT_TRUE(contains(refused, files_.machine.string() + "-shm")) << refused;
    // Any use by a writer brings the files back, and readers with them.
    EXPECT_TRUE(open()->keyExists(HKLM, "SYSTEM"));
    EXPECT_EQ(runInChild(read, kNobody), "");
}

TEST_F(AnotherUser, MembersOfTheAdministratorsGroupMayChangeTheMachineHive) {
    std::optional<gid_t> users = posix::groupId("users");
    if (!users) {
        GTEST_SKIP() << "no group \"users\" to stand for the administrators";
    }
    EnvGuard env;
    env.set("CORVEX_ADMIN_GROUP", "users");
    // Created by root under "users" as the administrators' group, so the hive gets the
    // group-writable modes.
    ASSERT_TRUE(reg_->createKey(HKLM, "SYSTEM"));
    auto write = [&] {
        VirtualClock clock;
        auto reg = openRegistry(files_, {&clock, 200});
        RegStatus s = reg->setValue(HKLM, "SYSTEM", "ByAdmin", RegValue::dword(1));
        return s.ok() ? std::string() : s.message;
    };
    // The same uid succeeds with "users" as an extra group and is refused without it, so
    // membership alone decides.
    EXPECT_EQ(runInChild(write, Identity{65534, 65534, {*users}}), "");
    EXPECT_NE(runInChild(write, kNobody), "");
    RegValue v;
    // The fixture's connection, open throughout, sees the member's write.
    ASSERT_TRUE(reg_->queryValue(HKLM, "SYSTEM", "ByAdmin", v));
    EXPECT_EQ(v, RegValue::dword(1));
}

TEST_F(AnotherUser, NamingAGroupGrantsNothingTheFilesDeny) {
    EnvGuard env;
    env.set("CORVEX_ADMIN_GROUP", kNoGroup);
    ASSERT_TRUE(reg_->createKey(HKLM, "SYSTEM"));  // root's, mode 0644
    // The group is switched after the hive was made with 0644 under a group that does not exist;
    // naming a group now cannot widen the files' modes.
    env.set("CORVEX_ADMIN_GROUP", "nogroup");      // the child's own group
    std::string report = runInChild(
        [&] {
            VirtualClock clock;
            auto reg = openRegistry(files_, {&clock, 200});
            RegStatus s = reg->createKey(HKLM, "SYSTEM\\Sneaky");
            Report r;
            r.check(s.code == RegError::AccessDenied, "not denied: " + s.message);
            r.check(contains(s.message, files_.machine.string()), "unclear: " + s.message);
            return r.text;
        },
        kNobody);
    EXPECT_EQ(report, "");
    // The refused key must not exist afterwards, even when seen from root's connection.
    EXPECT_FALSE(reg_->keyExists(HKLM, "SYSTEM\\Sneaky"));
}

TEST_F(AnotherUser, TheOwnerOfTheHiveDirectoryMayWriteIt) {
    EnvGuard env;
    env.set("CORVEX_ADMIN_GROUP", kNoGroup);
    fs::create_directories(files_.machine.parent_path());
    // The directory changes owner before any hive file exists, so the child creates the hive
    // itself as the directory's owner.
    ASSERT_EQ(::chown(files_.machine.parent_path().c_str(), 65534, 65534), 0);
    std::string report = runInChild(
        [&] {
            VirtualClock clock;
            auto reg = openRegistry(files_, {&clock, 200});
            RegStatus s = reg->createKey(HKLM, "SYSTEM");
            return s.ok() ? std::string() : s.message;
        },
        kNobody);
    EXPECT_EQ(report, "");
    EXPECT_TRUE(reg_->keyExists(HKLM, "SYSTEM"));
}

TEST_F(AnotherUser, AUserHiveInADirectoryWithoutWriteAccessIsRefusedByName) {
    // Owned by root with mode 0755, so the child cannot make the hive's own directory inside it.
    fs::create_directories(dir_ / "locked");  // root's, 0755
    HiveFiles files{dir_ / "unused", dir_ / "locked" / "corvex" / "registry.db"};
    std::string report = runInChild(
        [&] {
            VirtualClock clock;
            auto reg = openRegistry(files, {&clock, 200});
            RegStatus s = reg->createKey(HKCU, "Software");
            Report r;
            r.check(s.code == RegError::AccessDenied, "not denied: " + s.message);
            r.check(contains(s.message, files.user.string()), "unclear: " + s.message);
            return r.text;
        },
        kNobody);
    EXPECT_EQ(report, "");
    // The refusal happens before any directory is made under "locked".
    EXPECT_FALSE(fs::exists(dir_ / "locked" / "corvex"));
}

}  // namespace
}  // namespace corvex
