/*
 * Seals and opens byte blobs with AES-256-GCM under one key per machine directory. Both directions
 * fetch the key through machineKey, which serves it from a process-wide cache or else reads the
 * key file, making a missing file first when the caller is sealing. Opening checks a blob's
 * length, magic and version before it asks for the key. The cache is guarded by a mutex, remembers
 * which directory its key came from, and is emptied by dropCachedKey, which is also hooked to
 * machine changes. Failures come back as nullopt with an optional text reason.
 */
#include "platform/registry/Protect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/crypto/Crypto.h"
#include "platform/system/Machine.h"
#include "platform/system/PrivateFiles.h"

namespace zentrel::protect {
namespace {

namespace fs = std::filesystem;
using Key = std::array<std::uint8_t, 32>;

constexpr std::uint8_t kMagic[4] = {'Z', 'W', 'P', 'B'};
constexpr std::uint8_t kVersion = 1;
// Magic plus version byte. Header, nonce and tag must add up to kBlobOverhead in Protect.h (5 + 12
// + 16 = 33), because unprotectData cuts a blob using both.
constexpr std::size_t kHeaderSize = 5;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr const char* kKeyFileName = "protect.key";

void setReason(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
}

std::string errnoText(const std::string& what, const fs::path& file) {
    return what + " '" + file.string() + "': " + std::strerror(errno);
}

// Owns one descriptor and closes it on scope exit. After release() it holds -1, so the destructor
// does not close the number a second time.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// kMissing stands for ENOENT alone. It is the one result that lets machineKey create a key;
// kFailed stops there, so a key file that exists but cannot be used is left as it is.
enum class Load { kOk, kMissing, kFailed };

// Reads an existing key file and checks that it is ours alone and exactly 32 bytes long.
Load readKeyFile(const fs::path& file, Key& key, std::string* reason) {
    // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, and that ends
    // as kFailed, not kMissing.
    Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return Load::kMissing;
        setReason(reason, errnoText("cannot open the machine key", file));
        return Load::kFailed;
    }
    struct stat st {};
    // Inspects the open descriptor rather than the path, so the file that is checked is the file
    // that is read.
    if (::fstat(fd.get(), &st) != 0) {
        setReason(reason, errnoText("cannot inspect the machine key", file));
        return Load::kFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        setReason(reason, "the machine key '" + file.string() + "' is not a regular file");
        return Load::kFailed;
    }
    // The mask covers the group and other bits: 0640 & 077 = 040 is refused, 0600 & 077 = 0
    // passes.
    if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
        setReason(reason, "the machine key '" + file.string() +
                              "' is readable by others or not owned by this user; refusing to use it");
        return Load::kFailed;
    }
    if (st.st_size != static_cast<off_t>(key.size())) {
        setReason(reason, "the machine key '" + file.string() + "' has " + std::to_string(st.st_size) +
                              " bytes instead of 32; refusing to use or replace it");
        return Load::kFailed;
    }
    std::size_t got = 0;
    // read() may deliver fewer bytes than asked for, so the loop goes on until 32 have arrived.
    // End of file before that is a failure, and the partial key is wiped.
    while (got < key.size()) {
        ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            crypto::wipe(key);
            setReason(reason, errnoText("cannot read the machine key", file));
            return Load::kFailed;
        }
        got += static_cast<std::size_t>(n);
    }
    return Load::kOk;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Flushes the directory entry, so that the new file name survives a crash. Best effort: the
// outcome is not reported.
void syncDir(const fs::path& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

// Writes a fresh key to a private temporary file and links it into place. link() never replaces
// an existing name, so of two racing processes one wins and the other then reads the winner's key.
Load createKeyFile(const fs::path& dir, const fs::path& file, std::string* reason) {
    std::string error;
    if (!sys::createPrivateDirectories(dir, &error)) {
        setReason(reason, "cannot create the machine directory '" + dir.string() + "': " + error);
        return Load::kFailed;
    }
    Key key{};
    std::array<std::uint8_t, 8> salt{};
    if (!crypto::randomBytes(key) || !crypto::randomBytes(salt)) {
        setReason(reason, "the random generator failed; no machine key was made");
        return Load::kFailed;
    }
    std::string suffix;
    // Uses the low four bits of a byte for one digit, so eight random bytes give eight hex digits;
    // 0xa7 becomes '7'.
    for (std::uint8_t b : salt) suffix += "0123456789abcdef"[b & 15];
    const fs::path temp =
        dir / (std::string(kKeyFileName) + ".tmp." + std::to_string(::getpid()) + "." + suffix);
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        crypto::wipe(key);
        setReason(reason, errnoText("cannot create the machine key", temp));
        return Load::kFailed;
    }
    // The umask may have taken bits from the mode given to open, so fchmod sets exactly 0600. The
    // fsync comes before link(), so the final name does not appear before the contents are
    // flushed.
    const bool written =
        ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), key.data(), key.size()) && ::fsync(fd.get()) == 0;
    crypto::wipe(key);
    ::close(fd.release());
    if (!written) {
        setReason(reason, errnoText("cannot write the machine key", temp));
        ::unlink(temp.c_str());
        return Load::kFailed;
    }
    // EEXIST means another process put its key in place first. That counts as success: this key is
    // dropped with the temporary file, and machineKey reads the one that is there.
    if (::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
        setReason(reason, errnoText("cannot put the machine key in place", file));
        ::unlink(temp.c_str());
        return Load::kFailed;
    }
    ::unlink(temp.c_str());
    syncDir(dir);
    return Load::kOk;
}

