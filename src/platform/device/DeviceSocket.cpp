#include "platform/device/DeviceSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace zentrel::dev {
namespace {

std::atomic<std::int64_t> g_ioTimeoutMs{5000};

}  // namespace

void setIoTimeout(std::chrono::milliseconds timeout) {
    g_ioTimeoutMs = timeout.count() < 1 ? 1 : timeout.count();
}
std::chrono::milliseconds ioTimeout() {
    return std::chrono::milliseconds(g_ioTimeoutMs.load());
}

namespace detail {
namespace {

// sun_path holds about 107 characters; a longer path is reached through the directory's
// descriptor, which keeps deep machine directories usable.
class SocketAddress {
public:
    explicit SocketAddress(const std::filesystem::path& path) {
        std::string p = path.string();
        if (p.size() >= sizeof(addr_.sun_path)) {
            dirFd_ = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (dirFd_ < 0) return;
            p = "/proc/self/fd/" + std::to_string(dirFd_) + "/" + path.filename().string();
            if (p.size() >= sizeof(addr_.sun_path)) return;
        }
        addr_.sun_family = AF_UNIX;
        std::memcpy(addr_.sun_path, p.c_str(), p.size() + 1);
        ok_ = true;
    }
    ~SocketAddress() {
        if (dirFd_ >= 0) ::close(dirFd_);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;
    bool ok() const { return ok_; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    socklen_t size() const { return sizeof(addr_); }

private:
    sockaddr_un addr_{};
    int dirFd_ = -1;
    bool ok_ = false;
};

// Waits for `events` on fd; false on timeout or error.
bool waitFor(int fd, short events, Deadline deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() < 0) return false;
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        return true;  // readable, writable, hang-up or error: the next call tells which
    }
}

}  // namespace

Deadline deadlineFromNow() {
    return std::chrono::steady_clock::now() + ioTimeout();
}

int connectUnix(const std::filesystem::path& path) {
    SocketAddress addr(path);
    if (!addr.ok()) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc;
    do {
        rc = ::connect(fd, addr.get(), addr.size());
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        ::close(fd);
        return -1;
    }
    // Blocking calls that give up after the I/O timeout: one syscall per step on the fast path.
    const auto ms = ioTimeout().count();
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

int listenUnix(const std::filesystem::path& path, std::string& error) {
    SocketAddress addr(path);
    if (!addr.ok()) {
        error = "socket path not usable: " + path.string();
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // bind() gives the file the umask's mode; the directory is owner-only already, and the file
    // is made so before anyone is listened to.
    const bool bound = ::bind(fd, addr.get(), addr.size()) == 0;
    if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) < 0) {
        error = "bind/listen " + path.string() + ": " + std::strerror(errno);
        ::close(fd);
        if (bound) ::unlink(path.c_str());
        return -1;
    }
    return fd;
}

Error sendAll(int fd, std::span<const std::uint8_t> data, Deadline deadline) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            const int err = errno;
            if (err == EINTR) continue;
            if ((err == EAGAIN || err == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline)) continue;
            return kDevNotExist;
        }
        done += static_cast<std::size_t>(n);
        if (done < data.size() && std::chrono::steady_clock::now() > deadline) return kDevNotExist;
    }
    return kOk;
}

Error recvAll(int fd, std::span<std::uint8_t> data, Deadline deadline) {
    std::size_t done = 0;
    return recvSome(fd, data, done, data.size(), deadline);
}

Error recvSome(int fd, std::span<std::uint8_t> data, std::size_t& done, std::size_t atLeast,
               Deadline deadline) {
    while (done < atLeast) {
        ssize_t n = ::recv(fd, data.data() + done, data.size() - done, 0);
        if (n == 0) return kDevNotExist;  // the peer went away mid-frame
        if (n < 0) {
            const int err = errno;
            if (err == EINTR) continue;
            if ((err == EAGAIN || err == EWOULDBLOCK) && waitFor(fd, POLLIN, deadline)) continue;
            return kDevNotExist;
        }
        done += static_cast<std::size_t>(n);
        // A peer that trickles bytes still has to finish the frame in time.
        if (done < atLeast && std::chrono::steady_clock::now() > deadline) return kDevNotExist;
    }
    return kOk;
}

}  // namespace detail
}  // namespace zentrel::dev
