// The tray face of the agent: the tooltips of the six states, the five menus chosen by rights,
// OS class, Zero Configuration and the soft access-point offer, and input while busy.
#include <cstring>
#include <filesystem>

#include "AgentFixture.h"
#include "platform/system/Files.h"

namespace zentrel::test {
namespace {

// The commands of each tray menu, in order.
std::vector<UINT> MenuCommands(UINT menu) {
    // Tests compare these lists with the menu the host recorded, item by item, so the order counts
    // as well as the content. An unknown menu gives an empty list.
    switch (menu) {
        case IDR_TRAY_MENU:
            return {ID_TRAY_LAUNCH, ID_TRAY_EXIT};
        case IDR_TRAY_MENU_ZEROCONF:
            return {ID_TRAY_LAUNCH, ID_TRAY_USE_ZERO_CONFIG, ID_TRAY_EXIT};
        case IDR_TRAY_MENU_UTILITY:
            return {ID_TRAY_LAUNCH, ID_TRAY_USE_THIS_UTILITY, ID_TRAY_EXIT};
        case IDR_TRAY_MENU_AP:
            return {ID_TRAY_LAUNCH, ID_TRAY_SWITCH_TO_AP, ID_TRAY_EXIT};
        case IDR_TRAY_MENU_ZEROCONF_AP:
            return {ID_TRAY_LAUNCH, ID_TRAY_USE_ZERO_CONFIG, ID_TRAY_SWITCH_TO_AP, ID_TRAY_EXIT};
        case IDR_TRAY_MENU_UTILITY_AP:
            return {ID_TRAY_LAUNCH, ID_TRAY_USE_THIS_UTILITY, ID_TRAY_SWITCH_TO_AP, ID_TRAY_EXIT};
        default:
            return {};
    }
}

// The length is passed apart from the text so that a test can make the two disagree: shorter than
// the text, or longer than the field.
void SetSsid(const std::string& ssid, std::uint32_t length) {
    // Cleared first, so that a short name leaves nothing of a longer one behind it.
    std::memset(&G_CurrentSsid, 0, sizeof G_CurrentSsid);
    // At most 32 bytes are copied, the size of an SSID, while the length below is stored as given,
    // even 200.
    std::memcpy(G_CurrentSsid.Ssid, ssid.data(), std::min<std::size_t>(ssid.size(), 32));
    G_CurrentSsid.SsidLength = length;
}

TEST_F(AgentTest, TheTooltipOfEachStateCarriesTheSsidCutToItsLengthAndPercentAsText) {
    MakeMachine();
    // Exactly 32 bytes, so it fills the SSID with no room for a terminator and the tooltip has to
    // go by the length.
    const std::string full32 = "ZentrelThirtyTwoByteNetworkName!";
    // The rows cover a length that cuts the text (HomeNetXYZ with 7 shows HomeNet), percent signs
    // that must not act as a format, and a length of 200 that is held to 32. IDI_APP is none of
    // the six states: its icon is still set, with an empty tooltip.
    struct Case {
        UINT icon;
        std::string ssid;
        std::uint32_t length;
        std::string tip;
    } cases[] = {
        {IDI_TRAY_GOOD, "HomeNet", 7, "Zentrel Wireless Adapter\nStatus : Good (HomeNet)"},
        {IDI_TRAY_NORMAL, "HomeNetXYZ", 7, "Zentrel Wireless Adapter\nstatus : Normal (HomeNet)"},
        {IDI_TRAY_WEAK, "100%s%n%d", 9, "Zentrel Wireless Adapter\nStatus : Weak (100%s%n%d)"},
        {IDI_TRAY_GOOD, full32, 32, "Zentrel Wireless Adapter\nStatus : Good (" + full32 + ")"},
        {IDI_TRAY_GOOD, full32, 200,
         "Zentrel Wireless Adapter\nStatus : Good (" + full32 + ")"},  // length lies
        {IDI_TRAY_DISCONNECTED, "HomeNet", 7, "Zentrel Wireless Adapter\nDisconnected"},
        {IDI_TRAY_NO_ADAPTER, "HomeNet", 7, "Zentrel Wireless Adapter\nNot exist"},
        {IDI_TRAY_WEP_ERROR, "HomeNet", 7, "Zentrel Wireless Adapter\nStatus : WEP Error"},
        {IDI_APP, "HomeNet", 7, ""},
    };
    RunAgent([&](CHideDlg& agent) {
        for (const auto& c : cases) {
            SetSsid(c.ssid, c.length);
            // Called directly with no tick in between, so the monitor cannot replace the SSID or
            // the icon set for the case.
            EXPECT_TRUE(agent.ModifyTaskBar(c.icon));
            EXPECT_EQ(Icon(), static_cast<int>(c.icon));
            EXPECT_EQ(Tip(), c.tip) << c.icon << " " << c.ssid;
            // The text the agent reports must agree with the one on the icon.
            EXPECT_EQ(agent.GetTrayTip(), c.tip);
        }
    });
}

TEST_F(AgentTest, TheMenuFollowsRightsOsClassZeroConfigurationAndTheAccessPointOffer) {
    MakeMachine();
    // The rows vary two independent choices. An administrator on XP, XP64 or a later workstation
    // gets a tool switch: back to this utility when configTool is 2, to Zero Configuration
    // otherwise. The access-point entry needs adapter family 4 and the tool on disk, and depends
    // on neither rights nor OS, so a standard user on XP with family 4 gets IDR_TRAY_MENU_AP.
    struct Case {
        int admin, os, configTool, family;
        bool tools;
        UINT menu;
    } cases[] = {
        {1, OS_WINXP, 1, 4, true, IDR_TRAY_MENU_ZEROCONF_AP},
        {1, OS_WINXP, 1, 5, true, IDR_TRAY_MENU_ZEROCONF},
        {1, OS_WINXP, 1, 4, false, IDR_TRAY_MENU_ZEROCONF},
        {1, OS_WINXP64, 1, 4, true, IDR_TRAY_MENU_ZEROCONF_AP},
        {1, OS_LATER_WORKSTATION, 0, 0, true, IDR_TRAY_MENU_ZEROCONF},
        {1, OS_WINXP, 2, 4, true, IDR_TRAY_MENU_UTILITY_AP},
        {1, OS_WINXP, 2, 1, true, IDR_TRAY_MENU_UTILITY},
        {1, OS_WIN2000, 0, 4, true, IDR_TRAY_MENU_AP},
        {1, OS_WIN2003, 1, 0, true, IDR_TRAY_MENU},
        {0, OS_WINXP, 2, 4, true, IDR_TRAY_MENU_AP},
        {0, OS_WINXP, 1, 5, true, IDR_TRAY_MENU},
    };
    const auto tool = *sys::hostPath(sys::programDirectory() + "\\QuToggle.exe");
    const auto hidden = tool.string() + ".away";
    RunAgent([&](CHideDlg& agent) {
        for (const auto& c : cases) {
            G_bAdministrator = c.admin;
            G_enumOsVersion = c.os;
            G_enumConfigTool = c.configTool;
            AdapterFamily = c.family;
            // The tool is moved aside and moved back after the click, so the next row finds it in
            // place again.
            if (!c.tools) std::filesystem::rename(tool, hidden);
            host_.menus.clear();
            // Zero is no command, so the menu is built and recorded but nothing is carried out and
            // the agent keeps running for the next row.
            host_.chooseInNextMenu(0);
            ASSERT_TRUE(ui::trayMouse(agent.GetSafeHwnd(), kTrayIconId, WM_RBUTTONDOWN));
            ASSERT_EQ(host_.menus.size(), 1u);
            EXPECT_EQ(host_.menus[0].ids, MenuCommands(c.menu))
                << c.admin << " " << c.os << " " << c.configTool << " " << c.family << " " << c.tools;
            if (!c.tools) std::filesystem::rename(hidden, tool);
        }
        // No adapter: no access-point hand-over either.
        agent.m_bDeviceExist = FALSE;
        // The same values as the first row, which offered the access point. Only the missing
        // adapter differs, so it alone takes that entry away.
        G_bAdministrator = 1, G_enumOsVersion = OS_WINXP, G_enumConfigTool = 1, AdapterFamily = 4;
        host_.menus.clear();
        host_.chooseInNextMenu(0);
        ui::trayMouse(agent.GetSafeHwnd(), kTrayIconId, WM_RBUTTONDOWN);
        ASSERT_EQ(host_.menus.size(), 1u);
        EXPECT_EQ(host_.menus[0].ids, MenuCommands(IDR_TRAY_MENU_ZEROCONF));
        agent.m_bDeviceExist = TRUE;
    });
}

TEST_F(AgentTest, WhileADialogOfTheAgentRunsTrayInputCommandsAndTicksAreIgnored) {
    MakeMachine();
    SetAdapterValue("SSID", "Zentrel-Open");
    RunAgent([&](CHideDlg& agent) {
        // Set by hand in place of a real dialog, so that the input below meets the busy flag and
        // nothing else.
        agent.m_bDialogRunning = TRUE;
        host_.menus.clear();
        ui::trayMouse(agent.GetSafeHwnd(), kTrayIconId, WM_RBUTTONDOWN);
        ui::trayMouse(agent.GetSafeHwnd(), kTrayIconId, WM_LBUTTONDBLCLK);
        agent.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TRAY_LAUNCH, 0), 0);
        agent.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TRAY_EXIT, 0), 0);
        // With this profile three ticks are enough for the Good icon in other tests, so an icon
        // still at Disconnected after four shows that they were ignored.
        Ticks(4);
        EXPECT_TRUE(host_.menus.empty());
        EXPECT_EQ(agent.m_pPropSheet, nullptr);
        // The Exit command sent above was dropped, not kept for later.
        EXPECT_TRUE(agent.IsModalRunning());
        EXPECT_EQ(Icon(), IDI_TRAY_DISCONNECTED);  // no tick ran
        agent.m_bDialogRunning = FALSE;
        // The same command as before now opens the window, which shows that the flag was what held
        // it back.
        agent.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TRAY_LAUNCH, 0), 0);
        EXPECT_TRUE(agent.IsConfigWindowOpen());
    });
}

