/*
 * Offers a registry-style tree of keys and values on top of a SQLite-backed Hive. A Key carries a
 * State with its shared hive, row id, path and granted rights; calls on it take the hive's mutex,
 * check rights, run a prepared statement and turn SQLite codes into a Status. Writes run inside a
 * WriteScope, which nests in a Transaction when one is open. Since a key can be deleted while a
 * handle to it is still open, lookups that find nothing check the key itself before answering. The
 * machine's own hive is opened on first use and dropped when the machine changes.
 */
#include "platform/registry/Registry.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/registry/Hive.h"
#include "platform/system/Machine.h"

namespace zentrel::reg {

// What an open Key points to. Statements find the key by `id`; `path` is only the text that
// Key::path() returns, and it stays empty for the root.
struct Key::State {
    // Shared ownership keeps the hive open for as long as any key into it is open, even after
    // dropMachineHive has let go of it.
    std::shared_ptr<Hive> hive;
    std::int64_t id = 0;
    std::string path;
    // The rights after effectiveAccess, with the generic bits already turned into specific ones,
    // so later checks test a single bit.
    std::uint32_t access = 0;
    // The subkeys' names in enumeration order, as read under `subkeysStamp`: enumerating by
    // index is then one read for the whole walk instead of one growing read per index.
    std::vector<std::string> subkeys;
    // A default stamp means that no usable list is cached.
    Hive::ChangeStamp subkeysStamp;
};

namespace {

// Access bits that the calls check (the host's KEY_... rights).
constexpr std::uint32_t kQueryValueRight = 0x0001;
constexpr std::uint32_t kSetValueRight = 0x0002;
constexpr std::uint32_t kCreateSubKeyRight = 0x0004;
constexpr std::uint32_t kEnumerateRight = 0x0008;
// Asking for any of these bits is refused by openKey and createKey while the hive does not allow
// writing.
constexpr std::uint32_t kWriteRights = 0x0002 | 0x0004 | 0x0020 | 0x00010000 | 0x00040000 | 0x00080000;

// Only adds bits and keeps the requested ones. MAXIMUM_ALLOWED adapts to the hive, so it adds just
// kRead where writing is not allowed, whereas GENERIC_WRITE adds kWrite regardless and leaves the
// refusal to the caller.
std::uint32_t effectiveAccess(std::uint32_t access, bool writable) {
    if (access & 0x80000000u) access |= kRead;                          // GENERIC_READ
    if (access & 0x40000000u) access |= kWrite;                         // GENERIC_WRITE
    if (access & 0x20000000u) access |= kRead;                          // GENERIC_EXECUTE
    if (access & 0x10000000u) access |= kAllAccess;                     // GENERIC_ALL
    if (access & 0x02000000u) access |= writable ? kAllAccess : kRead;  // MAXIMUM_ALLOWED
    return access;
}

// Key::path() returns a reference, so a closed key needs a string that outlives the call.
const std::string kEmpty;

// Null for a key that was never opened, was closed or was moved from.
Key::State* stateOf(const Key& key) {
    return key.state_.get();
}

// Binds without copying (SQLITE_STATIC), so the bytes must stay alive and unchanged until the
// statement has finished with them.
void bindBytes(sqlite3_stmt* s, int index, std::string_view bytes) {
    if (bytes.empty()) {
        // An empty view may hold a null pointer, which sqlite3_bind_blob would bind as NULL; in
        // SQL, NULL equals nothing, so the empty default name would not be found by comparison.
        sqlite3_bind_zeroblob(s, index, 0);
    } else {
        sqlite3_bind_blob(s, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    }
}

// The view points into SQLite's own memory and ends with the next step or reset of the statement;
// callers copy out of it before that.
std::string_view columnBytes(sqlite3_stmt* s, int col) {
    // SQLite returns a null pointer for a zero-length blob, hence the empty view below.
    const void* p = sqlite3_column_blob(s, col);
    int n = sqlite3_column_bytes(s, col);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string_view();
}

// 1 when the key exists, 0 when it was deleted, a negative SQLite code on failure.
Status keyExists(Hive& h, std::int64_t id, bool& exists) {
    sqlite3_stmt* s = h.stmt(Sql::kKeyExists);
    if (!s) return kCorrupt;
    StmtScope scope(s);
    sqlite3_bind_int64(s, 1, id);
    int rc = h.step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return h.toStatus(rc);
    // Written only on success; after a failed step the caller's value is left as it was.
    exists = rc == SQLITE_ROW;
    return kSuccess;
}

// Turns a missing row into kKeyDeleted, so that callers can pass the result straight on.
Status requireKey(Hive& h, std::int64_t id) {
    bool exists = false;
    Status st = keyExists(h, id, exists);
    if (st != kSuccess) return st;
    return exists ? kSuccess : kKeyDeleted;
}

// The status for a lookup that found no row: the key itself may be gone.
Status missing(Hive& h, std::int64_t id, Status otherwise) {
    Status st = requireKey(h, id);
    return st == kSuccess ? otherwise : st;
}

// Runs one write as its own atomic step: the outermost write is a transaction of its own,
// a write inside a Transaction a savepoint of it.
class WriteScope {
public:
    // The constructor cannot return a failure, so callers must look at status() before they write.
    explicit WriteScope(Hive& h) : h_(h), status_(h.begin()) {}
    ~WriteScope() {
        // Leaving without finish() undoes the step; `done_` makes sure that end() runs once for
        // the begin() in the constructor.
        if (!done_) h_.end(false);
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    Status status() const { return status_; }
    Status finish(Status result) {
        done_ = true;
        // A failed begin() outranks whatever the caller passes in.
        if (status_ != kSuccess) result = status_;
        if (result != kSuccess) {
            h_.noteFailure(result);
            h_.end(false);
            return result;
        }
        // Ending the step can fail as well, so a write has succeeded only when this returns
        // kSuccess.
        return h_.end(true);
    }

private:
    Hive& h_;
    Status status_;
    bool done_ = false;
};

// Empty parts are dropped, so "\a\\b" gives "a" and "b", and an empty path gives no parts, which
// makes walk stay on its starting key. The parts are views into `path`.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Follows `subkey` from `from`, creating the missing keys when `create` is set.
Status walk(Hive& h, const Key::State& from, std::string_view subkey, bool create, Key::State& out,
            bool* created) {
    // Without this check an empty subkey would succeed on a key that is already gone, as the loop
    // below would not run at all.
    Status st = requireKey(h, from.id);
    if (st != kSuccess) return st;
    out.hive = from.hive;
    out.id = from.id;
    out.path = from.path;
    bool madeLast = false;
    for (std::string_view part : splitPath(subkey)) {
        std::string fold = foldName(part);
        sqlite3_stmt* s = h.stmt(Sql::kFindKey);
        if (!s) return kCorrupt;
        int rc;
        {
            StmtScope scope(s);
            sqlite3_bind_int64(s, 1, out.id);
            bindBytes(s, 2, fold);
            rc = h.step(s);
            if (rc == SQLITE_ROW) {
                out.id = sqlite3_column_int64(s, 0);
                if (!out.path.empty()) out.path += '\\';
                // Takes the spelling stored in the hive, not the one the caller typed.
                out.path += columnBytes(s, 1);
                // `created` speaks of the last part only: walking a\b\c with just a present makes
                // b and c and reports true, while a path that exists in full reports false.
                madeLast = false;
                continue;
            }
        }
        if (rc != SQLITE_DONE) return h.toStatus(rc);
        if (!create) return kNotFound;
        // The right is asked for only when a key really has to be made, so createKey on an
        // existing path works without it.
        if (!(from.access & kCreateSubKeyRight)) return kAccessDenied;
        sqlite3_stmt* ins = h.stmt(Sql::kInsertKey);
        if (!ins) return kCorrupt;
        StmtScope scope(ins);
        sqlite3_bind_int64(ins, 1, out.id);
        bindBytes(ins, 2, part);
        bindBytes(ins, 3, fold);
        rc = h.step(ins);
        if (rc != SQLITE_DONE) return h.toStatus(rc);
        // This is the connection's latest insert, so it has to be read before any other insert
        // runs; the new id is the parent for the next part.
        out.id = sqlite3_last_insert_rowid(sqlite3_db_handle(ins));
        if (!out.path.empty()) out.path += '\\';
        out.path += part;
        madeLast = true;
    }
    if (created) *created = madeLast;
    return kSuccess;
}

// Copies a type and data column into the caller's RegQueryValueEx-style buffer.
Status deliver(sqlite3_stmt* s, int typeCol, int dataCol, std::uint32_t* type, void* data,
               std::uint32_t* size) {
    std::string_view bytes = columnBytes(s, dataCol);
    auto len = static_cast<std::uint32_t>(bytes.size());
    if (type) *type = static_cast<std::uint32_t>(sqlite3_column_int64(s, typeCol));
    // Without a buffer this is a question about type and size only.
    if (!data) {
        if (size) *size = len;
        return kSuccess;
    }
    // Nothing is copied in part: 10 stored bytes and a 4-byte buffer set `size` to 10 and give
    // kMoreData, so the caller can retry with enough room. The type has already been delivered.
    if (*size < len) {
        *size = len;
        return kMoreData;
    }
    if (len) std::memcpy(data, bytes.data(), len);
    *size = len;
    return kSuccess;
}

// Deleting no rows is a success here, so emptying a key that has no values does not fail.
Status runDelete(Hive& h, Sql which, std::int64_t id, int* changes = nullptr) {
    sqlite3_stmt* s = h.stmt(which);
    if (!s) return kCorrupt;
    StmtScope scope(s);
    sqlite3_bind_int64(s, 1, id);
    int rc = h.step(s);
    if (rc != SQLITE_DONE) return h.toStatus(rc);
    if (changes) *changes = sqlite3_changes(sqlite3_db_handle(s));
    return kSuccess;
}

Status count(Hive& h, Sql which, std::int64_t id, std::uint32_t& n) {
    sqlite3_stmt* s = h.stmt(which);
    if (!s) return kCorrupt;
    StmtScope scope(s);
    sqlite3_bind_int64(s, 1, id);
    int rc = h.step(s);
    // A counting statement is expected to yield one row even for zero items, so finishing without
    // a row is reported as damage.
    if (rc != SQLITE_ROW) return h.toStatus(rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
    n = static_cast<std::uint32_t>(sqlite3_column_int64(s, 0));
    return kSuccess;
}

// The process-wide machine hive with its root key and the outcome of the latest attempt to open
// it, guarded by `mutex`.
struct MachineHive {
    std::mutex mutex;
    bool hooked = false;
    std::shared_ptr<Hive> hive;
    Key root;
    std::string error;
    Status status = kSuccess;
};

MachineHive& machine() {
    static MachineHive m;
    return m;
}

// Runs when the machine changes. It leaves `hooked` set, so the callback is not registered twice,
// and the next machineHive() opens the hive of the directory valid then.
void dropMachineHive() {
    MachineHive& m = machine();
    std::lock_guard lock(m.mutex);
    m.hive.reset();
    m.root.close();
    m.error.clear();
    m.status = kSuccess;
}

}  // namespace

const char* statusText(Status status) {
    switch (status) {
        case kSuccess:
            return "success";
        case kNotFound:
            return "not found";
        case kAccessDenied:
            return "access denied";
        case kInvalidHandle:
            return "invalid key handle";
        case kInvalidParameter:
            return "invalid parameter";
        case kMoreData:
            return "buffer too small";
        case kNoMoreItems:
            return "no more items";
        case kCorrupt:
            return "registry hive damaged or not a hive";
        case kIoError:
            return "registry I/O error";
        case kDiskFull:
            return "disk full";
        case kKeyDeleted:
            return "the key was deleted";
        default:
            return "registry error";
    }
}

std::shared_ptr<Hive> openHive(const std::filesystem::path& file, Status& status, std::string* error) {
    std::string text;
    auto hive = Hive::open(file, status, text);
    // Overwrites the caller's text on success too, so an old message does not linger.
    if (error) *error = text;
    return hive;
}

std::shared_ptr<Hive> machineHive() {
    MachineHive& m = machine();
    std::lock_guard lock(m.mutex);
    if (!m.hooked) {
        // Registered before the first open, so a change of machine after that open is noticed.
        sys::onMachineChange(dropMachineHive);
        m.hooked = true;
    }
    // A failed open leaves the pointer null, so the next call tries again instead of repeating the
    // old failure.
    if (!m.hive) {
        const auto& dir = sys::machineDir();
        std::error_code ec;
        Status st = kSuccess;
        // The error_code overload does not throw; a directory that cannot be examined counts as
        // missing.
        if (!std::filesystem::is_directory(dir, ec)) {
            st = kNotFound;
            m.error = "the machine directory " + dir.string() + " does not exist";
        } else {
            m.hive = Hive::open(dir / kHiveFileName, st, m.error);
        }
        m.status = st;
        // With no hive this becomes a closed key, and calls made through hklm() then answer
        // kInvalidHandle.
        m.root = rootOf(m.hive);
    }
    return m.hive;
}

const std::string& lastHiveError() {
    MachineHive& m = machine();
    std::lock_guard lock(m.mutex);
    return m.error;
}

Status lastHiveStatus() {
    MachineHive& m = machine();
    std::lock_guard lock(m.mutex);
    // Also kSuccess when no open has been attempted yet or since the last change of machine.
    return m.status;
}

void setWriteAllowed(Hive& hive, bool allowed) {
    std::lock_guard lock(hive.mutex);
    // Writes check this flag on each call, so clearing it stops keys that were opened for writing
    // earlier. Setting it does not widen the rights of keys already open.
    hive.writeAllowed = allowed;
}

Key::Key() = default;
Key::~Key() = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

bool Key::isOpen() const {
    return state_ != nullptr;
}
void Key::close() {
    state_.reset();
}
const std::string& Key::path() const {
    return state_ ? state_->path : kEmpty;
}

const Key& hklm() {
    // Called for its effect: it opens the hive if needed and fills in the root returned below.
    machineHive();
    return machine().root;
}

Key rootOf(const std::shared_ptr<Hive>& hive) {
    Key k;
    if (hive) {
        k.state_ = std::make_shared<Key::State>();
        k.state_->hive = hive;
        k.state_->id = kRootId;
        // Full rights even on a hive that may not be written; writeAllowed is checked separately
        // by the calls that write.
        k.state_->access = kAllAccess;
    }
    return k;
}

Status openKey(const Key& parent, std::string_view subkey, std::uint32_t access, Key& out) {
    Key::State* from = stateOf(parent);
    if (!from) {
        out.close();
        return kInvalidHandle;
    }
    // This copy keeps the hive and its locked mutex alive when `out` is the same key as `parent`
    // and closing it drops the last other reference. It is declared before the lock, so it is
    // released after the unlock.
    auto hive = from->hive;
    std::lock_guard lock(hive->mutex);
    access = effectiveAccess(access, hive->writeAllowed);
    if (!hive->writeAllowed && (access & kWriteRights)) {
        out.close();
        return kAccessDenied;
    }
    // Built apart from `out`, so that `parent` and `out` may be the same key and walk still reads
    // an intact starting point.
    auto next = std::make_shared<Key::State>();
    Status st = walk(*hive, *from, subkey, false, *next, nullptr);
    if (st != kSuccess) {
        out.close();
        return st;
    }
    next->access = access;
    out.state_ = std::move(next);
    return kSuccess;
}

Status createKey(const Key& parent, std::string_view subkey, std::uint32_t access, Key& out, bool* created) {
    Key::State* from = stateOf(parent);
    if (!from) {
        out.close();
        return kInvalidHandle;
    }
    auto hive = from->hive;
    std::lock_guard lock(hive->mutex);
    access = effectiveAccess(access, hive->writeAllowed);
    auto next = std::make_shared<Key::State>();
    Status st;
    if (!hive->writeAllowed) {
        // A read-only view may still open what exists.
        st = (access & kWriteRights) ? kAccessDenied : walk(*hive, *from, subkey, false, *next, nullptr);
        // The missing key would have to be created, which is what is not allowed here.
        if (st == kNotFound) st = kAccessDenied;
        if (st == kSuccess && created) *created = false;
    } else {
        WriteScope scope(*hive);
        st = scope.status();
        if (st == kSuccess) st = walk(*hive, *from, subkey, true, *next, created);
        // Finished before `out` is touched, so the caller does not get a key whose creation was
        // rolled back. `created` means something only when the call succeeds.
        st = scope.finish(st);
    }
    if (st != kSuccess) {
        out.close();
        return st;
    }
    next->access = access;
    out.state_ = std::move(next);
    return kSuccess;
}

Status queryValue(const Key& key, std::string_view name, std::uint32_t* type, void* data,
                  std::uint32_t* size) {
    Key::State* k = stateOf(key);
    if (!k) return kInvalidHandle;
    if (data && !size) return kInvalidParameter;
    Hive& h = *k->hive;
    std::lock_guard lock(h.mutex);
    if (!(k->access & kQueryValueRight)) return kAccessDenied;
    sqlite3_stmt* s = h.stmt(Sql::kGetValue);
    if (!s) return kCorrupt;
    std::string fold = foldName(name);
    int rc;
    {
        StmtScope scope(s);
        sqlite3_bind_int64(s, 1, k->id);
        bindBytes(s, 2, fold);
        rc = h.step(s);
        // Delivered inside the scope, while the row's memory is still valid.
        if (rc == SQLITE_ROW) return deliver(s, 0, 1, type, data, size);
    }
    if (rc != SQLITE_DONE) return h.toStatus(rc);
    // No row can mean no such value or no such key; missing() tells the two apart.
    return missing(h, k->id, kNotFound);
}

namespace {

// The frame of every write to one key's values: the right to set values, one atomic write, the
// key still there; `write` runs the statement and gives its status.
template <typename Write>
Status writeValues(const Key& key, Write write) {
    Key::State* k = stateOf(key);
    if (!k) return kInvalidHandle;
    Hive& h = *k->hive;
    std::lock_guard lock(h.mutex);
    // Both must hold: the hive's present permission and the right this key was opened with.
    if (!h.writeAllowed || !(k->access & kSetValueRight)) return kAccessDenied;
    WriteScope scope(h);
    Status st = scope.status();
    // Checked inside the atomic step, so that the check and the write that follows see the same
    // state of the hive.
    if (st == kSuccess) st = requireKey(h, k->id);
    if (st == kSuccess) st = write(h, k->id);
    return scope.finish(st);
}

}  // namespace

Status setValue(const Key& key, std::string_view name, std::uint32_t type, const void* data,
                std::uint32_t size) {
    // A closed key is reported ahead of the bad argument. A null pointer with size 0 is accepted
    // and stores empty data.
    if (!data && size) return stateOf(key) ? kInvalidParameter : kInvalidHandle;
    return writeValues(key, [&](Hive& h, std::int64_t id) {
        sqlite3_stmt* s = h.stmt(Sql::kUpsertValue);
        if (!s) return kCorrupt;
        StmtScope stmtScope(s);
        std::string fold = foldName(name);
        sqlite3_bind_int64(s, 1, id);
        // The name goes in twice, as the caller spelled it and folded; lookups such as queryValue
        // pass only the folded form.
        bindBytes(s, 2, name);
        bindBytes(s, 3, fold);
        sqlite3_bind_int64(s, 4, type);
        bindBytes(s, 5, std::string_view(static_cast<const char*>(data), data ? size : 0));
        const int rc = h.step(s);
        return rc == SQLITE_DONE ? kSuccess : h.toStatus(rc);
    });
}

Status deleteValue(const Key& key, std::string_view name) {
    return writeValues(key, [&](Hive& h, std::int64_t id) {
        sqlite3_stmt* s = h.stmt(Sql::kDeleteValue);
        if (!s) return kCorrupt;
        StmtScope stmtScope(s);
        std::string fold = foldName(name);
        sqlite3_bind_int64(s, 1, id);
        bindBytes(s, 2, fold);
        const int rc = h.step(s);
        if (rc != SQLITE_DONE) return h.toStatus(rc);
        // The statement succeeds even when nothing matches, so the number of changed rows decides.
        // With kNotFound the step is rolled back, though it changed nothing.
        return sqlite3_changes(sqlite3_db_handle(s)) == 0 ? kNotFound : kSuccess;
    });
}

Status enumKey(const Key& key, std::uint32_t index, std::string& name) {
    Key::State* k = stateOf(key);
    if (!k) return kInvalidHandle;
    Hive& h = *k->hive;
    std::lock_guard lock(h.mutex);
    if (!(k->access & kEnumerateRight)) return kAccessDenied;
    Hive::ChangeStamp stamp;
    // A stamp that cannot be read falls back to the default one, which forces a fresh read below.
    if (!h.changeStamp(stamp)) stamp = {};
    if (stamp == Hive::ChangeStamp{} || !(stamp == k->subkeysStamp)) {
        // Cleared along with its stamp before reading, so an early return cannot leave an old list
        // looking current.
        k->subkeys.clear();
        k->subkeysStamp = {};
        sqlite3_stmt* s = h.stmt(Sql::kSubkeys);
        if (!s) return kCorrupt;
        StmtScope scope(s);
        sqlite3_bind_int64(s, 1, k->id);
        int rc;
        while ((rc = h.step(s)) == SQLITE_ROW) k->subkeys.emplace_back(columnBytes(s, 0));
        if (rc != SQLITE_DONE) {
            k->subkeys.clear();
            return h.toStatus(rc);
        }
        // The stamp was taken before the rows were read. A change in between gives a different
        // stamp next time and so another read, rather than an outdated list that passes for
        // current.
        k->subkeysStamp = stamp;
    }
    if (index < k->subkeys.size()) {
        name = k->subkeys[index];
        return kSuccess;
    }
    return missing(h, k->id, kNoMoreItems);
}

Status queryValues(const Key& key, std::vector<ValueData>& out) {
    out.clear();
    Key::State* k = stateOf(key);
    if (!k) return kInvalidHandle;
    Hive& h = *k->hive;
    std::lock_guard lock(h.mutex);
    if (!(k->access & kQueryValueRight)) return kAccessDenied;
    sqlite3_stmt* s = h.stmt(Sql::kValuesOf);
    if (!s) return kCorrupt;
    int rc;
    {
        StmtScope scope(s);
        sqlite3_bind_int64(s, 1, k->id);
        while ((rc = h.step(s)) == SQLITE_ROW)
            out.push_back({std::string(columnBytes(s, 0)), static_cast<std::uint32_t>(sqlite3_column_int64(s, 1)),
                           std::string(columnBytes(s, 2))});
    }
    if (rc != SQLITE_DONE) {
        // A list cut short by an error is not handed out.
        out.clear();
        return h.toStatus(rc);
    }
    // An empty result is fine for a key without values but not for a deleted key, so only then is
    // the extra lookup made.
    return out.empty() ? requireKey(h, k->id) : kSuccess;
}

Status enumValue(const Key& key, std::uint32_t index, std::string& name, std::uint32_t* type, void* data,
                 std::uint32_t* size) {
    Key::State* k = stateOf(key);
    if (!k) return kInvalidHandle;
    if (data && !size) return kInvalidParameter;
    Hive& h = *k->hive;
    std::lock_guard lock(h.mutex);
    if (!(k->access & kQueryValueRight)) return kAccessDenied;
    sqlite3_stmt* s = h.stmt(Sql::kValueAt);
    if (!s) return kCorrupt;
    int rc;
    {
        StmtScope scope(s);
        sqlite3_bind_int64(s, 1, k->id);
        sqlite3_bind_int64(s, 2, index);
        rc = h.step(s);
        if (rc == SQLITE_ROW) {
            // The name is set even when the data does not fit, so a caller that gets kMoreData
            // knows which value to retry at the same index.
            name = columnBytes(s, 0);
            return deliver(s, 1, 2, type, data, size);
        }
    }
    if (rc != SQLITE_DONE) return h.toStatus(rc);
    return missing(h, k->id, kNoMoreItems);
}

Status queryInfo(const Key& key, std::uint32_t* subkeys, std::uint32_t* values) {
    Key::State* k = stateOf(key);
    if (!k) return kInvalidHandle;
    Hive& h = *k->hive;
    std::lock_guard lock(h.mutex);
    if (!(k->access & kQueryValueRight)) return kAccessDenied;
    Status st = requireKey(h, k->id);
    std::uint32_t n = 0;
    // Each count is made only when asked for and only while all before it succeeded; a failing
    // count leaves its own output untouched.
    if (st == kSuccess && subkeys && (st = count(h, Sql::kSubkeyCount, k->id, n)) == kSuccess) *subkeys = n;
    if (st == kSuccess && values && (st = count(h, Sql::kValueCount, k->id, n)) == kSuccess) *values = n;
    return st;
}

Status deleteKey(const Key& parent, std::string_view subkey) {
    Key::State* from = stateOf(parent);
    if (!from) return kInvalidHandle;
    Hive& h = *from->hive;
    std::lock_guard lock(h.mutex);
    if (!h.writeAllowed) return kAccessDenied;
    WriteScope scope(h);
    Status st = scope.status();
    Key::State target;
    if (st == kSuccess) st = walk(h, *from, subkey, false, target, nullptr);
    // An empty subkey stands for the parent itself, so the root can be reached here and has to be
    // refused.
    if (st == kSuccess && target.id == kRootId) st = kAccessDenied;
    if (st == kSuccess) {
        sqlite3_stmt* s = h.stmt(Sql::kHasSubkeys);
        // Goes through finish() so that the failure is noted before the rollback.
        if (!s) return scope.finish(kCorrupt);
        StmtScope stmtScope(s);
        sqlite3_bind_int64(s, 1, target.id);
        int rc = h.step(s);
        if (rc == SQLITE_ROW) {
            st = kAccessDenied;  // RegDeleteKey refuses a key that still has subkeys
        } else if (rc != SQLITE_DONE) {
            st = h.toStatus(rc);
        }
    }
    // Values and key go in one atomic step: if removing the key fails, its values come back.
    if (st == kSuccess) st = runDelete(h, Sql::kDeleteValuesOf, target.id);
    if (st == kSuccess) st = runDelete(h, Sql::kDeleteLeaf, target.id);
    return scope.finish(st);
}

Status deleteTree(const Key& parent, std::string_view subkey) {
    Key::State* from = stateOf(parent);
    if (!from) return kInvalidHandle;
    Hive& h = *from->hive;
    std::lock_guard lock(h.mutex);
    if (!h.writeAllowed) return kAccessDenied;
    WriteScope scope(h);
    Status st = scope.status();
    Key::State target;
    if (st == kSuccess) st = walk(h, *from, subkey, false, target, nullptr);
    if (st == kSuccess) {
        // Tests the split path rather than the string, so a lone separator also counts as no
        // subkey.
        if (splitPath(subkey).empty()) {
            // No subkey: empty the key itself, as RegDeleteTree does with a null subkey.
            st = runDelete(h, Sql::kDeleteValuesOf, target.id);
            if (st == kSuccess) st = runDelete(h, Sql::kDeleteBelowValues, target.id);
            if (st == kSuccess) st = runDelete(h, Sql::kDeleteBelowKeys, target.id);
        } else {
            // Here the key itself goes too. At least one part was walked, so the target lies below
            // the starting key and no test for the root is needed.
            st = runDelete(h, Sql::kDeleteTreeValues, target.id);
            if (st == kSuccess) st = runDelete(h, Sql::kDeleteTreeKeys, target.id);
        }
    }
    return scope.finish(st);
}

Transaction::Transaction(const Key& anyKeyOfHive) {
    Key::State* k = stateOf(anyKeyOfHive);
    if (!k) {
        status_ = kInvalidHandle;
        // There is no hive to end anything on, so commit() and the destructor must both return
        // early.
        done_ = true;
        return;
    }
    hive_ = k->hive;
    // Held only while beginning, because the calls made inside the transaction lock the mutex
    // themselves.
    std::lock_guard lock(hive_->mutex);
    status_ = hive_->begin();
}

Transaction::~Transaction() {
    // Without a commit() everything written since the constructor is rolled back.
    if (done_) return;
    std::lock_guard lock(hive_->mutex);
    hive_->end(false);
}

Status Transaction::commit() {
    // A second commit() repeats the first result and does not end the transaction twice.
    if (done_) return status_;
    done_ = true;
    std::lock_guard lock(hive_->mutex);
    // When begin() failed this ends without committing, and the original failure is the one
    // returned.
    Status s = hive_->end(status_ == kSuccess);
    if (status_ == kSuccess) status_ = s;
    return status_;
}

ReadSnapshot::ReadSnapshot(const Key& anyKeyOfHive) {
    Key::State* k = stateOf(anyKeyOfHive);
    // For a closed key the snapshot does nothing, and the destructor sees the empty pointer.
    if (!k) return;
    // Holding the hive lets the destructor end the read even if all keys have been closed
    // meanwhile.
    hive_ = k->hive;
    std::lock_guard lock(hive_->mutex);
    hive_->beginRead();
}

ReadSnapshot::~ReadSnapshot() {
    if (!hive_) return;
    std::lock_guard lock(hive_->mutex);
    hive_->endRead();
}

}  // namespace zentrel::reg
