#pragma once
// The control socket run/sim.sock. One request per connection: the client writes one JSON object
// and a newline, the server answers with one JSON object and a newline and closes:
//   request   {"cmd": "plug", "adapter": "qb50-0"}            (CtlCommand.h builds them)
//   answer    {"ok": true, "result": ...}  or  {"ok": false, "error": "why it was refused"}
// A request is at most kMaxCtlRequest bytes and must arrive within two seconds; anything else is
// answered with an error and the connection closed. Every connection is served at once from one
// poll loop, so a client that sends nothing or reads nothing holds up no other. The socket is
// mode 0600 and a connection from another user is closed unanswered.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace zentrel::sim {

inline constexpr std::size_t kMaxCtlRequest = 1u << 20;

class CtlServer {
public:
    using Handler = std::function<nlohmann::json(const nlohmann::json& request)>;
    CtlServer(std::filesystem::path socketPath, Handler handler);
    ~CtlServer();  // stops and removes the socket
    CtlServer(const CtlServer&) = delete;
    CtlServer& operator=(const CtlServer&) = delete;
    bool start(std::string& error);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

enum class CtlResult { kOk, kRefused, kNoDaemon };

// Sends one request. kNoDaemon when nothing listens on the socket (or it vanished before
// answering); otherwise the answer's "ok" decides and `answer` holds the whole object.
CtlResult ctlCall(const std::filesystem::path& socketPath, const nlohmann::json& request,
                  nlohmann::json& answer);

}  // namespace zentrel::sim
