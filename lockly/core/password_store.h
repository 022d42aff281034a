// Lockly's password lock: which secret guards the program for this user, how
// a typed password is checked against it, and how a new password is stored.
//
// A password is kept as an Argon2id string ("PasswordHash", REG_SZ, in the
// user's "Software\Corvex\Lockly\Preferences"). The older 32-bit digest
// ("Password", REG_DWORD) is still read so that an existing lock opens, and is
// replaced by a hash at the first successful unlock: the digest is an
// unsalted CRC, from which a matching password is built at once.
//
// Which secret applies, the first match wins: "NoPassword" non-zero (no
// prompt); "PasswordHash"; "Password" -1 (no prompt); "Password" (the
// digest); the installation password, HKLM "SOFTWARE\Corvex\Lockly"
// "DefaultPassword" (an Argon2id string, or a digest as REG_DWORD); none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace corvex::lockly {

// Where the settings live.
inline constexpr std::string_view kPreferencesKey = "Software\\Corvex\\Lockly\\Preferences";
inline constexpr std::string_view kPasswordValue = "Password";
inline constexpr std::string_view kPasswordHashValue = "PasswordHash";
inline constexpr std::string_view kNoPasswordValue = "NoPassword";
inline constexpr std::string_view kOemModeValue = "OEMMode";
inline constexpr std::string_view kInstallationKey = "SOFTWARE\\Corvex\\Lockly";
inline constexpr std::string_view kDefaultPasswordValue = "DefaultPassword";

// The stored digest that means "no password".
inline constexpr std::uint32_t kNoPasswordDigest = 0xFFFFFFFFu;
// Passwords are at most this long.
inline constexpr std::size_t kMaxPasswordLength = 256;

// The digest of the older settings: from all bits set, each byte's bits from
// bit 0 up, each compared with bit 0 of the digest while the digest shifts
// left, the generator 0x04C11DB7 folded in on a difference; no final
// inversion. "" gives 0xFFFFFFFF.
std::uint32_t legacyDigest(std::string_view text);

// Overwrites the text's bytes with zeros and empties it.
void wipe(std::string& text);

// The Argon2id cost of a new hash. Programs use the interactive limits; tests
// pass the minimum.
struct HashCost {
    unsigned long long ops;
    std::size_t memBytes;
    static HashCost interactive();
    static HashCost minimum();
};

// An Argon2id string of `password`; empty when hashing failed (no memory).
std::string hashPassword(std::string_view password, const HashCost& cost);
// True when `hash` is an Argon2id string that `password` matches. Anything
// else in `hash` opens nothing.
bool verifyHash(std::string_view hash, std::string_view password);

// The secret in force for this user.
struct Secret {
    enum class Kind {
        None,      // no prompt ("NoPassword", or "Password" -1)
        Hash,      // an Argon2id string
        Digest,    // an older digest
        NotSetUp,  // no secret at all: no installation password either
    };
    enum class Source { User, Installation };
    Kind kind = Kind::NotSetUp;
    Source source = Source::User;
    std::string hash;
    std::uint32_t digest = 0;
};

class PasswordStore {
  public:
    PasswordStore(Registry& registry, HashCost cost = HashCost::interactive());

    // Reads which secret applies now.
    Secret resolve() const;
    // True when `password` opens `secret`; changes nothing.
    static bool matches(const Secret& secret, std::string_view password);
    // True when `password` opens `secret`. A user's digest that opens is
    // replaced by the password's hash at once ("Password" deleted).
    bool unlock(const Secret& secret, std::string_view password);
    // Stores `password` as the user's own: "PasswordHash" written, "Password"
    // deleted; `storedHash` (when given) receives the hash. Fails with the
    // registry's status, or Io when hashing failed.
    RegStatus setUserPassword(std::string_view password, std::string* storedHash = nullptr);
    // Writes the installation password (machine hive; administrators only).
    RegStatus setInstallationPassword(std::string_view password);

  private:
    Registry& registry_;
    HashCost cost_;
};

}  // namespace corvex::lockly
