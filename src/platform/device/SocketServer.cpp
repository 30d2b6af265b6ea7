// SocketServer: one thread polls the listening socket and every connection, so an idle or slow
// client never holds up the others. Nothing on the thread blocks: an answer the client does not
// take at once waits in its connection's buffer, and that connection reads no further request
// until it is taken (or is dropped when the I/O timeout passes). The endpoint is called from the
// server thread, one call at a time; an endpoint that is also registered in-process must guard
// its own state, because the program's thread may call it at the same moment.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/device/Device.h"
#include "platform/device/DeviceFrame.h"
#include "platform/device/DeviceSocket.h"
#include "platform/system/PrivateFiles.h"

namespace zentrel::dev {
namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr int kAcceptsPerWake = 64;
// Frames one connection has served before the others get their turn.
constexpr int kFramesPerTurn = 16;
// Out of descriptors: the backlog waits this long rather than waking poll at once again.
constexpr std::chrono::milliseconds kAcceptPause{100};

struct Connection {
    int fd = -1;
    std::vector<std::uint8_t> buffer;  // received bytes; the first `have` are valid
    std::size_t have = 0;
    std::size_t frameSize = 0;   // of the frame at the front, once its header is in; 0 before
    std::vector<std::uint8_t> out;  // an answer not yet taken by the client
    std::size_t sent = 0;
    bool closeAfterSend = false;  // the stream is out of step: end once the answer is out
    bool more = false;            // its turn ended with requests possibly left to serve
    detail::Deadline deadline{};  // a started frame, or an answer, must be through by then

    bool sending() const { return sent < out.size(); }
    bool busy() const { return have > 0 || sending(); }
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
    std::chrono::steady_clock::time_point acceptPausedUntil{};

    void run();
    void acceptWaiting();
    // Reads what is available and serves it; false when the connection is to be closed.
    bool onReadable(Connection& c);
    // Serves the complete frames held, until an answer has to wait or `budget` frames are
    // served; false to close.
    bool serveBuffered(Connection& c, int& budget);
    // Sends what the client takes now; false when the peer is gone.
    bool flush(Connection& c);
    // Queues an answer and sends what goes at once; false when the peer is gone.
    bool reply(Connection& c, const frame::Response& r);
    bool serve(std::span<const std::uint8_t> frame, Connection& c);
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
    if (!sys::createPrivateDirectories(s.path.parent_path(), &why)) return fail(why);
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
        const auto now = std::chrono::steady_clock::now();
        const bool accepting = now >= acceptPausedUntil;
        fds.assign({{wakePipe[0], POLLIN, 0}, {accepting ? listenFd : -1, POLLIN, 0}});
        which.clear();
        std::int64_t timeout = accepting ? -1
                                         : std::chrono::duration_cast<std::chrono::milliseconds>(
                                               acceptPausedUntil - now).count() + 1;
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            // A connection with an answer waiting reads nothing more until it is taken.
            fds.push_back({it->fd, static_cast<short>(it->sending() ? POLLOUT : POLLIN), 0});
            which.push_back(it);
            if (it->more && !it->sending()) timeout = 0;
            if (it->busy()) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->deadline - now).count();
                const std::int64_t ms = std::clamp<std::int64_t>(left + 1, 0, 60000);
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
        }
        int n = ::poll(fds.data(), fds.size(), static_cast<int>(timeout));
        if (n < 0 && errno != EINTR) return;
        if (n < 0) continue;
        if (fds[0].revents) return;  // stop()
        if (fds[1].revents & POLLIN) acceptWaiting();
        const auto after = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < which.size(); ++i) {
            auto it = which[i];
            Connection& c = *it;
            bool keep = true;
            const short ev = fds[i + 2].revents;
            if (c.sending()) {
                if (ev) {
                    keep = flush(c);
                    if (keep && !c.sending()) keep = !c.closeAfterSend && onReadable(c);
                }
            } else if (ev || c.more) {
                keep = onReadable(c);
            }
            // A client that stalls mid-frame or leaves its answer untaken is dropped, so it
            // cannot pin its buffers.
            if (keep && c.busy() && after >= c.deadline) keep = false;
            if (!keep) {
                ::close(c.fd);
                connections.erase(it);
            }
        }
    }
}

void SocketServer::Impl::acceptWaiting() {
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                acceptPausedUntil = std::chrono::steady_clock::now() + kAcceptPause;
            return;
        }
        // The driver is this user's: another user's process gets no answer at all.
        if (!sys::peerIsOwner(fd)) {
            ::close(fd);
            continue;
        }
        Connection& c = connections.emplace_back();
        c.fd = fd;
        // The request often follows the connect at once: serve it without another poll.
        if (!onReadable(c)) {
            ::close(fd);
            connections.pop_back();
        }
    }
}

bool SocketServer::Impl::onReadable(Connection& c) {
    int budget = kFramesPerTurn;
    c.more = false;
    for (;;) {
        if (!serveBuffered(c, budget)) return false;
        if (c.sending()) return true;  // the next request waits until this answer is taken
        if (budget == 0) {
            c.more = true;  // a client that keeps sending does not keep the others waiting
            return true;
        }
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

bool SocketServer::Impl::serveBuffered(Connection& c, int& budget) {
    while (!c.sending() && budget > 0) {
        if (c.frameSize == 0) {
            if (c.have < frame::kHeaderSize) return true;
            frame::RequestHeader h;
            if (frame::decodeRequestHeader(std::span(c.buffer.data(), c.have), h) != kOk) {
                // The stream cannot be trusted past a bad header.
                c.closeAfterSend = true;
                return reply(c, {false, kInvalidData, 0, {}}) && c.sending();
            }
            c.frameSize = frame::kHeaderSize + h.bodySize();
        }
        if (c.have < c.frameSize) return true;
        if (!serve(std::span(c.buffer.data(), c.frameSize), c)) return false;
        --budget;
        if (c.closeAfterSend) return c.sending();
        // A client that sent the next frame already keeps its bytes.
        std::copy(c.buffer.begin() + c.frameSize, c.buffer.begin() + c.have, c.buffer.begin());
        c.have -= c.frameSize;
        c.frameSize = 0;
        if (c.have) c.deadline = detail::deadlineFromNow();
        if (c.buffer.size() > 2 * kReadChunk) c.buffer.resize(std::max(c.have, kReadChunk));
    }
    return true;
}

bool SocketServer::Impl::flush(Connection& c) {
    while (c.sending()) {
        ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    c.out.clear();
    c.sent = 0;
    c.deadline = detail::deadlineFromNow();  // for a next frame already partly in
    return true;
}

bool SocketServer::Impl::reply(Connection& c, const frame::Response& r) {
    c.out = frame::encodeResponse(r);
    c.sent = 0;
    if (!flush(c)) return false;
    if (c.sending()) c.deadline = detail::deadlineFromNow();
    return true;
}

bool SocketServer::Impl::serve(std::span<const std::uint8_t> request, Connection& c) {
    frame::Request req;
    if (frame::decodeRequest(request, req) != kOk) {
        c.closeAfterSend = true;
        return reply(c, {false, kInvalidData, 0, {}});
    }
    frame::Response resp;
    resp.out = std::move(req.out);
    {
        std::lock_guard lock(callMutex);
        resp.success = endpoint->ioControl(req.code, req.in, resp.out, resp.bytesReturned, resp.error);
    }
    if (!resp.success && resp.error == kOk) resp.error = kGenFailure;
    return reply(c, resp);
}

}  // namespace zentrel::dev
