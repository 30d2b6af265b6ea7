// The agent's own requests: status, rescan, exit, open, screenshot.
#include <algorithm>

#include "adapter/CardSearch.h"
#include "adapter/Conversions.h"
#include "app/ActionQueue.h"
#include "app/AgentControl.h"
#include "app/HideDlg.h"
#include "platform/clock/Clock.h"
#include "platform/crypto/Crypto.h"
#include "platform/toolkit/Screenshot.h"
#include "res/Resource.h"
#include "security/AegisSession.h"
#include "ui/LinkStatusPage.h"
#include "ui/QuPropSheet.h"
#include "ui/SurveyRows.h"

namespace {

std::string BssidText(const std::uint8_t* p) {
    if (std::all_of(p, p + 6, [](std::uint8_t b) { return b == 0; })) return {};
    return BssidCellText(p);
}

// The link as the tray icon tells it.
const char* LinkStateName(UINT nIcon) {
    switch (nIcon) {
        case IDI_TRAY_GOOD:
            return "good";
        case IDI_TRAY_NORMAL:
            return "normal";
        case IDI_TRAY_WEAK:
            return "weak";
        case IDI_TRAY_DISCONNECTED:
            return "disconnected";
        case IDI_TRAY_NO_ADAPTER:
            return "not-exist";
        case IDI_TRAY_WEP_ERROR:
            return "wep-error";
        default:
            return "";
    }
}

AgentReply Status(CHideDlg& agent, const nlohmann::json&) {
    // An icon the shell refused, or one already removed, is no icon.
    const bool bIcon = agent.m_bTrayIconAdded;
    const UINT nIcon = bIcon ? agent.GetTrayIconId() : 0;
    // The network is named only while there is one: the monitor keeps the last SSID and BSSID
    // after the adapter or the association went.
    const bool bLinked = agent.m_bDeviceExist && nIcon != IDI_TRAY_DISCONNECTED && nIcon != IDI_TRAY_NO_ADAPTER;
    std::string strSsid, strBssid;
    if (bLinked) {
        strSsid = SsidText(G_CurrentSsid);
        strBssid = BssidText(G_CurrentBssid);
    }
    // Until the monitor has read the link, the icon is only the one the tray starts with.
    if (!agent.m_bLinkRead) {
        strSsid.clear();
        strBssid.clear();
    }
    return AgentReply::Ok({
        {"icon", nIcon},
        {"link", agent.m_bLinkRead ? LinkStateName(nIcon) : "unknown"},
        {"tooltip", JsonBytes(bIcon ? agent.GetTrayTip() : std::string())},
        {"device", agent.m_bDeviceExist != 0},
        {"ssid", JsonBytes(strSsid)},
        {"bssid", strBssid},
        {"configTool", G_enumConfigTool},
        {"wpaCapable", G_bWpaCapable != 0},
        {"radioOn", G_bRadioOn != 0},
    });
}

AgentReply Rescan(CHideDlg& agent, const nlohmann::json&) {
    if (!agent.m_bDeviceExist) return AgentReply::Refuse("no adapter");
    RescanBssidList();
    return AgentReply::Ok();
}

AgentReply Exit(CHideDlg& agent, const nlohmann::json&) {
    agent.OnTrayExit();
    return AgentReply::Ok();
}

AgentReply Open(CHideDlg& agent, const nlohmann::json&) {
    if (!agent.m_bDeviceExist || !IsSelDeviceExist())
        return AgentReply::Refuse("no adapter: the configuration window does not open");
    agent.LaunchConfig();
    return agent.IsConfigWindowOpen() ? AgentReply::Ok() : AgentReply::Refuse("the configuration window does not open");
}

// The configuration window as the user sees it: a page that this request had to open or bring
// forward is pictured once its own timer has filled it in (its first period), never by running
// its timer out of turn.
void Screenshot(CHideDlg& agent, const nlohmann::json& request, const CAgentControl::Responder& respond) {
    const std::string caption = RequestText(request, "page");
    bool bFresh = false;
    if (!agent.IsConfigWindowOpen()) {
        if (!agent.m_bDeviceExist || !IsSelDeviceExist())
            return respond(AgentReply::Refuse("no adapter: the configuration window does not open"));
        agent.LaunchConfig();
        bFresh = true;
    }
    if (!agent.IsConfigWindowOpen()) return respond(AgentReply::Refuse("the configuration window does not open"));
    CQuPropSheet& sheet = *agent.m_pPropSheet;
    if (!caption.empty()) {
        int nPage = -1;
        for (int i = 0; i < sheet.GetPageCount() && nPage < 0; ++i)
            if (sheet.GetPage(i)->GetCaption() == caption) nPage = i;
        if (nPage < 0) return respond(AgentReply::Refuse("no page with the caption " + caption));
        if (nPage != sheet.GetActiveIndex()) bFresh = true;
        if (!sheet.SetActivePage(nPage))
            return respond(AgentReply::Refuse("the page " + caption + " cannot be shown now"));
    }
    auto picture = [&agent, respond] {
        if (!agent.IsConfigWindowOpen()) return respond(AgentReply::Refuse("the configuration window has closed"));
        const auto png = WindowImagePng(*agent.m_pPropSheet);
        if (!png) return respond(AgentReply::Refuse("the configuration window cannot be drawn"));
        const auto* p = reinterpret_cast<const std::uint8_t*>(png->data());
        respond(AgentReply::Ok({{"png", zentrel::crypto::base64Encode({p, png->size()})}}));
    };
    CWnd* pPage = sheet.GetActivePage();
    if (bFresh && pPage)
        WhenRefreshed(*pPage, picture);
    else
        picture();
}

}  // namespace

void AddCoreRequests(CAgentControl& control) {
    control.AddRequest("status", Status, false);
    control.AddRequest("rescan", Rescan);
    control.AddRequest("exit", Exit);
    control.AddRequest("open", Open);
    control.AddDeferredRequest("screenshot", Screenshot);
}
