// SocketServer: one thread polls the listening socket and every connection, so an idle or slow
// client never holds up the others. The endpoint is called from that server thread, one call at
// a time; an endpoint that is also registered in-process must guard its own state, because the
// program's thread may call it at the same moment.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/device/Device.h"
#include "platform/device/DeviceFrame.h"
#include "platform/device/DeviceSocket.h"

namespace zentrel::dev {
namespace {

constexpr std::size_t kReadChunk = 4096;

struct Connection {
    int fd = -1;
    std::vector<std::uint8_t> buffer;  // received bytes; the first `have` are valid
    std::size_t have = 0;
    std::size_t frameSize = 0;    // of the frame at the front, once its header is in; 0 before
    detail::Deadline deadline{};  // a started frame must be complete by then
};

bool isSocket(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

struct SocketServer::Impl {
    std::filesystem::path path;
    std::shared_ptr<Endpoint> endpoint;
    std::mutex callMutex;
    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    std::thread thread;
    std::list<Connection> connections;

    void run();
    // Reads what is available; false when the connection is to be closed.
    bool onReadable(Connection& c);
    // Serves every complete frame held; false when the connection is to be closed.
    bool serveBuffered(Connection& c);
    bool serve(std::span<const std::uint8_t> frame, Connection& c);
    void reply(Connection& c, const frame::Response& r) {
        auto bytes = frame::encodeResponse(r);
        detail::sendAll(c.fd, bytes, detail::deadlineFromNow());
    }
};

SocketServer::SocketServer(std::string socketPath, std::shared_ptr<Endpoint> endpoint)
    : impl_(std::make_unique<Impl>()) {
    impl_->path = std::move(socketPath);
    impl_->endpoint = std::move(endpoint);
}

SocketServer::~SocketServer() {
    stop();
}

bool SocketServer::start(std::string* error) {
    Impl& s = *impl_;
    std::string why;
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    if (s.thread.joinable()) return fail("already serving " + s.path.string());
    if (!s.endpoint) return fail("no endpoint to serve");
    std::error_code ec;
    std::filesystem::create_directories(s.path.parent_path(), ec);
    if (ec) return fail("cannot create " + s.path.parent_path().string() + ": " + ec.message());
    if (std::filesystem::exists(std::filesystem::symlink_status(s.path, ec))) {
        if (!isSocket(s.path)) return fail(s.path.string() + " exists and is not a socket");
        int probe = detail::connectUnix(s.path);
        if (probe >= 0) {
            ::close(probe);
            return fail(s.path.string() + " is served by another process");
        }
        std::filesystem::remove(s.path, ec);  // stale: nobody listens any more
    }
    s.listenFd = detail::listenUnix(s.path, why);
    if (s.listenFd < 0) return fail(why);
    if (::pipe2(s.wakePipe, O_CLOEXEC | O_NONBLOCK) < 0) {
        ::close(s.listenFd);
        s.listenFd = -1;
        std::filesystem::remove(s.path, ec);
        return fail("pipe failed");
    }
    s.thread = std::thread([&s] { s.run(); });
    return true;
}

void SocketServer::stop() {
    Impl& s = *impl_;
    if (!s.thread.joinable()) return;
    char b = 1;
    (void)!::write(s.wakePipe[1], &b, 1);
    s.thread.join();
    for (auto& c : s.connections) ::close(c.fd);
    s.connections.clear();
    ::close(s.listenFd);
    ::close(s.wakePipe[0]);
    ::close(s.wakePipe[1]);
    s.listenFd = s.wakePipe[0] = s.wakePipe[1] = -1;
    std::error_code ec;
    std::filesystem::remove(s.path, ec);
}

void SocketServer::Impl::run() {
    std::vector<pollfd> fds;
    std::vector<std::list<Connection>::iterator> which;
    for (;;) {
        fds.assign({{wakePipe[0], POLLIN, 0}, {listenFd, POLLIN, 0}});
        which.clear();
        int timeout = -1;
        const auto now = std::chrono::steady_clock::now();
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            fds.push_back({it->fd, POLLIN, 0});
            which.push_back(it);
            if (it->have) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->deadline - now).count();
                int ms = static_cast<int>(std::clamp<std::int64_t>(left + 1, 0, 60000));
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
        }
        int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) return;
        if (fds[0].revents) return;  // stop()
        if (fds[1].revents & POLLIN) {
            // One accept per wake-up (poll reports a longer backlog again at once).
            if (int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); fd >= 0) {
                Connection& c = connections.emplace_back();
                c.fd = fd;
                // The request often follows the connect at once: serve it without another poll.
                if (!onReadable(c)) {
                    ::close(fd);
                    connections.pop_back();
                }
            }
        }
        const auto after = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < which.size(); ++i) {
            auto it = which[i];
            bool keep = true;
            if (fds[i + 2].revents) keep = onReadable(*it);
            // A client that started a frame and stalls is dropped, so it cannot pin its buffer.
            if (keep && it->have && after >= it->deadline) keep = false;
            if (!keep) {
                ::close(it->fd);
                connections.erase(it);
            }
        }
    }
}

bool SocketServer::Impl::onReadable(Connection& c) {
    for (;;) {
        if (!serveBuffered(c)) return false;
        const std::size_t want = std::max(c.frameSize, c.have + kReadChunk);
        if (c.buffer.size() < want) c.buffer.resize(want);
        ssize_t n = ::recv(c.fd, c.buffer.data() + c.have, c.buffer.size() - c.have, 0);
        if (n == 0) return false;  // EOF ends the connection, mid-frame or not
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (c.have == 0) c.deadline = detail::deadlineFromNow();
        c.have += static_cast<std::size_t>(n);
    }
}

bool SocketServer::Impl::serveBuffered(Connection& c) {
    for (;;) {
        if (c.frameSize == 0) {
            if (c.have < frame::kHeaderSize) return true;
            frame::RequestHeader h;
            if (frame::decodeRequestHeader(std::span(c.buffer.data(), c.have), h) != kOk) {
                reply(c, {false, kInvalidData, 0, {}});
                return false;  // the stream cannot be trusted past a bad header
            }
            c.frameSize = frame::kHeaderSize + h.bodySize();
        }
        if (c.have < c.frameSize) return true;
        if (!serve(std::span(c.buffer.data(), c.frameSize), c)) return false;
        // A client that sent the next frame already keeps its bytes.
        std::copy(c.buffer.begin() + c.frameSize, c.buffer.begin() + c.have, c.buffer.begin());
        c.have -= c.frameSize;
        c.frameSize = 0;
        c.deadline = detail::deadlineFromNow();
        if (c.buffer.size() > 2 * kReadChunk) c.buffer.resize(std::max(c.have, kReadChunk));
    }
}

bool SocketServer::Impl::serve(std::span<const std::uint8_t> request, Connection& c) {
    frame::Request req;
    if (frame::decodeRequest(request, req) != kOk) {
        reply(c, {false, kInvalidData, 0, {}});
        return false;
    }
    frame::Response resp;
    resp.out = std::move(req.out);
    {
        std::lock_guard lock(callMutex);
        resp.success = endpoint->ioControl(req.code, req.in, resp.out, resp.bytesReturned, resp.error);
    }
    if (!resp.success && resp.error == kOk) resp.error = kGenFailure;
    auto bytes = frame::encodeResponse(resp);
    return detail::sendAll(c.fd, bytes, detail::deadlineFromNow()) == kOk;
}

}  // namespace zentrel::dev
