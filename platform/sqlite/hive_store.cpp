/*
 * Keeps one registry hive in an SQLite file and runs every registry access as a transaction on it.
 * read() and write() first call ensureOpen(), which decides write permission once and then opens
 * the file. For a read of a missing file it opens an in-memory empty hive instead; for a write it
 * lays the file out under a temporary name and links it into place, and openFile() then checks it
 * with prepareSchema(). Bodies fetch Statement objects through statement(), which share the
 * connection's cached handles until close() finalizes them. failure() turns each SQLite result
 * into a RegStatus naming the file, and onBusy() bounds how long a locked hive is waited for.
 */
#include "platform/sqlite/hive_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/posix/paths.h"
#include "platform/posix/users.h"

namespace corvex::reg {

namespace {

// "KREG" in the database header marks a file as a registry hive.
constexpr std::int32_t kApplicationId = 0x4B524547;
// Written as user_version into each new hive; prepareSchema() refuses a hive whose user_version is
// larger than this.
constexpr std::int64_t kLayoutVersion = 1;

// Run once in the layout transaction of each new hive and again for each in-memory empty hive. Row
// 1 is the root key, with no parent and an empty name. The unique indexes on (parent, fold) and
// (key, fold) make two names that differ only in case collide. ON DELETE CASCADE removes subkeys
// and values only while foreign_keys is on for the connection.
constexpr const char* kSchema = R"(
CREATE TABLE keys(
    id INTEGER PRIMARY KEY,
    parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    fold TEXT NOT NULL);
CREATE UNIQUE INDEX keys_by_name ON keys(parent, fold);
CREATE TABLE vals(
    id INTEGER PRIMARY KEY,
    key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL);
CREATE UNIQUE INDEX vals_by_name ON vals(key, fold);
INSERT INTO keys(id, parent, name, fold) VALUES(1, NULL, '', '');
)";

// errno values meaning the file system refused this user; callers report them as AccessDenied
// rather than Io.
bool deniedByFileSystem(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

}  // namespace

// ---------------------------------------------------------------- Statement

Statement::~Statement() {
    // The handle belongs to HiveStore's cache and is not finalized here. Resetting it and clearing
    // its bindings leaves it ready for the next statement() call with the same SQL. Because the
    // cache keeps one handle per SQL text, two Statement objects for the same SQL must not be
    // alive at once.
    if (stmt_ != nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

Statement& Statement::bind(int index, std::int64_t v) {
    sqlite3_bind_int64(stmt_, index, v);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view's buffer may end right after this
    // call.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindBlob(int index, const std::vector<std::uint8_t>& bytes) {
    // A zero-length blob must stay a blob, not become NULL.
    sqlite3_bind_blob(stmt_, index, bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                      static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

int Statement::step() {
    // A statement whose preparation failed reports that result on its first step, so callers
    // handle prepare and step errors through the same failure() path.
    return stmt_ != nullptr ? sqlite3_step(stmt_) : prepareResult_;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const {
    // The text is fetched before its byte count, the order SQLite asks for. A NULL column reads as
    // an empty string, and zero bytes inside the text are kept because the length comes from the
    // byte count.
    const auto* p = sqlite3_column_text(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    return p != nullptr ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
                        : std::string();
}

std::vector<std::uint8_t> Statement::blob(int column) const {
    // A NULL column and a zero-length blob both read as an empty vector.
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    int n = sqlite3_column_bytes(stmt_, column);
    return p != nullptr ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

// ---------------------------------------------------------------- HiveStore

HiveStore::HiveStore(Config config) : config_(std::move(config)) {}

HiveStore::~HiveStore() {
    close();
}

// Handles are cached by SQL text for the life of the connection. SQLITE_PREPARE_PERSISTENT tells
// SQLite each handle will be reused many times.
Statement HiveStore::statement(const char* sql) {
    auto found = statements_.find(sql);
    if (found != statements_.end()) {
        return Statement(found->second, SQLITE_OK);
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        // step() then reports the failure; the connection keeps the message.
        sqlite3_finalize(stmt);
        return Statement(nullptr, rc);
    }
    statements_.emplace(sql, stmt);
    return Statement(stmt, SQLITE_OK);
}

int HiveStore::changes() const {
    return sqlite3_changes(db_);
}

std::int64_t HiveStore::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

RegStatus HiveStore::read(const std::function<RegStatus()>& body) {
    // A read nested in any open transaction of this store, read or write, runs inside it and sees
    // that transaction's uncommitted changes.
    if (depth_ > 0) {
        return body();  // inside a transaction already
    }
    RegStatus status = ensureOpen(false);
    if (!status) {
        return status;
    }
    // A deferred BEGIN takes no lock until the body's first read, so readers do not wait on one
    // another.
    if (int rc = exec("BEGIN"); rc != SQLITE_OK) {
        return failure(rc, "read");
    }
    ++depth_;
    status = body();
    --depth_;
    if (status) {
        if (int rc = exec("COMMIT"); rc != SQLITE_OK) {
            status = failure(rc, "read");
        }
    }
    // After a successful COMMIT the connection is back in autocommit and this does nothing. After
    // a failed body or a failed COMMIT, it undoes everything the body did.
    rollback();
    return status;
}

RegStatus HiveStore::write(const std::function<RegStatus()>& body) {
    if (depth_ > 0) {
        // A read transaction is not upgraded, so a write asked for inside read()'s body is refused
        // instead of run.
        if (!writing_) {
            return {RegError::InvalidArgument, "A change of the registry hive " +
                                                   config_.file.string() +
                                                   " was asked for inside a read"};
        }
        return body();  // part of the enclosing change: kept or undone with it
    }
    RegStatus status = ensureOpen(true);
    if (!status) {
        return status;
    }
    // The connection can still be read-only after writePermission() allowed the write, when the
    // file's own mode keeps this user out; that is reported before any transaction starts.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        return {RegError::AccessDenied, "Access is denied: the registry hive " +
                                            config_.file.string() + " is not writable by user " +
                                            posix::currentUserName()};
    }
    // IMMEDIATE takes the write lock at once. Waiting for another writer therefore happens here,
    // through onBusy(), and never in the middle of the body.
    if (int rc = exec("BEGIN IMMEDIATE"); rc != SQLITE_OK) {
        return failure(rc, "change");
    }
    ++depth_;
    // writing_ marks the outermost transaction as a write for nested write() calls, and depth_
    // makes nested read() and write() calls run inside this one.
    writing_ = true;
    status = body();
    writing_ = false;
    --depth_;
    if (status) {
        if (int rc = exec("COMMIT"); rc != SQLITE_OK) {
            status = failure(rc, "change");
        }
    }
    rollback();
    return status;
}

RegStatus HiveStore::failure(int rc, std::string_view doing) const {
    const std::string file = config_.file.string();
    // Without a connection only the code's generic text exists; a live connection gives the
    // message and the operating system's errno of its last failure.
    const std::string detail = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    const int systemError = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
    const std::string cannot = "Cannot " + std::string(doing) + " the registry hive " + file + ": ";
    // Extended result codes are on (see openFile()), so the low byte gives the primary code:
    // SQLITE_BUSY_SNAPSHOT, for example, is handled as SQLITE_BUSY.
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {RegError::Busy,
                    "The registry hive " + file + " is in use by another process; gave up after " +
                        std::to_string(config_.busyTimeoutMs) + " ms. Try again later."};
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return {RegError::Corrupt, "The registry hive " + file + " is damaged (" + detail +
                                           "); restore it from a backup or remove it"};
        case SQLITE_READONLY:
            // A reader who may not write needs the -wal and -shm files that
            // writers leave behind; someone removed them.
            if (db_ != nullptr && sqlite3_db_readonly(db_, "main") == 1 &&
                (rc == SQLITE_READONLY_CANTINIT || rc == SQLITE_READONLY_RECOVERY ||
                 rc == SQLITE_READONLY_DIRECTORY)) {
                return {RegError::Io,
                        cannot + "its files " + file + "-wal and " + file +
                            "-shm are missing, and this user may not make them again. Any use "
                            "of the hive by a user who may change it restores them."};
            }
            return {RegError::AccessDenied, cannot + detail};
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return {RegError::AccessDenied, cannot + detail};
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
            // A refused open or I/O call whose errno is a permission error becomes AccessDenied,
            // worded by strerror; other errors stay Io.
            if (deniedByFileSystem(systemError)) {
                return {RegError::AccessDenied, cannot + std::strerror(systemError)};
            }
            return {RegError::Io, cannot + detail};
        default:
            return {RegError::Io, cannot + detail};
    }
}

RegStatus HiveStore::writePermission() {
    // Decided on the first call and cached in mayWrite_ for the store's life, so later changes to
    // group membership are not seen. The user's own hive is always allowed here, though file modes
    // still apply when it is opened.
    if (mayWrite_) {
        return *mayWrite_;
    }
    mayWrite_ = RegStatus::success();
    if (config_.hive == Hive::LocalMachine && !posix::isSuperuser()) {
        // The owner of the hive's directory could replace the file anyway (a
        // sandbox below CORVEX_ROOT); anyone else must be an administrator.
        const std::string group = posix::adminGroupName();
        // gid is empty when the group does not exist; then only root or the directory's owner may
        // write, and the message says the group is missing.
        const std::optional<gid_t> gid = posix::groupId(group);
        struct stat dir {};
        const bool ownsDirectory =
            ::stat(config_.file.parent_path().c_str(), &dir) == 0 && dir.st_uid == ::geteuid();
        if (!(gid && posix::inGroup(*gid)) && !ownsDirectory) {
            mayWrite_ =
                RegStatus{RegError::AccessDenied,
                          "Access is denied: only root and members of the group \"" + group +
                              "\" may change the machine registry (" + config_.file.string() + ")" +
                              (gid ? "" : "; that group does not exist on this system")};
        }
    }
    return *mayWrite_;
}

RegStatus HiveStore::ensureOpen(bool forWrite) {
    if (forWrite) {
        if (RegStatus allowed = writePermission(); !allowed) {
            return allowed;
        }
    }
    // An open file connection is reused without looking at the file again. An in-memory empty hive
    // is not reused here, so each call looks again for a file that another process may have
    // created meanwhile.
    if (db_ != nullptr && !empty_) {
        return RegStatus::success();
    }
    if (config_.file.empty()) {
        return {RegError::Io,
                "There is no place for the per-user registry: the user has no home directory. "
                "Set HOME or CORVEX_ROOT."};
    }
    struct stat st {};
    // ENOENT and ENOTDIR both mean the hive, or a directory on its path, does not exist yet; any
    // other stat failure is reported.
    if (::stat(config_.file.c_str(), &st) != 0) {
        int error = errno;
        if (error != ENOENT && error != ENOTDIR) {
            return {deniedByFileSystem(error) ? RegError::AccessDenied : RegError::Io,
                    "Cannot reach the registry hive " + config_.file.string() + ": " +
                        std::strerror(error)};
        }
        if (!forWrite) {
            // A read of a missing hive gets an empty hive in memory and creates nothing on disk;
            // one already open in memory is reused.
            return db_ != nullptr ? RegStatus::success() : openEmpty();
        }
        if (RegStatus created = createFile(); !created) {
            return created;
        }
    } else if (st.st_size == 0) {
        // A hive is laid out before it gets its name, so an empty file is a
        // damaged one (cut short, overwritten): it is reported, never
        // rebuilt, and a write-ahead log beside it is left for a person.
        return {RegError::Corrupt, "The registry hive " + config_.file.string() +
                                       " is damaged (the file is empty); restore it from a "
                                       "backup or remove it"};
    }
    // Drops an in-memory empty hive or an earlier connection before the file is opened.
    close();
    return openFile();
}

RegStatus HiveStore::createFile() {
    const std::filesystem::path dir = config_.file.parent_path();
    const bool machine = config_.hive == Hive::LocalMachine;
    // The machine hive belongs to root and the administrators' group, who may
    // write it; everyone reads it. The user's hive is the user's alone.
    const std::optional<gid_t> adminGid =
        machine ? posix::groupId(posix::adminGroupName()) : std::nullopt;
    // shared is false for the user's hive and for a machine hive whose administrators' group does
    // not exist. With the group, the machine hive's directory gets 02775 (set-group-id, so files
    // made in it take the group) and its file 0664. Without the group they get 0755 and 0644, and
    // the user's hive gets 0700 and 0600.
    const bool shared = adminGid.has_value();
    const gid_t gid = adminGid.value_or(static_cast<gid_t>(-1));
    const mode_t dirMode = machine ? (shared ? 02775 : 0755) : 0700;
    const mode_t fileMode = machine ? (shared ? 0664 : 0644) : 0600;
    const std::string cannot = "Cannot create the registry hive " + config_.file.string() + ": ";

    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        std::filesystem::path existing = dir;
        // Walks up to the nearest ancestor that exists, so a missing write permission is reported
        // on the directory that blocks creation.
        while (existing.has_relative_path() && ::stat(existing.c_str(), &st) != 0) {
            existing = existing.parent_path();
        }
        if (S_ISDIR(st.st_mode) &&
            ::faccessat(AT_FDCWD, existing.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
            return {RegError::AccessDenied,
                    cannot + "no write permission on directory " + existing.string()};
        }
        // Only the hive's directory and its parent are asked for here: the parent gets the plain
        // mode, and the hive's own directory gets dirMode.
        auto error = paths::ensureDirectory(dir.parent_path(), machine ? 0755 : 0700);
        if (!error) {
            error = paths::ensureDirectory(dir, dirMode);
        }
        if (error) {
            return {RegError::Io, cannot + *error};
        }
        if (shared && ::chown(dir.c_str(), static_cast<uid_t>(-1), gid) == 0) {
            ::chmod(dir.c_str(), dirMode);  // chown may drop the set-group-id bit
        }
    }
    // The hive is laid out completely under a temporary name and then linked
    // to its own: its name never shows a file without its layout, and a
    // hive that exists is never rewritten from scratch.
    static std::atomic<unsigned> counter{0};
    // The pid and a per-process counter keep temporary names apart between processes and between
    // stores of one process. O_EXCL with O_NOFOLLOW refuses an existing file or link at that name.
    const std::filesystem::path temporary = config_.file.string() + ".new-" +
                                            std::to_string(::getpid()) + "-" +
                                            std::to_string(counter.fetch_add(1));
    int fd =
        ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);
    if (fd < 0) {
        int error = errno;
        return {deniedByFileSystem(error) ? RegError::AccessDenied : RegError::Io,
                cannot + std::strerror(error)};
    }
    // Without the group (not a member, say) the file stays writable by its
    // owner only, and others get AccessDenied naming it.
    if (shared) {
        (void)::fchown(fd, static_cast<uid_t>(-1), gid);
    }
    ::fchmod(fd, fileMode);
    ::close(fd);
    // Removes the temporary name and any journal files SQLite left beside it. Once linked, the
    // hive's name is a second name for the same file and stays.
    auto discard = [&temporary] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            ::unlink((temporary.string() + suffix).c_str());
        }
    };
    sqlite3* db = nullptr;
    // Opened without SQLITE_OPEN_CREATE: it must be the file just made.
    int rc = sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    // Schema, application id and layout version go into one transaction, so the temporary file
    // either holds the whole layout or is discarded. The switch to WAL comes before BEGIN, because
    // the journal mode cannot change inside a transaction.
    const std::string layoutSql = "PRAGMA journal_mode = WAL; BEGIN; " + std::string(kSchema) +
                                  "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                  "; PRAGMA user_version = " + std::to_string(kLayoutVersion) +
                                  "; COMMIT;";
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db, layoutSql.c_str(), nullptr, nullptr, nullptr);
    }
    // The message is taken before sqlite3_close() frees the connection; closing a null handle does
    // nothing.
    const std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // A close that fails after a successful layout still counts as a failure.
    if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK) {
        rc = SQLITE_IOERR;
    }
    if (rc != SQLITE_OK) {
        discard();
        return {RegError::Io, cannot + detail};
    }
    // link() never replaces an existing name. EEXIST means another process published a hive first,
    // and that hive is used.
    if (::link(temporary.c_str(), config_.file.c_str()) != 0 && errno != EEXIST) {
        int error = errno;
        discard();
        return {deniedByFileSystem(error) ? RegError::AccessDenied : RegError::Io,
                cannot + std::strerror(error)};
    }
    discard();  // another process may have created it meanwhile: theirs stays
    return RegStatus::success();
}

