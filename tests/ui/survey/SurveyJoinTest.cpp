// Joining a surveyed network: the security dialog's rows turned into the record the queue
// applies, for every security kind; the dialog's preselection; what Add to Profile proposes.
#include <gtest/gtest.h>

#include <cstring>

#include "app/ActionQueue.h"
#include "app/OsFacts.h"
#include "security/AegisSession.h"
#include "settings/ProfileSetting.h"
#include "ui/SurveyJoin.h"

namespace zentrel::test {
namespace {

// Build hands over ownership of the record, so each one is released through FreeProfileSetting
// when its Record goes away, also when an ASSERT leaves the test early.
struct RecordDeleter {
    void operator()(ProfileSetting* p) const { FreeProfileSetting(p); }
};
using Record = std::unique_ptr<ProfileSetting, RecordDeleter>;

// The SSID is copied without a limit, so callers keep it within the 32 bytes of the field.
// typedSsid is left alone; a test that wants a typed name fills it in afterwards.
SurveyJoinTarget Target(const std::string& ssid, std::uint32_t infrastructure = 1, std::uint32_t privacy = 1) {
    SurveyJoinTarget t;
    t.head.Ssid.SsidLength = static_cast<std::uint32_t>(ssid.size());
    std::memcpy(t.head.Ssid.Ssid, ssid.data(), ssid.size());
    const std::uint8_t b[6] = {0x02, 0x5A, 0x00, 0x00, 0x03, 0x02};
    std::memcpy(t.head.MacAddress, b, 6);
    t.head.InfrastructureMode = infrastructure;
    t.head.Privacy = privacy;
    t.head.Configuration.DSConfig = 2437000;
    return t;
}

// The row chooses the authentication and the cipher the encryption. The row
// SURVEY_AUTH_LEAP_OR_WPA_NONE has two meanings, so the tests for an ad hoc cell pass
// infrastructure 0 here as well as to Target.
SurveySecurityAnswer Answer(int row, int cipher, int infrastructure = 1) {
    SurveySecurityAnswer a;
    a.nNetworkType = infrastructure;
    a.nAuthIndex = row;
    a.nEncryptIndex = cipher;
    return a;
}

Record Build(const SurveyJoinTarget& t, const SurveySecurityAnswer* a) {
    return Record(BuildSurveyJoinRecord(t, a));
}

std::string PassphraseOf(const ProfileSetting& p) {
    return std::string(p.WpaPassphrase, p.WpaPassphraseLen);
}

class SurveyJoinTest : public testing::Test {
protected:
    // Both globals are inputs of the code under test. Setting them before each test matters
    // because some tests change them halfway, for example to another system version or to no WPA
    // support.
    void SetUp() override {
        G_bWpaCapable = 1;
        G_enumOsVersion = OS_WINXP;
    }
    void TearDown() override { G_bWpaCapable = 0; }
};

TEST_F(SurveyJoinTest, PreSharedKeysInInfrastructure) {
    // The two columns are independent: the row gives auth 4 for WPA-PSK and 7 for WPA2-PSK, while
    // cipher 0 gives encryption 4 (TKIP) and cipher 1 gives 6 (AES).
    struct Case {
        int row, cipher;
        std::uint32_t auth, encryption;
    } cases[] = {{SURVEY_AUTH_WPA_PSK, 0, 4, 4}, {SURVEY_AUTH_WPA_PSK, 1, 4, 6}, {SURVEY_AUTH_WPA2_PSK, 1, 7, 6},
                 {SURVEY_AUTH_WPA2_PSK, 0, 7, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " cipher " << c.cipher);
        SurveySecurityAnswer a = Answer(c.row, c.cipher);
        a.strWpaPsk = "zentrel-wpa2-psk";
        const Record p = Build(Target("Zentrel-WPA2"), &a);
        // The unary plus hands the macro a plain value instead of a reference to the field itself,
        // and it widens small integers to int.
        EXPECT_EQ(+p->AuthMode, c.auth);
        EXPECT_EQ(+p->EncryptionStatus, c.encryption);
        EXPECT_EQ(PassphraseOf(*p), "zentrel-wpa2-psk");
        EXPECT_EQ(+p->Use8021X, 0u);
        // An infrastructure network picked from the list without a typed name is joined by its
        // address, so the record must carry the BSSID that Target set, with 3 in its fifth byte.
        EXPECT_EQ(+p->bUseBssid, 1u);
        EXPECT_EQ(+p->Bssid[4], 3);
        EXPECT_EQ(+p->bDisassociate, 1u);
        EXPECT_EQ(+p->pWpaNoneKey, nullptr);
    }
    // 64 hexadecimal digits are kept as text: the executor turns them into the key.
    SurveySecurityAnswer a = Answer(SURVEY_AUTH_WPA_PSK, 0);
    a.strWpaPsk = std::string(64, 'a');
    EXPECT_EQ(PassphraseOf(*Build(Target("N"), &a)), std::string(64, 'a'));
}

TEST_F(SurveyJoinTest, WpaNoneInAdHocGetsThe71ByteGroupKey) {
    const SurveyJoinTarget cell = Target("Zentrel-WPA-None", 0);
    SurveySecurityAnswer a = Answer(SURVEY_AUTH_LEAP_OR_WPA_NONE, 0, 0);
    a.strWpaPsk = "zentrel-adhoc-key";
    Record p = Build(cell, &a);
    EXPECT_EQ(+p->AuthMode, 5u);
    EXPECT_EQ(+p->EncryptionStatus, 4u);
    EXPECT_EQ(+p->bUseBssid, 0u);  // ad hoc: by SSID
    ASSERT_NE(+p->pWpaNoneKey, nullptr);
    // 71 is the 32 byte key plus 39. The WEP records further down follow the same sum: 5 + 39 = 44
    // and 13 + 39 = 52. The key itself starts at byte 32.
    ASSERT_EQ(+p->WpaNoneKeySize, 71u);
    NDIS_802_11_KEY head;
    std::memcpy(&head, p->pWpaNoneKey, sizeof head);
    EXPECT_EQ(head.Length, 71u);
    EXPECT_EQ(head.KeyIndex, 0x80000000u);
    EXPECT_EQ(head.KeyLength, 32u);
    EXPECT_EQ(std::vector<std::uint8_t>(head.BSSID, head.BSSID + 6), std::vector<std::uint8_t>(6, 0xFF));
    std::uint8_t expected[32];
    // The expected key comes from the same PasswordHash, so this checks which passphrase and SSID
    // go in and where the result lands, not the hash itself.
    ASSERT_TRUE(PasswordHash("zentrel-adhoc-key", cell.head.Ssid.Ssid, cell.head.Ssid.SsidLength, expected));
    EXPECT_EQ(std::memcmp(p->pWpaNoneKey + 32, expected, 32), 0);
    EXPECT_EQ(PassphraseOf(*p), "");  // the key text is not kept

    // 64 digits are the key itself; AES on the second cipher row.
    a = Answer(SURVEY_AUTH_LEAP_OR_WPA_NONE, 1, 0);
    // These digits make 31 zero bytes and a final 0x1F, so the first and last key bytes, at 32 and
    // 63, show that the text was decoded and not hashed.
    a.strWpaPsk = std::string(62, '0') + "1f";
    p = Build(cell, &a);
    EXPECT_EQ(+p->EncryptionStatus, 6u);
    EXPECT_EQ(+p->pWpaNoneKey[32 + 31], 0x1F);
    EXPECT_EQ(+p->pWpaNoneKey[32], 0x00);

    // A typed SSID salts the hash instead of the entry's.
    SurveyJoinTarget typed = cell;
    typed.typedSsid.SsidLength = 5;
    std::memcpy(typed.typedSsid.Ssid, "Typed", 5);
    a = Answer(SURVEY_AUTH_LEAP_OR_WPA_NONE, 0, 0);
    a.strWpaPsk = "zentrel-adhoc-key";
    // The passphrase is the same as in the first part, so a different key can only come from the
    // different SSID.
    p = Build(typed, &a);
    ASSERT_TRUE(PasswordHash("zentrel-adhoc-key", reinterpret_cast<const std::uint8_t*>("Typed"), 5, expected));
    EXPECT_EQ(std::memcmp(p->pWpaNoneKey + 32, expected, 32), 0);
}

TEST_F(SurveyJoinTest, Wpa8021xCarriesTheDot1xBlock) {
    SurveySecurityAnswer a = Answer(SURVEY_AUTH_WPA2, 1);
    // Protocol, tunnel and resumption get 1, 2 and 3, and each text is different, so a value
    // copied into the wrong field shows.
    a.dot1x.AuthenProtocol = 1;
    a.dot1x.TunnelProtocol = 2;
    a.dot1x.SessionResumption = 3;
    a.dot1x.PasswordMode = 1;
    a.dot1x.strIdentity = "alice";
    a.dot1x.strPassword = "alice-secret";
    a.dot1x.strTunnelId = "anon";
    a.dot1x.strTunnelPassword = "tunnel";
    a.dot1x.UseClientCert = 1;
    a.dot1x.ClientCert = {1, 2, 3};
    a.dot1x.UseServerCert = 1;
    a.dot1x.IntermediateCert = 1;
    a.dot1x.NameRule = 1;
    a.dot1x.strServerName = "radius.example";
    a.dot1x.ServerCert = {9, 8};
    Record p = Build(Target("Zentrel-Corp"), &a);
    EXPECT_EQ(+p->AuthMode, 6u);
    EXPECT_EQ(+p->EncryptionStatus, 6u);
    EXPECT_EQ(+p->Use8021X, 1u);
    EXPECT_EQ(+p->AuthenProtocol, 1u);
    EXPECT_EQ(+p->TunnelProtocol, 2u);
    EXPECT_EQ(+p->SessionResumption, 3u);
    EXPECT_EQ(+p->PasswordMode, 1u);
    EXPECT_STREQ(p->ID, "alice");
    EXPECT_STREQ(p->Password, "alice-secret");
    EXPECT_STREQ(p->TunnelID, "anon");
    EXPECT_STREQ(p->TunnelPassword, "tunnel");
    EXPECT_EQ(+p->ClientCertLen, 3u);
    EXPECT_EQ(+p->ClientCertData[2], 3);
    EXPECT_EQ(+p->IntermediateCert, 1u);
    EXPECT_EQ(+p->NameRule, 1u);
    EXPECT_STREQ(p->ServerName, "radius.example");
    EXPECT_EQ(+p->ServerCertLen, 2u);

    // Without server checking the server fields stay empty; WPA with TKIP.
    a = Answer(SURVEY_AUTH_WPA, 0);
    // strServerName and IntermediateCert are still filled in, which shows that UseServerCert 0
    // drops them rather than that there was nothing to copy.
    a.dot1x.UseServerCert = 0;
    a.dot1x.strServerName = "ignored";
    a.dot1x.IntermediateCert = 1;
    p = Build(Target("Zentrel-Corp-WPA"), &a);
    EXPECT_EQ(+p->AuthMode, 3u);
    EXPECT_EQ(+p->EncryptionStatus, 4u);
    EXPECT_STREQ(p->ServerName, "");
    EXPECT_EQ(+p->IntermediateCert, 0u);

    // Without the supplicant there is no 802.1X: the network is joined open.
    G_bWpaCapable = 0;
    // The answer is the WPA one that just gave 3 and 4. Besides the network name only the global
    // has changed, and that brings the record down to auth 0 and encryption 1.
    p = Build(Target("Zentrel-Corp"), &a);
    EXPECT_EQ(+p->Use8021X, 0u);
    EXPECT_EQ(+p->AuthMode, 0u);
    EXPECT_EQ(+p->EncryptionStatus, 1u);
}

TEST_F(SurveyJoinTest, LeapWithWepOrWithTkipUnderCcx) {
    // nLeapCipher counts only together with bCcx2: the first case asks for cipher 1 without CCX
    // and still gets WEP (0), the last has both and gets TKIP (4).
    struct Case {
        int ccx2, cipher, cckm;
        std::uint32_t encryption;
    } cases[] = {{0, 1, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ccx " << c.ccx2 << " cipher " << c.cipher);
        SurveySecurityAnswer a = Answer(SURVEY_AUTH_LEAP_OR_WPA_NONE, 0);
        a.bCcx2 = c.ccx2;
        a.nLeapCipher = c.cipher;
        a.bCckm = c.cckm;
        a.strLeapUser = "bob";
        a.strLeapPassword = "bob-leap";
        a.b8021x = 1;  // LEAP never goes to 802.1X
        const Record p = Build(Target("Zentrel-LEAP"), &a);
        EXPECT_EQ(+p->AuthMode, 0u);
        EXPECT_EQ(+p->EncryptionStatus, c.encryption);
        EXPECT_EQ(+p->LeapAuthInfo.bEnableLeap, 1);
        EXPECT_EQ(+p->LeapAuthInfo.bCckm, c.cckm);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->LeapAuthInfo.UserName), p->LeapAuthInfo.UserNameLength),
                  "bob");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->LeapAuthInfo.Password), p->LeapAuthInfo.PasswordLength),
                  "bob-leap");
        EXPECT_EQ(+p->Use8021X, 0u);
    }
}

