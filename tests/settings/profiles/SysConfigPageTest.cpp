// The editor's configuration page on its own: the layout by network type, the channel list by
// region, wireless mode and ad hoc mode, the SSIDs of the last scan, the thresholds and the NDIS
// version rule.
#include <cstring>

#include "ProfilesFixture.h"
#include "app/ActionQueue.h"
#include "settings/ProfileSetting.h"
#include "settings/RegCodes.h"

namespace zentrel::test {
namespace {

using V = std::vector<std::string>;

// Opens the profile editor without a modal loop and checks how its configuration page fills and
// shows its controls. A test sets the adapter globals and perhaps a scan list, then opens the
// editor, whose page takes them up while it is created; later changes come through its controls.
// The fixture holds one editor at a time, so opening another destroys the one before and with it
// the page reference a test was given. Set-up fixes a known adapter, and tear-down gives the five
// adapter globals their earlier values.
class SysConfigTest : public ProfilesTest {
protected:
    void SetUp() override {
        ProfilesTest::SetUp();
        // Kept by position, and tear-down reads the slots by the same numbers: family 0, wireless
        // mode 1, A band 2, region 3, NDIS version 4. Region and version pass through int and are
        // cast back.
        saved_ = {AdapterFamily, G_enumWirelessMode, G_bSupportABand, static_cast<int>(G_ulCountryRegion),
                  G_usNdisVersion};
        AdapterFamily = 4;
        G_enumWirelessMode = 0;
        G_bSupportABand = 0;
        G_ulCountryRegion = 0;
        G_usNdisVersion = 0x0501;
    }
    void TearDown() override {
        // The editor goes first, while the globals and the scan buffer it was built on are still
        // there.
        sheet_.reset();
        G_pBssidListBuf = savedList_;
        AdapterFamily = saved_[0];
        G_enumWirelessMode = saved_[1];
        G_bSupportABand = saved_[2];
        G_ulCountryRegion = static_cast<std::uint32_t>(saved_[3]);
        G_usNdisVersion = static_cast<std::uint16_t>(saved_[4]);
        ProfilesTest::TearDown();
    }
    // A new profile's editor, or one with the given stored members, opened modeless.
    CSysConfigPage& Open(int nNetworkType, const std::string& strChannel = "-1", int nAdhocMode = -2) {
        sheet_ = std::make_unique<CProfileSheet>(IDS_ADD_PROFILE);
        sheet_->SetProfileData("PROF1", "", 1, 0, 1, nNetworkType, 1);
        CSysConfigPage& c = sheet_->m_SysConfigPage;
        c.m_strChannel = strChannel;
        // -2 means that the caller gave no mode and the page keeps its own. Both members have to
        // be set before Create, which fills the controls from them.
        if (nAdhocMode != -2) c.m_nAdhocMode = nAdhocMode;
        EXPECT_TRUE(sheet_->Create());
        return c;
    }
    static V Items(CComboBox& combo) {
        V out;
        for (int i = 0; i < combo.GetCount(); ++i) out.push_back(combo.GetLBText(i));
        return out;
    }
    static bool Visible(CWnd& page, int nID) { return page.GetDlgItem(nID)->IsWindowVisible(); }

    // A scan result of the given SSIDs.
    void SetScan(const std::vector<std::string>& ssids) {
        list_.assign(kBssidListBufferSize, 0);
        std::uint32_t n = static_cast<std::uint32_t>(ssids.size());
        // The buffer starts with a 4-byte count, and the entries follow it from offset 4.
        std::memcpy(list_.data(), &n, 4);
        std::size_t at = 4;
        for (const std::string& s : ssids) {
            NDIS_WLAN_BSSID_EX e{};
            // Entries are walked by Length, so the offset must advance by the same figure and not
            // by sizeof e.
            e.Length = kBssidExIesOffset + kBssidExFixedIes;
            e.IELength = kBssidExFixedIes;
            e.Ssid.SsidLength = static_cast<std::uint32_t>(s.size());
            std::memcpy(e.Ssid.Ssid, s.data(), s.size());
            std::memcpy(list_.data() + at, &e, sizeof e);
            at += e.Length;
        }
        savedList_ = G_pBssidListBuf;
        G_pBssidListBuf = list_.data();
    }

