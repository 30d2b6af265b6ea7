/*
 * Carries both ends of a one-request control channel over a Unix socket. On the server side
 * start() prepares the socket and launches one thread. That thread's poll loop accepts clients,
 * gathers each request in its connection's buffer, passes the parsed object to the handler and
 * sends the answer as the client takes it. The connection list belongs to that thread until stop()
 * has joined it, so there is no lock. On the client side ctlCall() connects, sends and reads one
 * line under a single deadline.
 */
#include "CtlChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <thread>
#include <vector>

#include "platform/system/PrivateFiles.h"

namespace zentrel::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;
// Used twice per connection: for the request to arrive, then afresh for the client to take the
// answer.
constexpr auto kRequestTimeout = std::chrono::seconds(2);
// Client side only. It spans sending, the handler's work and reading the answer.
constexpr auto kAnswerTimeout = std::chrono::seconds(30);

// Refuses a path that does not fit together with its terminating zero instead of cutting it short.
// With the 108-byte sun_path of Linux, 107 bytes is the longest accepted.
bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    if (s.empty() || s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// The caller owns the returned descriptor; -1 stands for every failure. The socket stays in
// blocking mode, so sendAll and readLine pass MSG_DONTWAIT and do their waiting in waitFor, where
// the deadline counts.
int connectTo(const std::filesystem::path& path) {
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits for `events` on fd until the deadline; false on timeout or error.
bool waitFor(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
        // Worked out again on each pass, so a signal that interrupts poll() does not lengthen the
        // wait.
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left));
        // A hangup or socket error also counts as ready; the send or recv that follows then
        // reports it.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Sends first and polls only when the socket buffer is full. A partial send moves `done` on, and
// the loop continues from there.
bool sendAll(int fd, const std::string& data, SteadyClock::time_point deadline) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reads up to the first newline (or EOF). False on timeout, error or an oversized message.
bool readLine(int fd, std::string& out, std::size_t limit, SteadyClock::time_point deadline) {
    out.clear();
    char buf[4096];
    for (;;) {
        if (!waitFor(fd, POLLIN, deadline)) return false;
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        // End of stream closes an unterminated line, but with nothing received it is a failure.
        if (n == 0) return !out.empty();
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
        if (auto nl = out.find('\n'); nl != std::string::npos) {
            out.resize(nl);
            return true;
        }
        if (out.size() > limit) return false;
    }
}

nlohmann::json refusal(const std::string& why) {
    return {{"ok", false}, {"error", why}};
}

}  // namespace

struct CtlServer::Impl {
    struct Connection {
        int fd = -1;
        std::string in;
        std::string out;  // the answer, once there is one
        std::size_t sent = 0;
        SteadyClock::time_point deadline;  // for the request, then for the answer
        // Works as the state flag because answer() ends every answer with a newline, so `out`
        // cannot be empty afterwards.
        bool answered() const { return !out.empty(); }
    };

    std::filesystem::path path;
    // Runs on the poll thread: no other connection is served while it works, and it must not call
    // stop(), which would make the thread join itself.
    Handler handler;
    int listenFd = -1;
    // Pipe that ends the loop: stop() writes to [1], and poll() wakes on [0].
    int wake[2] = {-1, -1};
    std::thread thread;
    // A list, because run() holds iterators and references to entries while it erases others.
    std::list<Connection> connections;
    SteadyClock::time_point acceptPausedUntil{};

    void run();
    void acceptWaiting();
    // Reads what has come and answers a whole request; false when the connection is done.
    bool onReadable(Connection& c);
    void answer(Connection& c, const nlohmann::json& a);
    // Sends what the client takes now; false once all is sent or the peer is gone.
    bool flush(Connection& c);
};

CtlServer::CtlServer(std::filesystem::path socketPath, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->path = std::move(socketPath);
    impl_->handler = std::move(handler);
}

CtlServer::~CtlServer() {
    stop();
}

