/*
 * Reads files whole, replaces them in one step and holds an flock for a scope. readWholeFile takes
 * whatever a stream can open, while readRegularFile checks the descriptor it opened and enforces a
 * size limit. writeFileAtomic sends its bytes through writeAll into a temporary file and renames
 * that only after the flush. It takes no lock itself, so a caller that reads, changes and rewrites
 * a file holds a FileLock across all three steps.
 */
#include "platform/system/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/system/PrivateFiles.h"

namespace zentrel::sys {

std::optional<std::string> readWholeFile(const std::filesystem::path& file, bool* missing) {
    if (missing) *missing = false;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (missing) *missing = !std::filesystem::exists(file, ec);
        return std::nullopt;
    }
    std::ostringstream s;
    s << in.rdbuf();
    // An empty file sets failbit on s, since nothing was inserted, but leaves in alone, so it
    // yields an empty string and not nullopt.
    if (in.bad()) return std::nullopt;
    return std::move(s).str();
}

RegularFileRead readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& out,
                                std::string* why) {
    out.clear();
    const auto failed = [&](RegularFileRead kind, std::string text) {
        if (why) *why = std::move(text);
        return kind;
    };
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(RegularFileRead::kFailed, std::strerror(errno));
    struct stat st {};
    // Asking the descriptor and not the path means the type and size tested belong to the very
    // file read below, even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return failed(RegularFileRead::kFailed, std::strerror(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                           : S_ISCHR(st.st_mode)  ? "a character device"
                           : S_ISBLK(st.st_mode)  ? "a block device"
                           : S_ISDIR(st.st_mode)  ? "a directory"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "not a plain file";
        return failed(RegularFileRead::kNotRegular, kind);
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return failed(RegularFileRead::kTooLarge, std::to_string(st.st_size) + " bytes");
    }
    // A file that grows while it is read stops at the limit all the same.
    std::string data(maxBytes + 1, '\0');
    // The buffer is one byte larger than the limit: with maxBytes 10, got 11 means too large,
    // while got 10 followed by a zero read means the file fits.
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return failed(RegularFileRead::kFailed, std::strerror(e));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > maxBytes)
        return failed(RegularFileRead::kTooLarge, "more than " + std::to_string(maxBytes) + " bytes");
    data.resize(got);
    out = std::move(data);
    return RegularFileRead::kOk;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for callers that report it.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool writeFileAtomic(const std::filesystem::path& file, std::string_view data, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = file.string() + ": " + what + ": " + std::strerror(errno);
        return false;
    };
    if (file.has_parent_path()) createPrivateDirectories(file.parent_path());
    std::random_device rd;
    auto tmp = file;
    // The suffix goes onto the full name, so the temporary file is a sibling and the rename stays
    // within one directory.
    tmp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(rd());
    int fd = openPrivateFile(tmp, O_WRONLY | O_EXCL);
    if (fd < 0) return fail("cannot create temporary file");
    if (!writeAll(fd, data)) {
        // close and unlink may change errno, which fail() reads for its message.
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = err;
        return fail("write failed");
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return fail("flush failed");
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return fail("rename failed");
    }
    return true;
}

FileLock::FileLock(const std::filesystem::path& lockFile) {
    if (lockFile.has_parent_path()) createPrivateDirectories(lockFile.parent_path());
    fd_ = openPrivateFile(lockFile, O_RDWR);
    if (fd_ < 0) return;
    // The lock belongs to this open file, not to the process: a second FileLock on the same path
    // waits even within one program. Any failure but an interruption leaves fd_ at -1, so callers
    // must test locked().
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

}  // namespace zentrel::sys
