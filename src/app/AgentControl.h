#pragma once
// The agent's control channel: run/agent.sock of the machine directory, one request line and one
// answer line (a JSON object) at a time, for zentrel-cli. Requests are served on the agent's
// thread from a 200 ms timer, like any other input. No secret is ever part of an answer.
//
//   status                 {"ok":true,"result":{"icon":161,"tooltip":"...","device":true,
//                           "ssid":"...","bssid":"02-5A-...","configTool":1,"wpaCapable":true,
//                           "radioOn":true}}
//   rescan                 queues a scan
//   exit                   the tray menu's Exit
//   open                   opens (or raises) the configuration window
//   screenshot [CAPTION]   {"ok":true,"result":{"png":"<base64>"}} of the configuration window,
//                          opened if needed, on the page with that tab caption when one is given
// Anything else: {"ok":false,"error":"..."}.
#include <memory>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/toolkit/ToolkitTypes.h"

class CHideDlg;
namespace zentrel::sys {
class LineServer;
}

inline constexpr const char* kAgentSocketName = "agent.sock";  // in the machine's run/ directory
inline constexpr int kAgentControlPollMs = 200;

class CAgentControl {
public:
    explicit CAgentControl(CHideDlg& agent);
    ~CAgentControl();
    CAgentControl(const CAgentControl&) = delete;
    CAgentControl& operator=(const CAgentControl&) = delete;

    // Listens and starts the poll timer; FALSE when the socket cannot be made (the agent runs
    // on without it).
    BOOL Start();
    void Stop();
    // Serves what has arrived now (the timer calls it).
    void Poll();
    // One request line and its answer.
    std::string Handle(const std::string& line);

private:
    std::string Status() const;
    std::string Screenshot(const std::string& caption);

    CHideDlg& m_agent;
    std::unique_ptr<zentrel::sys::LineServer> m_pServer;
    zentrel::clock::TimerId m_nTimer = 0;
};

// JSON text of a byte string: valid UTF-8 goes as it is, any other byte as its Latin-1 character.
std::string JsonQuote(const std::string& bytes);
