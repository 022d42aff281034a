/*
 * Implements the Registry interface over two HiveStore objects, one for each hive. Each public
 * call checks the path and any value name before taking the lock, so bad input fails without
 * touching a file. It then takes the recursive mutex, picks the hive's store and runs a closure
 * inside store.read or store.write. Keys form a tree in the keys table, where each row holds its
 * parent's id, its name as given and its folded name. Values live in vals, keyed by the owning
 * key's id and the folded name. onKey finds the key before running an operation's body, and
 * decodeRow turns stored type and data back into a RegValue.
 */
#include "platform/sqlite/sqlite_registry.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/real_clock.h"
#include "platform/posix/paths.h"
#include "platform/sqlite/hive_store.h"
#include "platform/sqlite/reg_names.h"
#include "platform/sqlite/value_codec.h"

namespace corvex {

namespace {

using reg::HiveStore;
using reg::Statement;

// Every path walk in findKey and createKey starts at this id, so the empty path resolves to it.
constexpr std::int64_t kRootKeyId = 1;

class SqliteRegistry final : public Registry {
  public:
    // ownClock_ is declared before machine_ and user_, so it is built before clock(options) hands
    // its pointer to the stores; moving that field below them would give the stores a null clock.
    SqliteRegistry(const HiveFiles& files, const RegistryOptions& options)
        : ownClock_(options.clock ? nullptr : std::make_unique<RealClock>()),
          machine_({Hive::LocalMachine, files.machine, clock(options), options.busyTimeoutMs}),
          user_({Hive::CurrentUser, files.user, clock(options), options.busyTimeoutMs}) {}

    // Any failure counts as absent here, including Corrupt, Busy and AccessDenied, not only
    // NotFound.
    bool keyExists(Hive hive, std::string_view path) override { return openKey(hive, path).ok(); }

    RegStatus openKey(Hive hive, std::string_view path) override {
        std::vector<std::string> names;
        if (RegStatus s = reg::splitKeyPath(path, names); !s) {
            return s;
        }
        std::lock_guard lock(mutex_);
        HiveStore& store = storeOf(hive);
        std::int64_t id = 0;
        // The id found is dropped; only the status of the walk is returned.
        return store.read([&] { return findKey(store, hive, path, names, id); });
    }

