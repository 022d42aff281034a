/*
 * Keeps Lockly's password in the registry and checks typed passwords against it. resolve finds the
 * secret in a fixed order: the current user's no-password flag, hash and legacy 32-bit digest,
 * then the local machine's installation default. matches compares by kind, using libsodium
 * Argon2id strings for hashes and legacyDigest for digests, and unlock also turns a matching user
 * digest into a stored hash. Hashes are made with the configured HashCost.
 */
#include "lockly/core/password_store.h"

#include <sodium.h>

#include <cstdlib>

namespace corvex::lockly {

namespace {

constexpr std::string_view kArgon2idPrefix = "$argon2id$";

void initSodium() {
    // sodium_init is safe to call again; below 0 the library cannot be used
    // (no random source), and nothing here would be safe.
    if (sodium_init() < 0) {
        std::abort();
    }
}

}  // namespace

// Each byte is fed least significant bit first: when the bit differs from the digest's low bit,
// the shifted digest is XORed with 0x04C11DB7. From 0xFFFFFFFF, a 0 bit gives 0xFFFFFFFE ^
// 0x04C11DB7 = 0xFB3EE249.
std::uint32_t legacyDigest(std::string_view text) {
    std::uint32_t digest = 0xFFFFFFFFu;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            const std::uint32_t in = (byte >> bit) & 1u;
            if (in != (digest & 1u)) {
                digest = (digest << 1) ^ 0x04C11DB7u;
            } else {
                digest <<= 1;
            }
        }
    }
    return digest;
}

void wipe(std::string& text) {
    if (!text.empty()) {
        // clear alone would not overwrite the bytes, so they are zeroed first.
        sodium_memzero(text.data(), text.size());
    }
    text.clear();
}

HashCost HashCost::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost HashCost::minimum() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

// An empty return means hashing failed, and both setters report it as an error; a good result is
// libsodium's string, which carries the cost settings and salt.
std::string hashPassword(std::string_view password, const HashCost& cost) {
    initSodium();
    char out[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.ops, cost.memBytes,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return {};
    }
    return out;
}

bool verifyHash(std::string_view hash, std::string_view password) {
    initSodium();
    // Only argon2id strings are accepted; one of STRBYTES characters or more leaves no room for
    // the terminator, so it fails without reaching the library.
    if (!hash.starts_with(kArgon2idPrefix) || hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    // The library wants a terminated string of at most STRBYTES.
    char stored[crypto_pwhash_STRBYTES] = {};
    hash.copy(stored, hash.size());
    return crypto_pwhash_str_verify(stored, password.data(), password.size()) == 0;
}

PasswordStore::PasswordStore(Registry& registry, HashCost cost) : registry_(registry), cost_(cost) {
    initSodium();
}

Secret PasswordStore::resolve() const {
    Secret secret;
    RegValue v;
    auto query = [&](Hive hive, std::string_view key, std::string_view name) {
        // Resetting v keeps a failed lookup from leaving an earlier value to be read.
        v = RegValue{};
        return registry_.queryValue(hive, key, name, v).ok();
    };
    // A nonzero flag wins over any stored password, a hash beats the legacy digest, and a digest
    // equal to kNoPasswordDigest also means no password.
    if (query(Hive::CurrentUser, kPreferencesKey, kNoPasswordValue) && v.type == RegType::Dword &&
        v.number() != nullptr && *v.number() != 0) {
        secret.kind = Secret::Kind::None;
        return secret;
    }
    if (query(Hive::CurrentUser, kPreferencesKey, kPasswordHashValue) && v.type == RegType::Sz &&
        v.text() != nullptr) {
        secret.kind = Secret::Kind::Hash;
        secret.hash = *v.text();
        return secret;
    }
    if (query(Hive::CurrentUser, kPreferencesKey, kPasswordValue) && v.type == RegType::Dword &&
        v.number() != nullptr) {
        if (*v.number() == kNoPasswordDigest) {
            secret.kind = Secret::Kind::None;
        } else {
            secret.kind = Secret::Kind::Digest;
            secret.digest = *v.number();
        }
        return secret;
    }
    // Earlier returns keep the Secret's default source; from here every result, NotSetUp included,
    // is marked Installation.
    secret.source = Secret::Source::Installation;
    if (query(Hive::LocalMachine, kInstallationKey, kDefaultPasswordValue)) {
        if (v.type == RegType::Sz && v.text() != nullptr) {
            secret.kind = Secret::Kind::Hash;
            secret.hash = *v.text();
            return secret;
        }
        if (v.type == RegType::Dword && v.number() != nullptr) {
            secret.kind = Secret::Kind::Digest;
            secret.digest = *v.number();
            return secret;
        }
    }
    secret.kind = Secret::Kind::NotSetUp;
    return secret;
}

bool PasswordStore::matches(const Secret& secret, std::string_view password) {
    switch (secret.kind) {
        // None accepts any text and NotSetUp none; digests are compared after the switch.
        case Secret::Kind::None:
            return true;
        case Secret::Kind::NotSetUp:
            return false;
        case Secret::Kind::Hash:
            return verifyHash(secret.hash, password);
        case Secret::Kind::Digest:
            break;
    }
    return legacyDigest(password) == secret.digest;
}

bool PasswordStore::unlock(const Secret& secret, std::string_view password) {
    if (!matches(secret, password)) {
        return false;
    }
    // Installation digests are never rewritten.
    if (secret.kind == Secret::Kind::Digest && secret.source == Secret::Source::User) {
        // The digest opened: keep the password as a hash from now on. A
        // failed write leaves the digest, which still opens next time.
        setUserPassword(password);
    }
    return true;
}

RegStatus PasswordStore::setUserPassword(std::string_view password, std::string* storedHash) {
    const std::string hash = hashPassword(password, cost_);
    if (hash.empty()) {
        return {RegError::Io, "the password could not be hashed"};
    }
    if (RegStatus st = registry_.createKey(Hive::CurrentUser, kPreferencesKey); !st) {
        return st;
    }
    if (RegStatus st = registry_.setValue(Hive::CurrentUser, kPreferencesKey, kPasswordHashValue,
                                          RegValue::sz(hash));
        !st) {
        return st;
    }
    // The hash is already stored when the legacy digest is removed, so if removal fails resolve
    // still finds the hash first; a value that is already missing counts as success.
    const RegStatus removed =
        registry_.deleteValue(Hive::CurrentUser, kPreferencesKey, kPasswordValue);
    if (!removed && removed.code != RegError::NotFound) {
        return removed;
    }
    // storedHash is filled only when every step succeeded.
    if (storedHash != nullptr) {
        *storedHash = hash;
    }
    return RegStatus::success();
}

RegStatus PasswordStore::setInstallationPassword(std::string_view password) {
    // Unlike setUserPassword, only the local machine's default value is written and nothing is
    // removed.
    const std::string hash = hashPassword(password, cost_);
    if (hash.empty()) {
        return {RegError::Io, "the password could not be hashed"};
    }
    if (RegStatus st = registry_.createKey(Hive::LocalMachine, kInstallationKey); !st) {
        return st;
    }
    return registry_.setValue(Hive::LocalMachine, kInstallationKey, kDefaultPasswordValue,
                              RegValue::sz(hash));
}

}  // namespace corvex::lockly