TEST_F(SurveyJoinTest, WepKeysAndTheDefaultKey) {
    // Slots 0 and 2 are filled and 1 and 3 left empty, so the test sees both key lengths and also
    // that unused slots stay empty.
    SurveySecurityAnswer a = Answer(SURVEY_AUTH_SHARED, 1);
    std::memcpy(a.WepKey[0], "\x01\x23\x45\x67\x89", 5);
    a.WepKeyLength[0] = 5;
    std::memcpy(a.WepKey[2], "ZentrelShared", 13);
    a.WepKeyLength[2] = 13;
    a.nDefaultKey = 2;
    Record p = Build(Target("Zentrel-Shared"), &a);
    EXPECT_EQ(+p->AuthMode, 1u);
    EXPECT_EQ(+p->EncryptionStatus, 0u);
    ASSERT_NE(+p->WepKey[0].pWepKey, nullptr);
    EXPECT_EQ(+p->WepKey[0].WepKeySize, 44u);
    EXPECT_EQ(+p->WepKey[1].pWepKey, nullptr);
    EXPECT_EQ(+p->WepKey[3].WepKeySize, 0u);
    ASSERT_EQ(+p->WepKey[2].WepKeySize, 52u);
    NDIS_802_11_KEY k0, k2;
    std::memcpy(&k0, p->WepKey[0].pWepKey, sizeof k0);
    std::memcpy(&k2, p->WepKey[2].pWepKey, sizeof k2);
    EXPECT_EQ(k0.Length, 44u);
    EXPECT_EQ(k0.KeyIndex, 0u);
    // Bit 31 marks the default key: slot 2 gives 0x80000000 | 2, while slot 0, which is not the
    // default, has its bare index.
    EXPECT_EQ(k2.KeyIndex, 0x80000002u);
    EXPECT_EQ(k2.KeyLength, 13u);
    EXPECT_EQ(k2.BSSID[0], 0xFF);
    EXPECT_EQ(std::memcmp(p->WepKey[2].pWepKey + 32, "ZentrelShared", 13), 0);

    // Open with WEP; Shared with "None" disables WEP.
    a.nAuthIndex = SURVEY_AUTH_OPEN;
    p = Build(Target("Zentrel-WEP"), &a);
    EXPECT_EQ(+p->AuthMode, 0u);
    EXPECT_EQ(+p->EncryptionStatus, 0u);
    a = Answer(SURVEY_AUTH_SHARED, 0);
    p = Build(Target("N"), &a);
    EXPECT_EQ(+p->AuthMode, 1u);
    EXPECT_EQ(+p->EncryptionStatus, 1u);
}

