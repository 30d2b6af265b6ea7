// Pictures of the security page in its layouts, both 802.1X pages and the certificate dialog on
// the default machine's stores. Set ZENTREL_SCREENSHOT_DIR to keep them (security-*.png).
#include "SecurityFixture.h"
#include "WindowPicture.h"
#include "security/AuthSecuPage.h"
#include "security/Dot1xSheet.h"
#include "security/SelectCertDlg.h"

namespace zentrel::test {
namespace {

class SecurityScreenshotTest : public SecurityTest {
protected:
    // The prefix goes on here: "page-wep" becomes security-page-wep.png.
    void Shoot(const CWnd& w, const std::string& name) { ExpectPicture(w, "security-" + name + ".png"); }
};

// One page object serves all the pictures, so settings made for one step carry into the next and
// the order of the steps matters.
TEST_F(SecurityScreenshotTest, EveryLayout) {
    DefaultStores();
    CAuthSecuPage page;
    CPropertySheet sheet(std::string("Edit Profile"));
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create());
    ui::testing::processEvents();

    Choose(page, IDC_AUTH_TYPE, AUTH_ROW_SHARED);
    Choose(page, IDC_AUTH_ENCRYPTION, 1);
    // Ten hex digits here and five characters below both make a 5-byte key, the length 40-bit WEP
    // takes.
    page.SetDlgItemText(IDC_AUTH_KEY1_HEX, "0102030405");
    Choose(page, IDC_AUTH_KEY2_FORMAT, KEY_FORMAT_ASCII);
    page.SetDlgItemText(IDC_AUTH_KEY2_ASCII, "abcde");
    ui::testing::processEvents();
    Shoot(sheet, "page-wep");

    Choose(page, IDC_AUTH_TYPE, AUTH_ROW_WPA2_PSK);
    Choose(page, IDC_AUTH_ENCRYPTION, 1);
    page.SetDlgItemText(IDC_AUTH_WPA_PSK, "correct horse battery");
    ui::testing::processEvents();
    Shoot(sheet, "page-wpa2psk");

    // Set on the page directly, and before the LEAP row is chosen.
    page.m_bCcx2 = 1;
    Choose(page, IDC_AUTH_TYPE, AUTH_ROW_LEAP);
    page.SetDlgItemText(IDC_AUTH_LEAP_ID, "bob");
    page.SetDlgItemText(IDC_AUTH_LEAP_PASSWORD, "bob-leap");
    ui::testing::processEvents();
    Shoot(sheet, "page-leap");

    Choose(page, IDC_AUTH_TYPE, AUTH_ROW_OPEN);
    Choose(page, IDC_AUTH_ENCRYPTION, 1);
    Click(page, IDC_AUTH_USE_8021X);
    ui::testing::processEvents();
    Shoot(sheet, "page-8021x");

    Choose(page, IDC_AUTH_TYPE, AUTH_ROW_WPA);
    ui::testing::processEvents();
    Shoot(sheet, "page-wpa");

    // Filled in before the settings button is clicked, since the sheet is pictured from inside
    // that click.
    page.m_dot1x.ID = "alice";
    page.m_dot1x.TunnelID = "alice";
    page.m_dot1x.TunnelPassword = "alice-secret";
    page.m_dot1x.UseClientCert = 1;
    const auto hash = Hash(kAliceHash);
    // The literal 20 must equal the size of the hash: forty hex digits give 20 bytes.
    SetCertHash(page.m_dot1x.ClientCertLen, page.m_dot1x.ClientCertData, hash.data(), 20);
    page.m_dot1x.UseServerCert = 1;
    page.m_dot1x.ServerName = "radius.corp.example";
    const auto ca = Hash(kCaHash);
    SetCertHash(page.m_dot1x.ServerCertLen, page.m_dot1x.ServerCertData, ca.data(), 20);
    // Has to be registered before the click that opens the sheet: a modal dialog runs inside that
    // click, so code after it would come too late. The same holds for the handler nested in this
    // one.
    host_.onNextModal([&](CWnd& w) {
        auto& dot1x = static_cast<C8021xSheet&>(w);
        ui::testing::processEvents();
        Shoot(w, "8021x-certification");
        ASSERT_TRUE(dot1x.SetActivePage(1));
        ui::testing::processEvents();
        Shoot(w, "8021x-caserver");
        // Back to the first page before the certificate dialog is opened from m_AuthPage.
        ASSERT_TRUE(dot1x.SetActivePage(0));
        host_.onNextModal([&](CWnd& d) {
            ui::testing::processEvents();
            Shoot(d, "select-certificate");
            Click(d, IDCANCEL);
        });
        Click(dot1x.m_AuthPage, IDC_8021X_MORE);
        Click(w, IDCANCEL);
    });
    Click(page, IDC_AUTH_8021X_SETTING);
    // Destroyed while page, which was added to the sheet by address, is still in scope.
    sheet.DestroyWindow();
}

}  // namespace
}  // namespace zentrel::test
