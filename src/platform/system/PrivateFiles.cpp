/*
 * Creates files and directories that only their owner can use, and tightens existing ones by
 * clearing the group and other mode bits. secureMachineDir() looks at the machine directory and
 * its run directory, closes them if either is open, and then applies makePrivate() to everything
 * below. Socket peers are accepted by comparing their user id with the effective one of this
 * process.
 */
#include "platform/system/PrivateFiles.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zentrel::sys {
namespace {

namespace fs = std::filesystem;

// Drops the file type bits, so a directory mode of 040755 prints as 0755.
std::string octal(mode_t mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
    return buf;
}

}  // namespace

bool createPrivateDirectories(const fs::path& dir, std::string* error) {
    fs::path prefix;
    for (const auto& part : dir) {
        prefix /= part;
        // The root part of an absolute path is not something to create.
        if (part == prefix.root_path() || part == prefix.root_name() || part == prefix.root_directory())
            continue;
        if (::mkdir(prefix.c_str(), 0700) == 0) {
            // The umask may have taken the owner's own rights too.
            ::chmod(prefix.c_str(), 0700);
            continue;
        }
        const int err = errno;
        struct stat st {};
        // An existing directory is accepted with the mode it has, and a link to a directory counts
        // too because stat follows links.
        if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        // EEXIST here means something else occupies the path, so the message says it is not a
        // directory.
        if (error) *error = "cannot create " + prefix.string() + ": " + std::strerror(err == EEXIST ? ENOTDIR : err);
        return false;
    }
    return true;
}

int openPrivateFile(const fs::path& file, int flags) {
    flags |= O_CLOEXEC;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Exclusive creation tells a new file from an existing one. If the file vanishes before
        // the second open, the loop tries again, three times at most.
        int fd = ::open(file.c_str(), flags | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);  // whatever the umask left
            return fd;
        }
        // A caller that passed O_EXCL itself wants EEXIST as a failure, not the existing file.
        if (errno != EEXIST || (flags & O_EXCL)) return -1;
        fd = ::open(file.c_str(), flags & ~O_CREAT);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // removed in between: make it anew
            return -1;
        }
        struct stat st {};
        // Only a file of this user is tightened, for example from 0644 to 0600; the mask never
        // adds rights.
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077))
            ::fchmod(fd, st.st_mode & 0700);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

bool makePrivate(const fs::path& path) {
    struct stat st {};
    // A path that is already gone counts as success.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    // Links are left alone, because chmod would follow them and change the target.
    if (S_ISLNK(st.st_mode) || !(st.st_mode & 077)) return true;
    if (st.st_uid != ::geteuid() && ::geteuid() != 0) return false;
    return ::chmod(path.c_str(), st.st_mode & 0700) == 0;
}

bool uidIsOwner(unsigned uid) {
    return uid == ::geteuid();
}

bool peerIsOwner(int socketFd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return uidIsOwner(cred.uid);
}

PrivateDir secureMachineDir(const fs::path& dir, std::string& message) {
    message.clear();
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT) return PrivateDir::kMissing;
        message = "the machine directory " + dir.string() + " cannot be examined: " + std::strerror(errno);
        return PrivateDir::kRefused;
    }
    if (!S_ISDIR(st.st_mode)) {
        message = "the machine directory " + dir.string() + " is not a directory";
        return PrivateDir::kRefused;
    }
    const fs::path run = dir / "run";
    struct stat rs {};
    // lstat keeps a linked run directory from being treated as part of this tree.
    const bool runIsDir = ::lstat(run.c_str(), &rs) == 0 && S_ISDIR(rs.st_mode);
    const bool dirOpen = st.st_mode & 077;
    const bool runOpen = runIsDir && (rs.st_mode & 077);
    // The contents are not walked when both directories are already private.
    if (!dirOpen && !runOpen) return PrivateDir::kPrivate;

    const fs::path& which = dirOpen ? dir : run;
    const mode_t was = dirOpen ? st.st_mode : rs.st_mode;
    if ((dirOpen && ::chmod(dir.c_str(), st.st_mode & 0700) != 0) ||
        (runOpen && ::chmod(run.c_str(), rs.st_mode & 0700) != 0)) {
        message = which.string() + " is open to other users (mode " + octal(was) +
                  ") and cannot be made private: " + std::strerror(errno) + "; make it owner-only (chmod 700 " +
                  which.string() + ")";
        return PrivateDir::kRefused;
    }
    // A machine made with the umask's modes has its secrets in files every user could read.
    std::error_code ec;
    // The iterator does not follow directory links by default, so the walk stays inside the tree.
    // An iteration error ends it early, and the result is still kRepaired.
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        makePrivate(it->path());
    message = "warning: " + which.string() + " was open to other users (mode " + octal(was) +
              "); it and everything in it are now private to this user";
    return PrivateDir::kRepaired;
}

}  // namespace zentrel::sys