bool CtlServer::start(std::string& error) {
    Impl& s = *impl_;
    sockaddr_un addr;
    if (!fillAddress(s.path, addr)) {
        error = "socket path too long: " + s.path.string();
        return false;
    }
    if (!sys::createPrivateDirectories(s.path.parent_path(), &error)) return false;
    // The caller holds the instance lock, so a socket file left here is stale.
    std::error_code ec;
    // lstat rather than stat, so a symbolic link is judged as itself and refused, even if it
    // points to a socket.
    struct stat st {};
    if (::lstat(s.path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = s.path.string() + " exists and is not a socket";
            return false;
        }
        // bind() fails on a name that already exists.
        std::filesystem::remove(s.path, ec);
    }
    s.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool bound = false;
    // bind() gives the file the umask's mode; run/ is owner-only already, and the file is made
    // so before anyone is listened to.
    if (s.listenFd < 0 || !(bound = ::bind(s.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) ||
        ::chmod(s.path.c_str(), 0600) != 0 || ::listen(s.listenFd, SOMAXCONN) != 0 ||
        ::pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Composed before the cleanup calls below, which may overwrite errno.
        error = "cannot listen on " + s.path.string() + ": " + std::strerror(errno);
        if (s.listenFd >= 0) ::close(s.listenFd);
        s.listenFd = -1;
        // Removes only a file that this bind() created. The pipe needs no cleanup, since pipe2()
        // is the last step and opens nothing when it fails.
        if (bound) ::unlink(s.path.c_str());
        return false;
    }
    // Started last, once everything the loop reads is in place.
    s.thread = std::thread([&s] { s.run(); });
    return true;
}

void CtlServer::stop() {
    Impl& s = *impl_;
    // Makes a repeated stop, or one after a failed start, do nothing; the destructor relies on
    // this.
    if (!s.thread.joinable()) return;
    char b = 1;
    (void)!::write(s.wake[1], &b, 1);
    // The connections and descriptors may be touched only after the thread has ended.
    s.thread.join();
    for (auto& c : s.connections) ::close(c.fd);
    s.connections.clear();
    ::close(s.listenFd);
    ::close(s.wake[0]);
    ::close(s.wake[1]);
    s.listenFd = s.wake[0] = s.wake[1] = -1;
    std::error_code ec;
    std::filesystem::remove(s.path, ec);
}

// One thread polls every connection: a client that sends nothing, or takes no answer, waits in
// its own buffer until its deadline and holds up no one else.
void CtlServer::Impl::run() {
    std::vector<pollfd> fds;
    std::vector<std::list<Connection>::iterator> which;
    for (;;) {
        const auto now = SteadyClock::now();
        const bool accepting = now >= acceptPausedUntil;
        // Slots 0 and 1 are fixed, so connection i sits at fds[i + 2]. During an accept pause the
        // listener's slot holds -1, which poll() ignores.
        fds.assign({{wake[0], POLLIN, 0}, {accepting ? listenFd : -1, POLLIN, 0}});
        which.clear();
        auto until = accepting ? SteadyClock::time_point::max() : acceptPausedUntil;
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            // Once answered, a connection waits only for room to send; further input is not read.
            fds.push_back({it->fd, static_cast<short>(it->answered() ? POLLOUT : POLLIN), 0});
            which.push_back(it);
            until = std::min(until, it->deadline);
        }
        int timeout = -1;
        // The cast drops fractions of a millisecond, so 1 is added: with 0.4 ms left the timeout
        // is 1, not 0, which would spin until the deadline. With no deadline pending, poll() waits
        // without limit.
        if (until != SteadyClock::time_point::max())
            timeout = static_cast<int>(std::clamp<std::int64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1, 0, 60000));
        int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) return;
        if (n < 0) continue;
        if (fds[0].revents) return;
        // Connections accepted here are not in `which`, so the loop below leaves them for the next
        // round.
        if (fds[1].revents & POLLIN) acceptWaiting();
        const auto after = SteadyClock::now();
        for (std::size_t i = 0; i < which.size(); ++i) {
            auto it = which[i];
            Connection& c = *it;
            bool keep = true;
            if (fds[i + 2].revents) keep = c.answered() ? flush(c) : onReadable(c);
            if (keep && after >= c.deadline) {
                if (!c.answered()) {
                    // Told why, if it still listens; it gets no second chance to read it.
                    answer(c, refusal("incomplete or oversized request"));
                    flush(c);
                }
                keep = false;
            }
            if (!keep) {
                ::close(c.fd);
                connections.erase(it);
            }
        }
    }
}

