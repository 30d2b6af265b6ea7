#pragma once
// The modal sheet "802.1x Setting" in which the user edits one Dot1xSettings record: the EAP
// method, identities, the tunneled method, the client certificate (page "Certification") and
// what the authentication server must prove (page "CA Server").
//
// Use: construct, set m_bWpaMode, copy the record into m_dot1x, DoModal; on IDOK m_dot1x holds
// the checked result. Cancel leaves m_dot1x as it was given.
#include <string>
#include <vector>

#include "platform/toolkit/Controls.h"
#include "platform/toolkit/PropertySheet.h"
#include "security/CertDescription.h"
#include "security/Dot1xSettings.h"

class C8021xSheet;

class C8021xAuthPage : public CPropertyPage {
public:
    explicit C8021xAuthPage(C8021xSheet* pSheet);
    ~C8021xAuthPage() override;

    // The page's copy of the record (given when the sheet builds its pages).
    Dot1xSettings m_dot1x;
    int m_nMethod = 0;  // method row; the row is the AuthenProtocol code
    int m_nInner = 0;   // inner-method row
    std::string m_strId, m_strPassword, m_strTunnelId, m_strTunnelPassword;
    int m_bUseClientCert = 0;
    int m_nPasswordMode = PASSWORD_MODE_STATIC;  // radio: 0 "Soft Token", 1 "Static Password"
    int m_nResumption = 0;
    std::string m_strCertLine[4];  // "Issued To : ...", "Issued By : ", "Expired On : ", "Friendly Name : "
    // The current client certificate (owned), null when none.
    const CertDescription* GetClientCert() const { return m_pClientCert; }

    // Controls into members, members into the record.
    void StorePage();
    // The inner-method row of a stored code under a method, and the code of a row.
    static int InnerRowFromCode(int nMethod, int nCode);
    static int InnerCodeFromRow(int nMethod, int nRow);

protected:
    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void OnDestroy() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void OnMethodChanged(bool bStore);
    void ApplyInnerRule();
    void FollowClientCert();
    void FormatCertLines();
    void OnMore();
    void Enable(int nID, BOOL bEnable);
    void Show(int nID, BOOL bShow);

    C8021xSheet* m_pOwner;
    CertDescription* m_pClientCert = nullptr;
};

class C8021xCaServerPage : public CPropertyPage {
public:
    explicit C8021xCaServerPage(C8021xSheet* pSheet);
    ~C8021xCaServerPage() override;

    Dot1xSettings m_dot1x;
    int m_nIssuer = 0;  // row of the issuer list; 0 "- Any Trusted CA -"
    int m_bUseServerCert = 0;
    int m_bIntermediate = 0;
    std::string m_strServerName;
    int m_nNameRule = NAME_RULE_EXACT;
    // The "ROOT" certificates behind rows 1.. of the issuer list (owned).
    const std::vector<CertDescription*>& GetRoots() const { return m_Roots; }

    void StorePage();

protected:
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnApply() override;
    void OnDestroy() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void FollowServerCheck();

    C8021xSheet* m_pOwner;
    std::vector<CertDescription*> m_Roots;
};

class C8021xSheet : public CPropertySheet {
public:
    explicit C8021xSheet(UINT nIDCaption, CWnd* pParentWnd = nullptr);
    ~C8021xSheet() override;

    // Hands both pages a copy of m_dot1x, then runs the sheet.
    int DoModal() override;
    // Stores the pages, builds the record and checks it: on failure the message (stop icon) and
    // the page it concerns, FALSE; on success m_dot1x is the new record.
    BOOL CollectAndValidate();

    C8021xAuthPage m_AuthPage;
    C8021xCaServerPage m_CaServerPage;
    Dot1xSettings m_dot1x;
    int m_bWpaMode = 0;      // set by the opener: the profile is WPA or WPA2
    int m_bServerCheck = 1;  // set by the authentication page: 0 for MD5-Challenge
};