// `key` and `dir` mean something only while `valid` is set; `mutex` guards the three together.
struct Cache {
    std::mutex mutex;
    bool valid = false;
    fs::path dir;
    Key key{};
};

Cache& cache() {
    static Cache c;
    return c;
}

void registerHook() {
    static std::once_flag once;
    std::call_once(once, [] { sys::onMachineChange(&dropCachedKey); });
}

// Copies the machine key into `key`. With `create` a missing key file is made first.
bool machineKey(Key& key, bool create, std::string* reason) {
    registerHook();
    Cache& c = cache();
    // The mutex is not recursive and dropCachedKey takes it too, so nothing called from here on
    // may end up in dropCachedKey on this thread.
    std::lock_guard lock(c.mutex);
    const fs::path dir = sys::machineDir();
    // Comparing the directory as well keeps a key from one machine directory from being used for
    // another.
    if (c.valid && c.dir == dir) {
        key = c.key;
        return true;
    }
    const fs::path file = dir / kKeyFileName;
    Load load = readKeyFile(file, key, reason);
    if (load == Load::kMissing) {
        // Opening a blob must not create a key: a fresh random key could not open anything sealed
        // earlier.
        if (!create) {
            setReason(reason, "this machine has no key '" + file.string() + "'; nothing protected here");
            return false;
        }
        if (createKeyFile(dir, file, reason) != Load::kOk) return false;
        // Reads the key back from the file instead of taking the generated one, since another
        // process may have won the race.
        load = readKeyFile(file, key, reason);
        if (load == Load::kMissing) setReason(reason, "the machine key '" + file.string() + "' vanished");
    }
    if (load != Load::kOk) return false;
    crypto::wipe(c.key);
    c.key = key;
    c.dir = dir;
    c.valid = true;
    return true;
}

ByteView bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Copies that machineKey already handed out are not affected; the next call reads the file again.
void dropCachedKey() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    crypto::wipe(c.key);
    c.valid = false;
    c.dir.clear();
}

std::optional<Bytes> protectData(ByteView plain, std::string* reason) {
    Key key{};
    if (!machineKey(key, true, reason)) return std::nullopt;
    Bytes blob(kHeaderSize + kNonceSize);
    std::memcpy(blob.data(), kMagic, sizeof kMagic);
    blob[4] = kVersion;
    // `header` and `nonce` point into `blob`, so it must not grow until encryption is done. The
    // inserts below may reallocate it and leave both dangling.
    ByteView header(blob.data(), kHeaderSize);
    std::span<std::uint8_t> nonce(blob.data() + kHeaderSize, kNonceSize);
    // GCM loses its protection if a nonce repeats under the same key, hence a fresh one for each
    // blob.
    if (!crypto::randomBytes(nonce)) {
        crypto::wipe(key);
        setReason(reason, "the random generator failed");
        return std::nullopt;
    }
    std::array<std::uint8_t, kTagSize> tag{};
    auto sealed = crypto::aesGcmEncrypt(key, nonce, header, plain, tag);
    crypto::wipe(key);
    if (!sealed) {
        setReason(reason, "encryption failed");
        return std::nullopt;
    }
    blob.insert(blob.end(), sealed->begin(), sealed->end());
    blob.insert(blob.end(), tag.begin(), tag.end());
    return blob;
}

std::optional<Bytes> protectText(std::string_view text, std::string* reason) {
    return protectData(bytesOf(text), reason);
}

std::optional<Bytes> unprotectData(ByteView blob, std::string* reason) {
    // Makes the fixed offsets below valid. Exactly 33 bytes is accepted and means an empty
    // plaintext.
    if (blob.size() < kBlobOverhead) {
        setReason(reason, "not a protected blob: " + std::to_string(blob.size()) + " bytes is too short");
        return std::nullopt;
    }
    if (std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0) {
        setReason(reason, "not a protected blob: wrong magic");
        return std::nullopt;
    }
    if (blob[4] != kVersion) {
        setReason(reason, "protected blob of unknown version " + std::to_string(blob[4]));
        return std::nullopt;
    }
    Key key{};
    if (!machineKey(key, false, reason)) return std::nullopt;
    const ByteView header = blob.first(kHeaderSize);
    const ByteView nonce = blob.subspan(kHeaderSize, kNonceSize);
    // For a 38-byte blob this is 38 - 33 = 5 bytes starting at offset 17; the tag is the last 16,
    // from offset 22.
    const ByteView sealed = blob.subspan(kHeaderSize + kNonceSize, blob.size() - kBlobOverhead);
    const ByteView tag = blob.last(kTagSize);
    auto plain = crypto::aesGcmDecrypt(key, nonce, header, sealed, tag);
    crypto::wipe(key);
    if (!plain) {
        setReason(reason, "protected blob does not verify: altered, cut short, or sealed on another machine");
        return std::nullopt;
    }
    return plain;
}

std::optional<std::string> unprotectText(ByteView blob, std::string* reason) {
    auto plain = unprotectData(blob, reason);
    if (!plain) return std::nullopt;
    std::string text(plain->begin(), plain->end());
    // Clears the intermediate copy; the returned string still holds the secret and is the caller's
    // to clear.
    crypto::wipe(*plain);
    return text;
}

}  // namespace zentrel::protect