void CtlServer::Impl::acceptWaiting() {
    // Bounded so that a burst of clients cannot keep the existing connections waiting. Poll
    // reports the listener again if more are queued.
    for (int i = 0; i < 64; ++i) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors: the backlog waits a little instead of waking poll at once.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                acceptPausedUntil = SteadyClock::now() + std::chrono::milliseconds(100);
            return;
        }
        // The simulator obeys this user only: another user's process is closed unanswered.
        if (!sys::peerIsOwner(fd)) {
            ::close(fd);
            continue;
        }
        Connection& c = connections.emplace_back();
        c.fd = fd;
        c.deadline = SteadyClock::now() + kRequestTimeout;
        // The request usually follows the connect at once.
        if (!onReadable(c)) {
            ::close(fd);
            // The new entry is still the last one, so this removes exactly the connection just
            // closed.
            connections.pop_back();
        }
    }
}

// Drains the socket until a newline, the size limit, end of stream or no more data. A request
// still incomplete stays in c.in for the next call; end of stream with nothing received just ends
// the connection.
bool CtlServer::Impl::onReadable(Connection& c) {
    char buf[4096];
    bool eof = false;
    for (;;) {
        ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            c.in.append(buf, static_cast<std::size_t>(n));
            if (c.in.find('\n') != std::string::npos || c.in.size() > kMaxCtlRequest) break;
            continue;
        }
        if (n == 0) {
            eof = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return false;
    }
    const auto nl = c.in.find('\n');
    if (nl == std::string::npos && c.in.size() > kMaxCtlRequest) {
        answer(c, refusal("incomplete or oversized request"));
    } else if (nl != std::string::npos || (eof && !c.in.empty())) {
        // A request without its newline counts once the client has said all it will.
        if (nl != std::string::npos) c.in.resize(nl);
        // With exceptions turned off, bad JSON comes back as a discarded value and gets a refusal
        // like any other malformed request.
        nlohmann::json request = nlohmann::json::parse(c.in, nullptr, false);
        if (request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
            !request["cmd"].is_string()) {
            answer(c, refusal("malformed request"));
        } else {
            answer(c, handler(request));
        }
    } else {
        return !eof;
    }
    return flush(c);
}

void CtlServer::Impl::answer(Connection& c, const nlohmann::json& a) {
    c.in.clear();
    // The compact dump escapes newlines inside strings, so the one appended is the only one and
    // marks the end. Invalid UTF-8 is replaced, since dump() would otherwise throw.
    c.out = a.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    c.sent = 0;
    // Counted from here, so the time the handler took is not charged to the client.
    c.deadline = SteadyClock::now() + kRequestTimeout;
}

bool CtlServer::Impl::flush(Connection& c) {
    while (c.sent < c.out.size()) {
        ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // True only when the socket buffer is full: the connection stays and poll() waits for
        // room.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return false;  // all sent: one request per connection
}

// kNoDaemon also covers a timeout and an answer that grows past 64 MiB without a newline. `answer`
// is left untouched in those cases.
CtlResult ctlCall(const std::filesystem::path& socketPath, const nlohmann::json& request,
                  nlohmann::json& answer) {
    int fd = connectTo(socketPath);
    if (fd < 0) return CtlResult::kNoDaemon;
    const auto deadline = SteadyClock::now() + kAnswerTimeout;
    std::string line;
    bool ok = sendAll(fd, request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                      deadline) &&
              readLine(fd, line, 64u << 20, deadline);
    ::close(fd);
    if (!ok) return CtlResult::kNoDaemon;
    answer = nlohmann::json::parse(line, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        answer = refusal("unreadable answer from the simulator");
        return CtlResult::kRefused;
    }
    // An answer without "ok" counts as refused.
    return answer.value("ok", false) ? CtlResult::kOk : CtlResult::kRefused;
}

}  // namespace zentrel::sim
