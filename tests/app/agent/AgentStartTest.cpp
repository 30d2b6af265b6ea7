// Start-up and teardown of the agent: the order of its initialisation, what it writes, the
// card initialisation with and without an adapter, and what the destroy handler leaves.
#include <gmock/gmock.h>

#include "AgentFixture.h"
#include "app/ConfigTool.h"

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
        // Card initialisation queued the start's scan and the stored profile behind it (the
        // first run's tool choice applies nothing of its own); the scan ends, the link comes.
        EXPECT_EQ(SetsOf(OID_802_11_SSID | QU_OID_SET_BIT), 0);
        Ticks(3);
        EXPECT_EQ(SetsOf(OID_802_11_SSID | QU_OID_SET_BIT), 1);
        EXPECT_EQ(Icon(), IDI_TRAY_GOOD);
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nStatus : Good (Zentrel-Open)");
    });
    EXPECT_TRUE(ui::trayIcons().empty());
    EXPECT_EQ(G_pBssidListBuf, nullptr);
    EXPECT_EQ(G_hAegis, nullptr);
    EXPECT_TRUE(G_arrAction.empty());
}

// The payloads (hex) of every set of one OID in the driver log, in order.
std::vector<std::string> SetPayloads(const std::vector<std::string>& log, std::uint32_t oidWithSetBit) {
    char key[24];
    std::snprintf(key, sizeof key, " S 0x%08X ", oidWithSetBit);
    std::vector<std::string> out;
    for (const auto& l : log)
        if (l.find(key) != std::string::npos) out.push_back(l.substr(l.rfind(' ') + 1));
    return out;
}

// The first start's tool choice comes before card initialisation has read what the card can
// do; the stored settings go to the driver only once it has, so a dual-band card gets its
// stored wireless mode 3, the stay-awake setting and its country region in one application.
TEST_F(AgentTest, TheFirstStartAppliesTheStoredSettingsOnceWithWhatTheCardCanDo) {
    MakeMachine("dual-band");
    const std::string key = "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0012";
    reg::Key adapter;
    ASSERT_EQ(reg::openKey(reg::hklm(), key, reg::kAllAccess, adapter), reg::kSuccess);
    for (auto [name, text] :
         {std::pair{"SSID", "Zentrel-Open"}, {"WirelessMode", "3"}, {"ACPowerCam", "1"}})
        ASSERT_EQ(reg::writeText(adapter, name, text), reg::kSuccess);
    RunAgent([&](CHideDlg&) {
        std::string marker;
        EXPECT_TRUE(reg::readText(adapter, "RunOnceInitConfigTool", marker));
        EXPECT_EQ(marker, "1");
        Ticks(3);
        const auto log = DriverLog();
        EXPECT_EQ(SetPayloads(log, OID_802_11_SSID | QU_OID_SET_BIT).size(), 1u);
        EXPECT_THAT(SetPayloads(log, QU_OID_802_11_SET_PHY_MODE), ::testing::ElementsAre("03000000"));
        EXPECT_THAT(SetPayloads(log, QU_OID_802_11_SET_AC_CAM), ::testing::ElementsAre("01000000"));
        EXPECT_FALSE(SetPayloads(log, QU_OID_802_11_SET_COUNTRY_REGION).empty());
        EXPECT_EQ(Icon(), IDI_TRAY_GOOD);
    });
    // The next start makes no choice and applies the same.
    RunAgent([&](CHideDlg&) {
        const std::size_t from = DriverLog().size();
        Ticks(3);
        const auto all = DriverLog();
        const std::vector<std::string> log(all.begin() + static_cast<long>(from), all.end());
        EXPECT_THAT(SetPayloads(log, QU_OID_802_11_SET_PHY_MODE), ::testing::ElementsAre("03000000"));
    });
}

// Back from Zero Configuration with a WPA2 profile: the supplicant's adapter, released by the
// hand-over, is found again before the profile goes out, so the handshake runs on the first
// association instead of after the access point has given up on it.
TEST_F(AgentTest, TakingControlBackFromZeroConfigurationRunsTheHandshakeAtOnce) {
    MakeMachine();
    reg::Key k;
    ASSERT_EQ(reg::createKey(reg::hklm(), "SOFTWARE\\QUORIN\\WLAN\\InstallShield", reg::kAllAccess, k),
              reg::kSuccess);
    const std::uint32_t zero = 0;
    ASSERT_EQ(reg::setValue(k, "ConfigToolSelect", reg::kDword, &zero, 4), reg::kSuccess);
    SetAdapterValue("SSID", "Zentrel-WPA2");
    SetAdapterValue("AuthenType", "7");
    SetAdapterValue("Encryption", "6");
    SetAdapterValue("WPAPSK", "zentrel-wpa2-psk");
    RunAgent([&](CHideDlg& agent) {
        ASSERT_EQ(G_enumConfigTool, CONFIG_TOOL_ZERO_CONFIG);
        EXPECT_EQ(G_bWpaCapable, 0);
        agent.OnUseThisUtility();
        EXPECT_EQ(G_enumConfigTool, CONFIG_TOOL_THIS_UTILITY);
        EXPECT_EQ(G_bWpaCapable, 1);
        ASSERT_NE(G_hAegisAdapter, nullptr);
        EXPECT_EQ(G_bAegisInUse, 1);
        // The library's engine runs on its own thread: wait on its event, not on the clock.
        AcEvent* event = AcEventCreate();
        AC_HANDLE attached = AcContextAttachEvent(G_hAegisAdapter, event);
        AcContextRelease(attached);
        bool open = false;
        for (int i = 0; i < 50 && !open; ++i) {
            const auto a = Ctl({{"cmd", "status"}})["result"]["adapters"][0]["association"];
            open = a.is_object() && a["portOpen"] == true && a["decrypts"] == true;
            if (!a.is_object()) clock_.advance(100);  // the association's frames on air
            if (!open) AcEventWait(event, 200);
        }
        EXPECT_TRUE(open);
        AcContextRelease(AcContextAttachEvent(G_hAegisAdapter, nullptr));
        AcEventDestroy(event);
    });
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
