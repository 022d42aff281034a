// The password lock: the older digest, which secret applies, the prompt with
// its three attempts, the migration of a digest to a hash, and the
// change-password dialog with its two budgets.
#include <gtest/gtest.h>

#include "lockly/core/password_store.h"
#include "lockly/core/tests/lockly_test.h"

namespace corvex::lockly {
namespace {

// The expected numbers are fixed reference values; any change to how legacyDigest reads its bytes
// or finishes its result breaks at least one of the three checks.
TEST(LegacyDigestTest, ReadsEachByteFromBitZeroWithoutFinalInversion) {
    EXPECT_EQ(legacyDigest(""), 0xFFFFFFFFu);
    EXPECT_EQ(legacyDigest("a"), 0xECFB89DCu);
    EXPECT_EQ(legacyDigest("password"), 0x5A0C219Cu);
}

// The hash is made with HashCost::minimum(); verifyHash must refuse an empty stored value and any
// plain text, even when the typed password is that same text.
TEST(HashTest, OnlyAnArgon2idStringOpens) {
    const std::string hash = hashPassword("hunter2", HashCost::minimum());
    ASSERT_TRUE(hash.starts_with("$argon2id$"));
    EXPECT_TRUE(verifyHash(hash, "hunter2"));
    EXPECT_FALSE(verifyHash(hash, "hunter3"));
    EXPECT_FALSE(verifyHash("", ""));
    EXPECT_FALSE(verifyHash("not a hash", "not a hash"));
    // An Argon2i string of the same password is not accepted either.
    std::string argon2i = hash;
    // Swaps the ten characters of "$argon2id$" for "$argon2i$" and keeps the rest of the string,
    // so only the variant tag differs from a hash that verifies.
    argon2i.replace(0, 10, "$argon2i$");
    EXPECT_FALSE(verifyHash(argon2i, "hunter2"));
}

using UnlockTest = LocklyTest;

// Every kind of stored secret, as the start-up meets it: whether it prompts,
// and what opens it.
TEST_F(UnlockTest, TheFirstMatchingSecretDecidesThePromptAndWhatOpensIt) {
    // One start-up scenario: setup writes the stored secrets, prompts says whether a password box
    // appears, and opensWith is the password that must open it after one wrong try.
    struct Case {
        const char* name;
        std::function<void(LocklyProgram&)> setup;
        bool prompts;
        const char* opensWith;  // nullptr: the main window opens without a prompt
    };
    // Cases with two secrets check precedence: the no-password setting wins over a hash, and a
    // hash wins over a digest of a different password, as opensWith shows.
    const Case cases[] = {
        {"NoPassword beats a hash",
         [](LocklyProgram& t) {
             t.rig.userPassword("secret");
             t.noPassword();
         },
         false, nullptr},
        {"digest -1",
         [](LocklyProgram& t) { t.setUser(kPasswordValue, RegValue::dword(kNoPasswordDigest)); },
         false, nullptr},
        {"hash before a digest",
         [](LocklyProgram& t) {
             t.setUser(kPasswordValue, RegValue::dword(legacyDigest("old")));
             t.rig.userPassword("secret");
             // The digest is written again after userPassword so it surely sits beside the hash;
             // opening with "secret" and not "old" shows the hash is read first.
             t.setUser(kPasswordValue, RegValue::dword(legacyDigest("old")));
         },
         true, "secret"},
        {"legacy digest",
         [](LocklyProgram& t) {
             t.setUser(kPasswordValue, RegValue::dword(legacyDigest("secret")));
         },
         true, "secret"},
        {"installation hash",
         [](LocklyProgram& t) { t.rig.app->passwords.setInstallationPassword("install"); }, true,
         "install"},
        {"installation digest",
         [](LocklyProgram& t) {
             // The installation digest lives in the machine hive under kInstallationKey, so this
             // case opens with no secret in the user's preferences.
             t.rig.registry.set(Hive::LocalMachine, std::string(kInstallationKey),
                                std::string(kDefaultPasswordValue),
                                RegValue::dword(legacyDigest("install")));
         },
         true, "install"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh LocklyProgram per case, so no registry value or typed entry carries over to the
        // next one.
        LocklyProgram t;
        c.setup(t);
        if (c.opensWith != nullptr) {
            // A wrong entry first, then the right one: a prompting case must show exactly two
            // prompts and one wrong-password message.
            t.typePasswords({"wrong", c.opensWith});
        } else {
            // Nothing is typed; a case that should not prompt must still reach the main window.
            t.typePasswords({});
        }
        t.run();
        EXPECT_EQ(t.prompts, c.prompts ? 2 : 0);
        EXPECT_TRUE(t.mainOpened);
        if (c.prompts) {
            // The first message is the reply to "wrong".
            EXPECT_EQ(t.firstMessage(), kWrongPassword);
        }
    }
}

// Opening with a legacy digest must store an Argon2id hash of the same password as text and delete
// the digest.
TEST_F(UnlockTest, ALegacyDigestThatOpensIsReplacedByAHash) {
    setUser(kPasswordValue, RegValue::dword(legacyDigest("secret")));
    typePasswords({"secret"});
    run();
    ASSERT_TRUE(mainOpened);
    const RegValue hash = userValue(kPasswordHashValue);
    ASSERT_EQ(hash.type, RegType::Sz);
    EXPECT_TRUE(verifyHash(*hash.text(), "secret"));
    // Type None means the digest value no longer exists.
    EXPECT_EQ(userValue(kPasswordValue).type, RegType::None);
    // The next start asks for the same password and opens with it.
    LocklyProgram again;
    // Only the migrated hash is copied into a new program, so the second start proves the hash
    // alone is enough.
    again.rig.registry.set(Hive::CurrentUser, std::string(kPreferencesKey),
                           std::string(kPasswordHashValue), hash);
    again.typePasswords({"secret"});
    again.run();
    EXPECT_TRUE(again.mainOpened);
}

// With no secret anywhere, run returns 1 before any prompt, kNotSetUp is the only message and the
// typed entry is never used.
TEST_F(UnlockTest, WithoutAnyPasswordSetUpTheProgramSaysHowAndEnds) {
    typePasswords({"anything"});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(prompts, 0);
    EXPECT_FALSE(mainOpened);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{std::string(kNotSetUp)});
}

TEST_F(UnlockTest, AHashValueThatIsNoArgon2idStringOpensNothing) {
    setUser(kPasswordHashValue, RegValue::sz("secret"));
    // The first and third entries are the plain text itself; every attempt fails, the first two
    // with kWrongPassword and the third ending the prompt with kRetryLimit instead.
    typePasswords({"secret", "", "secret"});
    run();
    EXPECT_EQ(prompts, 3);
    EXPECT_FALSE(mainOpened);
    EXPECT_EQ(messageTexts(),
              (std::vector<std::string>{std::string(kWrongPassword), std::string(kWrongPassword),
                                        std::string(kRetryLimit)}));
}

TEST_F(UnlockTest, CancelAtThePromptEndsQuietly) {
    rig.userPassword("secret");
    // Only one entry is typed, so the second of the two prompts is the one cancelled: a single
    // wrong-password message, no main window, and the desktop left quitting.
    typePasswords({"wrong"});
    run();
    EXPECT_EQ(prompts, 2);
    EXPECT_FALSE(mainOpened);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{std::string(kWrongPassword)});
    EXPECT_TRUE(rig.desktop.quitting());
}

TEST_F(UnlockTest, PromptTitlesFollowTheEdition) {
    struct Case {
        std::uint32_t oem;
        const char* title;
    };
    // Only 0x10 changes the prompt title; 0, 0x08 and 0x18 all keep the default one. Streaming
    // c.oem names the failing case.
    for (const Case c :
         {Case{0, "Enter WEP Key Utility Password"}, Case{0x08, "Enter WEP Key Utility Password"},
          Case{0x10, "Lockly Manager"}, Case{0x18, "Enter WEP Key Utility Password"}}) {
        LocklyProgram t;
        t.rig.userPassword("secret");
        t.setUser(kOemModeValue, RegValue::dword(c.oem));
        t.typePasswords({"secret"});
        t.run();
        EXPECT_EQ(t.promptTitle, c.title) << c.oem;
    }
    // The banner resource is checked through editionArtwork alone, without running a program.
    EXPECT_EQ(editionArtwork(0x1C).passwordBanner, 133);
    EXPECT_EQ(editionArtwork(0x18).passwordBanner, 143);
    EXPECT_EQ(editionArtwork(0x10).passwordBanner, 146);
    EXPECT_EQ(editionArtwork(0).passwordBanner, 131);
}

TEST_F(UnlockTest, PasswordsAreCutToTheirBoxAtEveryEntry) {
    // Longer than any box: setPassword must cut it to kMaxPasswordLength rather than keep all 300
    // characters.
    const std::string typed(300, 'k');
    CPasswordDialog prompt("t", "p", "b");
    prompt.setPassword(typed);
    EXPECT_EQ(prompt.password().size(), kMaxPasswordLength);
}

// ---- Change password ------------------------------------------------------------------------

struct ChangePasswordProgram : LocklyProgram {
    // Runs the program unlocked with `unlockWith` (empty: no prompt), and in
    // its main window the change-password command with `entries`: each is
    // existing, new, confirm for one press of OK.
    void change(const std::string& unlockWith, std::vector<std::array<std::string, 3>> entries) {
        // An empty unlockWith turns on the no-password setting instead of storing a password, so
        // no prompt appears.
        if (unlockWith.empty()) {
            noPassword();
        } else {
            rig.userPassword(unlockWith);
        }
        // When no prompt appears, the single typed entry is left unused.
        typePasswords({unlockWith});
        rig.desktop.onDialog(CChangePasswordDialog::kDialogId,
                             [entries](desktop::Dialog& d, fake::FakeWindow& w) {
                                 auto& dialog = static_cast<CChangePasswordDialog&>(d);
                                 for (const auto& e : entries) {
                                     // A press that succeeds or spends the last of a budget ends
                                     // the dialog; later entries are then dropped, which keeps the
                                     // message counts in the cases exact.
                                     if (w.ended()) {
                                         break;
                                     }
                                     dialog.setExisting(e[0]);
                                     dialog.setNew(e[1]);
                                     dialog.setConfirm(e[2]);
                                     dialog.onCommand(desktop::kIdOk);
                                 }
                             });
        run([](CLocklyMainDialog& main) { main.onCommand(CLocklyMainDialog::kChangePassword); });
    }
    bool opens(const std::string& password) {
        // resolve picks the secret a start-up would use now, and unlock checks the password
        // against it.
        return rig.app->passwords.unlock(rig.app->passwords.resolve(), password);
    }
};

// Joins the gtest fixture with the program so tests use its members such as rig, run and opens
// directly.
class ChangePasswordTest : public ::testing::Test, public ChangePasswordProgram {};

TEST_F(ChangePasswordTest, BudgetsAndResults) {
    using Entries = std::vector<std::array<std::string, 3>>;
    struct Case {
        const char* name;
        std::string unlockWith;
        Entries entries;
        std::vector<std::string> messages;  // after unlocking
        const char* opensAfter;
    };
    // In "new budget" the presses spend: x a wrong existing password, then an empty new, an empty
    // confirm and the mismatch a/b, three failures of the new/confirm budget, so the fourth press
    // ends the dialog with kChangeRetryLimit and "old" still opens.
    const Case cases[] = {
        {"right at once", "old", {{"old", "new", "new"}}, {std::string(kChanged)}, "new"},
        {"three wrong existing",
         "old",
         {{"x", "new", "new"}, {"y", "new", "new"}, {"z", "new", "new"}},
         {std::string(kInvalidExisting), std::string(kInvalidExisting),
          std::string(kChangeRetryLimit)},
         "old"},
        // The existing budget drops only on a mismatch; new/confirm
        // failures spend the other budget.
        {"new budget",
         "old",
         {{"x", "", ""}, {"old", "", "a"}, {"old", "a", ""}, {"old", "a", "b"}},
         {std::string(kInvalidExisting), std::string(kNeedNew), std::string(kNeedConfirm),
          std::string(kChangeRetryLimit)},
         "old"},
        {"existing budget resets on a match",
         "old",
         {{"x", "", ""}, {"y", "", ""}, {"old", "", ""}, {"z", "", ""}, {"old", "n", "n"}},
         {std::string(kInvalidExisting), std::string(kInvalidExisting), std::string(kNeedNew),
          std::string(kInvalidExisting), std::string(kChanged)},
         "n"},
        {"no prompt: only an empty existing password",
         "",
         {{"anything", "n", "n"}, {"", "n", "n"}},
         {std::string(kInvalidExisting), std::string(kChanged)},
         "n"},
        {"cancelled", "old", {}, {std::string(kChangeCancelled)}, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangePasswordProgram t;
        t.change(c.unlockWith, c.entries);
        // In "existing budget resets on a match" the misses x and y leave one try, "old" restores
        // the budget though its empty new password costs the other one, so z is again only a first
        // miss and "n" succeeds.
        EXPECT_EQ(t.messageTexts(), c.messages);
        if (c.unlockWith.empty()) {
            // The no-prompt setting stays; the stored hash holds the password.
            t.rig.registry->deleteValue(Hive::CurrentUser, kPreferencesKey, kNoPasswordValue);
        }
        EXPECT_TRUE(t.opens(c.opensAfter));
        // No case may leave a legacy digest behind.
        EXPECT_EQ(t.userValue(kPasswordValue).type, RegType::None);
    }
}

// The second dialog must compare against the password set by the first, not the one typed at
// unlock.
TEST_F(ChangePasswordTest, AfterAChangeTheNewPasswordIsTheExistingOne) {
    rig.userPassword("old");
    typePasswords({"old"});
    int round = 0;
    rig.desktop.onDialog(CChangePasswordDialog::kDialogId,
                         [&round](desktop::Dialog& d, fake::FakeWindow&) {
                             auto& dialog = static_cast<CChangePasswordDialog&>(d);
                             // On round 1 "old" no longer matches, so its first OK gives
                             // kInvalidExisting.
                             dialog.setExisting(round == 0 ? "old" : "old");
                             dialog.setNew(round == 0 ? "new" : "third");
                             dialog.setConfirm(round == 0 ? "new" : "third");
                             dialog.onCommand(desktop::kIdOk);
                             if (round == 1) {
                                 // New and confirm still hold "third", so only the existing field
                                 // changes before the second OK.
                                 dialog.setExisting("new");
                                 dialog.onCommand(desktop::kIdOk);
                             }
                             ++round;
                         });
    // Both commands run in one session, so the second dialog sees the first change.
    run([](CLocklyMainDialog& main) {
        main.onCommand(CLocklyMainDialog::kChangePassword);
        main.onCommand(CLocklyMainDialog::kChangePassword);
    });
    EXPECT_EQ(messageTexts(),
              (std::vector<std::string>{std::string(kChanged), std::string(kInvalidExisting),
                                        std::string(kChanged)}));
    EXPECT_TRUE(opens("third"));
}

}  // namespace
}  // namespace corvex::lockly
