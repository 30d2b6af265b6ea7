// Pictures of the site survey on the default world (the associated row marked, the mixed
// WPA/WPA2 network decoded), the hidden-SSID prompt, the security dialog twin, and the Advanced
// page of the single-band and the dual-band adapter. Set ZENTREL_SCREENSHOT_DIR to keep them.
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "PagesFixture.h"
#include "WindowPicture.h"
#include "adapter/OidRequest.h"
#include "app/ActionQueue.h"
#include "app/HideDlg.h"
#include "platform/registry/Registry.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/Screenshot.h"
#include "security/AegisSession.h"
#include "security/AuthSecuDlg.h"
#include "settings/ProfileSetting.h"
#include "sim/core/Simulator.h"
#include "ui/HiddenSsidDlg.h"

namespace zentrel::test {
namespace {

// Puts a simulated driver behind the agent's global state, so that the real property pages can be
// opened and pictured. SetUp builds the simulator and the globals, UseAdapter then registers one
// adapter and fills the scan list and the current network, and after that a test opens the sheet.
// The order matters because these pages work from process-wide globals and not from arguments.
class SurveyShots : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        // The macro has to be a string literal, as it is joined to the file name at compile time.
        // A file that cannot be read makes parse throw, while a world the simulator rejects comes
        // back as null with its reason in error.
        std::ifstream in(ZENTREL_SIM_WORLDS "/default.json");
        std::string error;
        sim_ = sim::Simulator::create(nlohmann::json::parse(in), clock_, error);
        ASSERT_TRUE(sim_) << error;
        // The trailing parentheses zero the buffer. The fixture owns it, and TearDown frees it
        // with delete[].
        G_pBssidListBuf = new std::uint8_t[kBssidListBufferSize]();
        G_pHideDlg = &agent_;
        G_bAdministrator = 1;
        G_strAdapterKey = "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0007";
        reg::Key k;
        ASSERT_EQ(reg::createKey(reg::hklm(), G_strAdapterKey, reg::kAllAccess, k), reg::kSuccess);
    }
    void TearDown() override {
        // The sheet goes first, while the agent pointer and the scan buffer its pages may use are
        // still valid. Only then are the queue emptied and the globals cleared.
        sheet_.reset();
        EmptyActionQueue();
        G_pHideDlg = nullptr;
        delete[] G_pBssidListBuf;
        G_pBssidListBuf = nullptr;
        G_bScanIssued = 0;
        G_bSupportABand = 0;
        G_strAdapterKey.clear();
        G_bWpaCapable = 0;
        G_nAegisLevel = 0;
        // The endpoint came from sim_, which lives until the fixture is destroyed, so it is taken
        // out of the device table while its simulator still exists.
        if (!device_.empty()) dev::unregisterEndpoint(device_);
        PagesTest::TearDown();
    }
    // The adapter's driver, scanned and joined to `ssid` as the agent would leave it.
    void UseAdapter(const std::string& adapter, int family, const std::string& ssid) {
        // A test may switch adapters. Only the latest name is kept in device_, so the earlier
        // endpoint has to be unregistered here, as TearDown would no longer know it.
        if (!device_.empty()) dev::unregisterEndpoint(device_);
        device_ = sim_->deviceName(adapter);
        dev::registerEndpoint(device_, sim_->endpoint(adapter));
        std::snprintf(G_szDevicePath, sizeof G_szDevicePath, "\\\\.\\%s", device_.c_str());
        AdapterFamily = family;
        // Nothing really waits: the simulator shares clock_, so advancing it is what gives the
        // scan below, and later the join, time to finish before their results are queried.
        clock_.advance(3000);
        ASSERT_TRUE(OidSetInformation(OID_802_11_BSSID_LIST_SCAN, nullptr, 0, nullptr, 1));
        clock_.advance(5000);
        ASSERT_TRUE(OidQueryInformation(OID_802_11_BSSID_LIST, G_pBssidListBuf, kBssidListBufferSize, nullptr));
        // The SSID is counted, not terminated: "Zentrel-Open" gives SsidLength 12 and the rest
        // stays zero. The memcpy checks nothing, so ssid must fit the Ssid array.
        NDIS_802_11_SSID s{};
        s.SsidLength = static_cast<std::uint32_t>(ssid.size());
        std::memcpy(s.Ssid, ssid.data(), ssid.size());
        ASSERT_TRUE(OidSetInformation(OID_802_11_SSID, &s, sizeof s, nullptr, 1));
        clock_.advance(3000);
        // The join went straight to the driver, so the agent's idea of the current network is
        // filled in by hand. The BSSID is asked for only after the clock has moved, when the join
        // is through.
        G_CurrentSsid = s;
        ASSERT_TRUE(OidQueryInformation(OID_802_11_BSSID, G_CurrentBssid, 6, nullptr));
    }
    void Keep(const CWnd& wnd, const std::string& name) { ExpectPicture(wnd, name + ".png"); }

    std::unique_ptr<sim::Simulator> sim_;
    std::string device_;
    CHideDlg agent_;
};

