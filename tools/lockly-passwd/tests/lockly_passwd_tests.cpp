// lockly-passwd: the installation password only for administrators, a
// user's own password changed by the dialog's rules, --check, and the real
// program reading its lines from standard input.
#include "tools/lockly-passwd/lockly_passwd.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/clock/virtual_clock.h"
#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/sqlite/sqlite_registry.h"

namespace corvex::tools::lockly_passwd {
namespace {

// One registry, over a machine file and a user file in a temporary directory, serves every call in
// a test, so each call sees what earlier calls stored. `tool` builds a fresh input stream for each
// call and clears `out` and `err`, so checks only ever read the latest run.
class LocklyPasswdTest : public ::testing::Test {
  protected:
    // Runs the tool with `input` as its lines; returns the exit code.
    int tool(Mode mode, const std::string& input, bool administrator = true) {
        std::istringstream in(input);
        out.str({});
        err.str({});
        Request request;
        request.mode = mode;
        request.administrator = administrator;
        // The minimum hash cost keeps the many runs in each test cheap.
        return run(request, *registry, lockly::HashCost::minimum(), streamReader(in), out, err);
    }

    corvex::testing::TempDir dir{"lockly-passwd-"};
    VirtualClock clock;
    std::unique_ptr<Registry> registry =
        openRegistry({dir.path() / "machine" / "registry.db", dir.path() / "user" / "registry.db"},
                     {&clock, 200});
    std::ostringstream out;
    std::ostringstream err;
};

// A non-administrator gets 2, and nothing is stored, so the check still fails. Once an
// administrator sets the password, the machine hive holds an argon2id digest under the
// installation key.
TEST_F(LocklyPasswdTest, TheInstallationPasswordIsForAdministratorsOnly) {
    EXPECT_EQ(tool(Mode::SetDefault, "install\ninstall\n", false), 2);
    EXPECT_NE(err.str().find("only the superuser or a member of the group"), std::string::npos);
    EXPECT_EQ(tool(Mode::Check, "install\n"), 1);  // nothing set up: nothing opens

    EXPECT_EQ(tool(Mode::SetDefault, "install\ninstall\n"), 0);
    EXPECT_EQ(tool(Mode::Check, "install\n"), 0);
    EXPECT_EQ(tool(Mode::Check, "other\n"), 1);
    RegValue v;
    ASSERT_TRUE(registry->queryValue(Hive::LocalMachine, lockly::kInstallationKey,
                                     lockly::kDefaultPasswordValue, v));
    EXPECT_TRUE(v.text()->starts_with("$argon2id$"));
}

// The cases share one registry and run in order. Every failing case leaves the installation
// password "install" in place, so each one starts from it. Only the last case stores "new", after
// which "install" no longer opens the lock and the next change needs "new" as the existing
// password.
TEST_F(LocklyPasswdTest, AUserChangesTheirOwnByTheDialogsRules) {
    struct Case {
        const char* input;
        int code;
        const char* says;
    };
    ASSERT_EQ(tool(Mode::SetDefault, "install\ninstall\n"), 0);
    for (const Case c :
         {Case{"wrong\nnew\nnew\n", 1, "Please enter a valid existing password!"},
          Case{"install\n\n\n", 1, "You must enter a new password!"},
          Case{"install\nnew\n\n", 1, "You must enter a confirm password!"},
          Case{"install\nnew\nneu\n", 1, "New password doesn't match confirm"},
          Case{"install\nnew", 1, "the input ended"}, Case{"install\nnew\nnew\n", 0, nullptr}}) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(tool(Mode::ChangeOwn, c.input), c.code);
        if (c.says != nullptr) {
            EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        }
    }
    EXPECT_EQ(tool(Mode::Check, "new\n"), 0);
    EXPECT_EQ(tool(Mode::Check, "install\n"), 1);
    // The next change needs the new password.
    EXPECT_EQ(tool(Mode::ChangeOwn, "install\nthird\nthird\n"), 1);
    EXPECT_EQ(tool(Mode::ChangeOwn, "new\nthird\nthird\n"), 0);
    EXPECT_EQ(tool(Mode::Check, "third\n"), 0);
}

// A legacy digest stored as a DWORD in the user's preferences still opens the lock. Changing the
// password removes that value, and afterwards the old password no longer matches.
TEST_F(LocklyPasswdTest, AnOlderDigestIsCheckedAndReplaced) {
    registry->createKey(Hive::CurrentUser, lockly::kPreferencesKey);
    registry->setValue(Hive::CurrentUser, lockly::kPreferencesKey, lockly::kPasswordValue,
                       RegValue::dword(lockly::legacyDigest("password")));
    EXPECT_EQ(tool(Mode::Check, "password\n"), 0);
    EXPECT_EQ(tool(Mode::ChangeOwn, "password\nlonger one\nlonger one\n"), 0);
    RegValue v;
    EXPECT_FALSE(registry->queryValue(Hive::CurrentUser, lockly::kPreferencesKey,
                                      lockly::kPasswordValue, v));
    EXPECT_EQ(tool(Mode::Check, "password\n"), 1);
}

// The real program, as an administrator sets the computer up and a user
// changes the password, on hives below a CORVEX_ROOT of the test's own.
TEST(LocklyPasswdProgramTest, SetsUpChangesAndChecks) {
    // The child gets its own CORVEX_ROOT, so its machine and user hives live inside this temporary
    // directory.
    corvex::testing::TempDir root{"lockly-passwd-root-"};
    const corvex::testing::ChildProgram::Env env = {{"CORVEX_ROOT", root.path().string()}};
    const std::string program = LOCKLY_PASSWD_PROGRAM;
    // The lines carry "\\n", so printf in the shell turns them into newlines for the program's
    // standard input.
    auto runWith = [&](const std::string& lines, const std::string& args) {
        return corvex::testing::runCommand("printf '" + lines + "' | " + program + " " + args,
                                           std::chrono::seconds(60), env);
    };
    const auto set = runWith("s3cret\\ns3cret\\n", "--default --stdin");
    // The refusal text is looked up in the command's output. When the test's user is not an
    // administrator, the test is skipped rather than failed.
    if (set.status == 2 && set.output.find("only the superuser") != std::string::npos) {
        GTEST_SKIP() << "the test's user may not write the machine hive";
    }
    ASSERT_EQ(set.status, 0) << set.output;
    EXPECT_EQ(runWith("s3cret\\n", "--check --stdin").status, 0);
    // Only the case of the first letter differs, and that is enough to be refused.
    EXPECT_EQ(runWith("S3cret\\n", "--check --stdin").status, 1);
    const auto changed = runWith("s3cret\\nfresh\\nfresh\\n", "--stdin");
    EXPECT_EQ(changed.status, 0) << changed.output;
    EXPECT_NE(changed.output.find("Password Successfully Changed"), std::string::npos);
    EXPECT_EQ(runWith("fresh\\n", "--check --stdin").status, 0);
    EXPECT_EQ(runWith("s3cret\\n", "--check --stdin").status, 1);
}

}  // namespace
}  // namespace corvex::tools::lockly_passwd
