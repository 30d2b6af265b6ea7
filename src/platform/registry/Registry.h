#pragma once
// The HKEY_LOCAL_MACHINE hive: keys and typed values in SQLite (registry.db in the machine
// directory). Names compare without case; subkeys enumerate in case-insensitive name order;
// values enumerate in creation order (an overwritten value keeps its place); data is kept byte
// for byte as written. Results are the host's status codes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentrel::reg {

using Status = std::int32_t;
inline constexpr Status kSuccess = 0;            // ERROR_SUCCESS
inline constexpr Status kNotFound = 2;           // ERROR_FILE_NOT_FOUND
inline constexpr Status kAccessDenied = 5;       // ERROR_ACCESS_DENIED
inline constexpr Status kInvalidHandle = 6;      // ERROR_INVALID_HANDLE
inline constexpr Status kInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
inline constexpr Status kDiskFull = 112;         // ERROR_DISK_FULL
inline constexpr Status kMoreData = 234;         // ERROR_MORE_DATA
inline constexpr Status kNoMoreItems = 259;      // ERROR_NO_MORE_ITEMS
inline constexpr Status kCorrupt = 1015;         // ERROR_REGISTRY_CORRUPT: not a hive
inline constexpr Status kIoError = 1016;         // ERROR_REGISTRY_IO_FAILED
inline constexpr Status kKeyDeleted = 1018;      // ERROR_KEY_DELETED: the open key was deleted

enum Type : std::uint32_t {
    kNone = 0,
    kSz = 1,
    kExpandSz = 2,
    kBinary = 3,
    kDword = 4,
    kMultiSz = 7,
};

enum Access : std::uint32_t {
    kRead = 0x20019,       // KEY_READ
    kWrite = 0x20006,      // KEY_WRITE
    kAllAccess = 0xF003F,  // KEY_ALL_ACCESS
};

class Hive;

// The hive file's name in the machine directory.
inline constexpr const char* kHiveFileName = "registry.db";
// A short English text for a status, for messages of tools and tests.
const char* statusText(Status status);

// Opens (creating when missing) a hive file. A file that is not a hive, or an empty (0-byte)
// one, gives kCorrupt and is left untouched; `error` then names the file and what is wrong.
// A missing right to the file or its directory gives kAccessDenied, a full disk kDiskFull.
std::shared_ptr<Hive> openHive(const std::filesystem::path& file, Status& status,
                               std::string* error = nullptr);
// The hive of the current machine directory (registry.db), opened on first use; null when it
// cannot be opened (lastHiveError() tells why, lastHiveStatus() of which kind). The machine
// directory itself is never created here.
std::shared_ptr<Hive> machineHive();
const std::string& lastHiveError();
Status lastHiveStatus();
// Writes are refused with kAccessDenied while false (a standard user's view of HKLM).
void setWriteAllowed(Hive& hive, bool allowed);

// An open key handle (HKEY). Move-only; closes itself.
class Key {
public:
    Key();
    ~Key();
    Key(Key&&) noexcept;
    Key& operator=(Key&&) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool isOpen() const;
    void close();
    // Full path below the hive root as the key's names are stored (root: empty).
    const std::string& path() const;

    struct State;
    std::shared_ptr<State> state_;
};

// HKEY_LOCAL_MACHINE of the machine hive. Opening "" below it gives the root again.
const Key& hklm();
// The root of a given hive (tests, tools).
Key rootOf(const std::shared_ptr<Hive>& hive);

// Rights are checked as the host does: queryValue, enumValue and queryInfo need KEY_QUERY_VALUE
// (0x1) on the handle, enumKey KEY_ENUMERATE_SUB_KEYS (0x8), setValue and deleteValue
// KEY_SET_VALUE (0x2), creating a subkey KEY_CREATE_SUB_KEY (0x4) on the parent; deleteKey and
// deleteTree need only a writable hive. The view bits (0x100, 0x200) are accepted and ignored.
// Name comparison folds ASCII letters only (a-z equals A-Z; other bytes compare as they are);
// subkeys sort by the names with a-z turned into A-Z. Empty parts of a path ("a\\b") are skipped.
// Every operation on a handle whose key was deleted meanwhile gives kKeyDeleted.
Status openKey(const Key& parent, std::string_view subkey, std::uint32_t access, Key& out);
// Creates every missing key on the way; `created` tells whether the last one was new.
Status createKey(const Key& parent, std::string_view subkey, std::uint32_t access, Key& out,
                 bool* created = nullptr);
// RegQueryValueEx: with data null only the size is returned; when *size is too small the call
// gives kMoreData and sets *size to the size needed. type may be null.
Status queryValue(const Key& key, std::string_view name, std::uint32_t* type, void* data,
                  std::uint32_t* size);
Status setValue(const Key& key, std::string_view name, std::uint32_t type, const void* data,
                std::uint32_t size);
Status deleteValue(const Key& key, std::string_view name);
// Subkey `index` in case-insensitive name order; kNoMoreItems past the end.
Status enumKey(const Key& key, std::uint32_t index, std::string& name);
// Value `index` in creation order; *size semantics as queryValue (name is always filled).
Status enumValue(const Key& key, std::uint32_t index, std::string& name, std::uint32_t* type, void* data,
                 std::uint32_t* size);
Status queryInfo(const Key& key, std::uint32_t* subkeys, std::uint32_t* values);
// Every value of a key in one read, in enumValue's order; needs what enumValue needs.
struct ValueData {
    std::string name;
    std::uint32_t type = kNone;
    std::string data;
};
Status queryValues(const Key& key, std::vector<ValueData>& out);
// Deletes a key that has no subkeys (RegDeleteKey).
Status deleteKey(const Key& parent, std::string_view subkey);
// Deletes a key with everything below it (SHDeleteKey / RegDeleteTree). With an empty subkey the
// key itself stays and only its values and subkeys go.
Status deleteTree(const Key& parent, std::string_view subkey);

// Groups writes on one hive into one atomic commit. Nested scopes join the outer one. Without
// commit() the destructor rolls back (an inner scope rolls back only its own writes). Scopes
// belong to the hive's one connection: open and end them in order, on one thread.
class Transaction {
public:
    explicit Transaction(const Key& anyKeyOfHive = hklm());
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Status status() const { return status_; }
    Status commit();

private:
    std::shared_ptr<Hive> hive_;
    Status status_ = kSuccess;
    bool done_ = false;
};

// Groups reads on one hive: they see one state of it, and the file's read lock is taken once
// for all of them instead of once per read (a listing of many keys is several times faster).
// A write inside ends the snapshot and a new one begins after it. Ends in order, on one thread.
class ReadSnapshot {
public:
    explicit ReadSnapshot(const Key& anyKeyOfHive = hklm());
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    std::shared_ptr<Hive> hive_;
};

}  // namespace zentrel::reg
