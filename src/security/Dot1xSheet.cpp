/*
 * Edits one 802.1X record in a two-page sheet. DoModal gives each page its own copy of the record;
 * the pages move it into their controls and back with StorePage, and CollectAndValidate joins the
 * authentication half of one copy with the server half of the other. The sheet's own record
 * changes only when the joined one passes the check. The pages are tied together by the sheet's
 * m_bServerCheck, which the authentication page sets from the chosen method and the server page
 * reads each time it becomes active.
 */
#include "security/Dot1xSheet.h"

#include <cstdio>
#include <cstring>

#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"
#include "security/SelectCertDlg.h"

namespace {

// The labels, the control ids below and the values in FormatCertLines share one index, so a change
// of order has to be made in all three.
constexpr UINT kCertLabels[4] = {IDS_CERT_ISSUED_TO, IDS_CERT_ISSUED_BY, IDS_CERT_EXPIRED_ON, IDS_CERT_FRIENDLY_NAME};
constexpr int kCertLines[4] = {IDC_8021X_CERT_ISSUED_TO, IDC_8021X_CERT_ISSUED_BY, IDC_8021X_CERT_EXPIRED_ON,
                               IDC_8021X_CERT_FRIENDLY_NAME};
// Inner methods offered per method, in row order.
constexpr int kPeapInner[] = {INNER_MSCHAPV2, INNER_EAP_TLS, INNER_GTC};
constexpr UINT kPeapInnerText[] = {IDS_INNER_EAP_MSCHAPV2, IDS_INNER_EAP_TLS, IDS_INNER_GTC};
// Codes and texts are matched by row here and in the PEAP pair above. InnerRowFromCode repeats the
// same rows by hand and InnerCodeFromRow the row counts 3 and 5, so a new inner method touches all
// of them.
constexpr int kTtlsInner[] = {INNER_CHAP, INNER_MSCHAP, INNER_MSCHAPV2, INNER_PAP, INNER_EAP_MD5};
constexpr UINT kTtlsInnerText[] = {IDS_INNER_CHAP, IDS_INNER_MSCHAP, IDS_INNER_MSCHAPV2, IDS_INNER_PAP,
                                   IDS_INNER_EAP_MD5};
// The row number itself is stored as SessionResumption, so reordering these texts would change the
// meaning of saved profiles.
constexpr UINT kResumptionText[] = {IDS_RESUME_DISABLED, IDS_RESUME_REAUTHENTICATE, IDS_RESUME_ROAMING,
                                    IDS_RESUME_SAME_SSID, IDS_RESUME_ALWAYS};

// Builds "label : value" in a fixed buffer; snprintf cuts a long value at 511 characters and still
// terminates it. A null value and an empty one give the same line.
std::string Line(UINT nLabel, const std::string* pValue) {
    char buf[512];
    if (pValue)
        std::snprintf(buf, sizeof buf, "%s : %s", LoadString(nLabel).c_str(), pValue->c_str());
    else
        std::snprintf(buf, sizeof buf, "%s : ", LoadString(nLabel).c_str());
    return buf;
}

CComboBox* Combo(CWnd* pWnd, int nID) { return static_cast<CComboBox*>(pWnd->GetDlgItem(nID)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Authentication page

C8021xAuthPage::C8021xAuthPage(C8021xSheet* pSheet)
    : CPropertyPage(IDD_8021X_AUTH_PAGE, IDS_TAB_CERTIFICATION), m_pOwner(pSheet) {}

C8021xAuthPage::~C8021xAuthPage() { FreeCertDescription(m_pClientCert); }

// Finds the list row for a stored inner code. A code the method does not offer falls back to row
// 0: INNER_PAP is row 3 under TTLS but row 0, EAP-MSCHAP v2, under PEAP.
int C8021xAuthPage::InnerRowFromCode(int nMethod, int nCode) {
    if (nMethod == EAP_PEAP) return nCode == INNER_EAP_TLS ? 1 : nCode == INNER_GTC ? 2 : 0;
    if (nMethod == EAP_TTLS) {
        switch (nCode) {
        case INNER_MSCHAP: return 1;
        case INNER_MSCHAPV2: return 2;
        case INNER_PAP: return 3;
        case INNER_EAP_MD5: return 4;
        default: return 0;
        }
    }
    return 0;
}

// The reverse of InnerRowFromCode. The same row means different codes per method, so the method
// must be current: row 1 is INNER_EAP_TLS under PEAP and INNER_MSCHAP under TTLS. A row outside
// the list, such as -1 for no selection, gives the method's first entry.
int C8021xAuthPage::InnerCodeFromRow(int nMethod, int nRow) {
    if (nMethod == EAP_PEAP) return nRow >= 0 && nRow < 3 ? kPeapInner[nRow] : INNER_MSCHAPV2;
    if (nMethod == EAP_TTLS) return nRow >= 0 && nRow < 5 ? kTtlsInner[nRow] : INNER_CHAP;
    // No inner method: the code the list would give for its first row under PEAP.
    return INNER_MSCHAPV2;
}

// Moves data both ways, controls to members on UpdateData(TRUE) and back on FALSE. Each length
// check directly follows the exchange of its own text, so a failure is tied to that control.
void C8021xAuthPage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_CBIndex(pDX, IDC_8021X_METHOD, m_nMethod);
    DDX_CBIndex(pDX, IDC_8021X_INNER, m_nInner);
    DDX_CBIndex(pDX, IDC_8021X_RESUMPTION, m_nResumption);
    DDX_Text(pDX, IDC_8021X_ID, m_strId);
    DDV_MaxChars(pDX, m_strId, kDot1xTextMax);
    DDX_Text(pDX, IDC_8021X_PASSWORD, m_strPassword);
    DDV_MaxChars(pDX, m_strPassword, kDot1xTextMax);
    DDX_Text(pDX, IDC_8021X_TUNNEL_ID, m_strTunnelId);
    DDV_MaxChars(pDX, m_strTunnelId, kDot1xTextMax);
    DDX_Text(pDX, IDC_8021X_TUNNEL_PASSWORD, m_strTunnelPassword);
    DDV_MaxChars(pDX, m_strTunnelPassword, kDot1xTextMax);
    DDX_Check(pDX, IDC_8021X_USE_CLIENT_CERT, m_bUseClientCert);
    DDX_Radio(pDX, IDC_8021X_SOFT_TOKEN, m_nPasswordMode);
    for (int i = 0; i < 4; ++i) DDX_Text(pDX, kCertLines[i], m_strCertLine[i]);
}

void C8021xAuthPage::Enable(int nID, BOOL bEnable) {
    if (CWnd* p = GetDlgItem(nID)) p->EnableWindow(bEnable);
}

void C8021xAuthPage::Show(int nID, BOOL bShow) {
    if (CWnd* p = GetDlgItem(nID)) p->ShowWindow(bShow ? SW_SHOW : SW_HIDE);
}

// Only refreshes the member strings; the caller has to run UpdateData(FALSE) before the lines
// appear on the page.
void C8021xAuthPage::FormatCertLines() {
    if (!m_pClientCert) {
        for (int i = 0; i < 4; ++i) m_strCertLine[i] = Line(kCertLabels[i], nullptr);
        return;
    }
    const std::string values[4] = {CertText(m_pClientCert->pszSubject), CertText(m_pClientCert->pszIssuer),
                                   CertText(m_pClientCert->pszExpiry), FriendlyNameText(m_pClientCert)};
    for (int i = 0; i < 4; ++i) m_strCertLine[i] = Line(kCertLabels[i], &values[i]);
}

BOOL C8021xAuthPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // Read while the page's window is being created, so the sheet's m_bWpaMode must be set before
    // DoModal.
    const bool bWpa = m_pOwner && m_pOwner->m_bWpaMode;
    if (CComboBox* pMethod = Combo(this, IDC_8021X_METHOD)) {
        pMethod->ResetContent();
        pMethod->AddString(LoadString(IDS_EAP_PEAP));
        pMethod->AddString(LoadString(IDS_EAP_TLS));
        pMethod->AddString(LoadString(IDS_EAP_TTLS));
        // The rows follow the Dot1xMethod values because the row is stored as AuthenProtocol.
        // MD5-Challenge comes last, so leaving it out under WPA does not shift the other rows.
        if (!bWpa) pMethod->AddString(LoadString(IDS_EAP_MD5));
    }
    if (CComboBox* pResume = Combo(this, IDC_8021X_RESUMPTION)) {
        pResume->ResetContent();
        for (UINT id : kResumptionText) pResume->AddString(LoadString(id));
    }
    // WPA keys come from a method that derives them; MD5-Challenge derives none.
    if (bWpa && m_dot1x.AuthenProtocol == EAP_MD5) m_dot1x.AuthenProtocol = EAP_PEAP;
    // The highest row is 2 under WPA and 3 otherwise; a stored value outside the list, such as 7,
    // falls back to row 0, PEAP.
    m_nMethod = m_dot1x.AuthenProtocol >= 0 && m_dot1x.AuthenProtocol <= (bWpa ? 2 : 3) ? m_dot1x.AuthenProtocol : 0;
    m_nInner = InnerRowFromCode(m_nMethod, m_dot1x.TunnelProtocol);
    const int nInnerRow = m_nInner;

    SetDlgItemText(IDC_8021X_USE_CLIENT_CERT, LoadString(IDS_USE_CLIENT_CERT));
    SetDlgItemText(IDC_8021X_TUNNEL_GROUP, LoadString(IDS_TUNNELED_AUTH));
    SetDlgItemText(IDC_8021X_MORE, LoadString(IDS_MORE));
    SetDlgItemText(IDC_8021X_METHOD_LABEL, LoadString(IDS_8021X_AUTH_TYPE));
    SetDlgItemText(IDC_8021X_RESUMPTION_LABEL, LoadString(IDS_SESSION_RESUMPTION));
    SetDlgItemText(IDC_8021X_ID_LABEL, LoadString(IDS_8021X_IDENTITY));
    SetDlgItemText(IDC_8021X_PASSWORD_LABEL, LoadString(IDS_8021X_PASSWORD));
    SetDlgItemText(IDC_8021X_TUNNEL_ID_LABEL, LoadString(IDS_TUNNEL_IDENTITY));
    SetDlgItemText(IDC_8021X_TUNNEL_PASSWORD_LABEL, LoadString(IDS_TUNNEL_PASSWORD));
    SetDlgItemText(IDC_8021X_PROTOCOL_LABEL, LoadString(IDS_TUNNEL_PROTOCOL));
    SetDlgItemText(IDC_8021X_PASSWORD_MODE_GROUP, LoadString(IDS_PASSWORD_MODE));
    SetDlgItemText(IDC_8021X_SOFT_TOKEN, LoadString(IDS_SOFT_TOKEN));
    SetDlgItemText(IDC_8021X_STATIC_PASSWORD, LoadString(IDS_STATIC_PASSWORD));

    // A certificate no longer in "MY" is dropped: the lines stay empty after their labels.
    FreeCertDescription(m_pClientCert);
    m_pClientCert = nullptr;
    if (m_dot1x.ClientCertLen != 0) {
        if (CertContextPtr ctx = FindClientCertByHash(m_dot1x.ClientCertLen, m_dot1x.ClientCertData))
            m_pClientCert = GetCertDescription(ctx.get());
        // With the length at 0, CheckDot1xSettings asks for a certificate if the client
        // certificate option is still on.
        if (!m_pClientCert) ClearCertHash(m_dot1x.ClientCertLen, m_dot1x.ClientCertData);
    }
    FormatCertLines();

    // Stored texts are cut to the 63 characters that DDV_MaxChars accepts; a longer one would make
    // a later UpdateData(TRUE) fail although the user typed nothing.
    m_strId = m_dot1x.ID.substr(0, kDot1xTextMax);
    m_strPassword = m_dot1x.Password.substr(0, kDot1xTextMax);
    m_strTunnelId = m_dot1x.TunnelID.substr(0, kDot1xTextMax);
    m_strTunnelPassword = m_dot1x.TunnelPassword.substr(0, kDot1xTextMax);
    // The member is a radio index, 0 for the soft token and 1 for the static password, and a
    // stored value other than the soft token counts as static.
    m_nPasswordMode = m_dot1x.PasswordMode == PASSWORD_MODE_SOFT_TOKEN ? 0 : 1;
    m_nResumption = m_dot1x.SessionResumption >= 0 && m_dot1x.SessionResumption <= 4 ? m_dot1x.SessionResumption : 0;
    m_bUseClientCert = m_dot1x.UseClientCert ? 1 : 0;
    UpdateData(FALSE);

    // Fills the inner list and sets what is enabled for the loaded method. It passes false because
    // the members have just come from the record and the controls hold nothing newer.
    OnMethodChanged(false);
    m_nInner = nInnerRow;
    if (CComboBox* pInner = Combo(this, IDC_8021X_INNER)) {
        if (m_nInner >= pInner->GetCount()) m_nInner = 0;
        pInner->SetCurSel(pInner->GetCount() ? m_nInner : -1);
    }
    if (m_nMethod == EAP_PEAP || m_nMethod == EAP_TTLS) ApplyInnerRule();
    return TRUE;
}

// Copies the page into its record. While the window exists the controls are read first, and if
// that read fails the record stays as it was. Rows of -1 are stored as 0, and the hash is taken
// from the certificate description, not from the old record.
void C8021xAuthPage::StorePage() {
    if (GetSafeHwnd() && !UpdateData(TRUE)) return;
    m_dot1x.AuthenProtocol = m_nMethod < 0 ? 0 : m_nMethod;
    m_dot1x.TunnelProtocol = InnerCodeFromRow(m_dot1x.AuthenProtocol, m_nInner);
    if (m_dot1x.AuthenProtocol == EAP_TTLS && m_nInner < 0) m_dot1x.TunnelProtocol = INNER_CHAP;
    m_dot1x.ID = m_strId;
    m_dot1x.Password = m_strPassword;
    m_dot1x.TunnelID = m_strTunnelId;
    m_dot1x.TunnelPassword = m_strTunnelPassword;
    m_dot1x.PasswordMode = m_nPasswordMode == 0 ? PASSWORD_MODE_SOFT_TOKEN : PASSWORD_MODE_STATIC;
    m_dot1x.SessionResumption = m_nResumption < 0 ? 0 : m_nResumption;
    m_dot1x.UseClientCert = m_bUseClientCert ? 1 : 0;
    if (m_pClientCert)
        SetCertHash(m_dot1x.ClientCertLen, m_dot1x.ClientCertData, m_pClientCert->pHash, m_pClientCert->dwHashLen);
    else
        ClearCertHash(m_dot1x.ClientCertLen, m_dot1x.ClientCertData);
}

// Rebuilds all that depends on the method: the inner list, session resumption, the tunnel fields,
// the password mode and the sheet's server check. With bStore the controls are read first, which
// is how m_nMethod gets the new selection; without it the members must already be right.
void C8021xAuthPage::OnMethodChanged(bool bStore) {
    if (bStore) StorePage();
    CComboBox* pInner = Combo(this, IDC_8021X_INNER);
    if (pInner) {
        pInner->ResetContent();
        if (m_nMethod == EAP_PEAP)
            for (UINT id : kPeapInnerText) pInner->AddString(LoadString(id));
        else if (m_nMethod == EAP_TTLS)
            for (UINT id : kTtlsInnerText) pInner->AddString(LoadString(id));
        // The row number is what carries over between methods: row 2 stays row 2, while row 4 of
        // TTLS is outside PEAP's three rows and becomes 0. TLS and MD5 leave the list empty, so
        // nothing is selected.
        if (m_nInner < 0 || m_nInner >= pInner->GetCount()) m_nInner = 0;
        pInner->SetCurSel(pInner->GetCount() ? m_nInner : -1);
    }
    const BOOL bResumption = m_nMethod != EAP_MD5;
    Show(IDC_8021X_RESUMPTION_LABEL, bResumption);
    Show(IDC_8021X_RESUMPTION, bResumption);
    // Set while the list is hidden, so that a method without resumption is stored as Disabled; the
    // UpdateData(FALSE) below brings the control in line.
    if (!bResumption) m_nResumption = 0;

    const int tunnelGroup[] = {IDC_8021X_TUNNEL_GROUP,    IDC_8021X_PROTOCOL_LABEL,        IDC_8021X_INNER,
                               IDC_8021X_TUNNEL_ID_LABEL, IDC_8021X_TUNNEL_ID,             IDC_8021X_TUNNEL_PASSWORD_LABEL,
                               IDC_8021X_TUNNEL_PASSWORD};
    auto passwordModeGroup = [&](BOOL bShow) {
        Show(IDC_8021X_PASSWORD_MODE_GROUP, bShow);
        Show(IDC_8021X_SOFT_TOKEN, bShow);
        Show(IDC_8021X_STATIC_PASSWORD, bShow);
    };
    switch (m_nMethod) {
    case EAP_TLS:
    case EAP_MD5: {
        // No tunnel: TLS proves the user with a certificate and checks the server, MD5 with the
        // password alone.
        const BOOL bTls = m_nMethod == EAP_TLS;
        Enable(IDC_8021X_PASSWORD_LABEL, !bTls);
        Enable(IDC_8021X_PASSWORD, !bTls);
        // The method alone decides here, so the box is set for TLS, cleared for MD5 and then
        // disabled. With TLS and no certificate chosen, the sheet's check stops with the request
        // to select one.
        m_bUseClientCert = bTls;
        Enable(IDC_8021X_USE_CLIENT_CERT, FALSE);
        for (int id : tunnelGroup) Enable(id, FALSE);
        passwordModeGroup(FALSE);
        m_nPasswordMode = PASSWORD_MODE_STATIC;
        if (m_pOwner) m_pOwner->m_bServerCheck = bTls;
        break;
    }
    default:  // PEAP, TTLS
        Enable(IDC_8021X_PASSWORD_LABEL, FALSE);
        Enable(IDC_8021X_PASSWORD, FALSE);
        for (int id : {IDC_8021X_TUNNEL_GROUP, IDC_8021X_PROTOCOL_LABEL, IDC_8021X_INNER, IDC_8021X_TUNNEL_ID_LABEL,
                       IDC_8021X_TUNNEL_ID})
            Enable(id, TRUE);
        // PEAP and TTLS both involve a server certificate, so the server page may offer its check.
        // The rest depends on the inner method, and ApplyInnerRule also ends with
        // FollowClientCert, hence the early return.
        if (m_pOwner) m_pOwner->m_bServerCheck = 1;
        UpdateData(FALSE);
        ApplyInnerRule();
        return;
    }
    UpdateData(FALSE);
    FollowClientCert();
}

// Applies the rules of the inner method and works from the members, so a caller reacting to a
// control must run UpdateData(TRUE) first. EAP-TLS inside PEAP forces the client certificate on,
// and only GTC inside PEAP shows the choice of password mode.
void C8021xAuthPage::ApplyInnerRule() {
    const int nCode = InnerCodeFromRow(m_nMethod, m_nInner);
    const bool bPeapTls = m_nMethod == EAP_PEAP && nCode == INNER_EAP_TLS;
    if (bPeapTls) m_bUseClientCert = 1;
    Enable(IDC_8021X_USE_CLIENT_CERT, !bPeapTls);
    const bool bGtc = m_nMethod == EAP_PEAP && nCode == INNER_GTC;
    Show(IDC_8021X_PASSWORD_MODE_GROUP, bGtc);
    Show(IDC_8021X_SOFT_TOKEN, bGtc);
    Show(IDC_8021X_STATIC_PASSWORD, bGtc);
    // The buttons are hidden for the other inner methods, so a soft token choice left from GTC has
    // to go; otherwise it would keep the tunneled password disabled below.
    if (!bGtc) m_nPasswordMode = PASSWORD_MODE_STATIC;
    UpdateData(FALSE);
    // The tunneled password: not for a certificate inside PEAP, nor for a soft token.
    const BOOL bPassword = !bPeapTls && m_nPasswordMode == PASSWORD_MODE_STATIC;
    Enable(IDC_8021X_TUNNEL_PASSWORD_LABEL, bPassword);
    Enable(IDC_8021X_TUNNEL_PASSWORD, bPassword);
    FollowClientCert();
}

void C8021xAuthPage::FollowClientCert() {
    for (int id : kCertLines) Enable(id, m_bUseClientCert);
    Enable(IDC_8021X_MORE, m_bUseClientCert);
}

void C8021xAuthPage::OnMore() {
    // Reads the controls into the members first, because the UpdateData(FALSE) after the dialog
    // writes every member back and would undo what was typed since the last read.
    StorePage();
    CSelectCertDlg dlg(m_pClientCert, this);
    if (dlg.DoModal() != IDOK) return;
    // The old description was handed to the dialog, so it is released only once DoModal has
    // returned. Cancel leaves it in place. The page owns what TakeChosen returns and frees it like
    // the old one.
    FreeCertDescription(m_pClientCert);
    m_pClientCert = dlg.TakeChosen();
    FormatCertLines();
    UpdateData(FALSE);
}

BOOL C8021xAuthPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int nID = LOWORD(wParam);
    const UINT nCode = HIWORD(wParam);
    if (nID == IDC_8021X_METHOD && nCode == CBN_SELCHANGE) {
        OnMethodChanged(true);
        return TRUE;
    }
    if (nID == IDC_8021X_INNER && nCode == CBN_SELCHANGE) {
        if (UpdateData(TRUE)) ApplyInnerRule();
        return TRUE;
    }
    if ((nID == IDC_8021X_SOFT_TOKEN || nID == IDC_8021X_STATIC_PASSWORD) && nCode == BN_CLICKED) {
        if (UpdateData(TRUE)) {
            // These buttons show only for GTC inside PEAP, so only the tunneled password depends
            // on the click and the rest of ApplyInnerRule is not needed.
            Enable(IDC_8021X_TUNNEL_PASSWORD_LABEL, m_nPasswordMode == PASSWORD_MODE_STATIC);
            Enable(IDC_8021X_TUNNEL_PASSWORD, m_nPasswordMode == PASSWORD_MODE_STATIC);
        }
        return TRUE;
    }
    if (nID == IDC_8021X_USE_CLIENT_CERT && nCode == BN_CLICKED) {
        if (UpdateData(TRUE)) FollowClientCert();
        return TRUE;
    }
    if (nID == IDC_8021X_MORE && nCode == BN_CLICKED) {
        OnMore();
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

BOOL C8021xAuthPage::OnApply() { return m_pOwner ? m_pOwner->CollectAndValidate() : TRUE; }

void C8021xAuthPage::OnDestroy() {
    FreeCertDescription(m_pClientCert);
    // The destructor frees the same pointer again, so it must be null from here on.
    m_pClientCert = nullptr;
    CPropertyPage::OnDestroy();
}

// ---------------------------------------------------------------------------------------------
// CA server page

C8021xCaServerPage::C8021xCaServerPage(C8021xSheet* pSheet)
    : CPropertyPage(IDD_8021X_CA_SERVER_PAGE, IDS_TAB_CA_SERVER), m_pOwner(pSheet) {}

C8021xCaServerPage::~C8021xCaServerPage() { FreeCertDescriptions(m_Roots); }

void C8021xCaServerPage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_CASERVER_USE_CHAIN, m_bUseServerCert);
    DDX_CBIndex(pDX, IDC_CASERVER_ISSUER, m_nIssuer);
    DDX_Check(pDX, IDC_CASERVER_INTERMEDIATE, m_bIntermediate);
    DDX_Text(pDX, IDC_CASERVER_SERVER_NAME, m_strServerName);
    DDV_MaxChars(pDX, m_strServerName, kDot1xTextMax);
    DDX_Radio(pDX, IDC_CASERVER_NAME_EXACT, m_nNameRule);
}

