// The monitor tick: adapter loss and return, the icon thresholds, the WEP check, the periodic
// rescan and the automatic re-association with its conditions.
#include "AgentFixture.h"
#include "adapter/Conversions.h"
#include "settings/RegSchema.h"

namespace zentrel::test {
namespace {

// Zentrel-Open is served by two access points, this one on channel 1 and kOpenAp2 on channel 11,
// so a test that wants the link gone has to remove both.
constexpr const char* kOpenAp = "02:5A:00:00:01:01";
constexpr const char* kOpenAp2 = "02:5A:00:00:01:02";
// The standard OIDs need the set bit ORed in to match a set in the driver log;
// QU_OID_802_11_SET_PHY_MODE is passed to SetsOf as it stands.
constexpr std::uint32_t kSetSsid = OID_802_11_SSID | QU_OID_SET_BIT;
constexpr std::uint32_t kSetScan = OID_802_11_BSSID_LIST_SCAN | QU_OID_SET_BIT;

// The machine is made in SetUp, so a test only stores its settings, and does so before RunAgent
// because the agent applies the stored profile as it starts.
class MonitorTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        MakeMachine();
    }
    // Changes one field of an access point that is already on air. The level travels as text in a
    // list of name and value pairs, here the single pair "rssi" and, for example, "-62".
    void SetRssi(const char* bssid, int dbm) {
        Ctl({{"cmd", "bss.set"},
             {"bssid", bssid},
             {"set", nlohmann::json::array({nlohmann::json::array({"rssi", std::to_string(dbm)})})}});
    }
    void RemoveBss(const char* bssid) { Ctl({{"cmd", "bss.remove"}, {"bssid", bssid}}); }
};

TEST_F(MonitorTest, AnUnpluggedAdapterShowsNotExistUntilItReturnsAndThenConnectsAgain) {
    SetAdapterValue("SSID", "Zentrel-Open");
    RunAgent([&](CHideDlg& agent) {
        Ticks(3);
        // An assertion, because the icon sequence checked at the end starts from this Good state.
        ASSERT_EQ(Icon(), IDI_TRAY_GOOD);
        agent.LaunchConfig();
        ASSERT_TRUE(agent.IsConfigWindowOpen());

        Ctl({{"cmd", "unplug"}, {"adapter", kAdapter}});
        Ticks(1);
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nNot exist");
        EXPECT_FALSE(agent.m_bDeviceExist);
        EXPECT_EQ(agent.m_pPropSheet, nullptr);  // the window went with the adapter
        EXPECT_EQ(G_bProfileSheetAborted, 1);
        Ticks(2);
        EXPECT_EQ(Icon(), IDI_TRAY_NO_ADAPTER);

        Ctl({{"cmd", "plug"}, {"adapter", kAdapter}});
        Ticks(1);
        EXPECT_TRUE(agent.m_bDeviceExist);
        EXPECT_EQ(agent.m_pPropSheet, nullptr);  // initialised again without the window
        Ticks(3);
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nStatus : Good (Zentrel-Open)");
    });
    // Not exist, then Disconnected, then the link: in this order.
    std::vector<int> icons;
    // The tray history can hold several entries in a row with the same icon, so neighbours that
    // repeat are folded into one before the order is compared.
    for (const auto& [op, icon] : host_.trayHistory)
        if (icons.empty() || icons.back() != icon.iconResource) icons.push_back(icon.iconResource);
    // The expected run folds to five icons: Disconnected from start-up, then the four compared
    // here. Taking the last four leaves the start-up icon out.
    const std::vector<int> tail(icons.end() - 4, icons.end());
    EXPECT_EQ(tail,
              (std::vector<int>{IDI_TRAY_GOOD, IDI_TRAY_NO_ADAPTER, IDI_TRAY_DISCONNECTED, IDI_TRAY_GOOD}));
}

