/*
 * Exercises Registry through RegistryFixture, whose reg_, files_, clock_ and open() give the
 * registry, its hive files, a clock and a second instance on the same files. The tests cover hives
 * that are not created by reading, lookup in any letter case with the creation case kept, and
 * every value type read back through another instance. They also cover enumeration order, refusal
 * of bad input without side effects, subtree deletion, a lock time-out, and several forked
 * processes writing one hive. The two helpers walk enumSubkey and enumValue by index until the
 * first status that is not ok.
 */
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "platform/sqlite/reg_names.h"
#include "platform/sqlite/testing/registry_fixture.h"
#include "platform/sqlite/value_codec.h"

namespace corvex {
namespace {

using Registry_ = testing::RegistryFixture;
constexpr Hive HKLM = Hive::LocalMachine;
constexpr Hive HKCU = Hive::CurrentUser;

// Collects names in index order. The listing ends at the first failing index, which the tests
// expect to be NotFound.
std::vector<std::string> subkeys(Registry& reg, Hive hive, std::string_view path) {
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; reg.enumSubkey(hive, path, i, name).ok(); ++i) {
        names.push_back(name);
    }
    return names;
}

// Same walk as subkeys, keeping each value with its name in enumeration order.
std::vector<std::pair<std::string, RegValue>> values(Registry& reg, Hive hive,
                                                     std::string_view path) {
    std::vector<std::pair<std::string, RegValue>> all;
    std::string name;
    RegValue value;
    for (std::uint32_t i = 0; reg.enumValue(hive, path, i, name, value).ok(); ++i) {
        all.emplace_back(name, value);
    }
    return all;
}

// A hive that was never written still has its root. Lookups in it fail with NotFound, and the
// directories of both hive files must not appear, so reads never create storage.
TEST_F(Registry_, AMissingHiveReadsEmptyAndIsNotCreatedByReading) {
    EXPECT_TRUE(reg_->keyExists(HKLM, ""));
    EXPECT_FALSE(reg_->keyExists(HKLM, "SYSTEM"));
    RegValue v;
    EXPECT_EQ(reg_->queryValue(HKCU, "Software", "x", v).code, RegError::NotFound);
    std::string name;
    EXPECT_EQ(reg_->enumSubkey(HKLM, "", 0, name).code, RegError::NotFound);
    EXPECT_FALSE(std::filesystem::exists(files_.machine.parent_path()));
    EXPECT_FALSE(std::filesystem::exists(files_.user.parent_path()));
}

TEST_F(Registry_, KeysAreCreatedWithTheirParentsAndFoundInAnyCase) {
    ASSERT_TRUE(reg_->createKey(HKLM, "SYSTEM\\CurrentControlSet\\Services\\WL2250"));
    EXPECT_TRUE(reg_->createKey(HKLM, "system\\currentcontrolset"));  // exists: success
    EXPECT_TRUE(reg_->keyExists(HKLM, "SYSTEM\\CurrentControlSet\\Services"));
    // Leading and trailing separators and any mix of letter case all resolve to the same key.
    EXPECT_TRUE(reg_->keyExists(HKLM, "\\system\\CURRENTCONTROLSET\\services\\wl2250\\"));
    EXPECT_FALSE(reg_->keyExists(HKLM, "SYSTEM\\CurrentControlSet\\Services\\WL2251"));
    EXPECT_TRUE(reg_->openKey(HKLM, "SYSTEM\\CURRENTCONTROLSET"));
    EXPECT_EQ(reg_->openKey(HKLM, "SYSTEM\\Nope").code, RegError::NotFound);
    // The case of creation stays, whatever case later callers use.
    EXPECT_EQ(subkeys(*reg_, HKLM, "system"), std::vector<std::string>{"CurrentControlSet"});
    // The hives are separate.
    EXPECT_FALSE(reg_->keyExists(HKCU, "SYSTEM"));
}

TEST_F(Registry_, EveryTypeIsStoredAndReportedWithItsType) {
    ASSERT_TRUE(reg_->createKey(HKCU, "Software\\Corvex\\Kestra"));
    // The empty name is the key's default value. Mode and Zero test both ends of the DWORD range,
    // and NoBytes and NoList test empty data of each kind.
    const std::pair<std::string, RegValue> cases[] = {
        {"", RegValue::sz("the default")},
        {"NodeName", RegValue::sz("Station 7 \xc3\xa9")},
        {"Empty", RegValue::sz("")},
        {"Path", RegValue{RegType::ExpandSz, std::string("%ProgramFiles%\\Corvex")}},
        {"Mode", RegValue::dword(0xFFFFFFFFu)},
        {"Zero", RegValue::dword(0)},
        {"Image", RegValue::binary({0x00, 0x01, 0xFE, 0xFF, 0x00})},
        {"NoBytes", RegValue::binary({})},
        {"Raw", RegValue{RegType::None, std::vector<std::uint8_t>{9, 8}}},
        {"List", RegValue::multiSz({"one", "", "three"})},
        {"NoList", RegValue::multiSz({})},
    };
    for (const auto& [name, value] : cases) {
        ASSERT_TRUE(reg_->setValue(HKCU, "Software\\Corvex\\Kestra", name, value)) << name;
    }
    // Read back through a second registry object, as another program would.
    auto other = open();
    for (const auto& [name, value] : cases) {
        RegValue read;
        ASSERT_TRUE(other->queryValue(HKCU, "software\\corvex\\kestra", name, read)) << name;
        EXPECT_EQ(read, value) << name;
    }
    auto listed = values(*other, HKCU, "Software\\Corvex\\Kestra");
    // The listing must match the table's order, so enumValue reports values in the order they were
    // first set.
    ASSERT_EQ(listed.size(), std::size(cases));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i], cases[i]) << i;
    }
}

