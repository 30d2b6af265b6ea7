// The security dialog the site survey opens: its own texts, CCX 2.0 from the adapter key, the
// order of its checks on OK, and the WEP key block it builds.
#include "SecurityFixture.h"
#include "adapter/CardSearch.h"
#include "platform/registry/Registry.h"
#include "security/AuthSecuDlg.h"
#include "security/Dot1xSheet.h"

namespace zentrel::test {
namespace {

// Each test arms host_.onNextModal with a handler and only then calls DoModal, because DoModal
// does not return until the handler has closed the dialog. The handler plays the user through the
// controls; the results are read from the dialog's members afterwards.
class AuthSecuDlgTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        G_strAdapterKey = "System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\0001";
    }
    // An ASSERT that fails here leaves only this helper, so the calling test would go on with the
    // value unset.
    void SetCcx2(std::uint32_t value) {
        reg::Key key;
        ASSERT_EQ(reg::createKey(reg::hklm(), G_strAdapterKey, reg::kAllAccess, key), reg::kSuccess);
        ASSERT_EQ(reg::setValue(key, "CCX2Control", reg::kDword, &value, sizeof value), reg::kSuccess);
    }
};

TEST_F(AuthSecuDlgTest, BuildsTheWepKeyBlockOnOk) {
    CAuthSecuDlg dlg;
    dlg.m_nNetworkType = 1;
    host_.onNextModal([&](CWnd& w) {
        EXPECT_EQ(w.GetWindowText(), "Authentication and Security");
        EXPECT_EQ(w.GetDlgItemText(IDOK), "OK");
        EXPECT_EQ(w.GetDlgItemText(IDCANCEL), "Cancel");
        Choose(w, IDC_AUTH_TYPE, AUTH_ROW_SHARED);
        Choose(w, IDC_AUTH_ENCRYPTION, 1);
        // The refused OK must leave the dialog open, since the steps below go on in the same
        // window.
        Click(w, IDOK);  // the default key is empty
        EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"WEP key requires 10 or 26 Hex characters."});
        w.SetDlgItemText(IDC_AUTH_KEY1_HEX, "0102030405");
        Choose(w, IDC_AUTH_KEY2_FORMAT, KEY_FORMAT_ASCII);
        w.SetDlgItemText(IDC_AUTH_KEY2_ASCII, "abcde");
        // These 26 digits make 13 bytes. Key 3 stays empty on purpose, to show that a gap is
        // allowed.
        w.SetDlgItemText(IDC_AUTH_KEY4_HEX, "00112233445566778899aabbcc");
        Click(w, IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
    EXPECT_EQ(dlg.m_nAuthIndex, AUTH_ROW_SHARED);
    EXPECT_EQ(dlg.m_nEncryptIndex, 1);
    ASSERT_TRUE(dlg.HasWepKeyBlock());
    const auto& b = dlg.GetWepKeyBlock();
    // Each key has a slot of 14 bytes: key 1 starts at 0, key 2 at 14, key 3 at 28 and key 4 at
    // 42. Hex is packed two digits to a byte, so 0102030405 fills five bytes and the next stays
    // zero.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 5), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(b[5], 0);
    // An ASCII key is stored as its characters, one byte each.
    EXPECT_EQ(std::string(b.begin() + 14, b.begin() + 19), "abcde");
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 28, b.begin() + 42), std::vector<std::uint8_t>(14, 0));
    // Byte 12 of the last slot is the 13th and last byte of key 4, from the digits cc.
    EXPECT_EQ(b[42 + 12], 0xcc);
    // After the four slots come the key lengths in bytes, one per key. The compare runs to the
    // end, so the block must be exactly 60 bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 56, b.end()), (std::vector<std::uint8_t>{5, 5, 0, 13}));
}