TEST_F(MonitorTest, TheIconFollowsTheSignalAtItsThresholds) {
    SetAdapterValue("SSID", "Zentrel-Open");
    // With only one access point left for this SSID, the signal the agent shows can come from no
    // other than the one SetRssi changes.
    RemoveBss(kOpenAp2);
    // The levels next to each threshold (the percent scale moves in steps of 2.6).
    struct Case {
        // One dB separates the two sides of each threshold: -61 to -62 dBm takes 73 % to 70 % and
        // Good to Normal, -73 to -74 dBm takes 42 % to 39 % and Normal to Weak. The levels fall
        // from case to case, and the tooltip check after the loop relies on the last one being
        // Weak.
        int dbm, percent, icon;
    } cases[] = {{-61, 73, IDI_TRAY_GOOD},
                 {-62, 70, IDI_TRAY_NORMAL},
                 {-73, 42, IDI_TRAY_NORMAL},
                 {-74, 39, IDI_TRAY_WEAK}};
    RunAgent([&](CHideDlg&) {
        Ticks(3);
        for (const auto& c : cases) {
            // Ties the table to the conversion, so a changed percent scale fails here and not as a
            // puzzling icon.
            ASSERT_EQ(DbmToPercent(c.dbm), c.percent);
            SetRssi(kOpenAp, c.dbm);
            Ticks(1);
            EXPECT_EQ(Icon(), c.icon) << c.percent << " % (" << c.dbm << " dBm)";
        }
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nStatus : Weak (Zentrel-Open)");
    });
}

TEST_F(MonitorTest, AWrongWepKeyShowsTheWepErrorAfterTheTenSecondCheck) {
    SetAdapterValue("SSID", "Zentrel-WEP");
    SetAdapterValue("AuthenType", "0");
    SetAdapterValue("Encryption", "0");
    SetAdapterValue("WEPKeyUse", "1");
    // Differs only in its last digit from the key 0123456789 that the next test uses as the right
    // one.
    SetAdapterValue("WEPKey1", "0123456780");
    RunAgent([&](CHideDlg& agent) {
        Ticks(3);
        // The link first shows as Good even with the wrong key, so the error below can only come
        // from the later check, which is armed at this point.
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nStatus : Good (Zentrel-WEP)");
        EXPECT_TRUE(agent.m_bWepErrorDetect);
        Ticks(5);  // the check at 10 s, and the next tick shows it
        EXPECT_EQ(G_bWepError, 1);
        EXPECT_EQ(Icon(), IDI_TRAY_WEP_ERROR);
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nStatus : WEP Error");
        EXPECT_TRUE(agent.m_bWepErrorDetect);  // stays armed
    });
}

TEST_F(MonitorTest, TheRightWepKeyDisarmsTheCheckForGood) {
    SetAdapterValue("SSID", "Zentrel-WEP");
    SetAdapterValue("AuthenType", "0");
    SetAdapterValue("Encryption", "0");
    SetAdapterValue("WEPKeyUse", "1");
    SetAdapterValue("WEPKey1", "0123456789");
    RunAgent([&](CHideDlg& agent) {
        // Eight ticks, as many as the three and five of the wrong-key test, so the check has had
        // its chance to report an error before the flag is read.
        Ticks(8);
        EXPECT_EQ(G_bWepError, 0);
        EXPECT_FALSE(agent.m_bWepErrorDetect);
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nStatus : Good (Zentrel-WEP)");
    });
}

