// The 802.1X sheet driven as the user would: methods and inner methods and the codes they
// store, the client certificate, the server checks, and every message of OK with its page.
#include <cstring>

#include "SecurityFixture.h"
#include "security/CertDescription.h"
#include "security/Dot1xSheet.h"
#include "security/SelectCertDlg.h"

namespace zentrel::test {
namespace {

TEST(Dot1xCheck, EveryMessageAndThePageItNames) {
    auto base = [] {
        Dot1xSettings s;
        s.ID = "alice";
        s.TunnelID = "alice";
        s.TunnelPassword = "secret";
        return s;
    };
    struct Case {
        const char* what;
        void (*change)(Dot1xSettings&);
        UINT message;
        int page;
    } cases[] = {
        {"valid PEAP", [](Dot1xSettings&) {}, 0, DOT1X_PAGE_AUTH},
        {"no identity", [](Dot1xSettings& s) { s.ID.clear(); }, IDS_ERR_IDENTITY_REQUIRED, DOT1X_PAGE_AUTH},
        {"PEAP MS-CHAP v2 without tunnel password", [](Dot1xSettings& s) { s.TunnelPassword.clear(); },
         IDS_ERR_TUNNEL_ID_PASSWORD, DOT1X_PAGE_AUTH},
        {"TTLS without tunnel identity",
         [](Dot1xSettings& s) {
             s.AuthenProtocol = EAP_TTLS;
             s.TunnelProtocol = INNER_PAP;
             s.TunnelID.clear();
         },
         IDS_ERR_TUNNEL_ID_PASSWORD, DOT1X_PAGE_AUTH},
        {"PEAP EAP-TLS without tunnel identity",
         [](Dot1xSettings& s) {
             s.TunnelProtocol = INNER_EAP_TLS;
             s.TunnelID.clear();
         },
         IDS_ERR_TUNNEL_ID, DOT1X_PAGE_AUTH},
        {"PEAP EAP-TLS needs no tunnel password",
         [](Dot1xSettings& s) {
             s.TunnelProtocol = INNER_EAP_TLS;
             s.TunnelPassword.clear();
         },
         0, DOT1X_PAGE_AUTH},
        {"PEAP GTC static without password",
         [](Dot1xSettings& s) {
             s.TunnelProtocol = INNER_GTC;
             s.TunnelPassword.clear();
         },
         IDS_ERR_TUNNEL_ID_PASSWORD, DOT1X_PAGE_AUTH},
        {"PEAP GTC soft token without password",
         [](Dot1xSettings& s) {
             s.TunnelProtocol = INNER_GTC;
             s.PasswordMode = PASSWORD_MODE_SOFT_TOKEN;
             s.TunnelPassword.clear();
         },
         0, DOT1X_PAGE_AUTH},
        {"PEAP GTC without tunnel identity",
         [](Dot1xSettings& s) {
             s.TunnelProtocol = INNER_GTC;
             s.TunnelID.clear();
         },
         IDS_ERR_TUNNEL_ID, DOT1X_PAGE_AUTH},
        {"MD5 without password", [](Dot1xSettings& s) { s.AuthenProtocol = EAP_MD5; }, IDS_ERR_MD5_PASSWORD,
         DOT1X_PAGE_AUTH},
        {"client certificate not chosen", [](Dot1xSettings& s) { s.UseClientCert = 1; }, IDS_ERR_SELECT_CLIENT_CERT,
         DOT1X_PAGE_AUTH},
        {"server check without name", [](Dot1xSettings& s) { s.UseServerCert = 1; }, IDS_ERR_SERVER_IDENTITY,
         DOT1X_PAGE_CA_SERVER},
    };
    for (const Case& c : cases) {
        Dot1xSettings s = base();
        c.change(s);
        const Dot1xCheck r = CheckDot1xSettings(s);
        EXPECT_EQ(r.nMessage, c.message) << c.what;
        if (c.message) {
            EXPECT_EQ(r.nPage, c.page) << c.what;
        }
    }
    struct Name {
        const char* name;
        int rule;
        bool ok;
    } names[] = {
        {"radius.corp.example", NAME_RULE_DOMAIN, true}, {"corp.example", NAME_RULE_DOMAIN, true},
        {".example", NAME_RULE_DOMAIN, false},          {"example.", NAME_RULE_DOMAIN, false},
        {"example", NAME_RULE_DOMAIN, false},           {"example", NAME_RULE_EXACT, true},
        {".", NAME_RULE_DOMAIN, false},                 {"a.b.", NAME_RULE_DOMAIN, true},  // the first "." decides
    };
    for (const Name& n : names) {
        Dot1xSettings s = base();
        s.UseServerCert = 1;
        s.ServerName = n.name;
        s.NameRule = n.rule;
        const Dot1xCheck r = CheckDot1xSettings(s);
        EXPECT_EQ(r.nMessage == 0, n.ok) << n.name;
        if (!n.ok) {
            EXPECT_EQ(r.nMessage, static_cast<UINT>(IDS_ERR_INVALID_DOMAIN)) << n.name;
            EXPECT_TRUE(r.bInvalidDomain);
            EXPECT_EQ(r.nPage, DOT1X_PAGE_CA_SERVER);
        }
    }
}

class Dot1xSheetTest : public SecurityTest {
protected:
    // Runs the sheet over `record` with the script; the record the sheet ended with.
    int Run(Dot1xSettings& record, int bWpaMode, std::function<void(C8021xSheet&)> script) {
        C8021xSheet sheet(IDS_8021X_SETTING_TITLE);
        sheet.m_bWpaMode = bWpaMode;
        sheet.m_dot1x = record;
        host_.onNextModal([&](CWnd& w) {
            EXPECT_EQ(w.GetWindowText(), "802.1x Setting");
            script(static_cast<C8021xSheet&>(w));
            if (w.GetSafeHwnd() && static_cast<C8021xSheet&>(w).IsModalRunning()) Click(w, IDCANCEL);
        });
        const int result = sheet.DoModal();
        record = sheet.m_dot1x;
        return result;
    }
    static void Fill(CWnd& page, const char* id, const char* password, const char* tunnelId, const char* tunnelPassword) {
        page.SetDlgItemText(IDC_8021X_ID, id);
        page.SetDlgItemText(IDC_8021X_PASSWORD, password);
        page.SetDlgItemText(IDC_8021X_TUNNEL_ID, tunnelId);
        page.SetDlgItemText(IDC_8021X_TUNNEL_PASSWORD, tunnelPassword);
    }
};

TEST_F(Dot1xSheetTest, InnerMethodsStoreTheirCodes) {
    struct Case {
        int method, inner;
        std::vector<std::string> rows;
        int code;
    } cases[] = {
        {EAP_PEAP, 0, {"EAP-MSCHAP v2", "EAP-TLS/Smart Card", "Generic Token Card"}, INNER_MSCHAPV2},
        {EAP_PEAP, 2, {"EAP-MSCHAP v2", "EAP-TLS/Smart Card", "Generic Token Card"}, INNER_GTC},
        {EAP_TTLS, 0, {"CHAP", "MS-CHAP", "MS-CHAP-V2", "PAP", "EAP-MD5"}, INNER_CHAP},
        {EAP_TTLS, 1, {"CHAP", "MS-CHAP", "MS-CHAP-V2", "PAP", "EAP-MD5"}, INNER_MSCHAP},
        {EAP_TTLS, 2, {"CHAP", "MS-CHAP", "MS-CHAP-V2", "PAP", "EAP-MD5"}, INNER_MSCHAPV2},
        {EAP_TTLS, 3, {"CHAP", "MS-CHAP", "MS-CHAP-V2", "PAP", "EAP-MD5"}, INNER_PAP},
        {EAP_TTLS, 4, {"CHAP", "MS-CHAP", "MS-CHAP-V2", "PAP", "EAP-MD5"}, INNER_EAP_MD5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + "/" + std::to_string(c.inner));
        Dot1xSettings record;
        ASSERT_EQ(Run(record, 0,
                      [&](C8021xSheet& sheet) {
                          auto& page = sheet.m_AuthPage;
                          EXPECT_EQ(Rows(page, IDC_8021X_METHOD),
                                    (std::vector<std::string>{"PEAP", "TLS/Smart Card", "TTLS", "Md5-Challenge"}));
                          Choose(page, IDC_8021X_METHOD, c.method);
                          EXPECT_EQ(Rows(page, IDC_8021X_INNER), c.rows);
                          Choose(page, IDC_8021X_INNER, c.inner);
                          Fill(page, "alice", "", "alice", "alice-secret");
                          Click(sheet, IDOK);
                      }),
                  IDOK);
        EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
        EXPECT_EQ(record.AuthenProtocol, c.method);
        EXPECT_EQ(record.TunnelProtocol, c.code);
        EXPECT_EQ(record.TunnelPassword, "alice-secret");
        // Opened again, the same row shows.
        Run(record, 0, [&](C8021xSheet& sheet) { EXPECT_EQ(Sel(sheet.m_AuthPage, IDC_8021X_INNER), c.inner); });
    }
}

TEST_F(Dot1xSheetTest, InWpaModeAnMd5RecordOpensAsPeap) {
    Dot1xSettings record;
    record.AuthenProtocol = EAP_MD5;
    Run(record, 1, [&](C8021xSheet& sheet) {
        auto& page = sheet.m_AuthPage;
        EXPECT_EQ(Rows(page, IDC_8021X_METHOD), (std::vector<std::string>{"PEAP", "TLS/Smart Card", "TTLS"}));
        EXPECT_EQ(Sel(page, IDC_8021X_METHOD), EAP_PEAP);
        EXPECT_TRUE(Visible(page, IDC_8021X_RESUMPTION));
        Fill(page, "alice", "", "alice", "pw");
        Click(sheet, IDOK);
    });
    EXPECT_EQ(record.AuthenProtocol, EAP_PEAP);
}

TEST_F(Dot1xSheetTest, MethodsSetWhatCanBeEntered) {
    DefaultStores();
    Dot1xSettings record;
    record.ServerName = "radius.corp.example";
    record.UseServerCert = 1;
    Run(record, 0, [&](C8021xSheet& sheet) {
        auto& page = sheet.m_AuthPage;
        // PEAP: tunneled group on, outer password off, resumption shown.
        EXPECT_FALSE(Enabled(page, IDC_8021X_PASSWORD));
        EXPECT_TRUE(Enabled(page, IDC_8021X_TUNNEL_ID));
        EXPECT_FALSE(Visible(page, IDC_8021X_PASSWORD_MODE_GROUP));
        // PEAP with a token card: the password mode shows; a soft token needs no password.
        Choose(page, IDC_8021X_INNER, 2);
        EXPECT_TRUE(Visible(page, IDC_8021X_SOFT_TOKEN));
        Click(page, IDC_8021X_SOFT_TOKEN);
        EXPECT_FALSE(Enabled(page, IDC_8021X_TUNNEL_PASSWORD));
        Click(page, IDC_8021X_STATIC_PASSWORD);
        EXPECT_TRUE(Enabled(page, IDC_8021X_TUNNEL_PASSWORD));
        // PEAP with EAP-TLS: a client certificate, no tunneled password.
        Choose(page, IDC_8021X_INNER, 1);
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_8021X_USE_CLIENT_CERT), 1u);
        EXPECT_FALSE(Enabled(page, IDC_8021X_USE_CLIENT_CERT));
        EXPECT_FALSE(Enabled(page, IDC_8021X_TUNNEL_PASSWORD));
        EXPECT_TRUE(Enabled(page, IDC_8021X_MORE));
        EXPECT_FALSE(Visible(page, IDC_8021X_PASSWORD_MODE_GROUP));
        // TLS: the certificate is the credential.
        Choose(page, IDC_8021X_METHOD, EAP_TLS);
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_8021X_USE_CLIENT_CERT), 1u);
        EXPECT_FALSE(Enabled(page, IDC_8021X_INNER));
        EXPECT_FALSE(Enabled(page, IDC_8021X_TUNNEL_GROUP));
        EXPECT_FALSE(Enabled(page, IDC_8021X_PASSWORD));
        EXPECT_TRUE(Visible(page, IDC_8021X_RESUMPTION));
        // MD5: a password, no certificate, no resumption, and no server check on the CA page.
        Choose(page, IDC_8021X_RESUMPTION, 3);
        Choose(page, IDC_8021X_METHOD, EAP_MD5);
        EXPECT_TRUE(Enabled(page, IDC_8021X_PASSWORD));
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_8021X_USE_CLIENT_CERT), 0u);
        EXPECT_FALSE(Enabled(page, IDC_8021X_USE_CLIENT_CERT));
        EXPECT_FALSE(Enabled(page, IDC_8021X_MORE));
        EXPECT_FALSE(Visible(page, IDC_8021X_RESUMPTION));
        EXPECT_EQ(sheet.m_bServerCheck, 0);
        ASSERT_TRUE(sheet.SetActivePage(1));
        auto& ca = sheet.m_CaServerPage;
        EXPECT_EQ(ca.IsDlgButtonChecked(IDC_CASERVER_USE_CHAIN), 0u);
        EXPECT_FALSE(Enabled(ca, IDC_CASERVER_USE_CHAIN));
        EXPECT_FALSE(Enabled(ca, IDC_CASERVER_SERVER_NAME));
        ASSERT_TRUE(sheet.SetActivePage(0));
        Fill(page, "alice", "md5-secret", "", "");
        Click(sheet, IDOK);
    });
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
    EXPECT_EQ(record.AuthenProtocol, EAP_MD5);
    EXPECT_EQ(record.Password, "md5-secret");
    EXPECT_EQ(record.UseServerCert, 0);
    EXPECT_EQ(record.ServerName, "");
    EXPECT_EQ(record.SessionResumption, 0);
}

