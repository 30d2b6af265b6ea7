/*
 * Keeps a tree of keys and their values in one SQLite file. Hive::open() checks an existing file
 * or creates the tables, prepares the statements of kSqlText and switches to write-ahead logging;
 * after that, work runs through stmt(), step() and toStatus(). begin() and end() nest by depth_:
 * the outermost pair is a real transaction, the inner ones are savepoints, and broken_ carries the
 * first failure out to the last end(). A read span opened by beginRead() gives way to a write
 * transaction and is reopened after it. rollbacks_ counts undone work for changeStamp().
 */
#include "platform/registry/Hive.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/system/PrivateFiles.h"

namespace zentrel::reg {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// "ZREG" in the database header, and the layout version below.
constexpr std::uint32_t kApplicationId = 0x5A524547;
constexpr std::uint32_t kLayoutVersion = 1;
// How long a caller waits for another process that holds the write lock before the call fails
// with kIoError. Writers hold it for a few milliseconds, so reaching this means a stuck peer.
constexpr auto kBusyLimit = std::chrono::seconds(60);

// AUTOINCREMENT keeps the id of a deleted key from being given out again, so an id still held
// somewhere cannot come to mean a later key. UNIQUE(parent, fold) allows one child per folded
// name. The root is inserted here because its parent is NULL and no ordinary insert below a parent
// would make it.
constexpr const char* kSchema = R"(
CREATE TABLE keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER,
  name BLOB NOT NULL,
  fold BLOB NOT NULL,
  UNIQUE(parent, fold));
CREATE TABLE vals(
  id INTEGER PRIMARY KEY,
  key INTEGER NOT NULL,
  name BLOB NOT NULL,
  fold BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, fold));
CREATE INDEX vals_order ON vals(key, id);
INSERT INTO keys(id, parent, name, fold) VALUES(1, NULL, x'', x'');
PRAGMA application_id = 1515341127;
PRAGMA user_version = 1;
)";
static_assert(kApplicationId == 1515341127u);

// Collects key ids downwards from the seed. With key 9 below key 5 and ?1 = 5, the seed "SELECT
// ?1" gives 5 and 9, while the seed that selects the children of ?1 gives 9 only. The walk reads
// the keys table, so the values of a subtree must be deleted before its keys; afterwards there is
// nothing left to walk.
#define ZREG_SUBTREE(seed) \
    "WITH RECURSIVE t(id) AS (" seed " UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "

// The position of a text is its Sql enumerator, so both lists must change together; the assertion
// below compares only their lengths, not their order. The upsert of a value keeps the row's id, so
// an overwritten value keeps its place in the listings ordered by id.
constexpr const char* kSqlText[] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT s",
    "RELEASE s",
    "ROLLBACK TO s",
    "SELECT id, name FROM keys WHERE parent = ?1 AND fold = ?2",
    "SELECT 1 FROM keys WHERE id = ?1",
    "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)",
    "SELECT count(*) FROM keys WHERE parent = ?1",
    "SELECT count(*) FROM vals WHERE key = ?1",
    "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2",
    "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM keys WHERE id = ?1",
    ZREG_SUBTREE("SELECT ?1") "DELETE FROM vals WHERE key IN t",
    ZREG_SUBTREE("SELECT ?1") "DELETE FROM keys WHERE id IN t",
    "DELETE FROM vals WHERE key = ?1",
    ZREG_SUBTREE("SELECT id FROM keys WHERE parent = ?1") "DELETE FROM vals WHERE key IN t",
    ZREG_SUBTREE("SELECT id FROM keys WHERE parent = ?1") "DELETE FROM keys WHERE id IN t",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold",
    "PRAGMA data_version",
    "BEGIN",
    "COMMIT",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id",
};
static_assert(std::size(kSqlText) == static_cast<std::size_t>(Sql::kCount));
#undef ZREG_SUBTREE

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Waits with a short back-off while another connection writes. The limit is counted from the
// first call of one wait (count 0); one wait never spans two connections of a thread.
int busyWait(void*, int count) {
    thread_local SteadyClock::time_point since;
    auto now = SteadyClock::now();
    if (count == 0) since = now;
    if (now - since > kBusyLimit) return 0;
    // The first 20 waits take 200 microseconds each, about 4 ms together, which suits a short
    // write; later ones take 2 ms. Returning 0 instead makes SQLite give up with SQLITE_BUSY.
    std::this_thread::sleep_for(std::chrono::microseconds(count < 20 ? 200 : 2000));
    return 1;
}

