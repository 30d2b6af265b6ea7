/*
 * Serves requests of one JSON object per line over a local socket and answers each in JSON.
 * Start() opens the socket and has its descriptor watched; Poll() then passes each line to
 * Handle(), which looks up the handler by the request's "cmd". Handlers are registered in the
 * constructor and come in two sorts, those that return their reply and those that call a
 * responder, perhaps much later. Both are stored in the deferred form, so there is one path for
 * answers.
 */
#include "app/AgentControl.h"

#include "app/HideDlg.h"
#include "platform/system/ControlSocket.h"
#include "platform/system/Machine.h"
#include "platform/system/Trace.h"
#include "platform/toolkit/Automation.h"
#include "platform/toolkit/ReadWatch.h"

namespace {

// Tests lead bytes and their continuation bytes: 0xC3 0xA9 passes as one character of two bytes,
// while a lone 0xE9 fails because it announces three.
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

// A missing field and one that is not a text both give an empty string, so a caller cannot tell
// them apart from an empty text.
std::string RequestText(const nlohmann::json& request, const char* name) {
    const auto it = request.find(name);
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Bytes that are not UTF-8 are read as Latin-1, each high byte becoming two: 0xE9 gives 0xC0 | 3 =
// 0xC3 and 0x80 | 0x29 = 0xA9. The whole text is converted, so a valid sequence beside a bad byte
// is split up as well.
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

namespace {
// Counted for the whole process, so that IsListening() can answer without an agent at hand.
int g_nListening = 0;  // agents of this process whose socket listens
}

CAgentControl::CAgentControl(CHideDlg& agent) : m_agent(agent) {
    AddCoreRequests(*this);
    AddProfileRequests(*this);
    AddUiRequests(*this);
    AddSurveyRequests(*this);
    AddReportRequests(*this);
}

CAgentControl::~CAgentControl() {
    Stop();
}

void CAgentControl::AddRequest(const std::string& cmd, Handler handler, bool bQuietWhileBusy) {
    // Wraps the plain handler so that it responds before it returns. Registering a command again
    // replaces the earlier entry.
    m_handlers[cmd] = Entry{[handler = std::move(handler)](CHideDlg& agent, const nlohmann::json& request,
                                                            Responder respond) { respond(handler(agent, request)); },
                            bQuietWhileBusy};
}

void CAgentControl::AddDeferredRequest(const std::string& cmd, DeferredHandler handler, bool bQuietWhileBusy) {
    m_handlers[cmd] = Entry{std::move(handler), bQuietWhileBusy};
}

BOOL CAgentControl::Start() {
    // Closes a socket that is already open, which keeps the count right when Start() is called
    // twice.
    Stop();
    m_pServer = std::make_unique<zentrel::sys::LineServer>();
    std::string error;
    if (!m_pServer->start(zentrel::sys::machineDir() / "run" / kAgentSocketName, &error)) {
        zentrel::sys::tracef("The control socket does not open: %s\n", error.c_str());
        // Without this reset, Stop() would take the server for a listening one and lower a count
        // that was never raised.
        m_pServer.reset();
        return FALSE;
    }
    m_pServer->setBusyAnswer(
        nlohmann::json{{"ok", false},
                       {"busy", true},
                       {"error", "the agent is serving " + std::to_string(zentrel::sys::kMaxControlConnections) +
                                     " other connections"}}
            .dump());
    m_pWatch = std::make_unique<zentrel::ui::ReadWatch>(m_pServer->fd(), [this] { Poll(); });
    ++g_nListening;
    return TRUE;
}

void CAgentControl::Stop() {
    // What the agent did before it ends is answered, not dropped with the socket.
    if (m_pServer) zentrel::ui::automation::finishPending();
    // The watch goes before the server because it watches the server's descriptor and its callback
    // polls that server.
    m_pWatch.reset();
    // Only a server that was listening is counted down, so a second Stop(), as from the
    // destructor, changes nothing.
    if (m_pServer) --g_nListening;
    m_pServer.reset();
}

BOOL CAgentControl::IsListening() {
    return g_nListening > 0 ? TRUE : FALSE;
}

void CAgentControl::Poll() {
    if (!m_pServer) return;
    m_pServer->poll([this](const std::string& line) {
        // Answered inside the handler, the answer goes back with the poll; otherwise it is sent
        // whenever the request's work is done.
        struct Slot {
            bool bInside = true, bDone = false;
            std::string strAnswer;
            zentrel::sys::LineServer::Ticket ticket = 0;
        };
        // Shared with the responder, which may be called long after this function has returned.
        auto slot = std::make_shared<Slot>();
        // Expires together with this object. A late answer tests it before it touches m_pServer,
        // since the captured pointer alone would not show that the agent is gone.
        std::weak_ptr<char> alive = m_token;
        Handle(line, [this, slot, alive](const std::string& answer) {
            if (slot->bInside) {
                slot->strAnswer = answer;
                slot->bDone = true;
            } else if (!alive.expired() && m_pServer) {
                m_pServer->answer(slot->ticket, answer);
            }
        });
        slot->bInside = false;
        // No answer yet: the ticket keeps the request's place, and the responder uses it from now
        // on. The server is tested again because the handler may have stopped it.
        if (!slot->bDone && m_pServer) slot->ticket = m_pServer->defer();
        return slot->strAnswer;
    });
}

// For callers that want the answer at once. A request that answers later gives an empty string
// here, and its late answer is dropped; the shared flags stay valid for that late call.
std::string CAgentControl::Handle(const std::string& line) {
    auto now = std::make_shared<std::string>();
    auto inside = std::make_shared<bool>(true);
    Handle(line, [now, inside](const std::string& answer) {
        if (*inside) *now = answer;
    });
    *inside = false;
    return *now;
}

void CAgentControl::Handle(const std::string& line, std::function<void(const std::string&)> answer) {
    // With exceptions turned off, text that does not parse becomes a discarded value, which fails
    // the object test below. That test also has to look for "cmd" before indexing, as a const
    // object must not be indexed with a missing key.
    const auto request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string())
        return answer(Answer(AgentReply::Refuse("a request is one JSON object with a \"cmd\" text")));
    const std::string cmd = request["cmd"].get<std::string>();
    const auto it = m_handlers.find(cmd);
    if (it == m_handlers.end()) return answer(Answer(AgentReply::Refuse("unknown request: " + cmd)));
    // What the tray ignores while a dialog or the card initialisation runs, this ignores too.
    if (it->second.bQuietWhileBusy && m_agent.m_bDialogRunning)
        return answer(Answer(AgentReply::Refuse("busy: a dialog of the agent is open")));
    // Answered once, however often a handler's leftovers call back.
    auto once = std::make_shared<bool>(false);
    const DeferredHandler handler = it->second.handler;  // a copy: the handler may add requests
    // Copies of the responder share the one flag, so the first call through any of them wins and
    // the rest do nothing.
    handler(m_agent, request, [answer = std::move(answer), once](const AgentReply& reply) {
        if (*once) return;
        *once = true;
        answer(Answer(reply));
    });
}