TEST_F(MonitorTest, ALostAccessPointIsJoinedAgainEveryTenSecondsWithoutTheAdvancedSettings) {
    SetAdapterValue("SSID", "Zentrel-Open");
    RunAgent([&](CHideDlg&) {
        Ticks(3);
        ASSERT_EQ(Icon(), IDI_TRAY_GOOD);
        RemoveBss(kOpenAp);
        RemoveBss(kOpenAp2);
        // The start has already sent the SSID once. Counting from here leaves that set out and
        // sees only what the lost link causes.
        const std::size_t from = DriverLog().size();
        // A tick is two seconds, so four ticks are 8 s, still short of the ten-second period: the
        // icon has changed but no SSID has gone out.
        Ticks(4);
        EXPECT_EQ(Icon(), IDI_TRAY_DISCONNECTED);
        EXPECT_EQ(SetsOf(kSetSsid, from), 0);
        Ticks(1);  // the fifth tick without a link
        EXPECT_EQ(SetsOf(kSetSsid, from), 1);
        EXPECT_EQ(SetsOf(QU_OID_802_11_SET_PHY_MODE, from), 0);  // advanced settings not sent again
        // Five more ticks give exactly one more set, which shows that the count starts again after
        // each attempt.
        Ticks(5);
        EXPECT_EQ(SetsOf(kSetSsid, from), 2);
    });
}

// The re-association check goes on while the one-time-password prompt waits for the user; it
// must not queue the very profile the prompt belongs to, which would undo the association the
// answer makes and ask again, and again for as long as the user takes to type.
TEST_F(MonitorTest, AOneTimePasswordTakingLongerThanTheReassociationPeriodIsAskedForOnce) {
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"SSID", "Zentrel-Corp-WPA"}, {"AuthenType", "3"}, {"Encryption", "4"}, {"AuthenProtocol", "0"},
             {"TunnelProtocol", "6"}, {"PasswordMode", "0"}, {"ID", "anonymous"}, {"TunnelID", "alice"}})
        SetAdapterValue(name, value);
    RunAgent([&](CHideDlg& agent) {
        int prompts = 0;
        std::size_t from = 0;
        // Kept in a named function because it is queued twice. It runs inside the prompt's modal
        // loop, so its ticks are nested in the outer Ticks call that opened the prompt.
        const std::function<void(CWnd&)> answer = [&](CWnd& prompt) {
            ++prompts;
            // Twelve ticks span the five-tick re-association period more than twice, so a check
            // that ignored the open prompt would have queued the profile by now.
            Ticks(12);  // the user takes 24 s
            // Marked after the wait and just before the answer, so the count below covers the
            // answered profile and whatever follows it.
            from = DriverLog().size();
            prompt.GetDlgItem(IDC_OTP_PASSWORD)->SetWindowText("alice-secret");
            prompt.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        };
        host_.onNextModal(answer);
        Ticks(2);
        ASSERT_EQ(prompts, 1);
        host_.onNextModal(answer);  // a second prompt would be answered too, and counted
        Ticks(8);
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(SetsOf(kSetSsid, from), 1);  // the answered profile, and no re-association after it
        EXPECT_FALSE(agent.IsOtpDialogOpen());
        // The Disconnected and WEP Error tooltips carry no SSID, so finding it here means there is
        // a link, whatever its signal state.
        EXPECT_NE(Tip().find("(Zentrel-Corp-WPA)"), std::string::npos) << Tip();
    });
}

