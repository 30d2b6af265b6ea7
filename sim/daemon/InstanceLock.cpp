/*
 * Takes an exclusive flock without waiting and keeps the descriptor open for as long as the lock
 * is held; the pid in the file serves messages only and decides nothing.
 */
#include "InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/system/PrivateFiles.h"

namespace zentrel::sim {

InstanceLock::~InstanceLock() {
    release();
}

InstanceLock::Result InstanceLock::acquire(const std::filesystem::path& lockFile, std::string& error) {
    release();
    sys::createPrivateDirectories(lockFile.parent_path());
    int fd = sys::openPrivateFile(lockFile, O_RDWR);
    if (fd < 0) {
        error = "cannot open " + lockFile.string() + ": " + std::strerror(errno);
        return Result::kError;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because pread() and close() may overwrite errno.
        const int e = errno;
        char buf[32] = {};
        ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        ::close(fd);
        if (e != EWOULDBLOCK) {
            error = "cannot lock " + lockFile.string() + ": " + std::strerror(e);
            return Result::kError;
        }
        std::string pid = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
        error = pid.empty() ? std::string() : "pid " + pid;
        return Result::kHeld;
    }
    // The holder's pid, for the message a second instance prints.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Written only after the lock is won, so a losing instance does not overwrite the holder's
    // pid. A failed write is ignored, as the lock holds without it.
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    fd_ = fd;
    return Result::kAcquired;
}

// Empties the file while still holding the lock, so it cannot wipe the next holder's pid.
void InstanceLock::release() {
    if (fd_ < 0) return;
    (void)!::ftruncate(fd_, 0);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace zentrel::sim