BOOL C8021xCaServerPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    FreeCertDescriptions(m_Roots);
    EnumStoreCertificates(m_Roots, "ROOT");
    if (CComboBox* pList = Combo(this, IDC_CASERVER_ISSUER)) {
        pList->ResetContent();
        pList->AddString(LoadString(IDS_ANY_TRUSTED_CA));
        // Row 0 stands for any trusted CA and root i sits at row i + 1; the search below and
        // StorePage rely on this shift. A root without an issuer name is listed by its friendly
        // name, so no certificate loses its row.
        for (const CertDescription* d : m_Roots)
            pList->AddString(d->pszIssuer ? std::string(d->pszIssuer) : FriendlyNameText(d));
    }
    m_bUseServerCert = m_dot1x.UseServerCert ? 1 : 0;
    m_bIntermediate = m_dot1x.IntermediateCert ? 1 : 0;
    m_strServerName = m_dot1x.ServerName.substr(0, kDot1xTextMax);
    m_nNameRule = m_dot1x.NameRule == NAME_RULE_DOMAIN ? NAME_RULE_DOMAIN : NAME_RULE_EXACT;
    SetDlgItemText(IDC_CASERVER_INTERMEDIATE, LoadString(IDS_ALLOW_INTERMEDIATE));
    SetDlgItemText(IDC_CASERVER_NAME_EXACT, LoadString(IDS_SERVER_NAME_EXACT));
    SetDlgItemText(IDC_CASERVER_NAME_DOMAIN, LoadString(IDS_DOMAIN_NAME_SUFFIX));
    SetDlgItemText(IDC_CASERVER_USE_CHAIN, LoadString(IDS_USE_CERT_CHAIN));
    SetDlgItemText(IDC_CASERVER_SERVER_NAME_LABEL, LoadString(IDS_SERVER_NAME_LABEL));
    SetDlgItemText(IDC_CASERVER_ISSUER_LABEL, LoadString(IDS_CERT_ISSUER_LABEL));
    m_nIssuer = 0;
    if (m_dot1x.UseServerCert && m_dot1x.ServerCertLen != 0) {
        const std::uint32_t n = CertHashBytes(m_dot1x.ServerCertLen);
        for (std::size_t i = 0; i < m_Roots.size(); ++i) {
            const CertDescription* d = m_Roots[i];
            // The lengths must agree before the bytes are compared, and the capped n keeps the
            // read inside the record's field. A match at index 4 selects row 5.
            if (d->pHash && d->dwHashLen == m_dot1x.ServerCertLen && std::memcmp(d->pHash, m_dot1x.ServerCertData, n) == 0)
                m_nIssuer = static_cast<int>(i) + 1;
        }
    }
    UpdateData(FALSE);
    return TRUE;
}