TEST_F(SurveyJoinTest, OpenWith8021xAndPlainOpen) {
    SurveySecurityAnswer a = Answer(SURVEY_AUTH_OPEN, 1);
    a.b8021x = 1;
    a.dot1x.AuthenProtocol = 3;
    a.dot1x.strIdentity = "alice";
    Record p = Build(Target("N"), &a);
    EXPECT_EQ(+p->Use8021X, 1u);
    EXPECT_STREQ(p->ID, "alice");
    EXPECT_EQ(+p->AuthMode, 0u);
    EXPECT_EQ(+p->EncryptionStatus, 0u);  // dynamic WEP
    a = Answer(SURVEY_AUTH_OPEN, 0);
    p = Build(Target("N"), &a);
    EXPECT_EQ(+p->AuthMode, 0u);
    EXPECT_EQ(+p->EncryptionStatus, 1u);
    // A null answer goes with an open network that needs no dialog; the record must still get its
    // defaults, such as the RTS threshold and the preamble.
    p = Build(Target("N", 1, 0), nullptr);  // no dialog at all
    EXPECT_EQ(+p->AuthMode, 0u);
    EXPECT_EQ(+p->EncryptionStatus, 1u);
    EXPECT_EQ(+p->RtsThreshold, 2347u);
    EXPECT_EQ(+p->PreambleType, 2u);
    // A typed SSID joins by name even in infrastructure.
    SurveyJoinTarget hidden = Target("", 1, 0);
    hidden.typedSsid.SsidLength = 14;
    std::memcpy(hidden.typedSsid.Ssid, "Zentrel-Hidden", 14);
    p = Build(hidden, nullptr);
    EXPECT_EQ(+p->bUseBssid, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->Ssid.Ssid), p->Ssid.SsidLength), "Zentrel-Hidden");
}