TEST_F(Dot1xSheetTest, PeapWithEapTlsNeedsACertificateChosenWithMore) {
    DefaultStores();
    Dot1xSettings record;
    record.TunnelProtocol = INNER_EAP_TLS;
    Run(record, 0, [&](C8021xSheet& sheet) {
        auto& page = sheet.m_AuthPage;
        EXPECT_EQ(page.GetDlgItemText(IDC_8021X_CERT_ISSUED_TO), "Issued To : ");
        EXPECT_EQ(page.GetDlgItemText(IDC_8021X_CERT_FRIENDLY_NAME), "Friendly Name : ");
        Fill(page, "alice", "", "alice", "");
        ASSERT_TRUE(sheet.SetActivePage(1));
        Click(sheet, IDOK);
        ASSERT_EQ(host_.boxes.size(), 1u);
        EXPECT_EQ(host_.boxes[0].request.text, "Please select a client certificate to use!");
        EXPECT_EQ(host_.boxes[0].request.type & MB_ICONMASK, MB_ICONSTOP);
        host_.boxes.clear();
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        ASSERT_TRUE(sheet.IsModalRunning());
        host_.onNextModal([&](CWnd& w) {
            auto& list = static_cast<CSelectCertDlg&>(w).m_ctlList;
            ASSERT_EQ(list.GetItemCount(), 1);
            list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            Click(w, IDOK);
        });
        Click(page, IDC_8021X_MORE);
        EXPECT_EQ(page.GetDlgItemText(IDC_8021X_CERT_ISSUED_TO), "Issued To : alice");
        EXPECT_EQ(page.GetDlgItemText(IDC_8021X_CERT_ISSUED_BY), "Issued By : Example Corp Root CA");
        EXPECT_EQ(page.GetDlgItemText(IDC_8021X_CERT_EXPIRED_ON), "Expired On : 12/15/2036");
        EXPECT_EQ(page.GetDlgItemText(IDC_8021X_CERT_FRIENDLY_NAME), "Friendly Name : Alice (Corp Wi-Fi)");
        Click(sheet, IDOK);
    });
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
    EXPECT_EQ(record.UseClientCert, 1);
    ASSERT_EQ(record.ClientCertLen, 20u);
    EXPECT_EQ(certs::thumbprintText({record.ClientCertData, 20}), kAliceHash);
    EXPECT_EQ(record.ClientCertData[20], 0);

    // Opened again, the certificate is shown; gone from the store, it is dropped.
    Run(record, 0, [&](C8021xSheet& sheet) {
        EXPECT_EQ(sheet.m_AuthPage.GetDlgItemText(IDC_8021X_CERT_ISSUED_TO), "Issued To : alice");
    });
    ASSERT_EQ(certs::deleteCertificate("MY", Hash(kAliceHash)), 1);
    Run(record, 0, [&](C8021xSheet& sheet) {
        auto& page = sheet.m_AuthPage;
        EXPECT_EQ(page.GetDlgItemText(IDC_8021X_CERT_ISSUED_TO), "Issued To : ");
        EXPECT_EQ(page.m_dot1x.ClientCertLen, 0u);
        Click(sheet, IDOK);
        EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"Please select a client certificate to use!"});
    });
}