// Exit (the tray's, or a signal's at logout) while the one-time-password prompt waits: the
// prompt, which has no Cancel, goes unanswered and the agent ends.
TEST_F(AgentTest, ExitWhileTheOneTimePasswordPromptIsOpenEndsTheAgent) {
    MakeMachine();
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"SSID", "Zentrel-Corp-WPA"}, {"AuthenType", "3"}, {"Encryption", "4"}, {"AuthenProtocol", "0"},
             {"TunnelProtocol", "6"}, {"PasswordMode", "0"}, {"TunnelID", "alice"}})
        SetAdapterValue(name, value);
    bool prompted = false;
    RunAgent([&](CHideDlg& agent) {
        // Queued before the ticks because the prompt opens during one of them and blocks it until
        // the prompt ends.
        host_.onNextModal([&](CWnd& prompt) {
            prompted = true;
            // Sent to the agent while the prompt's modal loop is still running inside it. By the
            // time the call returns, the prompt's loop must have been told to end, or the agent's
            // tick would never come back.
            agent.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TRAY_EXIT, 0), 0);
            EXPECT_FALSE(static_cast<CDialog&>(prompt).IsModalRunning());
        });
        Ticks(2);
        EXPECT_FALSE(agent.IsModalRunning());
    });
    // Without this the test would also pass if no prompt had ever opened.
    EXPECT_TRUE(prompted);
}

}  // namespace
}  // namespace zentrel::test
