#pragma once
// A small line server on a Unix socket, for a program's control channel: each request is one
// line of text, each answer one line. The socket file is made with mode 0600 and a connection
// from another user is closed before anything is read. The server never waits and starts no
// thread: its descriptor fd() becomes readable whenever there is work, the owner watches it on
// its event loop and calls poll() from its own thread, so requests are handled where the
// owner's state lives. A request may be answered later (defer / answer), for work that has to
// wait for the event loop.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zentrel::sys {

// Longest request line accepted; a longer one closes its connection.
inline constexpr std::size_t kMaxControlLine = 64 * 1024;
// Connections served at once; one more is sent the busy answer and closed.
inline constexpr std::size_t kMaxControlConnections = 256;
// How long a connection may take to complete a request (from its start, or from its last
// answer) before it is closed: clients that stall in the middle of a line cannot keep the
// places of others for longer than this.
inline constexpr std::chrono::milliseconds kControlRequestDeadline{3000};

class LineServer {
public:
    // The answer to one request line (without its newline); the server adds the newline.
    using Handler = std::function<std::string(const std::string& line)>;
    using Ticket = std::uint64_t;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    LineServer();
    ~LineServer();  // stops
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // Listens on `path`. A stale socket file (nobody answers on it) is replaced; a live one, or
    // any other kind of file, is left alone and start fails with `error` saying why.
    bool start(const std::filesystem::path& path, std::string* error = nullptr);
    bool listening() const { return listenFd_ >= 0; }
    // Readable whenever poll() has something to do; -1 when not listening.
    int fd() const { return epollFd_; }
    // Accepts waiting connections, reads what has arrived, answers every complete line and
    // sends what is pending, all without blocking. Returns the number of lines answered now.
    int poll(const Handler& handler);
    // Called by the handler: the line it is handling is answered later with answer(); what the
    // handler returns is then not sent. Until then nothing else of that connection is handled.
    Ticket defer();
    // Sends a deferred answer. False when the ticket is unknown or its client has gone.
    bool answer(Ticket ticket, const std::string& line);
    // The line a connection beyond kMaxControlConnections gets before it is closed.
    void setBusyAnswer(std::string line) { busyAnswer_ = std::move(line); }
    std::size_t connectionCount() const { return connections_.size(); }
    // Another request deadline, and the time it is measured on (tests); the descriptor still
    // wakes the owner on the real monotonic clock.
    void setRequestDeadline(std::chrono::milliseconds deadline, Clock now = nullptr);
    // Closes every connection and removes the socket file.
    void stop();

private:
    struct Connection {
        int fd = -1;
        std::string in;
        std::string out;
        bool closing = false;  // the peer has said all it will: close once `out` is sent
        Ticket waiting = 0;    // a deferred answer is due
        std::uint32_t interest = 0;
        std::chrono::steady_clock::time_point since;  // when it began its request
    };
    // Closes the connections past the deadline and sets the timer for the next one.
    void expire();
    void acceptWaiting();
    void refuseBusy(int fd);
    // False when the connection is to be dropped now.
    bool readIn(Connection& c);
    bool flush(Connection& c);
    // Answers complete lines while none is deferred; the connection may be gone afterwards.
    void handleLines(std::uint64_t serial, const Handler& handler, int& answered);
    // Watches the connection for what it waits for; closes it when it is done. False if closed.
    bool settle(std::uint64_t serial);
    void close(std::uint64_t serial);
    void wake();

    std::filesystem::path path_;
    unsigned long long socketDev_ = 0, socketIno_ = 0;  // the socket file this server made
    int listenFd_ = -1, epollFd_ = -1, wakeFd_ = -1, spareFd_ = -1, timerFd_ = -1;
    std::uint64_t nextSerial_ = 3;  // 0 the listening socket, 1 the wake-up, 2 the deadline timer
    std::chrono::milliseconds deadline_ = kControlRequestDeadline;
    Clock now_;
    std::map<std::uint64_t, Connection> connections_;
    std::map<Ticket, std::uint64_t> tickets_;
    Ticket nextTicket_ = 1;
    std::uint64_t handling_ = 0;  // the connection whose line the handler has now
    Ticket deferred_ = 0;
    bool polling_ = false;
    std::string busyAnswer_ = "busy";
};

// Why a request got no answer.
enum class RequestFailure {
    kNone,
    kNoSocket,  // no socket file: nobody runs there
    kRefused,   // the file is there but nobody listens (left by a program that ended)
    kDenied,    // the socket belongs to someone else
    kClosed,    // the server closed the connection without an answer
    kTimeout,   // no whole answer in time
    kOther,
};

// The client side: connects to `path`, sends `line`, and returns the answer line (without its
// newline). nullopt with `error` (and `why`) set when nobody listens or no whole answer came in
// time.
std::optional<std::string> requestLine(const std::filesystem::path& path, const std::string& line,
                                       std::chrono::milliseconds timeout, std::string* error = nullptr,
                                       RequestFailure* why = nullptr);

}  // namespace zentrel::sys