RegStatus HiveStore::openFile() {
    // Users who may not change the hive open it read-only, so their reads still work while write()
    // refuses them earlier through ensureOpen().
    const bool writable = writePermission().ok();
    // The machine hive's directory may be writable by the administrators'
    // group: a link left at the hive's name is refused, not followed.
    int rc = sqlite3_open_v2(
        config_.file.c_str(), &db_,
        (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        RegStatus status = failure(rc, "open");
        close();
        return status;
    }
    // Extended codes let failure() tell the SQLITE_READONLY_* cases apart.
    sqlite3_extended_result_codes(db_, 1);
    // onBusy() receives this store and limits waiting to busyTimeoutMs.
    sqlite3_busy_handler(db_, &HiveStore::onBusy, this);
    // Keep -wal and -shm when the last connection closes: readers without
    // write access to the directory cannot create them.
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    // The schema step may change the journal mode only on a writable connection; a file whose mode
    // denies writing yields a read-only connection even when opened read-write.
    RegStatus status = prepareSchema(writable && sqlite3_db_readonly(db_, "main") == 0);
    if (!status) {
        close();
    }
    return status;
}

RegStatus HiveStore::openEmpty() {
    close();
    // kSchema gives the in-memory database the tables and the root row, so reads of a missing hive
    // find the root key with nothing under it. Any failure is reported as SQLITE_CANTOPEN.
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        exec(kSchema) != SQLITE_OK) {
        RegStatus status = failure(SQLITE_CANTOPEN, "open");
        close();
        return status;
    }
    empty_ = true;
    return RegStatus::success();
}

