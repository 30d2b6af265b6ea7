/*
 * Exchanges single lines over a Unix socket: a server driven by its owner's event loop, and a
 * client that waits up to a deadline. Each poll() drops late connections, accepts and reads, hands
 * whole lines to the handler, sends the answers and sets the timer again. Connections are known by
 * serial number and looked up afresh after a handler call, which may have removed them. A deferred
 * request keeps a ticket that maps to its serial until answer(), close() or stop() removes it.
 * Nothing here takes a lock, so the server's methods belong on one thread.
 */
#include "platform/system/ControlSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/system/PrivateFiles.h"

namespace zentrel::sys {
namespace {

constexpr std::size_t kReadChunk = 4096;

bool makeAddress(const std::filesystem::path& path, sockaddr_un& addr, std::string* error) {
    addr = {};
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    // The terminating zero must fit too: sun_path has 108 bytes on Linux, so a path of 107 bytes
    // is accepted and one of 108 is refused.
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

}  // namespace

LineServer::LineServer() = default;

LineServer::~LineServer() {
    stop();
}

bool LineServer::start(const std::filesystem::path& path, std::string* error) {
    // Ends any earlier run first, so start() may be called again, also with another path. From
    // here listenFd_ is -1 until everything below has succeeded.
    stop();
    sockaddr_un addr;
    if (!makeAddress(path, addr, error)) return false;
    createPrivateDirectories(path.parent_path());

    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this path counts as something other than
    // a socket and is left alone.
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
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        if (error) *error = path.string() + ": " + std::strerror(errno);
        ::close(fd);
        // Only a successful bind made the file; after a failed one, whatever is at the path
        // belongs to someone else.
        if (bound == 0) ::unlink(path.c_str());
        return false;
    }
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Kept in reserve: when the process runs out of descriptors, closing it lets one more
    // connection be accepted and told "busy" instead of waiting forever.
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Wakes the owner when the oldest unfinished request is due to be closed.
    timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    // The u64 values tell poll() which descriptor is ready. Connections use serials from 3
    // upwards, so they never collide with these three.
    epoll_event listenEvent{EPOLLIN, {.u64 = 0}}, wakeEvent{EPOLLIN, {.u64 = 1}},
        timerEvent{EPOLLIN, {.u64 = 2}};
    // spareFd_ is not tested here, because the server can run without it; acceptWaiting() checks
    // for it before use.
    if (epollFd_ < 0 || wakeFd_ < 0 || timerFd_ < 0 ||
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &listenEvent) != 0 ||
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wakeEvent) != 0 ||
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, timerFd_, &timerEvent) != 0) {
        if (error) *error = std::string("epoll: ") + std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        // With no listening descriptor recorded, stop() closes just the helper descriptors; the
        // socket and its file have been dealt with above.
        listenFd_ = -1;
        stop();
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    // Which file is ours: a later program may have put its own socket at this path.
    struct stat mine {};
    if (::lstat(path.c_str(), &mine) == 0) {
        socketDev_ = mine.st_dev;
        socketIno_ = mine.st_ino;
    }
    return true;
}

void LineServer::stop() {
    for (auto& [serial, c] : connections_) {
        // The result is ignored because the descriptor is closed either way. Requests still
        // deferred get no answer, and their tickets are forgotten below.
        flush(c);  // what is answered goes out, as far as the socket takes it now
        ::close(c.fd);
    }
    connections_.clear();
    tickets_.clear();
    for (int* fd : {&epollFd_, &wakeFd_, &spareFd_, &timerFd_})
        if (*fd >= 0) ::close(*fd), *fd = -1;
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        struct stat now {};
        // Device and inode together identify the file. If another program has since replaced the
        // socket, they differ and its file stays.
        if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == socketDev_ && now.st_ino == socketIno_)
            ::unlink(path_.c_str());
    }
}

