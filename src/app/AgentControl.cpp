#include "app/AgentControl.h"

#include "app/HideDlg.h"
#include "platform/system/ControlSocket.h"
#include "platform/system/Machine.h"
#include "platform/system/Trace.h"

namespace {

bool IsUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xE  ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string Answer(const AgentReply& reply) {
    nlohmann::json answer = {{"ok", reply.bOk}};
    if (!reply.bOk)
        answer["error"] = reply.strError;
    else if (!reply.result.is_null())
        answer["result"] = reply.result;
    // A text that is not UTF-8 never reaches an answer unreplaced.
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string RequestText(const nlohmann::json& request, const char* name) {
    const auto it = request.find(name);
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

nlohmann::json JsonBytes(const std::string& bytes) {
    if (IsUtf8(bytes)) return bytes;
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

CAgentControl::CAgentControl(CHideDlg& agent) : m_agent(agent) {
    AddCoreRequests(*this);
    AddProfileRequests(*this);
}

CAgentControl::~CAgentControl() {
    Stop();
}

void CAgentControl::AddRequest(const std::string& cmd, Handler handler, bool bQuietWhileBusy) {
    m_handlers[cmd] = Entry{std::move(handler), bQuietWhileBusy};
}

BOOL CAgentControl::Start() {
    Stop();
    m_pServer = std::make_unique<zentrel::sys::LineServer>();
    std::string error;
    if (!m_pServer->start(zentrel::sys::machineDir() / "run" / kAgentSocketName, &error)) {
        zentrel::sys::tracef("The control socket does not open: %s\n", error.c_str());
        m_pServer.reset();
        return FALSE;
    }
    m_nTimer =
        zentrel::clock::setThreadTimer(kAgentControlPollMs, [this](zentrel::clock::TimerId) { Poll(); });
    return TRUE;
}

void CAgentControl::Stop() {
    if (m_nTimer) zentrel::clock::killThreadTimer(m_nTimer);
    m_nTimer = 0;
    m_pServer.reset();
}

void CAgentControl::Poll() {
    if (m_pServer) m_pServer->poll([this](const std::string& line) { return Handle(line); });
}

std::string CAgentControl::Handle(const std::string& line) {
    const auto request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string())
        return Answer(AgentReply::Refuse("a request is one JSON object with a \"cmd\" text"));
    const std::string cmd = request["cmd"].get<std::string>();
    const auto it = m_handlers.find(cmd);
    if (it == m_handlers.end()) return Answer(AgentReply::Refuse("unknown request: " + cmd));
    // What the tray ignores while a dialog or the card initialisation runs, this ignores too.
    if (it->second.bQuietWhileBusy && m_agent.m_bDialogRunning)
        return Answer(AgentReply::Refuse("busy: a dialog of the agent is open"));
    return Answer(it->second.handler(m_agent, request));
}