TEST_F(Registry_, OverwritingKeepsNameCaseAndPlaceButTakesTheNewType) {
    ASSERT_TRUE(reg_->createKey(HKCU, "K"));
    ASSERT_TRUE(reg_->setValue(HKCU, "K", "First", RegValue::sz("a")));
    ASSERT_TRUE(reg_->setValue(HKCU, "K", "Second", RegValue::sz("b")));
    // Setting FIRST replaces First in place: the name keeps its first spelling, the slot stays
    // first, and the type changes from REG_SZ to REG_DWORD.
    ASSERT_TRUE(reg_->setValue(HKCU, "K", "FIRST", RegValue::dword(5)));
    auto listed = values(*reg_, HKCU, "K");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].first, "First");
    EXPECT_EQ(listed[0].second, RegValue::dword(5));
    EXPECT_EQ(listed[1].first, "Second");
}

TEST_F(Registry_, EnumerationFollowsCreationOrderAndEndsWithNotFound) {
    for (const char* name : {"Zeta", "alpha", "Mid"}) {
        ASSERT_TRUE(reg_->createKey(HKLM, std::string("Root\\") + name));
    }
    // Creation order, not alphabetical order and not folded: Zeta, alpha, Mid.
    EXPECT_EQ(subkeys(*reg_, HKLM, "Root"), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
    std::string name = "unchanged";
    // Index 3 is one past the last of three keys, and the failed call must leave its output string
    // as it was.
    EXPECT_EQ(reg_->enumSubkey(HKLM, "Root", 3, name).code, RegError::NotFound);
    EXPECT_EQ(name, "unchanged");
    RegValue v;
    // A key with no values and a key that does not exist both end enumeration at once with
    // NotFound.
    EXPECT_EQ(reg_->enumValue(HKLM, "Root", 0, name, v).code, RegError::NotFound);
    EXPECT_EQ(reg_->enumSubkey(HKLM, "Nowhere", 0, name).code, RegError::NotFound);
}

TEST_F(Registry_, MissingKeysAndValuesAndBadInputChangeNothing) {
    ASSERT_TRUE(reg_->createKey(HKLM, "Software\\Corvex\\WEPState"));
    RegValue v = RegValue::dword(77);
    struct Case {
        const char* what;
        RegStatus status;
        RegError code;
    };
    // Every call runs while the array is built, so all the attempts happen before any check. The
    // checks that follow prove that none of them left a trace.
    const Case cases[] = {
        {"set in a missing key",
         reg_->setValue(HKLM, "Software\\Corvex\\Missing", "x", RegValue::sz("y")),
         RegError::NotFound},
        {"query a missing value", reg_->queryValue(HKLM, "Software\\Corvex\\WEPState", "x", v),
         RegError::NotFound},
        {"delete a missing value", reg_->deleteValue(HKLM, "Software\\Corvex\\WEPState", "x"),
         RegError::NotFound},
        {"delete a missing key", reg_->deleteKey(HKLM, "Software\\Nope"), RegError::NotFound},
        {"empty key name", reg_->createKey(HKLM, "Software\\\\Bad"), RegError::InvalidArgument},
        {"data of another type",
         reg_->setValue(HKLM, "Software", "x", RegValue{RegType::Dword, std::string("1")}),
         RegError::InvalidArgument},
        {"long value name",
         reg_->setValue(HKLM, "Software", std::string(reg::kMaxValueNameLength + 1, 'v'),
                        RegValue::sz("")),
         RegError::InvalidArgument},
        {"delete a hive's root", reg_->deleteKey(HKLM, "\\"), RegError::InvalidArgument},
        // A zero would cut the name short for every program that reads it.
        {"value name with a zero",
         reg_->setValue(HKLM, "Software", std::string("Key\0Index", 9), RegValue::dword(1)),
         RegError::InvalidArgument},
        {"key name with a zero", reg_->createKey(HKLM, std::string("Software\\A\0B", 12)),
         RegError::InvalidArgument},
        {"value over the size limit",
         reg_->setValue(HKLM, "Software", "Big",
                        RegValue::binary(std::vector<std::uint8_t>(reg::kMaxValueBytes + 1))),
         RegError::InvalidArgument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status.code, c.code) << c.what;
        EXPECT_FALSE(c.status.message.empty()) << c.what;
    }
    // The last case's message must state the limit in bytes, as checkValue formats it.
    EXPECT_NE(cases[std::size(cases) - 1].status.message.find("at most 1048576 bytes (1 MB)"),
              std::string::npos)
        << cases[std::size(cases) - 1].status.message;
    EXPECT_EQ(v, RegValue::dword(77));  // a failed query leaves its output alone
    EXPECT_FALSE(reg_->keyExists(HKLM, "Software\\Corvex\\Missing"));
    // Software holds only the key made before the failures and has no values, so the refused
    // createKey and setValue calls wrote nothing.
    EXPECT_EQ(subkeys(*reg_, HKLM, "Software"), std::vector<std::string>{"Corvex"});
    EXPECT_TRUE(values(*reg_, HKLM, "Software").empty());
}

TEST_F(Registry_, DeletingAKeyTakesItsWholeSubtree) {
    ASSERT_TRUE(reg_->createKey(HKLM, "A\\B\\C\\D"));
    ASSERT_TRUE(reg_->createKey(HKLM, "A\\Keep"));
    ASSERT_TRUE(reg_->setValue(HKLM, "A\\B", "v", RegValue::sz("1")));
    ASSERT_TRUE(reg_->setValue(HKLM, "A\\B\\C\\D", "w", RegValue::sz("2")));
    ASSERT_TRUE(reg_->deleteKey(HKLM, "a\\b"));
    EXPECT_FALSE(reg_->keyExists(HKLM, "A\\B\\C\\D"));
    EXPECT_FALSE(reg_->keyExists(HKLM, "A\\B"));
    EXPECT_EQ(subkeys(*reg_, HKLM, "A"), std::vector<std::string>{"Keep"});
    // A key made again under the same name starts empty.
    ASSERT_TRUE(reg_->createKey(HKLM, "A\\B"));
    EXPECT_TRUE(values(*reg_, HKLM, "A\\B").empty());
    EXPECT_TRUE(subkeys(*reg_, HKLM, "A\\B").empty());
    // Deleting a value leaves the key and its other values.
    ASSERT_TRUE(reg_->setValue(HKLM, "A\\B", "x", RegValue::sz("1")));
    ASSERT_TRUE(reg_->setValue(HKLM, "A\\B", "y", RegValue::sz("2")));
    ASSERT_TRUE(reg_->deleteValue(HKLM, "A\\B", "X"));
    auto left = values(*reg_, HKLM, "A\\B");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].first, "y");
}