TEST_F(SurveyJoinTest, PreselectionByKindAndSystem) {
    // kind is the number SurveyAuthKind returns: 0 unknown, 1 WPA, 2 WPA-PSK, 3 WPA-NONE, 4 WPA2,
    // 5 WPA2-PSK. The dialog row for it depends on the system: kind 5 gives row 6 on Windows XP,
    // but on Windows 98 SE row 4, which is the WPA-PSK row on XP. A cipher text that names both,
    // "TKIP;AES", preselects the AES row.
    struct Case {
        int os, kind;
        const char* cipher;
        int row, cipherRow;
    } cases[] = {
        {OS_WINXP, 0, "WEP", 0, 1},         {OS_WINXP, 1, "TKIP", 3, 0},       {OS_WINXP, 2, "tkip", 4, 0},
        {OS_WINXP, 3, "TKIP;AES", 2, 1},    {OS_WINXP, 4, "AES", 5, 1},        {OS_WINXP, 5, "TKIP;AES", 6, 1},
        {OS_WIN98SE, 4, "AES", 3, 1},       {OS_WIN98SE, 5, "TKIP", 4, 0},     {OS_WIN2003, 5, "AES", 4, 1},
        {OS_LATER_WORKSTATION, 5, "AES", 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "os " << c.os << " kind " << c.kind);
        G_enumOsVersion = c.os;
        SurveySecurityAnswer a;
        PreselectSurveySecurity(c.kind, c.cipher, a);
        EXPECT_EQ(a.nAuthIndex, c.row);
        EXPECT_EQ(a.nEncryptIndex, c.cipherRow);
    }
}

