// The agent's own requests: status, rescan, exit, open, screenshot.
#include <algorithm>
#include <cstdio>

#include "adapter/CardSearch.h"
#include "app/ActionQueue.h"
#include "app/AgentControl.h"
#include "app/HideDlg.h"
#include "platform/clock/Clock.h"
#include "platform/crypto/Crypto.h"
#include "platform/toolkit/Screenshot.h"
#include "security/AegisSession.h"
#include "ui/LinkStatusPage.h"
#include "ui/QuPropSheet.h"

namespace {

std::string BssidText(const std::uint8_t* p) {
    if (std::all_of(p, p + 6, [](std::uint8_t b) { return b == 0; })) return {};
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", p[0], p[1], p[2], p[3], p[4], p[5]);
    return buf;
}

AgentReply Status(CHideDlg& agent, const nlohmann::json&) {
    const std::uint32_t nLen = std::min<std::uint32_t>(G_CurrentSsid.SsidLength, NDIS_802_11_LENGTH_SSID);
    const std::string strSsid(reinterpret_cast<const char*>(G_CurrentSsid.Ssid), nLen);
    // An icon the shell refused, or one already removed, is no icon.
    const bool bIcon = agent.m_bTrayIconAdded;
    return AgentReply::Ok({
        {"icon", bIcon ? agent.GetTrayIconId() : 0},
        {"tooltip", JsonBytes(bIcon ? agent.GetTrayTip() : std::string())},
        {"device", agent.m_bDeviceExist != 0},
        {"ssid", JsonBytes(strSsid)},
        {"bssid", BssidText(G_CurrentBssid)},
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

AgentReply Screenshot(CHideDlg& agent, const nlohmann::json& request) {
    const std::string caption = RequestText(request, "page");
    if (!agent.IsConfigWindowOpen()) {
        if (!agent.m_bDeviceExist || !IsSelDeviceExist())
            return AgentReply::Refuse("no adapter: the configuration window does not open");
        agent.LaunchConfig();
    }
    if (!agent.IsConfigWindowOpen()) return AgentReply::Refuse("the configuration window does not open");
    CQuPropSheet& sheet = *agent.m_pPropSheet;
    if (!caption.empty()) {
        int nPage = -1;
        for (int i = 0; i < sheet.GetPageCount() && nPage < 0; ++i)
            if (sheet.GetPage(i)->GetCaption() == caption) nPage = i;
        if (nPage < 0) return AgentReply::Refuse("no page with the caption " + caption);
        if (!sheet.SetActivePage(nPage)) return AgentReply::Refuse("the page " + caption + " cannot be shown now");
    }
    // Pages fill their fields on their timer; let the shown page refresh now, as it would within
    // its period, so the picture shows what the user sees.
    if (CWnd* pPage = sheet.GetActivePage()) zentrel::clock::fireWindowTimersNow(pPage);
    const auto png = WindowImagePng(sheet);
    if (!png) return AgentReply::Refuse("the configuration window cannot be drawn");
    const auto* p = reinterpret_cast<const std::uint8_t*>(png->data());
    return AgentReply::Ok({{"png", zentrel::crypto::base64Encode({p, png->size()})}});
}

}  // namespace

void AddCoreRequests(CAgentControl& control) {
    control.AddRequest("status", Status, false);
    control.AddRequest("rescan", Rescan);
    control.AddRequest("exit", Exit);
    control.AddRequest("open", Open);
    control.AddRequest("screenshot", Screenshot);
}
