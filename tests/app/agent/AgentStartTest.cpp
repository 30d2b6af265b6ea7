// Start-up and teardown of the agent: the order of its initialisation, what it writes, the
// card initialisation with and without an adapter, and what the destroy handler leaves.
#include "AgentFixture.h"

namespace zentrel::test {
namespace {

TEST_F(AgentTest, StartsInTheTrayFindsTheAdapterAndAppliesTheStoredProfile) {
    MakeMachine();
    SetAdapterValue("SSID", "Zentrel-Open");
    RunAgent([&](CHideDlg& agent) {
        EXPECT_EQ(G_pHideDlg, &agent);
        ASSERT_NE(G_pBssidListBuf, nullptr);
        EXPECT_TRUE(agent.m_bDeviceExist);
        EXPECT_EQ(AdapterFamily, 4);
        EXPECT_EQ(G_strAdapterKey, kAdapterKey);
        // Added once, in its start-up state; "-S": no configuration window.
        ASSERT_EQ(host_.trayHistory.size(), 1u);
        EXPECT_EQ(host_.trayHistory[0].first, NIM_ADD);
        EXPECT_EQ(host_.trayHistory[0].second.iconResource, IDI_TRAY_DISCONNECTED);
        EXPECT_EQ(host_.trayHistory[0].second.callbackMessage, WM_TRAYNOTIFY);
        EXPECT_EQ(agent.m_pPropSheet, nullptr);
        EXPECT_EQ(AdapterValue("CountryRegion"), "1");
        EXPECT_EQ(G_bWpaCapable, 1);  // the supplicant found this adapter
        // The stored profile went out at card initialisation; the scan ends, the link comes.
        EXPECT_GE(SetsOf(OID_802_11_SSID | QU_OID_SET_BIT), 1);
        Ticks(3);
        EXPECT_EQ(Icon(), IDI_TRAY_GOOD);
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nStatus : Good (Zentrel-Open)");
    });
    EXPECT_TRUE(ui::trayIcons().empty());
    EXPECT_EQ(G_pBssidListBuf, nullptr);
    EXPECT_EQ(G_hAegis, nullptr);
    EXPECT_TRUE(G_arrAction.empty());
}

TEST_F(AgentTest, WithoutTheTraySwitchTheConfigurationWindowOpensShortenedBelowItsOkButton) {
    MakeMachine();
    RunAgent(
        [&](CHideDlg& agent) {
            ASSERT_TRUE(agent.IsConfigWindowOpen());
            CRect sheet, ok;
            agent.m_pPropSheet->GetWindowRect(&sheet);
            agent.m_pPropSheet->GetDlgItem(IDOK)->GetWindowRect(&ok);
            EXPECT_EQ(sheet.bottom, ok.bottom + 10);
            // Closed by the user, a double-click makes a fresh one.
            agent.m_pPropSheet->DestroyWindow();
            EXPECT_FALSE(agent.IsConfigWindowOpen());
            EXPECT_TRUE(ui::trayMouse(agent.GetSafeHwnd(), kTrayIconId, WM_LBUTTONDBLCLK));
            EXPECT_TRUE(agent.IsConfigWindowOpen());
        },
        TRUE);
}

TEST_F(AgentTest, WithoutAnAdapterNothingIsWrittenAtTheHiveRootAndTheMonitorKeepsLooking) {
    MakeMachine("no-adapter");
    RunAgent([&](CHideDlg& agent) {
        EXPECT_FALSE(agent.m_bDeviceExist);
        EXPECT_TRUE(G_strAdapterKey.empty());
        std::string text;
        EXPECT_FALSE(reg::readText(reg::hklm(), "CountryRegion", text));
        // Timer 1 and the icon are there all the same.
        ASSERT_NE(Tray(), nullptr);
        Ticks(1);
        EXPECT_EQ(Icon(), IDI_TRAY_NO_ADAPTER);
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nNot exist");
        Ticks(2);
        EXPECT_EQ(Icon(), IDI_TRAY_NO_ADAPTER);
        // No adapter: neither a double-click nor the control socket opens the window.
        ui::trayMouse(agent.GetSafeHwnd(), kTrayIconId, WM_LBUTTONDBLCLK);
        EXPECT_EQ(agent.m_pPropSheet, nullptr);
    });
}

TEST_F(AgentTest, ARefusedCountryRegionWriteStillGivesTheIconAndTheMonitor) {
    MakeMachine();
    auto hive = reg::machineHive();
    ASSERT_TRUE(hive);
    reg::setWriteAllowed(*hive, false);  // a user without rights to the machine's settings
    RunAgent([&](CHideDlg& agent) {
        EXPECT_TRUE(agent.m_bDeviceExist);
        ASSERT_NE(Tray(), nullptr);
        EXPECT_TRUE(agent.m_bTrayIconAdded);
        Ticks(2);
        EXPECT_GT(agent.m_nDisconnectCount, 0);  // the monitor runs
        EXPECT_EQ(Icon(), IDI_TRAY_DISCONNECTED);
    });
    reg::setWriteAllowed(*hive, true);
}

TEST_F(AgentTest, AStoredChannelTheRegionForbidsBecomesItsFirstInTheKeyAndInDefault) {
    MakeMachine();
    // The default world's adapter reports 2.4 GHz region 0 (channels 1-11) on a family-4 part.
    SetAdapterValue("Channel", "14");
    RunAgent([&](CHideDlg&) {
        EXPECT_EQ(AdapterValue("Channel"), "1");
        EXPECT_EQ(AdapterValue("Channel", "Default"), "1");
    });
    // An allowed channel stays.
    SetAdapterValue("Channel", "11");
    SetAdapterValue("Channel", "9", "Default");
    RunAgent([&](CHideDlg&) {
        EXPECT_EQ(AdapterValue("Channel"), "11");
        EXPECT_EQ(AdapterValue("Channel", "Default"), "9");
    });
}

TEST_F(AgentTest, TheEndOfTheAgentSavesTheSettingsIntoDefault) {
    MakeMachine();
    RunAgent([&](CHideDlg&) { SetAdapterValue("TXPower", "3"); });
    EXPECT_EQ(AdapterValue("TXPower", "Default"), "3");
}

TEST_F(AgentTest, IEEE80211HIsReadAsTheNumberOne) {
    MakeMachine();
    for (const char* text : {"1", " 1", "0", "2", "x"}) {
        SetAdapterValue("IEEE80211H", text);
        RunAgent([&](CHideDlg&) {
            EXPECT_EQ(G_bIeee80211h, std::string(text).find('1') != std::string::npos) << text;
        });
    }
}

}  // namespace
}  // namespace zentrel::test