TEST_F(SurveyJoinTest, AddToProfileCodes) {
    // Frequencies are in kHz: 2437000 is 2407 + 5 * 6 MHz, channel 6, and 5745000 is 5000 + 5 *
    // 149 MHz, channel 149. The last case lies between two channels and falls back to channel 1.
    // Windows 98 SE and ME get the WPA codes 3 and 4 for the WPA2 kinds 4 and 5.
    struct Case {
        int os, kind;
        std::uint32_t privacy, frequency, infrastructure;
        const char* cipher;
        int encryption, auth, channel;
    } cases[] = {
        {OS_WINXP, 0, 0, 2412000, 1, "None", 1, 0, 1},     {OS_WINXP, 0, 1, 2437000, 1, "WEP", 0, 0, 6},
        {OS_WINXP, 1, 1, 2437000, 1, "TKIP", 4, 3, 6},     {OS_WINXP, 2, 1, 2437000, 1, "TKIP", 4, 4, 6},
        {OS_WINXP, 3, 1, 2442000, 0, "TKIP", 4, 5, 7},     {OS_WINXP, 4, 1, 5745000, 1, "AES", 6, 6, 149},
        {OS_WINXP, 5, 1, 2427000, 1, "TKIP;AES", 6, 7, 4}, {OS_WIN98SE, 4, 1, 2437000, 1, "AES", 6, 3, 6},
        {OS_WINME, 5, 1, 2437000, 1, "TKIP", 4, 4, 6},     {OS_WINXP, 0, 0, 2437500, 1, "None", 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "os " << c.os << " kind " << c.kind << " freq " << c.frequency);
        G_enumOsVersion = c.os;
        SurveyJoinTarget t = Target("Net", c.infrastructure, c.privacy);
        t.head.Configuration.DSConfig = c.frequency;
        const SurveyNewProfile n = BuildSurveyNewProfile(t.head, c.kind, c.cipher);
        EXPECT_EQ(n.strSsid, "Net");
        EXPECT_EQ(n.nEncryption, c.encryption);
        EXPECT_EQ(n.nAuth, c.auth);
        EXPECT_EQ(n.nNetworkType, static_cast<int>(c.infrastructure));
        EXPECT_EQ(n.nChannel, c.channel);
    }
}

}  // namespace
}  // namespace zentrel::test