TEST_F(Registry_, AHiveHeldTooLongGivesBusyAfterTheTimeOut) {
    ASSERT_TRUE(reg_->createKey(HKCU, "K"));
    ASSERT_TRUE(reg_->setValue(HKCU, "K", "v", RegValue::sz("before")));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(files_.user.c_str(), &holder), SQLITE_OK);
    // A second SQLite connection takes the write lock with BEGIN IMMEDIATE and keeps it, so the
    // registry's write cannot begin.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    // Elapsed time is read from the fixture's clock_, not from a real clock, and must reach 200
    // ms.
    Micros start = clock_.now();
    RegStatus s = reg_->setValue(HKCU, "K", "v", RegValue::sz("after"));
    EXPECT_EQ(s.code, RegError::Busy);
    // The Busy message must include the path of the held hive file.
    EXPECT_NE(s.message.find(files_.user.string()), std::string::npos) << s.message;
    EXPECT_GE(clock_.now() - start, Micros{200} * 1000);  // waited the time-out, on the clock
    // Readers are not held up by a writer.
    RegValue read;
    ASSERT_TRUE(reg_->queryValue(HKCU, "K", "v", read));
    EXPECT_EQ(read, RegValue::sz("before"));

    // Once the lock is released, the same write succeeds, so the Busy result left nothing behind.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(reg_->setValue(HKCU, "K", "v", RegValue::sz("after")));
}