TEST_F(Dot1xSheetTest, TheServerChecksAndTheirMessages) {
    DefaultStores();
    Import("ROOT", "nocn.pem", {}, "Lab CA");
    struct Case {
        const char* typed;
        int rule;
        const char* message;  // nullptr: accepted
        const char* stored;
    } cases[] = {
        {"radius.corp.example", NAME_RULE_DOMAIN, nullptr, "radius.corp.example"},
        {"  radius.corp.example  ", NAME_RULE_EXACT, nullptr, "radius.corp.example"},
        {"   ", NAME_RULE_EXACT, "Server Identity required for TLS/TTLS/PEAP server verification!", nullptr},
        {"example", NAME_RULE_DOMAIN, "Invalid domain name", nullptr},
        {".example", NAME_RULE_DOMAIN, "Invalid domain name", nullptr},
        {"example.", NAME_RULE_DOMAIN, "Invalid domain name", nullptr},
        {"example", NAME_RULE_EXACT, nullptr, "example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Dot1xSettings record;
        record.ID = record.TunnelID = "alice";
        record.TunnelPassword = "pw";
        Run(record, 0, [&](C8021xSheet& sheet) {
            ASSERT_TRUE(sheet.SetActivePage(1));
            auto& ca = sheet.m_CaServerPage;
            EXPECT_EQ(Rows(ca, IDC_CASERVER_ISSUER),
                      (std::vector<std::string>{"- Any Trusted CA -", "Lab CA", "Example Corp Root CA"}));
            EXPECT_FALSE(Enabled(ca, IDC_CASERVER_ISSUER));
            Click(ca, IDC_CASERVER_USE_CHAIN);
            EXPECT_TRUE(Enabled(ca, IDC_CASERVER_ISSUER));
            EXPECT_TRUE(Enabled(ca, IDC_CASERVER_NAME_DOMAIN));
            Choose(ca, IDC_CASERVER_ISSUER, 2);
            ca.SetDlgItemText(IDC_CASERVER_SERVER_NAME, c.typed);
            Click(ca, c.rule == NAME_RULE_DOMAIN ? IDC_CASERVER_NAME_DOMAIN : IDC_CASERVER_NAME_EXACT);
            ASSERT_TRUE(sheet.SetActivePage(0));
            Click(sheet, IDOK);
            if (c.message) {
                EXPECT_EQ(TakeBoxes(), std::vector<std::string>{c.message});
                EXPECT_EQ(sheet.GetActiveIndex(), 1);
            }
        });
        if (c.stored) {
            EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
            EXPECT_EQ(record.UseServerCert, 1);
            EXPECT_EQ(record.ServerName, c.stored);
            EXPECT_EQ(record.NameRule, c.rule);
            ASSERT_EQ(record.ServerCertLen, 20u);
            EXPECT_EQ(certs::thumbprintText({record.ServerCertData, 20}), kCaHash);
        }
    }
}

TEST_F(Dot1xSheetTest, TheStoredIssuerIsPreselectedAndAnyTrustedCaStoresNoHash) {
    DefaultStores();
    Import("ROOT", "nocn.pem", {}, "Lab CA");
    Dot1xSettings record;
    record.ID = record.TunnelID = "alice";
    record.TunnelPassword = "pw";
    record.UseServerCert = 1;
    record.ServerName = "radius.corp.example";
    const auto ca = Hash(kCaHash);
    SetCertHash(record.ServerCertLen, record.ServerCertData, ca.data(), 20);
    Run(record, 0, [&](C8021xSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(1));
        auto& page = sheet.m_CaServerPage;
        // The entry without a common name shows its friendly name.
        EXPECT_EQ(Rows(page, IDC_CASERVER_ISSUER),
                  (std::vector<std::string>{"- Any Trusted CA -", "Lab CA", "Example Corp Root CA"}));
        EXPECT_EQ(Sel(page, IDC_CASERVER_ISSUER), 2);
        EXPECT_EQ(page.GetDlgItemText(IDC_CASERVER_USE_CHAIN), "Use certificate chain");
        EXPECT_EQ(page.GetDlgItemText(IDC_CASERVER_INTERMEDIATE), "&Allow intermidiate certificates");
        Choose(page, IDC_CASERVER_ISSUER, 0);
        Click(sheet, IDOK);
    });
    EXPECT_EQ(record.ServerCertLen, 0u);
    EXPECT_EQ(record.ServerCertData[0], 0);
    // Cancel gives back what came in.
    record.ID = "before";
    Run(record, 0, [&](C8021xSheet& sheet) {
        sheet.m_AuthPage.SetDlgItemText(IDC_8021X_ID, "after");
        Click(sheet, IDCANCEL);
    });
    EXPECT_EQ(record.ID, "before");
}

}  // namespace
}  // namespace zentrel::test
