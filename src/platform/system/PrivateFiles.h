#pragma once
// Owner-only files, directories and sockets. The machine directory holds the adapter keys'
// secrets in the clear (the driver's parameter format requires them there), so everything the
// programs make in it is for this user alone, whatever the umask: directories 0700, files 0600,
// sockets 0600 and closed to peers of another user.
#include <filesystem>
#include <string>

namespace zentrel::sys {

// Creates `dir` and whatever parents are missing, each one made owner-only (0700). Directories
// that exist already are left as they are. False with `error` set when one cannot be made.
bool createPrivateDirectories(const std::filesystem::path& dir, std::string* error = nullptr);

// open(2) with O_CREAT and O_CLOEXEC added: a new file is owner read/write only (0600), and an
// existing file of ours open to group or others loses those rights. -1 with errno on failure.
int openPrivateFile(const std::filesystem::path& file, int flags);

// Takes group and other rights from an existing file or directory of ours (one a library made
// with the umask's mode, a socket after bind). True when it is now private or does not exist.
bool makePrivate(const std::filesystem::path& path);

// Whether a peer with user id `uid` may talk to this process's sockets: only the same user.
bool uidIsOwner(unsigned uid);
// SO_PEERCRED of a connected Unix socket; false when it is another user's or cannot be read.
bool peerIsOwner(int socketFd);

enum class PrivateDir {
    kPrivate,   // nothing to do
    kRepaired,  // it was open to others and is private now; `message` is the warning
    kMissing,   // it does not exist
    kRefused,   // open to others and cannot be repaired, or not a directory; `message` says why
};

// Checks the machine directory and its run/ at a program's start. A directory open to group or
// others is made 0700 and every file and directory of ours below it loses group and other
// rights (a machine made before they were kept private); one that cannot be repaired is refused.
PrivateDir secureMachineDir(const std::filesystem::path& dir, std::string& message);

}  // namespace zentrel::sys