TEST_F(SurveyShots, SiteSurveyHiddenPromptAndSecurityDialog) {
    UseAdapter("qb50-0", 4, "Zentrel-Open");
    G_bWpaCapable = 1;
    G_nAegisLevel = kAegisLevelTkipAes;
    CQuPropSheet& sheet = OpenSheet();
    CSiteSurvPage& page = sheet.m_SiteSurvPage;
    // Lets the page's periodic work fall due, and processEvents then runs it, before the rows are
    // read.
    clock_.advance(4000);
    ui::testing::processEvents();
    ASSERT_GE(page.ConnectedRow(), 0);
    EXPECT_EQ(page.m_ctlList.GetItemImage(page.ConnectedRow()), 0);
    EXPECT_EQ(page.m_ctlList.GetItemText(page.ConnectedRow(), 0), "Zentrel-Open");
    bool bMixed = false;
    // A missing row leaves bMixed false, so the check fails both for an absent network and for a
    // wrongly decoded one.
    for (int i = 0; i < page.m_ctlList.GetItemCount(); ++i)
        if (page.m_ctlList.GetItemText(i, 0) == "Zentrel-Mixed")
            bMixed = page.m_ctlList.GetItemText(i, 5) == "WPA-PSK;WPA2-PSK" && page.m_ctlList.GetItemText(i, 4) == "TKIP;AES";
    EXPECT_TRUE(bMixed);
    EXPECT_EQ(page.GetDlgItemText(IDC_SURVEY_STATUS), "Connected <--> Zentrel-Open");
    Keep(sheet, "site-survey");

    // The hidden network's prompt with its SSID typed.
    for (int i = 0; i < page.m_ctlList.GetItemCount(); ++i)
        if (page.m_ctlList.GetItemText(i, 0).empty()) page.m_ctlList.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    // The handler must be in place before the click, because the dialog is modal and the handler
    // is what closes it. Cancel ends it here: the typed SSID is for the picture only.
    host_.onNextModal([&](CWnd& dlg) {
        ui::testing::typeText(dlg.GetDlgItem(IDC_HIDDEN_SSID), "Zentrel-Hidden");
        ui::testing::processEvents();
        Keep(dlg, "hidden-ssid-prompt");
        static_cast<CButton*>(dlg.GetDlgItem(IDCANCEL))->Click();
    });
    static_cast<CButton*>(page.GetDlgItem(IDC_SURVEY_CONNECT))->Click();

    // The security dialog twin as Connect opens it for the WPA2-PSK network.
    for (int i = 0; i < page.m_ctlList.GetItemCount(); ++i)
        if (page.m_ctlList.GetItemText(i, 0) == "Zentrel-WPA2") page.m_ctlList.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    // Filled inside the handler and compared after the click. If the dialog never opens it stays
    // empty, and the comparison fails.
    std::string row;
    host_.onNextModal([&](CWnd& dlg) {
        row = static_cast<CComboBox*>(dlg.GetDlgItem(IDC_AUTH_TYPE))->GetLBText(
            static_cast<CComboBox*>(dlg.GetDlgItem(IDC_AUTH_TYPE))->GetCurSel());
        ui::testing::typeText(dlg.GetDlgItem(IDC_AUTH_WPA_PSK), "zentrel-wpa2-psk");
        ui::testing::processEvents();
        Keep(dlg, "security-dialog");
        static_cast<CButton*>(dlg.GetDlgItem(IDOK))->Click();
    });
    static_cast<CButton*>(page.GetDlgItem(IDC_SURVEY_CONNECT))->Click();
    EXPECT_EQ(row, "WPA2-PSK");
    ASSERT_NE(G_pLastProfile, nullptr);
    // The unary plus makes a plain integer copy. EXPECT_EQ takes references, which cannot bind to
    // a bit-field or packed field, and a byte-sized value would be printed as a character.
    EXPECT_EQ(+G_pLastProfile->AuthMode, 7u);
    EXPECT_EQ(+G_pLastProfile->EncryptionStatus, 6u);
    EXPECT_EQ(std::string(G_pLastProfile->WpaPassphrase, G_pLastProfile->WpaPassphraseLen), "zentrel-wpa2-psk");
    EXPECT_EQ(+G_pLastProfile->bUseBssid, 1u);
}

TEST_F(SurveyShots, AdvancedPageOfTheSingleAndTheDualBandAdapter) {
    UseAdapter("qb50-0", 4, "Zentrel-Open");
    CQuPropSheet& single = OpenSheet();
    single.SetActivePage(&single.m_AdvancePage);
    ui::testing::processEvents();
    EXPECT_EQ(static_cast<CComboBox*>(single.m_AdvancePage.GetDlgItem(IDC_ADV_WIRELESS_MODE))->GetCount(), 2);
    Keep(single, "advanced-single-band");
    // Closed before UseAdapter rewrites the globals, so that the second sheet is built from the
    // dual-band adapter's state and the first never sees it.
    sheet_.reset();

    UseAdapter("qb70-0", 5, "Zentrel-5G");
    // Set after the adapter is chosen but before the sheet is opened, since the number of wireless
    // modes offered, 2 before and 4 now, is checked on a freshly built page.
    G_bSupportABand = 1;
    G_bUsbDevice = 1;
    CQuPropSheet& dual = OpenSheet();
    dual.SetActivePage(&dual.m_AdvancePage);
    ui::testing::processEvents();
    auto* mode = static_cast<CComboBox*>(dual.m_AdvancePage.GetDlgItem(IDC_ADV_WIRELESS_MODE));
    EXPECT_EQ(mode->GetCount(), 4);
    EXPECT_EQ(mode->GetCurSel(), 3);  // the driver's A/B/G mix
    Keep(dual, "advanced-dual-band");
}

}  // namespace
}  // namespace zentrel::test
