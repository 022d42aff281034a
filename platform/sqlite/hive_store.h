// One hive's SQLite database: opening and creating it with the right owner
// and modes, who may write it, transactions, and SQLite's results turned into
// registry errors that name the file.
//
// Layout: table `keys` (id, parent, name, fold) holds the tree, with the root
// as row 1; table `vals` (id, key, name, fold, type, data) the values. `fold`
// is the name in compared form; row ids give the order of creation. Deleting
// a key deletes its subkeys and values through the foreign keys.
//
// The database runs in WAL mode and keeps its -wal and -shm files after the
// last connection closes, so that users who may only read the hive can still
// open it. A hive file that does not exist yet reads as an empty hive; the
// first write creates it, laid out in full under a temporary name and then
// linked to its own. So a file at the hive's name that is empty or holds no
// registry is damaged: every use reports it (RegError::Corrupt), and nothing,
// least of all a read, ever rebuilds it.
//
// Transactions nest: a read or write inside a write's body is part of it.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/registry.h"

namespace corvex::reg {

// A prepared statement of the store, reset when it goes out of scope.
class Statement {
  public:
    // `stmt` is null when preparing failed with `prepareResult`.
    Statement(sqlite3_stmt* stmt, int prepareResult) : stmt_(stmt), prepareResult_(prepareResult) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::int64_t v);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, const std::vector<std::uint8_t>& bytes);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::vector<std::uint8_t> blob(int column) const;

  private:
    sqlite3_stmt* stmt_;
    int prepareResult_;
};

class HiveStore {
  public:
    struct Config {
        Hive hive = Hive::CurrentUser;
        std::filesystem::path file;
        Clock* clock = nullptr;  // must outlive the store
        std::uint32_t busyTimeoutMs = 5000;
    };

    // Pause between two looks at a busy hive.
    static constexpr std::uint32_t kBusyPollMs = 2;

    explicit HiveStore(Config config);
    HiveStore(const HiveStore&) = delete;
    HiveStore& operator=(const HiveStore&) = delete;
    ~HiveStore();

    // Runs `body` in a read transaction.
    RegStatus read(const std::function<RegStatus()>& body);
    // Runs `body` in a write transaction: everything it did is kept when it
    // succeeds, nothing when it fails. Inside another write's body, `body`
    // runs as part of that one.
    RegStatus write(const std::function<RegStatus()>& body);

    // A statement for `sql`, prepared once per connection. Only inside a body.
    Statement statement(const char* sql);
    // Rows changed by the last statement; row id of the last insertion.
    int changes() const;
    std::int64_t lastInsertId() const;
    // The registry error for an SQLite result, naming the file and what was done.
    RegStatus failure(int rc, std::string_view doing) const;

    const std::filesystem::path& file() const { return config_.file; }

  private:
    RegStatus ensureOpen(bool forWrite);
    RegStatus openFile();
    RegStatus openEmpty();
    RegStatus createFile();
    RegStatus prepareSchema(bool writable);
    RegStatus writePermission();
    void close();
    int exec(const char* sql);
    void rollback();
    static int onBusy(void* self, int count);

    Config config_;
    sqlite3* db_ = nullptr;
    bool empty_ = false;                 // an in-memory stand-in for a missing file
    std::optional<RegStatus> mayWrite_;  // the write permission, decided once
    std::map<std::string, sqlite3_stmt*> statements_;
    int depth_ = 0;         // transactions of this store on the stack
    bool writing_ = false;  // the outermost one is a write
    Micros busySince_ = 0;
};

}  // namespace corvex::reg