// Makes a single attempt that cannot block and takes over fd, closing it whether or not the line
// went out. No Connection is created, so a refused client uses up no place.
void LineServer::refuseBusy(int fd) {
    const std::string line = busyAnswer_ + "\n";
    [[maybe_unused]] const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

void LineServer::acceptWaiting() {
    // Accepts until the queue is empty, which shows as EAGAIN on this non-blocking socket and ends
    // in the plain return below.
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if ((errno == EMFILE || errno == ENFILE) && spareFd_ >= 0) {
                ::close(spareFd_);
                spareFd_ = -1;
                fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                // Even "busy" is said to our own user only.
                if (fd >= 0 && peerIsOwner(fd))
                    refuseBusy(fd);
                else if (fd >= 0)
                    ::close(fd);
                spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (fd >= 0) continue;
            }
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // The check comes before the connection is counted or read, so other users' connections
        // neither fill the limit nor reach the handler.
        if (!peerIsOwner(fd)) {
            ::close(fd);
            continue;
        }
        if (connections_.size() >= kMaxControlConnections) {
            refuseBusy(fd);
            continue;
        }
        const std::uint64_t serial = nextSerial_++;
        epoll_event ev{EPOLLIN, {.u64 = serial}};
        if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(fd);
            continue;
        }
        // The last value repeats the EPOLLIN just registered with epoll. settle() compares against
        // it to decide whether a change is needed, so the two must agree.
        Connection c{fd, {}, {}, false, 0, EPOLLIN};
        c.since = now_ ? now_() : std::chrono::steady_clock::now();
        connections_.emplace(serial, std::move(c));
    }
}

bool LineServer::readIn(Connection& c) {
    char buf[kReadChunk];
    while (!c.closing) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.in.append(buf, static_cast<std::size_t>(n));
            // Allows one full line plus more requests sent behind it, 131072 bytes in all. Reading
            // goes on while an answer is deferred, so this also bounds what a client can pile up
            // during that wait.
            if (c.in.size() > kMaxControlLine * 2) return false;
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
    return true;
}

// Sends as much as the socket takes and keeps the rest in c.out. A full socket buffer counts as
// success, since settle() then asks for EPOLLOUT; false means the connection is of no more use.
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
    return true;
}

// Takes lines from c.in one at a time, so answers leave in the order of the requests. It stops at
// a partial line, at a deferred answer or when the connection is gone.
void LineServer::handleLines(std::uint64_t serial, const Handler& handler, int& answered) {
    for (;;) {
        auto it = connections_.find(serial);
        if (it == connections_.end()) return;
        Connection& c = it->second;
        if (c.waiting) return;
        const std::size_t nl = c.in.find('\n');
        if (nl == std::string::npos) {
            // Without a newline the line can only grow, so it is dropped as soon as it passes the
            // limit.
            if (c.in.size() > kMaxControlLine) close(serial);
            return;
        }
        std::string line = c.in.substr(0, nl);
        c.in.erase(0, nl + 1);
        // Accepts CRLF line ends as well: "status\r\n" reaches the handler as "status".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxControlLine) {
            close(serial);
            return;
        }
        // Tells defer() whose line is being handled. Both fields are reset after the call, so a
        // defer() outside a handler finds no connection.
        handling_ = serial;
        deferred_ = 0;
        std::string reply = handler(line);
        handling_ = 0;
        const Ticket ticket = deferred_;
        deferred_ = 0;
        it = connections_.find(serial);  // the handler may have stopped the server
        if (it == connections_.end()) return;
        if (ticket) continue;  // answered later (or already, from inside the handler)
        it->second.out += reply;
        it->second.out += '\n';
        it->second.since = now_ ? now_() : std::chrono::steady_clock::now();
        ++answered;
    }
}

bool LineServer::settle(std::uint64_t serial) {
    auto it = connections_.find(serial);
    if (it == connections_.end()) return false;
    Connection& c = it->second;
    if (!flush(c)) {
        close(serial);
        return false;
    }
    // Done: the peer has gone quiet and everything it asked for is answered.
    if (c.closing && c.out.empty() && !c.waiting) {
        close(serial);
        return false;
    }
    // After the peer's end of input the socket stays readable, so EPOLLIN is dropped or the owner
    // would be woken without pause. EPOLLOUT is asked for only while output is left, for the same
    // reason. With neither, epoll still reports a hang-up.
    const std::uint32_t interest = (c.closing ? 0u : std::uint32_t{EPOLLIN}) | (c.out.empty() ? 0u : std::uint32_t{EPOLLOUT});
    if (interest != c.interest) {
        epoll_event ev{interest, {.u64 = serial}};
        ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, c.fd, &ev);
        c.interest = interest;
    }
    return true;
}

void LineServer::close(std::uint64_t serial) {
    auto it = connections_.find(serial);
    if (it == connections_.end()) return;
    // Forgetting the ticket makes a later answer() return false instead of reaching for a
    // connection that is gone.
    if (it->second.waiting) tickets_.erase(it->second.waiting);
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, it->second.fd, nullptr);
    ::close(it->second.fd);
    connections_.erase(it);
}