// Each case breaks one condition and keeps the other two as they must be, so a missing attempt can
// be put down to that condition alone.
TEST_F(MonitorTest, NoReassociationWithIeee80211hForAStandardUserOrForAnAdHocNetwork) {
    struct Case {
        const char* name;
        const char* ieee80211h;
        const char* networkType;
        int bAdministrator;
    } cases[] = {{"IEEE80211H", "1", "1", 1}, {"standard user", "0", "1", 0}, {"ad hoc", "0", "0", 1}};
    for (const auto& c : cases) {
        SetAdapterValue("SSID", c.networkType[0] == '0' ? "Zentrel-AdHoc" : "Zentrel-Open");
        SetAdapterValue("IEEE80211H", c.ieee80211h);
        SetAdapterValue("NetworkType", c.networkType);
        RunAgent([&](CHideDlg&) {
            Ticks(3);
            // Changed only after the first three ticks, so the right bears on the re-association
            // and not on the first connection.
            G_bAdministrator = c.bAdministrator;
            RemoveBss(kOpenAp);
            RemoveBss(kOpenAp2);
            // The ad hoc network's own station. All three are removed in every round, whichever
            // network the case uses.
            RemoveBss("02:5A:00:00:07:01");
            const std::size_t from = DriverLog().size();
            // Eleven ticks are 22 s, enough for two attempts of the five-tick period if the
            // condition did not hold them back.
            Ticks(11);
            EXPECT_EQ(SetsOf(kSetSsid, from), 0) << c.name;
        });
        // The rounds share one machine, so the removed stations go back on air for the next round
        // to have a network to join.
        Ctl({{"cmd", "bss.add"},
             {"bss", {{"bssid", kOpenAp}, {"ssid", "Zentrel-Open"}, {"channel", 1}, {"rssi", -52}}}});
        Ctl({{"cmd", "bss.add"},
             {"bss", {{"bssid", kOpenAp2}, {"ssid", "Zentrel-Open"}, {"channel", 11}, {"rssi", -71}}}});
        Ctl({{"cmd", "bss.add"},
             {"bss",
              {{"bssid", "02:5A:00:00:07:01"},
               {"ssid", "Zentrel-AdHoc"},
               {"network", "adhoc"},
               {"channel", 11}}}});
    }
}

TEST_F(MonitorTest, WithoutALinkARescanIsAskedForEverySixtySeconds) {
    // No station carries this name, so the link never comes and the count of ticks without one can
    // grow.
    SetAdapterValue("SSID", "Nobody-Here");
    RunAgent([&](CHideDlg& agent) {
        // Every tick counts, the scan timer's too.
        for (int i = 0; i < 40 && agent.m_nDisconnectCount < 30; ++i) Ticks(1);
        ASSERT_EQ(agent.m_nDisconnectCount, 30);
        const std::size_t from = DriverLog().size();
        Ticks(1);  // the tick that finds 30 ticks without a link
        EXPECT_EQ(SetsOf(kSetScan, from), 1);
        // Twenty ticks stay below the next 30, so a second request here would mean the count was
        // not started again.
        Ticks(20);
        EXPECT_EQ(SetsOf(kSetScan, from), 1);
    });
}

TEST_F(MonitorTest, UnderZeroConfigurationNothingIsAppliedButTheLastScanIsRead) {
    reg::Key k;
    ASSERT_EQ(reg::createKey(reg::hklm(), REGSTR_KEY_INSTALLSHIELD, reg::kAllAccess, k), reg::kSuccess);
    const std::uint32_t zero = 0;
    ASSERT_EQ(reg::setValue(k, "ConfigToolSelect", reg::kDword, &zero, 4), reg::kSuccess);
    SetAdapterValue("SSID", "Zentrel-Open");
    RunAgent([&](CHideDlg&) {
        // The stored value 0 is what selects Zero Configuration, and the other expectations of
        // this test depend on it.
        EXPECT_EQ(G_enumConfigTool, CONFIG_TOOL_ZERO_CONFIG);
        EXPECT_EQ(G_bWpaCapable, 0);
        EXPECT_EQ(SetsOf(kSetSsid), 0);
        const auto log = DriverLog();
        // In the driver log a query carries Q where a set carries S. The agent may look at the
        // scan list in this mode as long as it sends nothing.
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.find(" Q 0x0D010217 65536 ") != std::string::npos;
        }));
        const std::size_t from = DriverLog().size();
        // Long enough to pass both the 30-tick rescan and the five-tick re-association, neither of
        // which may act in this mode.
        Ticks(31);
        EXPECT_EQ(SetsOf(kSetScan, from), 0);
        EXPECT_EQ(SetsOf(kSetSsid, from), 0);
    });
}

}  // namespace
}  // namespace zentrel::test
