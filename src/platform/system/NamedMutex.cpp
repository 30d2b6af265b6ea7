/*
 * Maps a mutex name to a lock file in the run directory and holds the name through an flock on the
 * open descriptor. createMutex() fills a handle that either owns the descriptor or is merely open
 * because another handle has the name. Closing the descriptor gives up the name; the file itself
 * stays.
 */
#include "platform/system/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/system/Machine.h"
#include "platform/system/PrivateFiles.h"

namespace zentrel::sys {

std::string mutexFileName(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        // A leading dot is escaped, and so is the percent sign, which keeps names distinct: "a/b"
        // becomes a%2Fb.mutex and "a%2Fb" becomes a%252Fb.mutex.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-' || (c == '.' && !out.empty())) {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out + ".mutex";
}

NamedMutex::~NamedMutex() {
    close();
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : open_(other.open_), released_(other.released_), fd_(other.fd_), path_(std::move(other.path_)) {
    // The source must forget the descriptor, or its destructor would close it and end the lock.
    other.open_ = false;
    other.fd_ = -1;
    other.path_.clear();
}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        close();
        open_ = other.open_;
        released_ = other.released_;
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.open_ = false;
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

Error NamedMutex::release() {
    if (!open_) return kInvalidHandle;
    // Created not owned and never waited on: the host reports the caller is not the owner.
    return kNotOwner;
}

void NamedMutex::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    open_ = false;
    path_.clear();
}

bool NamedMutex::stillNamed() const {
    if (fd_ < 0) return false;
    struct stat held {}, named {};
    if (::fstat(fd_, &held) != 0) return true;  // nothing known: do not give up the name on a guess
    if (::stat(path_.c_str(), &named) != 0) return errno != ENOENT && errno != ENOTDIR;
    // Device and inode together identify a file, so a new file at the same path does not match.
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

Error createMutex(std::string_view name, NamedMutex& out) {
    // Lets go of a name the handle already holds, which would otherwise conflict with the new lock
    // if the name is the same.
    out.close();
    const auto dir = machineDir() / "run";
    createPrivateDirectories(dir);
    const auto file = dir / mutexFileName(name);
    int fd = openPrivateFile(file, O_RDWR);
    if (fd < 0) return errno == EACCES ? kAccessDenied : kFileNotFound;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    out.open_ = true;
    if (rc == 0) {
        out.fd_ = fd;
        out.path_ = file.string();
        return kOk;
    }
    const int err = errno;
    ::close(fd);
    // The handle stays open without a descriptor, so isOpen() is true and holdsName() is false.
    if (err == EWOULDBLOCK) return kAlreadyExists;
    out.open_ = false;
    return kGenFailure;
}

}  // namespace zentrel::sys
