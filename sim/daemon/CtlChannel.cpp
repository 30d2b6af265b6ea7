#include "CtlChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace zentrel::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kRequestTimeout = std::chrono::seconds(2);
constexpr auto kAnswerTimeout = std::chrono::seconds(30);

bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    if (s.empty() || s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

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
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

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
    std::filesystem::path path;
    Handler handler;
    int listenFd = -1;
    int wake[2] = {-1, -1};
    std::thread thread;

    void run();
    void serve(int fd);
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
    std::error_code ec;
    std::filesystem::create_directories(s.path.parent_path(), ec);
    // The caller holds the instance lock, so a socket file left here is stale.
    struct stat st {};
    if (::lstat(s.path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = s.path.string() + " exists and is not a socket";
            return false;
        }
        std::filesystem::remove(s.path, ec);
    }
    s.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s.listenFd < 0 || ::bind(s.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s.listenFd, 64) != 0 || ::pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "cannot listen on " + s.path.string() + ": " + std::strerror(errno);
        if (s.listenFd >= 0) ::close(s.listenFd);
        s.listenFd = -1;
        return false;
    }
    s.thread = std::thread([&s] { s.run(); });
    return true;
}

void CtlServer::stop() {
    Impl& s = *impl_;
    if (!s.thread.joinable()) return;
    char b = 1;
    (void)!::write(s.wake[1], &b, 1);
    s.thread.join();
    ::close(s.listenFd);
    ::close(s.wake[0]);
    ::close(s.wake[1]);
    s.listenFd = s.wake[0] = s.wake[1] = -1;
    std::error_code ec;
    std::filesystem::remove(s.path, ec);
}

void CtlServer::Impl::run() {
    for (;;) {
        pollfd fds[2] = {{wake[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        if (!(fds[1].revents & POLLIN)) continue;
        for (;;) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) break;
            serve(fd);
            ::close(fd);
        }
    }
}

void CtlServer::Impl::serve(int fd) {
    std::string line;
    nlohmann::json answer;
    if (!readLine(fd, line, kMaxCtlRequest, SteadyClock::now() + kRequestTimeout)) {
        answer = refusal("incomplete or oversized request");
    } else {
        nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
        if (request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
            !request["cmd"].is_string()) {
            answer = refusal("malformed request");
        } else {
            answer = handler(request);
        }
    }
    sendAll(fd, answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
            SteadyClock::now() + kRequestTimeout);
}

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
    return answer.value("ok", false) ? CtlResult::kOk : CtlResult::kRefused;
}

}  // namespace zentrel::sim
