#pragma once
// Named mutexes of one machine: a lock file run/<name>.mutex in the machine directory, held
// with flock for as long as a handle that created the mutex is open. The lock belongs to the
// open file, so it goes away when the process ends however it ends, and a started program
// does not inherit it (close-on-exec).
#include <string>
#include <string_view>

#include "platform/system/SysError.h"

namespace zentrel::sys {

// A mutex handle (HANDLE). Move-only; closing it lets go of the name.
class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool isOpen() const { return open_; }
    // True when this handle made the name exist (it holds the lock).
    bool holdsName() const { return fd_ >= 0; }
    // ReleaseMutex. Ending ownership does not end the name: it exists until close().
    Error release();
    void close();
    // The lock file behind the name (empty when this handle holds none).
    const std::string& lockFile() const { return path_; }
    // False once the held lock file is no longer the file of that name: removed (the machine
    // directory deleted) or replaced. Then another process could take the name.
    bool stillNamed() const;

private:
    friend Error createMutex(std::string_view name, NamedMutex& out);
    bool open_ = false;
    bool released_ = false;
    int fd_ = -1;
    std::string path_;
};

// CreateMutex (not initially owned): kOk when the name was free and now exists for this
// handle; kAlreadyExists when another handle, in this or another process, holds it (the
// handle is still open, as on the host); another error when the lock file cannot be made.
Error createMutex(std::string_view name, NamedMutex& out);

// Lock file name for a mutex name: characters outside [A-Za-z0-9._-] become %XX, so two names
// never share a file and none can leave run/.
std::string mutexFileName(std::string_view name);

}  // namespace zentrel::sys