RegStatus HiveStore::prepareSchema(bool writable) {
    // A full look over every page: hives are small, and damage found here is
    // reported before anything is read or written.
    {
        Statement check = statement("PRAGMA quick_check");
        int rc = check.step();
        if (rc != SQLITE_ROW) {
            return failure(rc, "open");
        }
        // A sound file gives the single row "ok"; otherwise the first problem's description goes
        // into the message.
        if (std::string verdict = check.text(0); verdict != "ok") {
            return {RegError::Corrupt, "The registry hive " + config_.file.string() +
                                           " is damaged (" + verdict +
                                           "); restore it from a backup or remove it"};
        }
    }
    // Reads a one-row integer query; a query that returns no row leaves 0 in out and returns its
    // result code.
    auto pragma = [this](const char* sql, std::int64_t& out) {
        Statement s = statement(sql);
        int rc = s.step();
        out = rc == SQLITE_ROW ? s.integer(0) : 0;
        return rc == SQLITE_ROW ? SQLITE_OK : rc;
    };
    std::int64_t application = 0;
    std::int64_t layout = 0;
    std::int64_t tables = 0;
    int rc = pragma("PRAGMA application_id", application);
    if (rc == SQLITE_OK) {
        rc = pragma("PRAGMA user_version", layout);
    }
    if (rc == SQLITE_OK) {
        rc = pragma("SELECT count(*) FROM sqlite_master", tables);
    }
    if (rc != SQLITE_OK) {
        return failure(rc, "open");
    }
    // Foreign keys are a per-connection setting and off by default; without this, deleting a key
    // would leave its subkeys and values behind.
    if (exec("PRAGMA foreign_keys = ON") != SQLITE_OK) {
        return failure(sqlite3_errcode(db_), "open");
    }

    // An SQLite file with no tables and neither header field set is an empty database. New hives
    // are always laid out before they are linked, so this file is reported as damaged and not laid
    // out again.
    if (application == 0 && layout == 0 && tables == 0) {
        return {RegError::Corrupt, "The registry hive " + config_.file.string() +
                                       " is damaged (it holds no registry); restore it from a "
                                       "backup or remove it"};
    }
    // Any other file with tables, or with a different application id, is not a hive.
    if (application != kApplicationId) {
        return {RegError::Corrupt, "The file " + config_.file.string() +
                                       " is not a registry hive; move it away or remove it"};
    }
    // A newer layout is reported as Io, not Corrupt: the file may be sound for a newer program.
    if (layout > kLayoutVersion) {
        return {RegError::Io, "The registry hive " + config_.file.string() +
                                  " has a newer layout (" + std::to_string(layout) +
                                  ") than this program knows"};
    }
    // Read-only connections cannot change the journal mode; they use the WAL files that writers
    // keep.
    if (!writable) {
        return RegStatus::success();
    }
    Statement mode = statement("PRAGMA journal_mode = WAL");
    rc = mode.step();
    if (rc != SQLITE_ROW) {
        return failure(rc, "open");
    }
    if (mode.text(0) != "wal") {
        return {RegError::Io,
                "Cannot use write-ahead logging on the registry hive " + config_.file.string()};
    }
    return RegStatus::success();
}