TEST_F(Registry_, ProcessesWritingTheSameHiveAtOnceLoseNothing) {
    // A fresh hive: the writers also race to create and lay out the file.
    constexpr int kWriters = 3;
    constexpr int kEach = 60;
    // The fixture's registry is dropped first, so only the children touch the hive while they run.
    reg_.reset();
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Child process: on each pass it creates its own key again (every pass after the first
        // finds the key already there) and sets one new value in the shared key. It exits 1 if any
        // call failed.
        if (pid == 0) {
            auto reg = openRegistry(files_);  // real clock and time-out: real contention
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                std::string key = "Software\\Shared\\W" + std::to_string(w);
                failures += !reg->createKey(HKCU, key).ok();
                failures += !reg->setValue(HKCU, "Software\\Shared",
                                           "w" + std::to_string(w) + "_" + std::to_string(i),
                                           RegValue::dword(static_cast<std::uint32_t>(i)))
                                 .ok();
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Each child must exit with 0, meaning none of its createKey or setValue calls failed under
    // contention.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    auto reg = open();
    auto all = values(*reg, HKCU, "Software\\Shared");
    std::set<std::string> names;
    for (const auto& [name, value] : all) {
        names.insert(name);
    }
    // 3 writers times 60 values gives 180 values with 180 distinct names, plus exactly 3 subkeys,
    // so no write was lost or duplicated.
    EXPECT_EQ(all.size(), std::size_t{kWriters * kEach});
    EXPECT_EQ(names.size(), std::size_t{kWriters * kEach});
    EXPECT_EQ(subkeys(*reg, HKCU, "Software\\Shared").size(), std::size_t{kWriters});
}

}  // namespace
}  // namespace corvex
