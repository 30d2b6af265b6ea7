#pragma once
// The connection behind one open hive file: the SQLite database, its cached statements, the
// wait for other processes, and the transaction levels. Only Registry.cpp uses it.
//
// Layout: table `keys` (id, parent, name, fold) and table `vals` (id, key, name, fold, type,
// data). `fold` is the name with ASCII a-z turned into A-Z; it is what names are compared and
// subkeys sorted by (bytes above 0x7F compare as they are). Values sort by id, which an
// overwrite keeps. Key ids are never reused, so a handle can tell that its key was deleted.
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/registry/Registry.h"

namespace zentrel::reg {

inline constexpr std::int64_t kRootId = 1;

enum class Sql : int {
    kBegin,
    kCommit,
    kRollback,
    kSavepoint,
    kRelease,
    kRollbackTo,
    kFindKey,
    kKeyExists,
    kInsertKey,
    kSubkeyCount,
    kValueCount,
    kGetValue,
    kUpsertValue,
    kDeleteValue,
    kValueAt,
    kHasSubkeys,
    kDeleteLeaf,
    kDeleteTreeValues,
    kDeleteTreeKeys,
    kDeleteValuesOf,
    kDeleteBelowValues,
    kDeleteBelowKeys,
    kSubkeys,
    kDataVersion,
    kBeginRead,
    kEndRead,
    kValuesOf,
    kCount
};

class Hive {
public:
    static std::shared_ptr<Hive> open(const std::filesystem::path& file, Status& status, std::string& error);
    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    // One statement, reset and unbound, ready for binding. Null only when the schema is damaged.
    sqlite3_stmt* stmt(Sql which);
    // sqlite3_step with a retry while another process holds a lock outside a transaction.
    int step(sqlite3_stmt* s);
    Status toStatus(int rc) const;

    // Transaction levels: the outermost is BEGIN IMMEDIATE, inner ones savepoints.
    Status begin();
    Status end(bool commit);
    // A read snapshot (ReadSnapshot): one read transaction for many reads. A write transaction
    // begun inside ends it, and a new one starts when the write is done.
    void beginRead();
    void endRead();
    // After a failed statement: notes when SQLite gave up the whole transaction.
    void noteFailure(Status status);

    const std::filesystem::path& file() const { return file_; }

    // What the hive has seen change: this connection's writes and rollbacks, and the commits of
    // other connections. What was read under one stamp may be reused while the stamp stays.
    struct ChangeStamp {
        std::int64_t writes = -1, rollbacks = -1, others = -1;
        bool operator==(const ChangeStamp&) const = default;
    };
    // False when it cannot be told (nothing read may then be reused).
    bool changeStamp(ChangeStamp& out);

    std::recursive_mutex mutex;
    bool writeAllowed = true;

private:
    Hive() = default;
    Status exec(Sql which);
    void openRead();
    void closeRead();

    sqlite3* db_ = nullptr;
    std::filesystem::path file_;
    std::array<sqlite3_stmt*, static_cast<int>(Sql::kCount)> stmts_{};
    int depth_ = 0;
    int readDepth_ = 0;
    bool readOpen_ = false;
    std::int64_t rollbacks_ = 0;
    Status broken_ = kSuccess;  // set when the outer transaction can no longer commit
};

std::string foldName(std::string_view name);

// Resets a statement when it goes out of scope, so that no read stays open.
class StmtScope {
public:
    explicit StmtScope(sqlite3_stmt* s) : s_(s) {}
    ~StmtScope() {
        if (s_) sqlite3_reset(s_);
    }
    StmtScope(const StmtScope&) = delete;
    StmtScope& operator=(const StmtScope&) = delete;

private:
    sqlite3_stmt* s_;
};

}  // namespace zentrel::reg