// Reads the one-column result rows of a pragma; false when the statement fails.
bool pragmaRows(sqlite3* db, const char* sql, std::string& first, int& rc) {
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc != SQLITE_OK) return false;
    bool any = false;
    // Only the first row is kept, but the statement runs to its end so that an error in a later
    // row still shows in rc.
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        if (!any) {
            const auto* t = sqlite3_column_text(s, 0);
            first = t ? reinterpret_cast<const char*>(t) : "";
            any = true;
        }
    }
    sqlite3_finalize(s);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    return rc == SQLITE_OK;
}

}  // namespace

// Folds ASCII letters only, so "Net" and "NET" meet as "NET" while bytes of 0x80 and above stay as
// they are. The result does not depend on the locale and has the same length as the name.
std::string foldName(std::string_view name) {
    std::string f(name);
    for (char& c : f) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return f;
}

std::shared_ptr<Hive> Hive::open(const fs::path& file, Status& status, std::string& error) {
    auto fail = [&](Status s, const std::string& what) -> std::shared_ptr<Hive> {
        status = s;
        error = file.string() + ": " + what;
        return nullptr;
    };

    // Look at the header before SQLite touches the file, so that nothing of a foreign or broken
    // file is changed.
    std::error_code ec;
    auto kind = fs::status(file, ec).type();
    if (ec && kind != fs::file_type::not_found) {
        return fail(ec == std::errc::permission_denied ? kAccessDenied : kIoError,
                    "cannot be looked at: " + ec.message());
    }
    bool exists = kind != fs::file_type::not_found && kind != fs::file_type::none;
    if (exists && kind != fs::file_type::regular)
        return fail(kCorrupt, "not a registry hive (not a regular file)");
    std::uintmax_t size = 0;
    if (exists) {
        size = fs::file_size(file, ec);
        if (ec) return fail(kIoError, "cannot read: " + ec.message());
    }
    // Rights first: without them SQLite's own errors read like damage.
    if (exists && ::access(file.c_str(), R_OK | W_OK) != 0) {
        const int err = errno;
        return fail(err == EACCES || err == EROFS || err == EPERM ? kAccessDenied : kIoError,
                    "no right to read and write it (" + std::string(std::strerror(err)) + ")");
    }
    {
        const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
        fs::path wal = file, shm = file;
        wal += "-wal";
        shm += "-shm";
        const bool sidesMissing = !fs::exists(wal, ec) || !fs::exists(shm, ec);
        // With both side files in place the directory need not be writable. An error other than a
        // missing right, such as an absent directory, falls through to be reported by the open
        // call below.
        if ((!exists || sidesMissing) && ::access(dir.c_str(), W_OK | X_OK) != 0) {
            const int err = errno;
            if (err == EACCES || err == EROFS || err == EPERM) {
                return fail(kAccessDenied, "no right to make files in " + dir.string() + " (" +
                                               std::strerror(err) + "); the hive needs its -wal and -shm files there");
            }
        }
    }
    if (size > 0) {
        unsigned char header[100] = {};
        std::ifstream in(file, std::ios::binary);
        if (!in) return fail(kIoError, "cannot read: " + std::string(std::strerror(errno)));
        in.read(reinterpret_cast<char*>(header), sizeof header);
        // The comparison covers 16 bytes: the 15 characters and the zero byte that ends the
        // signature in the file. A file shorter than the 100-byte header fails here too.
        if (in.gcount() < static_cast<std::streamsize>(sizeof header) ||
            std::memcmp(header, "SQLite format 3", 16) != 0) {
            return fail(kCorrupt, "not a registry hive (not an SQLite database)");
        }
        // SQLite stores the application id at offset 68 and the user version at offset 60, both
        // high byte first, so the bytes 5A 52 45 47 read as 0x5A524547.
        if (bigEndian32(header + 68) != kApplicationId) {
            return fail(kCorrupt, "not a registry hive (an SQLite database of another program)");
        }
        std::uint32_t version = bigEndian32(header + 60);
        if (version > kLayoutVersion) {
            return fail(kCorrupt, "registry hive layout " + std::to_string(version) +
                                      " is newer than this program understands (" +
                                      std::to_string(kLayoutVersion) + ")");
        }
        if (version == 0) return fail(kCorrupt, "damaged registry hive (no layout version)");
    }

    std::shared_ptr<Hive> hive(new Hive());
    hive->file_ = file;
    // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use one
    // Hive at the same time. EXRESCODE makes result codes carry detail in their upper bits, which
    // is why step() and toStatus() mask them.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    // Creation is allowed only if the file was absent at the check above; one that vanishes in
    // between makes the open fail instead of yielding a new empty hive.
    if (!exists) flags |= SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(file.c_str(), &hive->db_, flags, nullptr);
    // What SQLite said, in words that tell damage, a missing right and a full disk apart.
    auto failed = [&](int code, const std::string& doing) {
        const std::string msg = hive->db_ ? sqlite3_errmsg(hive->db_) : sqlite3_errstr(code);
        const Status st = hive->toStatus(code);
        switch (st) {
            case kCorrupt:
                return fail(st, "damaged registry hive (" + msg + ")");
            case kDiskFull:
                return fail(st, doing + ": disk full (" + msg + ")");
            case kAccessDenied:
                return fail(st, doing + ": no right to write it (" + msg + ")");
            default:
                return fail(st == kSuccess ? kIoError : st, doing + ": " + msg);
        }
    };
    if (rc != SQLITE_OK) return failed(rc, "cannot open");
    // The hive holds the adapter keys' secrets in the clear: owner-only, whatever the umask. Its
    // -wal and -shm files are made with the database file's mode.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::path part = file;
        part += suffix;
        sys::makePrivate(part);
    }
    sqlite3* db = hive->db_;
    // Until the file is known to be a sound hive, closing must not write into it.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_handler(db, busyWait, nullptr);

    std::string text;
    if (size == 0) {
        // New (or empty) file. Another process may be creating it at this moment; the write
        // lock decides who does it, the other one finds it done. An empty file that nobody is
        // making is not taken for a new hive: every key it had would be gone without a word.
        if ((rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) != SQLITE_OK)
            return failed(rc, "cannot create");
        std::string tables;
        if (!pragmaRows(db, "SELECT count(*) FROM sqlite_master", tables, rc) ||
            !pragmaRows(db, "PRAGMA application_id", text, rc)) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return failed(rc, "cannot read");
        }
        if (tables == "0" && exists) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return fail(kCorrupt, "the registry hive is empty (0 bytes): it holds no keys at all");
        }
        if (tables == "0") {
            char* msg = nullptr;
            if ((rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &msg)) != SQLITE_OK ||
                (rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, &msg)) != SQLITE_OK) {
                sqlite3_free(msg);
                // The message is taken before the rollback, which would replace SQLite's last
                // error with its own result.
                auto r = failed(rc, "cannot create");
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                return r;
            }
        } else {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            // Another process made the tables first. Its application id, read as decimal text
            // under the lock, tells a finished hive from a foreign database.
            if (text != std::to_string(kApplicationId)) {
                return fail(kCorrupt, "not a registry hive (an SQLite database of another program)");
            }
        }
    } else {
        if (!pragmaRows(db, "PRAGMA quick_check", text, rc)) return failed(rc, "cannot read");
        if (text != "ok") return fail(kCorrupt, "damaged registry hive (" + text + ")");
    }

    // Preparing resolves table and column names, so a file with the right header but a missing
    // table is reported here and not at its first use.
    for (int i = 0; i < static_cast<int>(Sql::kCount); ++i) {
        rc = sqlite3_prepare_v3(db, kSqlText[i], -1, SQLITE_PREPARE_PERSISTENT, &hive->stmts_[i], nullptr);
        if (rc != SQLITE_OK) {
            return fail(kCorrupt, std::string("damaged registry hive (") + sqlite3_errmsg(db) + ")");
        }
    }
    {
        sqlite3_stmt* s = hive->stmt(Sql::kKeyExists);
        StmtScope scope(s);
        sqlite3_bind_int64(s, 1, kRootId);
        rc = hive->step(s);
        if (rc == SQLITE_DONE) return fail(kCorrupt, "damaged registry hive (the root key is missing)");
        if (rc != SQLITE_ROW) return failed(rc, "cannot read");
    }

    if (!pragmaRows(db, "PRAGMA journal_mode=WAL", text, rc)) return failed(rc, "cannot switch to write-ahead logging");
    if (text != "wal") return fail(kIoError, "cannot switch to write-ahead logging (" + text + ")");
    if (!pragmaRows(db, "PRAGMA synchronous=NORMAL", text, rc)) return failed(rc, "cannot set synchronous mode");
    // The file has passed its checks, so the last connection to close may again copy the log into
    // the database.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    status = kSuccess;
    error.clear();
    return hive;
}