void LineServer::wake() {
    const std::uint64_t one = 1;
    // Adding to the eventfd makes fd() readable, so the owner calls poll() again even though no
    // socket has news.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void LineServer::setRequestDeadline(std::chrono::milliseconds deadline, Clock now) {
    deadline_ = deadline;
    now_ = std::move(now);
    expire();
}

void LineServer::expire() {
    if (listenFd_ < 0) return;
    const auto now = now_ ? now_() : std::chrono::steady_clock::now();
    // Serials are gathered first, because close() erases from the map this loop walks.
    std::vector<std::uint64_t> late;
    auto next = std::chrono::steady_clock::time_point::max();
    for (const auto& [serial, c] : connections_) {
        if (c.waiting) continue;  // it waits for us, not we for it
        if (now - c.since >= deadline_)
            late.push_back(serial);
        else
            next = std::min(next, c.since + deadline_);
    }
    for (std::uint64_t serial : late) close(serial);
    // An all-zero time disarms the timer, which is right when no connection is waiting to be
    // timed. Otherwise, with a 3000 ms deadline and a request begun 1200 ms ago, 1800 ms are left:
    // tv_sec 1 and tv_nsec 800000000.
    itimerspec due{};
    if (next != std::chrono::steady_clock::time_point::max()) {
        // Relative, on the real clock: at least a millisecond, so a due time never disarms it.
        const auto left = std::max<std::chrono::nanoseconds>(next - now, std::chrono::milliseconds(1));
        due.it_value.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        due.it_value.tv_nsec = static_cast<long>(left.count() % 1000000000);
    }
    ::timerfd_settime(timerFd_, 0, &due, nullptr);
}

int LineServer::poll(const Handler& handler) {
    // A handler that calls poll() gets 0 at once, so lines are never handled inside one another.
    if (listenFd_ < 0 || polling_) return 0;
    polling_ = true;
    expire();  // first: the places the late ones held are free for whoever waits to connect
    int answered = 0;
    epoll_event events[64];
    // The zero timeout only collects what is ready. Events beyond 64 are not lost: the descriptors
    // stay ready and are reported by the next call.
    const int n = ::epoll_wait(epollFd_, events, 64, 0);
    std::vector<std::uint64_t> ready;
    bool woken = false;
    for (int i = 0; i < n; ++i) {
        const std::uint64_t serial = events[i].data.u64;
        if (serial == 0) {
            acceptWaiting();
        } else if (serial == 1) {
            std::uint64_t count;
            // Reading resets the counter; left unread, the descriptor would stay readable and wake
            // the owner again and again.
            [[maybe_unused]] const ssize_t r = ::read(wakeFd_, &count, sizeof count);
            woken = true;
        } else if (serial == 2) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t r = ::read(timerFd_, &count, sizeof count);
        } else if (auto it = connections_.find(serial); it != connections_.end()) {
            // A peer that hung up entirely reads nothing more and takes no answer.
            if ((events[i].events & (EPOLLHUP | EPOLLERR)) && !(events[i].events & EPOLLIN)) {
                close(serial);
                continue;
            }
            if (!readIn(it->second)) {
                close(serial);
                continue;
            }
            ready.push_back(serial);
        }
    }
    // Fresh connections may hold a request already; a deferred answer may have freed others.
    if (woken || n > 0)
        for (const auto& [serial, c] : connections_)
            if (std::find(ready.begin(), ready.end(), serial) == ready.end()) ready.push_back(serial);
    // Works on a list of serials, not on the map, because handlers and close() change the map.
    // Each is looked up again, as an earlier handler may have ended it.
    for (std::uint64_t serial : ready) {
        if (auto it = connections_.find(serial); it != connections_.end() && !readIn(it->second)) {
            close(serial);
            continue;
        }
        handleLines(serial, handler, answered);
        settle(serial);
    }
    // Answers have restarted some deadlines and new connections have begun theirs, so the timer is
    // set anew before returning.
    expire();
    polling_ = false;
    return answered;
}

LineServer::Ticket LineServer::defer() {
    auto it = connections_.find(handling_);
    // Returns 0 outside a handler, and the same ticket when called twice for one line.
    if (it == connections_.end() || deferred_) return deferred_;
    deferred_ = nextTicket_++;
    it->second.waiting = deferred_;
    tickets_[deferred_] = handling_;
    return deferred_;
}