// Picks up a method change made on the other page since the last visit: when the method has no
// server to check, the box is cleared and disabled before the dependent fields follow it.
BOOL C8021xCaServerPage::OnSetActive() {
    const BOOL bResult = CPropertyPage::OnSetActive();
    const bool bCheck = !m_pOwner || m_pOwner->m_bServerCheck;
    if (!bCheck) m_bUseServerCert = 0;
    if (CWnd* p = GetDlgItem(IDC_CASERVER_USE_CHAIN)) p->EnableWindow(bCheck);
    UpdateData(FALSE);
    FollowServerCheck();
    return bResult;
}

void C8021xCaServerPage::FollowServerCheck() {
    for (int id : {IDC_CASERVER_ISSUER_LABEL, IDC_CASERVER_ISSUER, IDC_CASERVER_INTERMEDIATE,
                   IDC_CASERVER_SERVER_NAME_LABEL, IDC_CASERVER_SERVER_NAME, IDC_CASERVER_NAME_EXACT,
                   IDC_CASERVER_NAME_DOMAIN})
        if (CWnd* p = GetDlgItem(id)) p->EnableWindow(m_bUseServerCert);
}

void C8021xCaServerPage::StorePage() {
    if (GetSafeHwnd() && !UpdateData(TRUE)) return;
    m_dot1x.UseServerCert = m_bUseServerCert ? 1 : 0;
    m_dot1x.IntermediateCert = m_bIntermediate ? 1 : 0;
    m_dot1x.ServerName = m_strServerName;
    m_dot1x.NameRule = m_nNameRule == NAME_RULE_DOMAIN ? NAME_RULE_DOMAIN : NAME_RULE_EXACT;
    // Without a selection (-1) the stored hash is kept. Row 0 clears it, and row 3 stores the hash
    // of m_Roots[2].
    if (m_nIssuer >= 0) {
        const std::size_t row = static_cast<std::size_t>(m_nIssuer);
        if (row >= 1 && row <= m_Roots.size() && m_Roots[row - 1]->pHash)
            SetCertHash(m_dot1x.ServerCertLen, m_dot1x.ServerCertData, m_Roots[row - 1]->pHash,
                        m_Roots[row - 1]->dwHashLen);
        else
            ClearCertHash(m_dot1x.ServerCertLen, m_dot1x.ServerCertData);
    }
}

