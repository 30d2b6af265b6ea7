// The security page in a sheet, as the profile editor holds it: what it offers per network
// type, supplicant and OS, the layouts, the codes it stores and every validation message.
#include <QTest>
#include <fstream>
#include <functional>

#include "SecurityFixture.h"
#include "platform/system/Trace.h"
#include "security/AuthSecuPage.h"
#include "security/Dot1xSheet.h"

namespace zentrel::test {
namespace {

// The order counts, because the tests compare whole lists and pick rows by position.
const std::vector<std::string> kInfraXp = {"Open", "Shared", "LEAP", "WPA", "WPA-PSK", "WPA2", "WPA2-PSK"};

// The page is a member that outlives its sheets: a test opens it, works the controls, destroys the
// sheet and may open it again with the same fields. What one case leaves in page_ therefore
// reaches the next unless the test resets it. SyncToData brings the controls into the fields, and
// Validate then reports through message boxes that the fixture collects.
class AuthSecuPageTest : public SecurityTest {
protected:
    // Closes a sheet the test left open, window first and object second, before the fixture below
    // is taken down. The pointer is null when the test has already released its sheet.
    void TearDown() override {
        if (sheet_) sheet_->DestroyWindow();
        sheet_.reset();
        SecurityTest::TearDown();
    }
    // The network type is set before Create because the rows offered depend on it. The checks use
    // EXPECT since a function that returns a value cannot use ASSERT. Close the previous window
    // before calling this again; the assignment then frees the old sheet object.
    CAuthSecuPage& Open(int nNetworkType = 1) {
        page_.m_nNetworkType = nNetworkType;
        sheet_ = std::make_unique<CPropertySheet>(std::string("Profile"));
        sheet_->AddPage(&page_);
        EXPECT_TRUE(sheet_->Create());
        return page_;
    }
    // Picks the authentication row and the cipher row as the user would.
    void Pick(int authRow, int cipherRow = -1) {
        // The authentication row goes first, because it decides which ciphers the second list
        // holds.
        Choose(page_, IDC_AUTH_TYPE, authRow);
        if (cipherRow >= 0) Choose(page_, IDC_AUTH_ENCRYPTION, cipherRow);
    }
    // Runs the profile editor's checks; the messages they showed.
    std::vector<std::string> Check() {
        EXPECT_TRUE(page_.SyncToData());
        page_.Validate();
        return TakeBoxes();
    }
    // Declared before sheet_ so that it is destroyed after it; the sheet was given a pointer to
    // this page.
    CAuthSecuPage page_;
    std::unique_ptr<CPropertySheet> sheet_;
};

TEST_F(AuthSecuPageTest, TheListsOfferedByNetworkTypeSupplicantAndOs) {
    // The WPA rows need both a supplicant and a cipher level above 0, while the 802.1X button
    // needs only the supplicant and an infrastructure network. So capable 1 with level 0 loses the
    // four WPA rows but keeps the button. 98 SE and 2003 lose just the two WPA2 rows.
    struct Case {
        const char* what;
        int network, capable, level, os;
        std::vector<std::string> rows;
        bool use8021xButton;
    } cases[] = {
        {"infrastructure, XP", 1, 1, 6, OS_WINXP, kInfraXp, true},
        {"infrastructure, 2000", 1, 1, 6, OS_WIN2000, kInfraXp, true},
        {"infrastructure, XP x64", 1, 1, 6, OS_WINXP64, kInfraXp, true},
        {"infrastructure, later workstation", 1, 1, 6, OS_LATER_WORKSTATION, kInfraXp, true},
        {"infrastructure, 98 SE", 1, 1, 6, OS_WIN98SE, {"Open", "Shared", "LEAP", "WPA", "WPA-PSK"}, true},
        {"infrastructure, 2003", 1, 1, 6, OS_WIN2003, {"Open", "Shared", "LEAP", "WPA", "WPA-PSK"}, true},
        {"infrastructure, TKIP only", 1, 1, 4, OS_WINXP, kInfraXp, true},
        {"no supplicant", 1, 0, 0, OS_WINXP, {"Open", "Shared", "LEAP"}, false},
        {"supplicant without ciphers", 1, 1, 0, OS_WINXP, {"Open", "Shared", "LEAP"}, true},
        {"ad hoc", 0, 1, 6, OS_WINXP, {"Open", "Shared", "WPA-NONE"}, false},
        {"ad hoc, no supplicant", 0, 0, 0, OS_WINXP, {"Open", "Shared"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The globals must be in place before Open, which builds the lists from them.
        G_bWpaCapable = c.capable;
        G_nAegisLevel = c.level;
        G_enumOsVersion = c.os;
        // Switched on beforehand so that the ad hoc cases have something to clear.
        page_.m_b8021x = 1;
        Open(c.network);
        EXPECT_EQ(Rows(page_, IDC_AUTH_TYPE), c.rows);
        EXPECT_EQ(Visible(page_, IDC_AUTH_USE_8021X), c.use8021xButton);
        if (c.network == 0) {
            EXPECT_EQ(page_.m_b8021x, 0);
        }
        EXPECT_EQ(Rows(page_, IDC_AUTH_ENCRYPTION), (std::vector<std::string>{"None", "WEP"}));
        // The same page goes into a new sheet on the next round, so its window has to be gone by
        // then.
        sheet_->DestroyWindow();
        sheet_.reset();
    }
}

TEST_F(AuthSecuPageTest, CipherListsByRowAndLevel) {
    // Level 6 offers TKIP and AES, level 4 only TKIP. The last field is the 802.1X state the page
    // must reach by itself once the row is picked.
    struct Case {
        int level, network, row;
        std::vector<std::string> ciphers;
        int b8021x;
    } cases[] = {
        {6, 1, AUTH_ROW_SHARED, {"None", "WEP"}, 0},
        {6, 1, AUTH_ROW_LEAP, {"WEP", "TKIP"}, 0},
        {6, 1, AUTH_ROW_WPA, {"TKIP", "AES"}, 1},
        {6, 1, AUTH_ROW_WPA_PSK, {"TKIP", "AES"}, 0},
        {6, 1, AUTH_ROW_WPA2, {"TKIP", "AES"}, 1},
        {4, 1, AUTH_ROW_WPA2_PSK, {"TKIP"}, 0},
        {6, 0, AUTH_ROW_WPA_NONE, {"TKIP", "AES"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + "/" + std::to_string(c.row));
        G_nAegisLevel = c.level;
        Open(c.network);
        Pick(c.row);
        EXPECT_EQ(Rows(page_, IDC_AUTH_ENCRYPTION), c.ciphers);
        // WPA and WPA2 turn 802.1X on without a click. The WPA-PSK case follows WPA on the same
        // page, so it also shows that a leftover 1 is cleared.
        EXPECT_EQ(page_.m_b8021x, c.b8021x);
        sheet_->DestroyWindow();
        sheet_.reset();
    }
}

TEST_F(AuthSecuPageTest, TheCodesStoredForEachSelection) {
    struct Case {
        const char* what;
        // leapCipher picks the LEAP button: 1 for TKIP, 0 for WEP, -1 for rows without one. The
        // LEAP cases give -1 as cipher because the ordinary list is hidden there.
        int network, ccx2, row, cipher, leapCipher;
        // LEAP is stored as the open mode with the leap flag set, so the mode alone does not tell
        // it from Open.
        int mode, encryption, leap;
    } cases[] = {
        {"Open, None", 1, 0, AUTH_ROW_OPEN, 0, -1, AUTH_MODE_OPEN, ENCRYPTION_NONE, 0},
        {"Open, WEP", 1, 0, AUTH_ROW_OPEN, 1, -1, AUTH_MODE_OPEN, ENCRYPTION_WEP, 0},
        {"Shared, WEP", 1, 0, AUTH_ROW_SHARED, 1, -1, AUTH_MODE_SHARED, ENCRYPTION_WEP, 0},
        {"LEAP, CCX TKIP", 1, 1, AUTH_ROW_LEAP, -1, 1, AUTH_MODE_OPEN, ENCRYPTION_TKIP, 1},
        {"LEAP, CCX WEP", 1, 1, AUTH_ROW_LEAP, -1, 0, AUTH_MODE_OPEN, ENCRYPTION_WEP, 1},
        {"WPA, TKIP", 1, 0, AUTH_ROW_WPA, 0, -1, AUTH_MODE_WPA, ENCRYPTION_TKIP, 0},
        {"WPA-PSK, AES", 1, 0, AUTH_ROW_WPA_PSK, 1, -1, AUTH_MODE_WPA_PSK, ENCRYPTION_AES, 0},
        {"WPA2, AES", 1, 0, AUTH_ROW_WPA2, 1, -1, AUTH_MODE_WPA2, ENCRYPTION_AES, 0},
        {"WPA2-PSK, TKIP", 1, 0, AUTH_ROW_WPA2_PSK, 0, -1, AUTH_MODE_WPA2_PSK, ENCRYPTION_TKIP, 0},
        {"ad hoc WPA-None, AES", 0, 0, AUTH_ROW_WPA_NONE, 1, -1, AUTH_MODE_WPA_NONE, ENCRYPTION_AES, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before Open, since the LEAP cipher buttons show only with CCX 2.0.
        page_.m_bCcx2 = c.ccx2;
        Open(c.network);
        Pick(c.row, c.cipher);
        if (c.leapCipher >= 0) {
            EXPECT_TRUE(Visible(page_, IDC_AUTH_LEAP_TKIP));
            Click(page_, c.leapCipher ? IDC_AUTH_LEAP_TKIP : IDC_AUTH_LEAP_WEP);
        }
        // The codes are read from the controls, so this has to come before the window is
        // destroyed.
        ASSERT_TRUE(page_.SyncToData());
        EXPECT_EQ(page_.m_nAuthMode, c.mode);
        EXPECT_EQ(page_.m_bLeap, c.leap);
        EXPECT_EQ(page_.GetStoredEncryption(), c.encryption);
        sheet_->DestroyWindow();
        sheet_.reset();
        // Shown again from the stored codes, the same rows come back.
        page_.SetStoredEncryption(c.encryption);
        // The mode and the LEAP flag are still in page_ from SyncToData; only the encryption code
        // was handed in again. For LEAP, the flag has to win over the open mode for its row to
        // return.
        Open(c.network);
        EXPECT_EQ(Sel(page_, IDC_AUTH_TYPE), c.row);
        if (c.cipher >= 0) {
            EXPECT_EQ(Sel(page_, IDC_AUTH_ENCRYPTION), c.cipher);
        }
        sheet_->DestroyWindow();
        sheet_.reset();
    }
    // A stored mode the OS does not offer shows, and is then stored, as its WPA twin.
    G_enumOsVersion = OS_WIN98SE;
    page_.m_nAuthMode = AUTH_MODE_WPA2_PSK;
    Open(1);
    EXPECT_EQ(Sel(page_, IDC_AUTH_TYPE), AUTH_ROW_WPA_PSK);
    // Showing and storing is enough to change the profile: on 98 SE, WPA2-PSK goes in and WPA-PSK
    // comes out though the user touched nothing.
    ASSERT_TRUE(page_.SyncToData());
    EXPECT_EQ(page_.m_nAuthMode, AUTH_MODE_WPA_PSK);
    sheet_->DestroyWindow();
    // Without the supplicant a WPA profile shows as Open.
    G_bWpaCapable = 0;
    page_.m_nAuthMode = AUTH_MODE_WPA;
    Open(1);
    EXPECT_EQ(Sel(page_, IDC_AUTH_TYPE), AUTH_ROW_OPEN);
}

// One page is led through the rows in sequence, so each step also checks that the previous layout
// was undone. Fields that do not apply are disabled but stay visible for most rows; LEAP hides
// them altogether.
TEST_F(AuthSecuPageTest, LayoutsFollowTheSelection) {
    Open(1);
    // Open with WEP: the keys, no pre-shared key.
    Pick(AUTH_ROW_OPEN, 1);
    EXPECT_TRUE(Enabled(page_, IDC_AUTH_KEY1_HEX));
    EXPECT_FALSE(Enabled(page_, IDC_AUTH_WPA_PSK));
    EXPECT_TRUE(Visible(page_, IDC_AUTH_USE_8021X));
    EXPECT_EQ(page_.GetDlgItemText(IDC_AUTH_USE_8021X), "Use 802.1x");
    EXPECT_FALSE(Enabled(page_, IDC_AUTH_8021X_SETTING));
    // 802.1X on with PEAP: the keys come from it.
    Click(page_, IDC_AUTH_USE_8021X);
    EXPECT_EQ(page_.m_b8021x, 1);
    EXPECT_EQ(page_.GetDlgItemText(IDC_AUTH_USE_8021X), "Disable 802.1x");
    EXPECT_TRUE(Enabled(page_, IDC_AUTH_8021X_SETTING));
    // PEAP is the method of fresh settings, and it supplies the WEP keys, so typing them is
    // blocked.
    EXPECT_FALSE(Enabled(page_, IDC_AUTH_KEY1_HEX));
    EXPECT_FALSE(Enabled(page_, IDC_AUTH_WEP_GROUP));
    Click(page_, IDC_AUTH_USE_8021X);
    EXPECT_TRUE(Enabled(page_, IDC_AUTH_KEY1_HEX));
    // The edit of each key follows its format.
    Choose(page_, IDC_AUTH_KEY2_FORMAT, KEY_FORMAT_ASCII);
    // Each key has a hex and an ASCII edit, of which one is visible. Changing key 2 must leave key
    // 1 on hex.
    EXPECT_TRUE(Visible(page_, IDC_AUTH_KEY2_ASCII));
    EXPECT_FALSE(Visible(page_, IDC_AUTH_KEY2_HEX));
    EXPECT_TRUE(Visible(page_, IDC_AUTH_KEY1_HEX));
    // The index is zero-based, so key 2 is entry 1. The format follows the list at once, without
    // SyncToData.
    EXPECT_EQ(page_.m_nKeyFormat[1], KEY_FORMAT_ASCII);
    // WPA-PSK: the pre-shared key only.
    Pick(AUTH_ROW_WPA_PSK, 0);
    EXPECT_TRUE(Enabled(page_, IDC_AUTH_WPA_PSK));
    EXPECT_FALSE(Enabled(page_, IDC_AUTH_KEY1_HEX));
    EXPECT_FALSE(Visible(page_, IDC_AUTH_USE_8021X));
    // WPA: 802.1X, nothing typed here.
    Pick(AUTH_ROW_WPA, 0);
    EXPECT_FALSE(Enabled(page_, IDC_AUTH_WPA_PSK));
    // Reached without clicking the 802.1X button, because this row turns 802.1X on itself.
    EXPECT_TRUE(Enabled(page_, IDC_AUTH_8021X_SETTING));
    // LEAP: its own fields in place of the rest; its ciphers only with CCX 2.0.
    Pick(AUTH_ROW_LEAP);
    for (int id : {IDC_AUTH_ENCRYPTION, IDC_AUTH_ENCRYPTION_LABEL, IDC_AUTH_WPA_PSK, IDC_AUTH_WEP_GROUP,
                   IDC_AUTH_KEY1_HEX, IDC_AUTH_KEY_HINT, IDC_AUTH_USE_8021X, IDC_AUTH_8021X_SETTING})
        EXPECT_FALSE(Visible(page_, id)) << id;
    EXPECT_TRUE(Visible(page_, IDC_AUTH_LEAP_ID));
    EXPECT_TRUE(Enabled(page_, IDC_AUTH_LEAP_PASSWORD));
    EXPECT_FALSE(Visible(page_, IDC_AUTH_LEAP_TKIP));
    // The WPA row just before had turned it on; LEAP must turn it off again.
    EXPECT_EQ(page_.m_b8021x, 0);
    // Texts of the string table.
    EXPECT_EQ(page_.GetDlgItemText(IDC_AUTH_SHOW_PASSWORD), "Show Passward");
    EXPECT_EQ(page_.GetDlgItemText(IDC_AUTH_WEP_GROUP), "Wep Key");
    EXPECT_EQ(page_.GetDlgItemText(IDC_AUTH_TYPE_LABEL), "Authentication Type :");
    EXPECT_EQ(page_.GetCaption(), "Authentication and Security");
}

TEST_F(AuthSecuPageTest, HexKeysTakeOnlyHexDigitsAndEveryKeyIsMasked) {
    Open(1);
    Pick(AUTH_ROW_SHARED, 1);
    CWnd* hex = page_.GetDlgItem(IDC_AUTH_KEY1_HEX);
    // The g, Z and hyphen are dropped and the B is turned to lower case, which leaves 12ab9f.
    ui::testing::typeText(hex, "12gZaB-9f");
    EXPECT_EQ(hex->GetWindowText(), "12ab9f");
    for (int id : {IDC_AUTH_WPA_PSK, IDC_AUTH_KEY1_HEX, IDC_AUTH_KEY1_ASCII, IDC_AUTH_KEY4_HEX, IDC_AUTH_KEY4_ASCII,
                   IDC_AUTH_LEAP_PASSWORD})
        EXPECT_EQ(static_cast<CEdit*>(page_.GetDlgItem(id))->GetPasswordChar(), '*') << id;
    // Longer keys than an edit takes are cut to its size, not refused later.
    sheet_->DestroyWindow();
    // The values go into the fields while no window exists, so the next Open loads them into the
    // edits as it would a stored profile.
    page_.m_strHexKey[0] = std::string(40, 'a');
    page_.m_strAsciiKey[1] = std::string(20, 'b');
    page_.m_strWpaPsk = std::string(80, 'c');
    Open(1);
    EXPECT_TRUE(page_.SyncToData());
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
    // The limits are the longest lengths Validate accepts: 40 is cut to 26 hex digits, 20 to 13
    // characters and 80 to 64. The excess is lost without a message.
    EXPECT_EQ(page_.m_strHexKey[0].size(), 26u);
    EXPECT_EQ(page_.m_strAsciiKey[1].size(), 13u);
    EXPECT_EQ(page_.m_strWpaPsk.size(), 64u);
}

TEST_F(AuthSecuPageTest, ShowPasswordTwiceLeavesDisabledEditsDisabled) {
    Open(1);
    Pick(AUTH_ROW_WPA_PSK, 0);  // keys disabled, pre-shared key enabled
    ASSERT_FALSE(Enabled(page_, IDC_AUTH_KEY1_HEX));
    Click(page_, IDC_AUTH_SHOW_PASSWORD);
    // The disabled key edits are unmasked along with the enabled one, and so is the hidden LEAP
    // password.
    EXPECT_EQ(static_cast<CEdit*>(page_.GetDlgItem(IDC_AUTH_KEY1_HEX))->GetPasswordChar(), '\0');
    EXPECT_EQ(static_cast<CEdit*>(page_.GetDlgItem(IDC_AUTH_WPA_PSK))->GetPasswordChar(), '\0');
    EXPECT_EQ(static_cast<CEdit*>(page_.GetDlgItem(IDC_AUTH_LEAP_PASSWORD))->GetPasswordChar(), '\0');
    Click(page_, IDC_AUTH_SHOW_PASSWORD);
    for (int id : {IDC_AUTH_KEY1_HEX, IDC_AUTH_KEY3_ASCII, IDC_AUTH_WPA_PSK, IDC_AUTH_LEAP_PASSWORD})
        EXPECT_EQ(static_cast<CEdit*>(page_.GetDlgItem(id))->GetPasswordChar(), '*') << id;
    // Both changes of the mask must leave the enabled state as the selected row set it: keys off,
    // pre-shared key on.
    EXPECT_FALSE(Enabled(page_, IDC_AUTH_KEY1_HEX));
    EXPECT_FALSE(Enabled(page_, IDC_AUTH_KEY4_ASCII));
    EXPECT_TRUE(Enabled(page_, IDC_AUTH_WPA_PSK));
}

TEST_F(AuthSecuPageTest, EveryValidationMessage) {
    const std::string psk236 =
        "Invalid WPA Pre-Shared key. WPA-PSK used field should use 8-63 ASCII characters or 64 Hex characters.";
    // Mixes upper and lower case, since both count as hex digits in a 64-character key.
    const std::string hex64 = "0123456789abcdefABCDEF0123456789abcdef0123456789ABCDEF0123456789";
    // A miscounted literal would test the 63-character rule or fail for the wrong reason.
    ASSERT_EQ(hex64.size(), 64u);
    struct Case {
        const char* what;
        int network, row, cipher;
        // Runs after the rows are picked and before SyncToData. It may work the controls or write
        // the 802.1X settings straight into the page.
        std::function<void(CAuthSecuPage&)> set;
        std::string message;  // empty: passes
        // Key errors carry MB_OK, while 802.1X and LEAP errors carry MB_ICONSTOP. It is compared
        // only when a message is expected.
        UINT icon;
    } cases[] = {
        {"PSK of 7", 1, AUTH_ROW_WPA_PSK, 0, [](CAuthSecuPage& p) { p.SetDlgItemText(IDC_AUTH_WPA_PSK, "1234567"); },
         psk236, MB_OK},
        {"PSK of 8", 1, AUTH_ROW_WPA_PSK, 0, [](CAuthSecuPage& p) { p.SetDlgItemText(IDC_AUTH_WPA_PSK, "12345678"); },
         "", 0},
        {"PSK of 63", 1, AUTH_ROW_WPA2_PSK, 0,
         [](CAuthSecuPage& p) { p.SetDlgItemText(IDC_AUTH_WPA_PSK, std::string(63, '~')); }, "", 0},
        {"64 hex digits", 1, AUTH_ROW_WPA2_PSK, 1, [&](CAuthSecuPage& p) { p.SetDlgItemText(IDC_AUTH_WPA_PSK, hex64); },
         "", 0},
        {"64 with a g", 1, AUTH_ROW_WPA_PSK, 1,
         [&](CAuthSecuPage& p) { p.SetDlgItemText(IDC_AUTH_WPA_PSK, hex64.substr(0, 63) + "g"); }, psk236, MB_OK},
        {"ad hoc WPA-None PSK of 7", 0, AUTH_ROW_WPA_NONE, 0,
         [](CAuthSecuPage& p) { p.SetDlgItemText(IDC_AUTH_WPA_PSK, "1234567"); }, psk236, MB_OK},
        {"Shared, default hex key empty", 1, AUTH_ROW_SHARED, 1, [](CAuthSecuPage&) {},
         "WEP key requires 10 or 26 Hex characters.", MB_OK},
        {"Shared, default ASCII key empty", 1, AUTH_ROW_SHARED, 1,
         [](CAuthSecuPage& p) { Choose(p, IDC_AUTH_KEY1_FORMAT, KEY_FORMAT_ASCII); },
         "WEP key requires 5 or 13 characters.(Note: 1 character is 2 hex)", MB_OK},
        {"Shared, 10 digits, others empty", 1, AUTH_ROW_SHARED, 1,
         [](CAuthSecuPage& p) { p.SetDlgItemText(IDC_AUTH_KEY1_HEX, "0102030405"); }, "", 0},
        {"Shared, a second key of 7", 1, AUTH_ROW_SHARED, 0,
         [](CAuthSecuPage& p) {
             // Only the default key is mandatory, but another key that is filled in must have a
             // valid length, and 7 digits is neither 10 nor 26. The cipher row here is None:
             // Shared checks the keys all the same.
             p.SetDlgItemText(IDC_AUTH_KEY1_HEX, "0102030405");
             p.SetDlgItemText(IDC_AUTH_KEY2_HEX, "0102030");
         },
         "WEP key requires 10 or 26 Hex characters.", MB_OK},
        {"Open + WEP, default key 3 of 13 ASCII", 1, AUTH_ROW_OPEN, 1,
         [](CAuthSecuPage& p) {
             // Key 3 becomes the default, so key 1 may stay empty. The text is 13 characters with
             // its space.
             Click(p, IDC_AUTH_KEY3);
             Choose(p, IDC_AUTH_KEY3_FORMAT, KEY_FORMAT_ASCII);
             p.SetDlgItemText(IDC_AUTH_KEY3_ASCII, "thirteen char");
         },
         "", 0},
        {"Open + None checks no key", 1, AUTH_ROW_OPEN, 0, [](CAuthSecuPage&) {}, "", 0},
        {"Open + WEP with 802.1X PEAP skips the keys", 1, AUTH_ROW_OPEN, 1,
         [](CAuthSecuPage& p) {
             // A complete identity gets past the 802.1X check, so the empty WEP keys are the only
             // thing that could still fail.
             p.m_dot1x.ID = p.m_dot1x.TunnelID = "alice";
             p.m_dot1x.TunnelPassword = "pw";
             Click(p, IDC_AUTH_USE_8021X);
         },
         "", 0},
        {"Open + WEP with 802.1X MD5 checks the keys", 1, AUTH_ROW_OPEN, 1,
         [](CAuthSecuPage& p) {
             // MD5 supplies no WEP keys, so the typed ones are still needed. It takes the plain ID
             // and password instead of the tunnel pair; with both given, the message can only come
             // from the key.
             p.m_dot1x.AuthenProtocol = EAP_MD5;
             p.m_dot1x.ID = "alice";
             p.m_dot1x.Password = "pw";
             Click(p, IDC_AUTH_USE_8021X);
         },
         "WEP key requires 10 or 26 Hex characters.", MB_OK},
        {"802.1X identity missing", 1, AUTH_ROW_OPEN, 0, [](CAuthSecuPage& p) { Click(p, IDC_AUTH_USE_8021X); },
         "Identity required in authentication setting!", MB_ICONSTOP},
        {"WPA with a bad domain", 1, AUTH_ROW_WPA, 0,
         [](CAuthSecuPage& p) {
             // Everything else is valid, so the trailing dot in the server name is what the domain
             // rule rejects.
             p.m_dot1x.ID = p.m_dot1x.TunnelID = "alice";
             p.m_dot1x.TunnelPassword = "pw";
             p.m_dot1x.UseServerCert = 1;
             p.m_dot1x.NameRule = NAME_RULE_DOMAIN;
             p.m_dot1x.ServerName = "corp.";
         },
         "8021X - Server Identity has Invalid domain name!", MB_ICONSTOP},
        {"LEAP with blanks for a name", 1, AUTH_ROW_LEAP, -1,
         [](CAuthSecuPage& p) {
             // A name of blanks alone counts as empty, although a password is given.
             p.SetDlgItemText(IDC_AUTH_LEAP_ID, "   ");
             p.SetDlgItemText(IDC_AUTH_LEAP_PASSWORD, "leap-secret");
         },
         "ID and Password required for LEAP!", MB_ICONSTOP},
        {"LEAP without a password", 1, AUTH_ROW_LEAP, -1,
         [](CAuthSecuPage& p) { p.SetDlgItemText(IDC_AUTH_LEAP_ID, "bob"); }, "ID and Password required for LEAP!",
         MB_ICONSTOP},
        {"LEAP complete", 1, AUTH_ROW_LEAP, -1,
         [](CAuthSecuPage& p) {
             // Blanks around a real name do not make it fail.
             p.SetDlgItemText(IDC_AUTH_LEAP_ID, " bob ");
             p.SetDlgItemText(IDC_AUTH_LEAP_PASSWORD, "leap-secret");
         },
         "", 0},
    };
    // Tracing stays on through all cases, so that the search for secrets at the end covers every
    // check.
    trace::setEnabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The page keeps its fields between cases, so they are reset here. This comes before Open,
        // which fills the controls from them; a key left by one case would hide the missing key of
        // the next.
        page_.m_dot1x = Dot1xSettings();
        page_.m_b8021x = 0;
        page_.m_nDefaultKey = 0;
        page_.m_strLeapUser.clear();
        page_.m_strLeapPassword.clear();
        page_.m_strWpaPsk.clear();
        for (int i = 0; i < kWepKeys; ++i) {
            page_.m_strHexKey[i].clear();
            page_.m_strAsciiKey[i].clear();
            page_.m_nKeyFormat[i] = KEY_FORMAT_HEX;
        }
        Open(c.network);
        Pick(c.row, c.cipher);
        c.set(page_);
        // Validate works on the fields, so the text in the edits has to be copied there first.
        ASSERT_TRUE(page_.SyncToData());
        page_.Validate();
        // Both lists are taken in every round, so that nothing shown in this case counts for the
        // next.
        const auto icons = TakeIcons();
        const auto boxes = TakeBoxes();
        if (c.message.empty()) {
            // The text after << is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(boxes.empty()) << boxes.front();
        } else {
            // Exactly one box: checking ends at the first fault. The size is asserted because the
            // next lines index both lists.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], c.message);
            EXPECT_EQ(icons[0], c.icon);
        }
        sheet_->DestroyWindow();
        sheet_.reset();
    }
    trace::setEnabled(false);
    // No secret of these cases reached the trace.
    std::ifstream in(machine() / "log" / "trace.log");
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // These are a LEAP password and two pre-shared keys that passed validation, so accepted
    // secrets are covered and not just refused ones.
    for (const std::string& secret : {std::string("leap-secret"), hex64, std::string("12345678")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}


TEST_F(AuthSecuPageTest, The8021xSettingButtonOpensTheSheetInTheModeOfTheRow) {
    Open(1);
    Pick(AUTH_ROW_WPA, 0);
    // Written while the page is open, to show that the sheet starts from the page's current
    // settings.
    page_.m_dot1x.ID = "before";
    host_.onNextModal([&](CWnd& w) {
        auto& sheet = static_cast<C8021xSheet&>(w);
        EXPECT_EQ(sheet.m_bWpaMode, 1);
        EXPECT_EQ(sheet.m_AuthPage.m_dot1x.ID, "before");
        // The WPA mode offers three methods; MD5-Challenge is left for the other mode, tried
        // further down.
        EXPECT_EQ(Rows(sheet.m_AuthPage, IDC_8021X_METHOD).size(), 3u);
        sheet.m_AuthPage.SetDlgItemText(IDC_8021X_ID, "changed");
        Click(w, IDCANCEL);
    });
    Click(page_, IDC_AUTH_8021X_SETTING);
    // The sheet edits its own copy, so Cancel leaves the page's settings as they were.
    EXPECT_EQ(page_.m_dot1x.ID, "before");
    // A handler serves one modal window, so each click on the setting button needs a new one.
    host_.onNextModal([&](CWnd& w) {
        auto& page = static_cast<C8021xSheet&>(w).m_AuthPage;
        page.SetDlgItemText(IDC_8021X_ID, "alice");
        page.SetDlgItemText(IDC_8021X_TUNNEL_ID, "alice");
        page.SetDlgItemText(IDC_8021X_TUNNEL_PASSWORD, "alice-secret");
        Click(w, IDOK);
    });
    Click(page_, IDC_AUTH_8021X_SETTING);
    EXPECT_EQ(page_.m_dot1x.ID, "alice");
    EXPECT_EQ(page_.m_dot1x.TunnelPassword, "alice-secret");

    // Open with 802.1X: the sheet offers MD5-Challenge, whose keys are typed here.
    // Coming from WPA, 802.1X stays on.
    Pick(AUTH_ROW_OPEN, 1);
    ASSERT_EQ(page_.m_b8021x, 1);
    EXPECT_EQ(page_.GetDlgItemText(IDC_AUTH_USE_8021X), "Disable 802.1x");
    // The method is still PEAP at this point, so the keys stay blocked although the row is Open
    // with WEP.
    EXPECT_FALSE(Enabled(page_, IDC_AUTH_KEY1_HEX));
    host_.onNextModal([&](CWnd& w) {
        auto& sheet = static_cast<C8021xSheet&>(w);
        EXPECT_EQ(sheet.m_bWpaMode, 0);
        // EAP_MD5 serves both as the row of the method list and as the stored protocol code, so
        // the two must keep the same numbering.
        Choose(sheet.m_AuthPage, IDC_8021X_METHOD, EAP_MD5);
        sheet.m_AuthPage.SetDlgItemText(IDC_8021X_PASSWORD, "md5-secret");
        Click(w, IDOK);
    });
    Click(page_, IDC_AUTH_8021X_SETTING);
    EXPECT_EQ(page_.m_dot1x.AuthenProtocol, EAP_MD5);
    // The page has to redo its layout when the sheet closes with OK, since the new method changes
    // who supplies the keys.
    EXPECT_TRUE(Enabled(page_, IDC_AUTH_KEY1_HEX));
    // One title for each opening: the cancelled one, the accepted one and the one that chose MD5.
    EXPECT_EQ(host_.modalTitles, (std::vector<std::string>(3, "802.1x Setting")));
}

// Plays the profile editor: answer is what the next save returns, and it also becomes the saved
// state. calls counts the attempts, so a test can tell a skipped save from a successful one.
struct FakeEditor : IAuthSecuOwner {
    BOOL IsProfileSaved() const override { return saved; }
    BOOL ValidateAndSave() override {
        ++calls;
        saved = answer;
        return answer;
    }
    BOOL saved = FALSE, answer = TRUE;
    int calls = 0;
};

TEST_F(AuthSecuPageTest, ApplyGoesToTheEditorUntilItHasSaved) {
    FakeEditor editor;
    editor.answer = FALSE;
    // The page keeps a pointer to a local of this test. It is cleared further down, before the
    // editor goes out of scope and TearDown closes the sheet.
    page_.SetOwner(&editor);
    Open(1);
    EXPECT_FALSE(page_.OnApply());
    editor.answer = TRUE;
    EXPECT_TRUE(page_.OnApply());
    EXPECT_TRUE(page_.OnApply());  // saved already: nothing more
    // The refused and the accepted Apply make two calls. The third finds the profile saved and
    // returns TRUE without asking again.
    EXPECT_EQ(editor.calls, 2);
    // Without an editor the page checks itself.
    page_.SetOwner(nullptr);
    Pick(AUTH_ROW_WPA_PSK, 0);
    // The pre-shared key is empty, so the page's own check must show its message and refuse. No
    // SyncToData is called here; OnApply has to see to that itself.
    EXPECT_FALSE(page_.OnApply());
    EXPECT_EQ(TakeBoxes().size(), 1u);
}

}  // namespace
}  // namespace zentrel::test
