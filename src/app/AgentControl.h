#pragma once
// The agent's control channel: run/agent.sock of the machine directory, one request line and one
// answer line at a time, for zentrel-cli. Each line is one JSON object. Requests are served on the
// agent's thread, like any other input, whenever one arrives (the socket is watched by the event
// loop, also while a modal dialog or message box runs its own loop); the socket is up before the
// first window of start-up. No secret is ever part of an answer.
//
//   request   {"cmd":"status"}   {"cmd":"screenshot","page":"Link Status"}   ...
//   answer    {"ok":true,"result":...}   or   {"ok":false,"error":"why"}
//
// Requests of the agent itself (AgentControlCore.cpp):
//   status                 {"icon":161,"link":"good","tooltip":"...","device":true,"ssid":"...",
//                           "bssid":"02-5A-...","configTool":1,"wpaCapable":true,"radioOn":true}
//                          link: good, normal, weak, disconnected, not-exist, wep-error; unknown
//                          until the monitor has read the link ("" when there is no icon); ssid
//                          and bssid are "" unless there is a link
//   rescan                 queues a scan
//   exit                   the tray menu's Exit
//   open                   opens (or raises) the configuration window
//   screenshot [page]      {"png":"<base64>"} of the configuration window, opened if needed, on the
//                          page with that tab caption when one is given; a page that has just
//                          been shown is pictured after its own first refresh
// The window automation (AgentControlUi.cpp): ui.tree, ui.click, ui.text, ui.select, ui.check,
// ui.tab, ui.dblclick, ui.key, ui.answer, ui.menu (see AddUiRequests).
// Other groups of requests live in files of their own (AgentControl<Group>.cpp) and are added by
// an Add<Group>Requests function that the constructor calls.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/toolkit/ToolkitTypes.h"

class CHideDlg;
namespace zentrel::sys {
class LineServer;
}
namespace zentrel::ui {
class ReadWatch;
}

inline constexpr const char* kAgentSocketName = "agent.sock";  // in the machine's run/ directory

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
    // A request answered later: the handler (or what it leaves behind) calls `respond` once.
    using Responder = std::function<void(const AgentReply& reply)>;
    using DeferredHandler = std::function<void(CHideDlg& agent, const nlohmann::json& request, Responder respond)>;

    explicit CAgentControl(CHideDlg& agent);
    ~CAgentControl();
    CAgentControl(const CAgentControl&) = delete;
    CAgentControl& operator=(const CAgentControl&) = delete;

    // Listens and starts serving; FALSE when the socket cannot be made (the agent runs on without
    // it).
    BOOL Start();
    void Stop();
    // Serves what has arrived now (the event loop calls it when the socket has work).
    void Poll();
    // One request line; `answer` gets its answer line, at once or later for a deferred request.
    void Handle(const std::string& line, std::function<void(const std::string& answer)> answer);
    // The same for a request answered at once; "" when it is answered later.
    std::string Handle(const std::string& line);
    // The socket of some agent of this process listens (nobody else could answer a window).
    static BOOL IsListening();

    // Adds a request kind. `bQuietWhileBusy`: refused as busy while a modal dialog of the agent or
    // the card initialisation runs, as tray input is.
    void AddRequest(const std::string& cmd, Handler handler, bool bQuietWhileBusy = true);
    void AddDeferredRequest(const std::string& cmd, DeferredHandler handler, bool bQuietWhileBusy = true);

private:
    struct Entry {
        DeferredHandler handler;
        bool bQuietWhileBusy = true;
    };

    CHideDlg& m_agent;
    std::map<std::string, Entry> m_handlers;
    std::unique_ptr<zentrel::sys::LineServer> m_pServer;
    std::unique_ptr<zentrel::ui::ReadWatch> m_pWatch;
    std::shared_ptr<char> m_token = std::make_shared<char>();  // expires with the object
};

// The request groups (one file each).
void AddCoreRequests(CAgentControl& control);
void AddProfileRequests(CAgentControl& control);
void AddUiRequests(CAgentControl& control);
void AddSurveyRequests(CAgentControl& control);
void AddReportRequests(CAgentControl& control);

// Small helpers for handlers: a request's text member ("" when absent or not text).
std::string RequestText(const nlohmann::json& request, const char* name);
// JSON text value of a byte string: valid UTF-8 as it is, any other byte as its Latin-1 character.
nlohmann::json JsonBytes(const std::string& bytes);