BOOL C8021xCaServerPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_CASERVER_USE_CHAIN && HIWORD(wParam) == BN_CLICKED) {
        // Reads the new state of the box into m_bUseServerCert, which FollowServerCheck uses.
        StorePage();
        FollowServerCheck();
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

BOOL C8021xCaServerPage::OnApply() { return m_pOwner ? m_pOwner->CollectAndValidate() : TRUE; }

void C8021xCaServerPage::OnDestroy() {
    // Also empties the list, so the destructor's second call finds nothing to free.
    FreeCertDescriptions(m_Roots);
    CPropertyPage::OnDestroy();
}

// ---------------------------------------------------------------------------------------------
// Sheet

C8021xSheet::C8021xSheet(UINT nIDCaption, CWnd* pParentWnd)
    : CPropertySheet(nIDCaption, pParentWnd), m_AuthPage(this), m_CaServerPage(this) {
    // Takes away the Apply button, so the pages' OnApply is reached through OK.
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
    // The order gives the pages the indexes 0 and 1 of Dot1xPageIndex, which CollectAndValidate
    // passes to SetActivePage.
    AddPage(&m_AuthPage);
    AddPage(&m_CaServerPage);
}

C8021xSheet::~C8021xSheet() = default;

// Each page works on a copy, so a cancelled sheet leaves m_dot1x as the caller set it.
int C8021xSheet::DoModal() {
    m_AuthPage.m_dot1x = m_dot1x;
    m_CaServerPage.m_dot1x = m_dot1x;
    return CPropertySheet::DoModal();
}

BOOL C8021xSheet::CollectAndValidate() {
    // A page that was not opened has no window and keeps the record from DoModal; storing it would
    // replace that record with members no dialog has loaded, clearing the client hash for one.
    if (m_AuthPage.GetSafeHwnd()) m_AuthPage.StorePage();
    if (m_CaServerPage.GetSafeHwnd()) m_CaServerPage.StorePage();
    const Dot1xSettings& a = m_AuthPage.m_dot1x;
    const Dot1xSettings& c = m_CaServerPage.m_dot1x;
    // Built aside so that a failed check leaves m_dot1x untouched. The OnApply of both pages leads
    // here, and each run gathers the record again from the pages.
    Dot1xSettings r = m_dot1x;
    r.AuthenProtocol = a.AuthenProtocol;
    r.TunnelProtocol = a.TunnelProtocol;
    r.SessionResumption = a.SessionResumption;
    r.ID = a.ID;
    r.Password = a.Password;
    r.TunnelID = a.TunnelID;
    r.TunnelPassword = a.TunnelPassword;
    r.PasswordMode = a.PasswordMode;
    r.UseClientCert = a.UseClientCert;
    if (a.UseClientCert)
        SetCertHash(r.ClientCertLen, r.ClientCertData, a.ClientCertData, a.ClientCertLen);
    else
        ClearCertHash(r.ClientCertLen, r.ClientCertData);
    // MD5-Challenge has no server certificate to check, whether or not the CA page was seen since.
    r.UseServerCert = m_bServerCheck ? c.UseServerCert : 0;
    if (r.UseServerCert) {
        r.IntermediateCert = c.IntermediateCert;
        r.ServerName = TrimBlanks(c.ServerName);
        r.NameRule = c.NameRule;
        SetCertHash(r.ServerCertLen, r.ServerCertData, c.ServerCertData, c.ServerCertLen);
    } else {
        // Without a server check the related fields return to their defaults, so an earlier server
        // name or root hash does not linger in the record.
        r.IntermediateCert = 0;
        r.ServerName.clear();
        r.NameRule = NAME_RULE_EXACT;
        ClearCertHash(r.ServerCertLen, r.ServerCertData);
    }
    const Dot1xCheck check = CheckDot1xSettings(r);
    if (check.nMessage) {
        AfxMessageBox(check.nMessage, MB_ICONSTOP);
        // Brings up the page with the offending entry; the FALSE then keeps the sheet open for a
        // correction.
        SetActivePage(check.nPage);
        return FALSE;
    }
    m_dot1x = r;
    return TRUE;
}
