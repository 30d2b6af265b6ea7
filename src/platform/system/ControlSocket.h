#pragma once
// A small line server on a Unix socket, for a program's control channel: each request is one
// line of text, each answer one line. The socket file is made with mode 0600 and a connection
// from another user is closed before anything is read. The server never waits: the owner calls
// poll() from its own thread (its event loop's timer), so requests are handled where the
// owner's state lives.
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>

namespace zentrel::sys {

// Longest request line accepted; a longer one closes its connection.
inline constexpr std::size_t kMaxControlLine = 4096;

class LineServer {
public:
    // The answer to one request line (without its newline); the server adds the newline.
    using Handler = std::function<std::string(const std::string& line)>;

    LineServer();
    ~LineServer();  // stops
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // Listens on `path`. A stale socket file (nobody answers on it) is replaced; a live one, or
    // any other kind of file, is left alone and start fails with `error` saying why.
    bool start(const std::filesystem::path& path, std::string* error = nullptr);
    bool listening() const { return listenFd_ >= 0; }
    // Accepts waiting connections, reads what has arrived, answers every complete line and
    // sends what is pending, all without blocking. Returns the number of lines answered.
    int poll(const Handler& handler);
    // Closes every connection and removes the socket file.
    void stop();

private:
    struct Connection {
        int fd = -1;
        std::string in;
        std::string out;
        bool closing = false;  // close once `out` is sent
    };
    void acceptWaiting();
    // False when the connection is to be dropped now.
    bool serve(Connection& c, const Handler& handler, int& answered);
    bool flush(Connection& c);

    std::filesystem::path path_;
    int listenFd_ = -1;
    std::list<Connection> connections_;
};

// The client side: connects to `path`, sends `line`, and returns the answer line (without its
// newline). nullopt with `error` set when nobody listens or no whole answer came in time.
std::optional<std::string> requestLine(const std::filesystem::path& path, const std::string& line,
                                       std::chrono::milliseconds timeout, std::string* error = nullptr);

}  // namespace zentrel::sys