    RegStatus createKey(Hive hive, std::string_view path) override {
        std::vector<std::string> names;
        if (RegStatus s = reg::splitKeyPath(path, names); !s) {
            return s;
        }
        std::lock_guard lock(mutex_);
        HiveStore& store = storeOf(hive);
        // Walks the path from the root, reusing each key that exists and inserting each one that
        // does not, all inside one write. For "A\B" where A has id 7 and B is missing, A is found,
        // B is inserted with parent 7, and B's new row id would be the parent of any further name.
        // A path that already exists changes nothing and succeeds.
        return store.write([&]() -> RegStatus {
            std::int64_t id = kRootKeyId;
            for (const std::string& name : names) {
                // childKey takes the parent by value, so passing id as both parent and output
                // reads the old id before it is overwritten.
                int rc = childKey(store, id, name, id);
                if (rc == SQLITE_ROW) {
                    continue;
                }
                if (rc != SQLITE_DONE) {
                    return store.failure(rc, "read");
                }
                Statement insert =
                    store.statement("INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
                insert.bind(1, id).bind(2, name).bind(3, reg::foldName(name));
                if (rc = insert.step(); rc != SQLITE_DONE) {
                    return store.failure(rc, "change");
                }
                id = store.lastInsertId();
            }
            return RegStatus::success();
        });
    }

    RegStatus queryValue(Hive hive, std::string_view path, std::string_view name,
                         RegValue& out) override {
        std::vector<std::string> names;
        if (RegStatus s = checkNames(path, name, names); !s) {
            return s;
        }
        return onKey(
            Access::kRead, hive, path, names, [&](HiveStore& store, std::int64_t id) -> RegStatus {
                Statement find =
                    store.statement("SELECT type, data FROM vals WHERE key=?1 AND fold=?2");
                find.bind(1, id).bind(2, reg::foldName(name));
                int rc = find.step();
                if (rc == SQLITE_DONE) {
                    return missingValue(hive, path, name);
                }
                if (rc != SQLITE_ROW) {
                    return store.failure(rc, "read");
                }
                return decodeRow(store, find, 0, hive, path, name, out);
            });
    }

    RegStatus setValue(Hive hive, std::string_view path, std::string_view name,
                       const RegValue& value) override {
        std::vector<std::string> names;
        if (RegStatus s = checkNames(path, name, names); !s) {
            return s;
        }
        // The value itself is checked before the lock too, so a malformed value never opens a
        // write.
        if (RegStatus s = reg::checkValue(value); !s) {
            return s;
        }
        return onKey(
            Access::kWrite, hive, path, names, [&](HiveStore& store, std::int64_t id) -> RegStatus {
                // An existing value keeps its name's case and its place in the order.
                Statement upsert = store.statement(
                    "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                    "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
                // The type is stored as the enum's number and the data as reg::encodeValue's
                // bytes; decodeRow reverses both when reading.
                upsert.bind(1, id)
                    .bind(2, name)
                    .bind(3, reg::foldName(name))
                    .bind(4, static_cast<std::int64_t>(value.type))
                    .bindBlob(5, reg::encodeValue(value));
                int rc = upsert.step();
                return rc == SQLITE_DONE ? RegStatus::success() : store.failure(rc, "change");
            });
    }

    RegStatus enumSubkey(Hive hive, std::string_view path, std::uint32_t index,
                         std::string& name) override {
        std::vector<std::string> names;
        if (RegStatus s = reg::splitKeyPath(path, names); !s) {
            return s;
        }
        return onKey(Access::kRead, hive, path, names,
                     [&](HiveStore& store, std::int64_t id) -> RegStatus {
                         // Subkeys come in creation order, and the index is an offset into it.
                         // With three subkeys, index 2 gives the third and index 3 gives NotFound.
                         // Deleting one shifts the indices of every later subkey down by one.
                         Statement row = store.statement(
                             "SELECT name FROM keys WHERE parent=?1 ORDER BY id LIMIT 1 OFFSET ?2");
                         row.bind(1, id).bind(2, std::int64_t{index});
                         int rc = row.step();
                         if (rc == SQLITE_DONE) {
                             return {RegError::NotFound, "No more subkeys"};
                         }
                         if (rc != SQLITE_ROW) {
                             return store.failure(rc, "read");
                         }
                         name = row.text(0);
                         return RegStatus::success();
                     });
    }

    RegStatus enumValue(Hive hive, std::string_view path, std::uint32_t index, std::string& name,
                        RegValue& value) override {
        std::vector<std::string> names;
        if (RegStatus s = reg::splitKeyPath(path, names); !s) {
            return s;
        }
        return onKey(
            Access::kRead, hive, path, names, [&](HiveStore& store, std::int64_t id) -> RegStatus {
                Statement row = store.statement(
                    "SELECT type, data, name FROM vals WHERE key=?1 ORDER BY id LIMIT 1 OFFSET ?2");
                row.bind(1, id).bind(2, std::int64_t{index});
                int rc = row.step();
                if (rc == SQLITE_DONE) {
                    return {RegError::NotFound, "No more values"};
                }
                if (rc != SQLITE_ROW) {
                    return store.failure(rc, "read");
                }
                // The stored name is read before decoding, so a damaged value's Corrupt message
                // names it; on failure neither name nor value is changed.
                std::string found = row.text(2);
                if (RegStatus s = decodeRow(store, row, 0, hive, path, found, value); !s) {
                    return s;
                }
                name = std::move(found);
                return RegStatus::success();
            });
    }

    RegStatus deleteValue(Hive hive, std::string_view path, std::string_view name) override {
        std::vector<std::string> names;
        if (RegStatus s = checkNames(path, name, names); !s) {
            return s;
        }
        return onKey(
            Access::kWrite, hive, path, names, [&](HiveStore& store, std::int64_t id) -> RegStatus {
                Statement erase = store.statement("DELETE FROM vals WHERE key=?1 AND fold=?2");
                erase.bind(1, id).bind(2, reg::foldName(name));
                if (int rc = erase.step(); rc != SQLITE_DONE) {
                    return store.failure(rc, "change");
                }
                // A delete that matched no row still finishes with SQLITE_DONE, so the row count
                // tells a missing value apart from a removed one.
                return store.changes() > 0 ? RegStatus::success() : missingValue(hive, path, name);
            });
    }

    RegStatus deleteKey(Hive hive, std::string_view path) override {
        std::vector<std::string> names;
        if (RegStatus s = reg::splitKeyPath(path, names); !s) {
            return s;
        }
        // The root is refused before any lock or file access, because the empty path always
        // resolves to the root key.
        if (names.empty()) {
            return {RegError::InvalidArgument,
                    std::string("The root key ") + reg::hiveRootName(hive) + " cannot be deleted"};
        }
        return onKey(
            Access::kWrite, hive, path, names, [&](HiveStore& store, std::int64_t id) -> RegStatus {
                // Subkeys and values go with it, through the foreign keys.
                Statement erase = store.statement("DELETE FROM keys WHERE id=?1");
                erase.bind(1, id);
                int rc = erase.step();
                return rc == SQLITE_DONE ? RegStatus::success() : store.failure(rc, "change");
            });
    }

    // The body runs while the mutex is held, so other threads' calls on this object wait until it
    // returns. Calls the body makes back into this object take the recursive mutex again on the
    // same thread.
    RegStatus transaction(Hive hive, const std::function<RegStatus()>& body) override {
        std::lock_guard lock(mutex_);
        return storeOf(hive).write(body);
    }

  private:
    enum class Access { kRead, kWrite };

    // Runs `body` on the existing key `names` of `hive` inside one read or
    // write transaction; a missing key answers NotFound without calling it.
    RegStatus onKey(Access access, Hive hive, std::string_view path,
                    const std::vector<std::string>& names,
                    const std::function<RegStatus(HiveStore&, std::int64_t)>& body) {
        // The lock is held across both the key lookup and the body, and both run in one store
        // transaction, so the id handed to body still names the key that was found.
        std::lock_guard lock(mutex_);
        HiveStore& store = storeOf(hive);
        auto run = [&]() -> RegStatus {
            std::int64_t id = 0;
            if (RegStatus s = findKey(store, hive, path, names, id); !s) {
                return s;
            }
            return body(store, id);
        };
        return access == Access::kWrite ? store.write(run) : store.read(run);
    }

    Clock* clock(const RegistryOptions& options) const {
        return options.clock != nullptr ? options.clock : ownClock_.get();
    }

    // Looks up one subkey of key `parent`: SQLITE_ROW with its id, SQLITE_DONE
    // when there is none, or an error.
    static int childKey(HiveStore& store, std::int64_t parent, const std::string& name,
                        std::int64_t& id) {
        Statement find = store.statement("SELECT id FROM keys WHERE parent=?1 AND fold=?2");
        find.bind(1, parent).bind(2, reg::foldName(name));
        int rc = find.step();
        if (rc == SQLITE_ROW) {
            id = find.integer(0);
        }
        return rc;
    }

    // Any hive other than LocalMachine goes to the user store.
    HiveStore& storeOf(Hive hive) { return hive == Hive::LocalMachine ? machine_ : user_; }

    // Path errors are reported before value-name errors.
    static RegStatus checkNames(std::string_view path, std::string_view value,
                                std::vector<std::string>& names) {
        if (RegStatus s = reg::splitKeyPath(path, names); !s) {
            return s;
        }
        return reg::checkValueName(value);
    }

    static RegStatus findKey(HiveStore& store, Hive hive, std::string_view path,
                             const std::vector<std::string>& names, std::int64_t& id) {
        // For "SOFTWARE\Corvex", the walk goes from root id 1 to SOFTWARE's id and then to
        // Corvex's. The first name that is missing stops the walk, and the message names the whole
        // path as given, not the missing part.
        id = kRootKeyId;
        for (const std::string& name : names) {
            int rc = childKey(store, id, name, id);
            if (rc == SQLITE_DONE) {
                return {RegError::NotFound,
                        "The registry key " + reg::fullKeyName(hive, path) + " does not exist"};
            }
            if (rc != SQLITE_ROW) {
                return store.failure(rc, "read");
            }
        }
        return RegStatus::success();
    }

    static RegStatus missingValue(Hive hive, std::string_view path, std::string_view name) {
        return {RegError::NotFound, "The value \"" + std::string(name) + "\" of " +
                                        reg::fullKeyName(hive, path) + " does not exist"};
    }

    // Reads the type and data columns starting at `column` into `out`.
    static RegStatus decodeRow(HiveStore& store, const Statement& row, int column, Hive hive,
                               std::string_view path, std::string_view name, RegValue& out) {
        std::int64_t type = row.integer(column);
        std::optional<RegValue> value;
        // A negative type is rejected before the cast, so it cannot wrap around to a known type
        // number.
        if (type >= 0 && reg::isKnownType(static_cast<std::uint32_t>(type))) {
            value = reg::decodeValue(static_cast<RegType>(type), row.blob(column + 1));
        }
        // An unknown type number and data that decodeValue cannot read both end here, naming the
        // hive file.
        if (!value) {
            return {RegError::Corrupt, "The value \"" + std::string(name) + "\" of " +
                                           reg::fullKeyName(hive, path) + " in " +
                                           store.file().string() + " is damaged"};
        }
        out = std::move(*value);
        return RegStatus::success();
    }

    // Null when the options supply a clock.
    std::unique_ptr<RealClock> ownClock_;
    // Declared before machine_ and user_, so this mutex outlives both stores.
    std::recursive_mutex mutex_;  // a transaction's body calls back in
    HiveStore machine_;
    HiveStore user_;
};

}  // namespace

std::unique_ptr<Registry> openSystemRegistry() {
    // Uses the default options, so the registry's own real clock and the default busy time-out
    // apply.
    return openRegistry({paths::machineHivePath(), paths::userHivePath()});
}

std::unique_ptr<Registry> openRegistry(const HiveFiles& files, const RegistryOptions& options) {
    return std::make_unique<SqliteRegistry>(files, options);
}

}  // namespace corvex