// Also cleans up after a failed open(), where later statements may still be null; finalizing null
// does nothing. Statements go first so that the connection can really close.
Hive::~Hive() {
    for (auto* s : stmts_) sqlite3_finalize(s);
    if (db_) sqlite3_close_v2(db_);
}

sqlite3_stmt* Hive::stmt(Sql which) {
    sqlite3_stmt* s = stmts_[static_cast<int>(which)];
    if (s) {
        // Clearing the bindings makes a parameter that the next user forgets read as NULL instead
        // of a value from the previous run.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    return s;
}

int Hive::step(sqlite3_stmt* s) {
    // The busy handler covers ordinary lock waits. A few cases return SQLITE_BUSY without
    // calling it (a snapshot that went stale, WAL recovery by a peer); outside a transaction
    // the statement can simply run again.
    auto start = SteadyClock::now();
    for (;;) {
        int rc = sqlite3_step(s);
        // The low byte is the basic code: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5,
        // SQLITE_BUSY.
        int primary = rc & 0xff;
        if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED) return rc;
        // Inside a transaction the result goes back to the caller, since repeating one statement
        // cannot renew a stale snapshot; the whole transaction has to be run again.
        if (depth_ > 0 && s != stmts_[static_cast<int>(Sql::kBegin)]) return rc;
        if (SteadyClock::now() - start > kBusyLimit) return rc;
        sqlite3_reset(s);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// A lock wait that ran out has no case of its own and becomes kIoError.
Status Hive::toStatus(int rc) const {
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return kSuccess;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return kCorrupt;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return kAccessDenied;
        case SQLITE_FULL:
            return kDiskFull;
        default:
            return kIoError;
    }
}

Status Hive::exec(Sql which) {
    sqlite3_stmt* s = stmt(which);
    if (!s) return kCorrupt;
    StmtScope scope(s);
    int rc = step(s);
    return rc == SQLITE_DONE ? kSuccess : toStatus(rc);
}

// Raises depth_ even when it fails, so each call needs its end(), whatever it returned. An open
// read span is closed first because SQLite does not accept BEGIN inside a transaction.
Status Hive::begin() {
    if (depth_ == 0) {
        if (readOpen_) closeRead();
        broken_ = kSuccess;
        Status s = exec(Sql::kBegin);
        depth_ = 1;
        if (s != kSuccess) broken_ = s;
        return s;
    }
    ++depth_;
    if (broken_ != kSuccess) return broken_;
    // Nested levels share the name s; SQLite applies a release or rollback to the newest savepoint
    // of that name. Once broken_ is set no more savepoints are made, and end() touches none.
    Status s = exec(Sql::kSavepoint);
    if (s != kSuccess) broken_ = s;
    return s;
}

// For begin, begin, end(false), end(true) the statements are ROLLBACK TO s, RELEASE s and COMMIT:
// the inner work is undone and the outer work kept. A failure noted at any level turns the
// outermost commit into a rollback and is returned there.
Status Hive::end(bool commit) {
    if (depth_ == 0) return kInvalidParameter;
    --depth_;
    if (depth_ == 0) {
        Status broken = broken_;
        broken_ = kSuccess;
        Status s = broken;
        if (broken != kSuccess || !commit) {
            ++rollbacks_;
            // Autocommit is on when no transaction is open, because BEGIN failed or SQLite already
            // rolled back; a ROLLBACK would then be an error itself.
            if (!sqlite3_get_autocommit(db_)) exec(Sql::kRollback);
        } else {
            s = exec(Sql::kCommit);
            if (s != kSuccess) ++rollbacks_;
            if (s != kSuccess && !sqlite3_get_autocommit(db_)) exec(Sql::kRollback);
        }
        // Restores the read span that begin() closed, or opens one asked for during the write.
        if (readDepth_ > 0) openRead();
        return s;
    }
    if (broken_ != kSuccess) return broken_;
    Status s = kSuccess;
    if (!commit) {
        ++rollbacks_;
        // ROLLBACK TO undoes the work but leaves the savepoint on the stack, so the release below
        // is needed in this case too.
        s = exec(Sql::kRollbackTo);
    }
    if (s == kSuccess) s = exec(Sql::kRelease);
    if (s != kSuccess) broken_ = s;
    return commit ? s : kSuccess;
}

void Hive::beginRead() {
    // During a write transaction only the count goes up, as the statements already run inside that
    // transaction; end() opens the span later if it is still wanted.
    if (readDepth_++ == 0 && depth_ == 0) openRead();
}

void Hive::endRead() {
    if (readDepth_ > 0 && --readDepth_ == 0 && readOpen_) closeRead();
}

void Hive::openRead() {
    // Without it every statement takes and drops the file's read lock itself.
    if (sqlite3_get_autocommit(db_) && exec(Sql::kBeginRead) == kSuccess) readOpen_ = true;
}

void Hive::closeRead() {
    readOpen_ = false;
    if (!sqlite3_get_autocommit(db_) && exec(Sql::kEndRead) != kSuccess && !sqlite3_get_autocommit(db_))
        exec(Sql::kRollback);
}

// Equal stamps mean that nothing changed in between. data_version moves when another connection
// commits but not for this one's own writes, which the total of changed rows covers. That total
// does not fall on a rollback: after a write takes it from 10 to 11, undoing the write leaves 11,
// and only rollbacks_ shows that the content moved again.
bool Hive::changeStamp(ChangeStamp& out) {
    sqlite3_stmt* s = stmt(Sql::kDataVersion);
    if (!s) return false;
    StmtScope scope(s);
    if (step(s) != SQLITE_ROW) return false;
    out.others = sqlite3_column_int64(s, 0);
    out.writes = sqlite3_total_changes64(db_);
    out.rollbacks = rollbacks_;
    return true;
}

// Some errors, a full disk for one, can make SQLite end the transaction by itself. Marking it
// broken makes later begin() and end() calls return this status, so the lost work is not taken for
// committed. The first failure is the one kept.
void Hive::noteFailure(Status status) {
    if (depth_ > 0 && broken_ == kSuccess && sqlite3_get_autocommit(db_)) {
        broken_ = status;
        ++rollbacks_;  // SQLite rolled the transaction back itself
    }
}

}  // namespace zentrel::reg
