#pragma once
// The agent's control channel: run/agent.sock of the machine directory, one request line and one
// answer line at a time, for zentrel-cli. Each line is one JSON object. Requests are served on the
// agent's thread, like any other input. No secret is ever part of an answer.
//
//   request   {"cmd":"status"}   {"cmd":"screenshot","page":"Link Status"}   ...
//   answer    {"ok":true,"result":...}   or   {"ok":false,"error":"why"}
//
// Requests of the agent itself (AgentControlCore.cpp):
//   status                 {"icon":161,"tooltip":"...","device":true,"ssid":"...","bssid":"02-5A-...",
//                           "configTool":1,"wpaCapable":true,"radioOn":true}
//   rescan                 queues a scan
//   exit                   the tray menu's Exit
//   open                   opens (or raises) the configuration window
//   screenshot [page]      {"png":"<base64>"} of the configuration window, opened if needed, on the
//                          page with that tab caption when one is given
// Other groups of requests live in files of their own (AgentControl<Group>.cpp) and are added by
// an Add<Group>Requests function that the constructor calls.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/toolkit/ToolkitTypes.h"

class CHideDlg;
namespace zentrel::sys {
class LineServer;
}

inline constexpr const char* kAgentSocketName = "agent.sock";  // in the machine's run/ directory
inline constexpr int kAgentControlPollMs = 50;  // a command line answered within a blink

// What one request gives: a result (null for none) or a refusal with its reason.
struct AgentReply {
    bool bOk = true;
    nlohmann::json result;
    std::string strError;

    static AgentReply Ok(nlohmann::json result = nullptr) { return {true, std::move(result), {}}; }
    static AgentReply Refuse(std::string why) { return {false, nullptr, std::move(why)}; }
};

class CAgentControl {
public:
    // `request` is the whole request object; its "cmd" named the handler.
    using Handler = std::function<AgentReply(CHideDlg& agent, const nlohmann::json& request)>;

    explicit CAgentControl(CHideDlg& agent);
    ~CAgentControl();
    CAgentControl(const CAgentControl&) = delete;
    CAgentControl& operator=(const CAgentControl&) = delete;

    // Listens and starts serving; FALSE when the socket cannot be made (the agent runs on without
    // it).
    BOOL Start();
    void Stop();
    // Serves what has arrived now.
    void Poll();
    // One request line and its answer line.
    std::string Handle(const std::string& line);

    // Adds a request kind. `bQuietWhileBusy`: refused as busy while a modal dialog of the agent or
    // the card initialisation runs, as tray input is.
    void AddRequest(const std::string& cmd, Handler handler, bool bQuietWhileBusy = true);

private:
    struct Entry {
        Handler handler;
        bool bQuietWhileBusy = true;
    };

    CHideDlg& m_agent;
    std::map<std::string, Entry> m_handlers;
    std::unique_ptr<zentrel::sys::LineServer> m_pServer;
    zentrel::clock::TimerId m_nTimer = 0;
};

// The request groups (one file each).
void AddCoreRequests(CAgentControl& control);
void AddProfileRequests(CAgentControl& control);

// Small helpers for handlers: a request's text member ("" when absent or not text).
std::string RequestText(const nlohmann::json& request, const char* name);
// JSON text value of a byte string: valid UTF-8 as it is, any other byte as its Latin-1 character.
nlohmann::json JsonBytes(const std::string& bytes);