void HiveStore::close() {
    // Each cached handle is finalized before the connection closes; sqlite3_close_v2 would
    // otherwise put off the close until they were.
    for (auto& [sql, stmt] : statements_) {
        sqlite3_finalize(stmt);
    }
    statements_.clear();
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    // Clearing empty_ makes ensureOpen() look for the file again.
    empty_ = false;
}

int HiveStore::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

void HiveStore::rollback() {
    // Autocommit is off exactly while a transaction is open, so this does nothing after a COMMIT
    // or after a failed BEGIN.
    if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
        exec("ROLLBACK");
    }
}

// SQLite calls this with count 0 at the start of each wait and higher counts after it, so
// busySince_ times each wait on its own. Returning 0 makes the waiting call fail with SQLITE_BUSY.
// With the default 5000 ms and 2 ms pauses, that allows about 2500 retries, timed on the
// configured Clock.
int HiveStore::onBusy(void* self, int count) {
    auto* store = static_cast<HiveStore*>(self);
    Clock& clock = *store->config_.clock;
    if (count == 0) {
        store->busySince_ = clock.now();
    }
    // The millisecond timeout is scaled by 1000 to match the Micros difference: 5000 ms becomes
    // 5,000,000.
    if (clock.now() - store->busySince_ >= Micros{store->config_.busyTimeoutMs} * 1000) {
        return 0;  // give up: the caller reports Busy
    }
    clock.sleep(kBusyPollMs);
    return 1;
}

}  // namespace corvex::reg
