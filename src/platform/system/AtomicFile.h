#pragma once
// Whole-file reads and atomic replacement for the stand-ins' state files in the machine directory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zentrel::sys {

// The file's bytes, nullopt when it cannot be read (`missing` tells a missing file apart).
std::optional<std::string> readWholeFile(const std::filesystem::path& file, bool* missing = nullptr);

enum class RegularFileRead { kOk, kNotRegular, kTooLarge, kFailed };
// Reads a file another program named, never blocking: only a regular file (a symbolic link is
// followed to one), opened without waiting for a writer, and at most `maxBytes`. A FIFO, a
// device or a directory is kNotRegular; `why` (when given) says what it is or what failed.
RegularFileRead readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& out,
                                std::string* why = nullptr);
// Writes all of `data` to `fd`, going on after interruptions and short writes. False with errno
// set when it cannot (ENOSPC when the file takes nothing more).
bool writeAll(int fd, std::string_view data);
// Writes a sibling temporary file, flushes it and renames it over `file`, so readers see the old
// or the new content, never a part. The file is owner-only (0600); a missing parent directory is
// made owner-only too.
bool writeFileAtomic(const std::filesystem::path& file, std::string_view data, std::string* error = nullptr);

// An exclusive advisory lock on a lock file (flock), held for the scope; serialises the
// read-modify-write of a state file across processes. The file is opened close-on-exec, so a
// started program does not inherit it.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& lockFile);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace zentrel::sys
