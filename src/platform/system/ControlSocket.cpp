#include "platform/system/ControlSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zentrel::sys {
namespace {

constexpr std::size_t kMaxConnections = 16;
constexpr std::size_t kReadChunk = 4096;

bool makeAddress(const std::filesystem::path& path, sockaddr_un& addr, std::string* error) {
    addr = {};
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    if (p.empty() || p.size() >= sizeof addr.sun_path) {
        if (error) *error = "socket path too long for a Unix socket: " + p;
        return false;
    }
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return true;
}

int connectTo(const sockaddr_un& addr) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

}  // namespace

LineServer::LineServer() = default;

LineServer::~LineServer() {
    stop();
}

bool LineServer::start(const std::filesystem::path& path, std::string* error) {
    stop();
    sockaddr_un addr;
    if (!makeAddress(path, addr, error)) return false;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);

    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            if (error) *error = path.string() + " exists and is not a socket";
            return false;
        }
        if (int fd = connectTo(addr); fd >= 0) {
            ::close(fd);
            if (error) *error = path.string() + " is served by another process";
            return false;
        }
        ::unlink(path.c_str());  // nobody answers: left behind by a program that ended
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Only the owner may ever connect: the file is created without group or other rights.
    const mode_t old = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        if (error) *error = path.string() + ": " + std::strerror(errno);
        ::close(fd);
        if (bound == 0) ::unlink(path.c_str());
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    return true;
}

void LineServer::stop() {
    for (auto& c : connections_) ::close(c.fd);
    connections_.clear();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(path_.c_str());
    }
}

void LineServer::acceptWaiting() {
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        if (!peerIsSameUser(fd) || connections_.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        connections_.push_back(Connection{fd, {}, {}, false});
    }
}

bool LineServer::flush(Connection& c) {
    while (!c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
    return !c.closing;
}

bool LineServer::serve(Connection& c, const Handler& handler, int& answered) {
    char buf[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.in.append(buf, static_cast<std::size_t>(n));
            if (c.in.size() > kMaxControlLine * 4) break;
            continue;
        }
        if (n == 0) {
            c.closing = true;  // the peer has said all it will; answer what is complete
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return false;
    }
    for (std::size_t nl; (nl = c.in.find('\n')) != std::string::npos;) {
        std::string line = c.in.substr(0, nl);
        c.in.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxControlLine) return false;
        c.out += handler(line);
        c.out += '\n';
        ++answered;
    }
    if (c.in.size() > kMaxControlLine) return false;
    return flush(c) || !c.out.empty();
}

int LineServer::poll(const Handler& handler) {
    if (listenFd_ < 0) return 0;
    acceptWaiting();
    int answered = 0;
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (serve(*it, handler, answered) && !(it->closing && it->out.empty())) {
            ++it;
        } else {
            ::close(it->fd);
            it = connections_.erase(it);
        }
    }
    return answered;
}

std::optional<std::string> requestLine(const std::filesystem::path& path, const std::string& line,
                                       std::chrono::milliseconds timeout, std::string* error) {
    sockaddr_un addr;
    if (!makeAddress(path, addr, error)) return std::nullopt;
    int fd = connectTo(addr);
    if (fd < 0) {
        if (error) *error = std::string("nobody answers on ") + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto waitFor = [&](short events) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, events, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
    };
    std::string request = line + "\n";
    std::size_t sent = 0;
    while (sent < request.size()) {
        if (!waitFor(POLLOUT)) break;
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    bool whole = false;
    char buf[kReadChunk];
    while (sent == request.size() && waitFor(POLLIN)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
        if (const auto nl = answer.find('\n'); nl != std::string::npos) {
            answer.resize(nl);
            whole = true;
            break;
        }
    }
    ::close(fd);
    if (!whole) {
        if (error) *error = "no answer from " + path.string();
        return std::nullopt;
    }
    return answer;
}

}  // namespace zentrel::sys