TEST_F(AuthSecuDlgTest, NoKeyBlockWhenTheKeysComeFrom8021x) {
    CAuthSecuDlg dlg;
    // With these missing, OK would stop at the identity check.
    dlg.m_dot1x.ID = dlg.m_dot1x.TunnelID = "alice";
    dlg.m_dot1x.TunnelPassword = "pw";
    host_.onNextModal([&](CWnd& w) {
        Choose(w, IDC_AUTH_TYPE, AUTH_ROW_OPEN);
        Choose(w, IDC_AUTH_ENCRYPTION, 1);
        EXPECT_FALSE(Enabled(w, IDC_AUTH_8021X_SETTING));
        Click(w, IDC_AUTH_USE_8021X);
        EXPECT_TRUE(Enabled(w, IDC_AUTH_8021X_SETTING));  // exactly while 802.1X is on
        EXPECT_EQ(w.GetDlgItemText(IDC_AUTH_USE_8021X), "Disable 802.1x");
        Click(w, IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_b8021x, 1);
    // WEP is chosen and the key edits are empty, yet OK passed: with 802.1X supplying the keys
    // they are neither checked nor packed.
    EXPECT_FALSE(dlg.HasWepKeyBlock());
}

TEST_F(AuthSecuDlgTest, TheChecksOfOkInTheirOrder) {
    struct Case {
        const char* what;
        // A cipher of -1 leaves the cipher list alone, as for LEAP.
        int network, row, cipher;
        std::function<void(CWnd&, CAuthSecuDlg&)> set;
        std::vector<std::string> messages;  // shown by the first OK; the second OK must pass
        std::function<void(CWnd&)> fix;
    } cases[] = {
        {"WPA-PSK of 7", 1, AUTH_ROW_WPA_PSK, 0, [](CWnd& w, CAuthSecuDlg&) { w.SetDlgItemText(IDC_AUTH_WPA_PSK, "1234567"); },
         {"Invalid WPA Pre-Shared key. WPA-PSK used field should use 8-63 ASCII characters or 64 Hex characters."},
         [](CWnd& w) { w.SetDlgItemText(IDC_AUTH_WPA_PSK, "12345678"); }},
        {"WPA-None is not checked here", 0, AUTH_ROW_WPA_NONE, 0,
         [](CWnd& w, CAuthSecuDlg&) { w.SetDlgItemText(IDC_AUTH_WPA_PSK, "short"); }, {}, nullptr},
        {"WPA without identity", 1, AUTH_ROW_WPA2, 1, [](CWnd&, CAuthSecuDlg&) {},
         {"Identity required in authentication setting!"},
         [](CWnd& w) {
             // The handler is given the dialog itself, so the cast reaches its settings without
             // opening the 802.1X sheet.
             auto& d = static_cast<CAuthSecuDlg&>(w);
             d.m_dot1x.ID = d.m_dot1x.TunnelID = "alice";
             d.m_dot1x.TunnelPassword = "pw";
         }},
        {"LEAP without password", 1, AUTH_ROW_LEAP, -1, [](CWnd& w, CAuthSecuDlg&) { w.SetDlgItemText(IDC_AUTH_LEAP_ID, "bob"); },
         {"ID and Password required for LEAP!"},
         [](CWnd& w) { w.SetDlgItemText(IDC_AUTH_LEAP_PASSWORD, "bob-leap"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAuthSecuDlg dlg;
        dlg.m_nNetworkType = c.network;
        host_.onNextModal([&](CWnd& w) {
            if (c.network == 0) {
                // The dialog spells the last row WPA-None, while the page's own list has WPA-NONE.
                EXPECT_EQ(Rows(w, IDC_AUTH_TYPE), (std::vector<std::string>{"Open", "Shared", "WPA-None"}));
            }
            Choose(w, IDC_AUTH_TYPE, c.row);
            if (c.cipher >= 0) Choose(w, IDC_AUTH_ENCRYPTION, c.cipher);
            c.set(w, dlg);
            Click(w, IDOK);
            EXPECT_EQ(TakeBoxes(), c.messages);
            if (c.fix) {
                // Without this check a dialog that closed too early would be driven further. A
                // null fix means the first OK already closes it.
                ASSERT_TRUE(dlg.IsModalRunning());
                c.fix(w);
                Click(w, IDOK);
                EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
            }
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.m_nAuthIndex, c.row);
    }
}

TEST_F(AuthSecuDlgTest, ReadsCcx20FromTheAdapterKey) {
    for (std::uint32_t value : {0u, 1u, 3u}) {
        SCOPED_TRACE(value);
        // Written before the dialog exists, so the value is there whenever the dialog reads it.
        SetCcx2(value);
        CAuthSecuDlg dlg;
        host_.onNextModal([&](CWnd& w) {
            Choose(w, IDC_AUTH_TYPE, AUTH_ROW_LEAP);
            EXPECT_EQ(Visible(w, IDC_AUTH_LEAP_TKIP), (value & 1) != 0);
            Click(w, IDCANCEL);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        // Bit 0 is CCX 2.0 and bit 1 is CCKM: 1 sets only the first, 3 sets both. The values hold
        // after Cancel too, so they do not depend on OK.
        EXPECT_EQ(dlg.m_bCcx2, static_cast<int>(value & 1));
        EXPECT_EQ(dlg.m_bCckm, static_cast<int>((value >> 1) & 1));
    }
}

}  // namespace
}  // namespace zentrel::test