    std::unique_ptr<CProfileSheet> sheet_;
    std::vector<int> saved_;
    std::vector<std::uint8_t> list_;
    std::uint8_t* savedList_ = G_pBssidListBuf;
};

TEST_F(SysConfigTest, InfrastructureHidesTheChannelAndStoresTheListsFirst) {
    CSysConfigPage& c = Open(1);
    EXPECT_FALSE(Visible(c, IDC_SYSCFG_CHANNEL));
    EXPECT_FALSE(Visible(c, IDC_SYSCFG_ADHOC_MODE));
    EXPECT_FALSE(Visible(c, IDC_SYSCFG_TX_POWER));
    EXPECT_FALSE(Enabled(c, IDC_SYSCFG_PREAMBLE));
    EXPECT_EQ(c.GetDlgItemText(IDC_SYSCFG_PREAMBLE), "Auto");
    EXPECT_TRUE(Enabled(c, IDC_SYSCFG_CAM));
    EXPECT_EQ(Items(c.m_cbChannel).size(), 11u);
    // Row 5 is channel 6, yet infrastructure stores the first entry, "1", whatever is selected in
    // the hidden list.
    c.m_cbChannel.SetCurSel(5);
    c.UpdateChannelText();
    EXPECT_EQ(c.m_strChannel, "1");
    EXPECT_EQ(c.GetDlgItemText(IDC_SYSCFG_ADHOC_MODE_LABEL), "Ad hoc wireless mode");
    EXPECT_EQ(Items(c.m_cbAdhocMode), (V{"802.11 B only", "802.11 B/G mix"}));
}

TEST_F(SysConfigTest, AdHocShowsItsRowsAndKeepsThePowerSavingChoice) {
    CSysConfigPage& c = Open(1);
    // Chosen before the switch: ad hoc disables the power saving buttons but must not lose the
    // choice.
    c.CheckRadioButton(IDC_SYSCFG_CAM, IDC_SYSCFG_PSM, IDC_SYSCFG_PSM);
    Choose(c, IDC_SYSCFG_NETWORK_TYPE, 0);
    EXPECT_TRUE(Visible(c, IDC_SYSCFG_CHANNEL));
    EXPECT_TRUE(Visible(c, IDC_SYSCFG_ADHOC_MODE));
    EXPECT_TRUE(Enabled(c, IDC_SYSCFG_PREAMBLE));
    EXPECT_FALSE(Enabled(c, IDC_SYSCFG_CAM));
    EXPECT_FALSE(Enabled(c, IDC_SYSCFG_AC_POWER_CAM));
    EXPECT_EQ(c.m_nPowerSaveMode, 1);
    // The sheet keeps its own copy of the network type, which has to follow the combo box in both
    // directions.
    EXPECT_EQ(sheet_->m_nSecurityNetworkType, 0);
    EXPECT_EQ(c.GetDlgItemText(IDC_SYSCFG_ADHOC_MODE), "802.11 B/G mix");  // a new profile's code 1
    Choose(c, IDC_SYSCFG_NETWORK_TYPE, 1);
    EXPECT_EQ(sheet_->m_nSecurityNetworkType, 1);
}

TEST_F(SysConfigTest, ChannelListFollowsRegionWirelessModeAndAdHocMode) {
    G_bSupportABand = 1;
    G_ulCountryRegion = 0x0000;  // 2.4 GHz region 0, 5 GHz region 0
    const V k24 = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
    const V k5 = {"36", "40", "44", "48", "52", "56", "60", "64", "149", "153", "157", "161", "165"};
    V both = k24;
    both.insert(both.end(), k5.begin(), k5.end());

    // A new ad hoc profile on an a/b/g adapter: both bands, "A/B/G mix".
    CSysConfigPage& c = Open(0);
    EXPECT_EQ(c.m_nAdhocMode, 4);
    EXPECT_EQ(c.GetDlgItemText(IDC_SYSCFG_ADHOC_MODE), "802.11 A/B/G mix");
    EXPECT_EQ(Items(c.m_cbChannel), both);
    // The row is not the code: with the A band offered, row 2 is "A only" and is held as 3, while
    // row 0 is held as 0.
    Choose(c, IDC_SYSCFG_ADHOC_MODE, 2);  // "A only"
    EXPECT_EQ(c.m_nAdhocMode, 3);
    EXPECT_EQ(Items(c.m_cbChannel), k5);
    Choose(c, IDC_SYSCFG_ADHOC_MODE, 0);  // "B only"
    EXPECT_EQ(c.m_nAdhocMode, 0);
    EXPECT_EQ(Items(c.m_cbChannel), k24);

    // 802.11a only and infrastructure: 5 GHz channels; switching to ad hoc keeps that list.
    G_enumWirelessMode = 2;
    CSysConfigPage& d = Open(1, "-1", 1);
    EXPECT_EQ(Items(d.m_cbChannel), k5);
    // The type change alone does not refill the list: mode 1 is a B/G mode, yet the 5 GHz channels
    // stay until a mode is picked below.
    Choose(d, IDC_SYSCFG_NETWORK_TYPE, 0);
    EXPECT_EQ(Items(d.m_cbChannel), k5);
    Choose(d, IDC_SYSCFG_ADHOC_MODE, 1);
    EXPECT_EQ(Items(d.m_cbChannel), k24);
}

TEST_F(SysConfigTest, AStoredChannelIsFoundByItsBeginningOrTheFirstIsTaken) {
    G_ulCountryRegion = 3;  // families 4 and 5: channels 10-13
    const struct {
        const char* stored;
        const char* selected;
    } cases[] = {{"12", "12"}, {"1", "10"}, {"5", "10"}, {"-1", "10"}};
    for (const auto& k : cases) {
        CSysConfigPage& c = Open(0, k.stored);
        // "12" matches outright; "1" matches the beginning of "10"; "5" and "-1" match nothing, so
        // the first row is taken, again "10".
        EXPECT_EQ(c.GetDlgItemText(IDC_SYSCFG_CHANNEL), k.selected) << k.stored;
        c.UpdateChannelText();
        EXPECT_EQ(c.m_strChannel, k.selected);
    }
}

TEST_F(SysConfigTest, ScannedSsidsAreOfferedOnceByTheirBeginning) {
    SetScan({"home2", "Home", "", "Zentrel-Open", "Zentrel-Open"});
    CSysConfigPage& c = Open(1);
    // A name is left out when an entry already listed begins with it, letter case aside: "Home" is
    // covered by "home2", the empty name by whatever is listed, and the second "Zentrel-Open" by
    // the first.
    EXPECT_EQ(Items(c.m_cbSsid), (V{"home2", "Zentrel-Open"}));
    // An empty SSID only into an empty list; the profile's own SSID comes first.
    SetScan({"", "Cafe"});
    sheet_ = std::make_unique<CProfileSheet>(IDS_ADD_PROFILE);
    sheet_->SetProfileData("PROF1", "Mine", 1, 0, 1, 1, 1);
    ASSERT_TRUE(sheet_->Create());
    EXPECT_EQ(Items(sheet_->m_SysConfigPage.m_cbSsid), (V{"Mine", "Cafe"}));
    SetScan({"", "Cafe"});
    CSysConfigPage& e = Open(1);
    EXPECT_EQ(Items(e.m_cbSsid), (V{"", "Cafe"}));
}

TEST_F(SysConfigTest, ClearingAThresholdPutsItsSliderAndEditAtTheEnd) {
    CSysConfigPage& c = Open(1);
    EXPECT_FALSE(c.m_editRts.IsWindowEnabled());
    Click(c, IDC_SYSCFG_USE_RTS);
    Click(c, IDC_SYSCFG_USE_FRAG);
    EXPECT_TRUE(c.m_sliderRts.IsWindowEnabled());
    c.m_sliderRts.SetPos(500);
    c.m_editRts.SetValue(500);
    c.m_sliderFrag.SetPos(700);
    c.m_editFrag.SetValue(700);
    Click(c, IDC_SYSCFG_USE_RTS);
    Click(c, IDC_SYSCFG_USE_FRAG);
    // The ends differ by one: 2347 for RTS, 2346 for fragmentation. Slider and edit are checked
    // apart because each was moved away separately.
    EXPECT_EQ(c.m_sliderRts.GetPos(), 2347);
    EXPECT_EQ(c.m_editRts.GetWindowText(), "2347");
    EXPECT_EQ(c.m_sliderFrag.GetPos(), 2346);
    EXPECT_EQ(c.m_editFrag.GetWindowText(), "2346");
    EXPECT_FALSE(c.m_editFrag.IsWindowEnabled());
}

TEST_F(SysConfigTest, AcPowerCamIsOfferedFromNdis51On) {
    G_usNdisVersion = 0x0500;
    CSysConfigPage& c = Open(1);
    EXPECT_FALSE(Visible(c, IDC_SYSCFG_AC_POWER_CAM));
    G_usNdisVersion = 0x0501;
    // The version is taken up while the page is created, so the change needs a new editor; c is
    // gone after this line.
    CSysConfigPage& d = Open(1);
    EXPECT_TRUE(Visible(d, IDC_SYSCFG_AC_POWER_CAM));
}

}  // namespace
}  // namespace zentrel::test