bool LineServer::answer(Ticket ticket, const std::string& line) {
    auto t = tickets_.find(ticket);
    if (t == tickets_.end()) return false;
    const std::uint64_t serial = t->second;
    // Removed before anything is sent, so a ticket can be answered once only.
    tickets_.erase(t);
    auto it = connections_.find(serial);
    if (it == connections_.end() || it->second.waiting != ticket) return false;
    Connection& c = it->second;
    c.waiting = 0;
    c.out += line;
    c.out += '\n';
    // The connection was exempt from the deadline while it waited for us; the time for its next
    // request starts now.
    c.since = now_ ? now_() : std::chrono::steady_clock::now();
    // Inside the handler the answer goes with the others; otherwise now, and any request that
    // waited behind it is taken up on the next poll.
    if (polling_) return true;
    // Noted now because flush and settle can end in close(), after which c no longer exists. Lines
    // already in c.in have left the socket and cause no event of their own, hence the wake()
    // below.
    const bool more = c.in.find('\n') != std::string::npos;
    if (!flush(c)) {
        close(serial);  // the client has gone
        return false;
    }
    if (settle(serial) && more) wake();
    return true;
}

std::optional<std::string> requestLine(const std::filesystem::path& path, const std::string& line,
                                       std::chrono::milliseconds timeout, std::string* error,
                                       RequestFailure* why) {
    auto fail = [&](RequestFailure kind, std::string text) -> std::optional<std::string> {
        if (error) *error = std::move(text);
        if (why) *why = kind;
        return std::nullopt;
    };
    if (why) *why = RequestFailure::kNone;
    sockaddr_un addr;
    // Passes a copy of the text, since fail() moves its argument into *error, where makeAddress
    // has just written it.
    if (!makeAddress(path, addr, error)) return fail(RequestFailure::kOther, error ? *error : std::string());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(RequestFailure::kOther, std::string("socket: ") + std::strerror(errno));
    // Every wait measures what is left of the one deadline, so interruptions and small reads do
    // not extend the total time. Less than a whole millisecond left counts as none.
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
    // A server whose queue of new connections is full makes connect wait; so does this, until
    // the deadline.
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
        // Kept because the close below may change errno before the reason is chosen.
        const int e = errno;
        if (e == EINTR) continue;
        if (e == EAGAIN && std::chrono::steady_clock::now() < deadline) {
            ::poll(nullptr, 0, 2);
            continue;
        }
        ::close(fd);
        if (e == ENOENT) return fail(RequestFailure::kNoSocket, "there is no socket " + path.string());
        if (e == ECONNREFUSED)
            return fail(RequestFailure::kRefused, "nobody listens on " + path.string() + " (left by a program that ended)");
        if (e == EACCES || e == EPERM)
            return fail(RequestFailure::kDenied, path.string() + " may not be used: " + std::strerror(e));
        if (e == EAGAIN)
            return fail(RequestFailure::kTimeout, path.string() + " accepted no connection in time");
        return fail(RequestFailure::kOther, path.string() + ": " + std::strerror(e));
    }
    std::string request = line + "\n";
    std::size_t sent = 0;
    bool timedOut = false, refused = false;
    while (sent < request.size()) {
        if (!waitFor(POLLOUT)) {
            timedOut = true;
            break;
        }
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // Readiness was only a hint: the send may still find no room, and then the wait starts
        // over.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
            // A server that answers before it reads ("busy") and closes: its line is still there.
            refused = true;
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    bool whole = false;
    char buf[kReadChunk];
    // Reads only when the request went out whole or the server stopped taking it; after a timeout
    // while sending, there is no time left to read.
    while (sent == request.size() || refused) {
        if (!waitFor(POLLIN)) {
            timedOut = true;
            break;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
        if (const auto nl = answer.find('\n'); nl != std::string::npos) {
            // Keeps the text before the first newline and drops anything after it: "ok\nmore"
            // gives "ok".
            answer.resize(nl);
            whole = true;
            break;
        }
    }
    ::close(fd);
    // A whole line counts as success even if sending was cut short, which is how the busy answer
    // reaches the caller.
    if (whole) return answer;
    if (timedOut)
        return fail(RequestFailure::kTimeout,
                    "no answer on " + path.string() + " within " + std::to_string(timeout.count()) + " ms");
    return fail(RequestFailure::kClosed, path.string() + " closed the connection without an answer");
}

}  // namespace zentrel::sys
