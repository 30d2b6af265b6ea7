#include "app/AgentControl.h"

#include <algorithm>
#include <cstdio>

#include "adapter/CardSearch.h"
#include "app/ActionQueue.h"
#include "app/HideDlg.h"
#include "platform/system/ControlSocket.h"
#include "platform/system/Machine.h"
#include "platform/system/Trace.h"
#include "platform/clock/Clock.h"
#include "platform/toolkit/Screenshot.h"
#include "security/AegisSession.h"
#include "ui/LinkStatusPage.h"
#include "ui/QuPropSheet.h"

namespace {

std::string Ok(const std::string& result = {}) {
    return result.empty() ? std::string("{\"ok\":true}") : "{\"ok\":true,\"result\":" + result + "}";
}

std::string Refuse(const std::string& why) {
    return "{\"ok\":false,\"error\":" + JsonQuote(why) + "}";
}

const char* Bool(bool b) {
    return b ? "true" : "false";
}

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

std::string Base64(const std::string& data) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, data.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

std::string BssidText(const std::uint8_t* p) {
    bool bZero = true;
    for (int i = 0; i < 6; ++i) bZero = bZero && p[i] == 0;
    if (bZero) return {};
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", p[0], p[1], p[2], p[3], p[4], p[5]);
    return buf;
}

}  // namespace

std::string JsonQuote(const std::string& bytes) {
    const bool bUtf8 = IsUtf8(bytes);
    std::string out = "\"";
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        char esc[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !bUtf8)) {
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

CAgentControl::CAgentControl(CHideDlg& agent) : m_agent(agent) {}

CAgentControl::~CAgentControl() {
    Stop();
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

std::string CAgentControl::Status() const {
    const std::uint32_t nLen = std::min<std::uint32_t>(G_CurrentSsid.SsidLength, NDIS_802_11_LENGTH_SSID);
    const std::string strSsid(reinterpret_cast<const char*>(G_CurrentSsid.Ssid), nLen);
    std::string s = "{";
    // An icon the shell refused, or one already removed, is no icon.
    const bool bIcon = m_agent.m_bTrayIconAdded;
    s += "\"icon\":" + std::to_string(bIcon ? m_agent.GetTrayIconId() : 0);
    s += ",\"tooltip\":" + JsonQuote(bIcon ? m_agent.GetTrayTip() : std::string());
    s += std::string(",\"device\":") + Bool(m_agent.m_bDeviceExist);
    s += ",\"ssid\":" + JsonQuote(strSsid);
    s += ",\"bssid\":" + JsonQuote(BssidText(G_CurrentBssid));
    s += ",\"configTool\":" + std::to_string(G_enumConfigTool);
    s += std::string(",\"wpaCapable\":") + Bool(G_bWpaCapable != 0);
    s += std::string(",\"radioOn\":") + Bool(G_bRadioOn != 0);
    return s + "}";
}

std::string CAgentControl::Screenshot(const std::string& caption) {
    if (!m_agent.IsConfigWindowOpen()) {
        if (!m_agent.m_bDeviceExist || !IsSelDeviceExist())
            return Refuse("no adapter: the configuration window does not open");
        m_agent.LaunchConfig();
    }
    if (!m_agent.IsConfigWindowOpen()) return Refuse("the configuration window does not open");
    CQuPropSheet& sheet = *m_agent.m_pPropSheet;
    if (!caption.empty()) {
        int nPage = -1;
        for (int i = 0; i < sheet.GetPageCount() && nPage < 0; ++i)
            if (sheet.GetPage(i)->GetCaption() == caption) nPage = i;
        if (nPage < 0) return Refuse("no page with the caption " + caption);
        if (!sheet.SetActivePage(nPage)) return Refuse("the page " + caption + " cannot be shown now");
    }
    // Pages fill their fields on their timer; let the shown page refresh now, as it would within
    // its period, so the picture shows what the user sees.
    if (CWnd* pPage = sheet.GetActivePage()) zentrel::clock::fireWindowTimersNow(pPage);
    const auto png = WindowImagePng(sheet);
    if (!png) return Refuse("the configuration window cannot be drawn");
    return Ok("{\"png\":\"" + Base64(*png) + "\"}");
}

std::string CAgentControl::Handle(const std::string& line) {
    const std::size_t nSpace = line.find(' ');
    const std::string cmd = line.substr(0, nSpace);
    const std::string arg = nSpace == std::string::npos ? std::string() : line.substr(nSpace + 1);
    // What the tray ignores while a dialog or the card initialisation runs, this ignores too.
    const bool bBusy = m_agent.m_bDialogRunning;

    if (cmd == "status" && arg.empty()) return Ok(Status());
    if (cmd == "rescan" && arg.empty()) {
        if (bBusy) return Refuse("busy: a dialog of the agent is open");
        if (!m_agent.m_bDeviceExist) return Refuse("no adapter");
        RescanBssidList();
        return Ok();
    }
    if (cmd == "exit" && arg.empty()) {
        if (bBusy) return Refuse("busy: a dialog of the agent is open");
        m_agent.OnTrayExit();
        return Ok();
    }
    if (cmd == "open" && arg.empty()) {
        if (bBusy) return Refuse("busy: a dialog of the agent is open");
        if (!m_agent.m_bDeviceExist || !IsSelDeviceExist())
            return Refuse("no adapter: the configuration window does not open");
        m_agent.LaunchConfig();
        return m_agent.IsConfigWindowOpen() ? Ok() : Refuse("the configuration window does not open");
    }
    if (cmd == "screenshot") {
        if (bBusy) return Refuse("busy: a dialog of the agent is open");
        return Screenshot(arg);
    }
    return Refuse("unknown request: " + cmd);
}
