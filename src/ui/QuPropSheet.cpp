#include "ui/QuPropSheet.h"

#include <cstdlib>
#include <cstring>

#include "app/OsFacts.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"

int G_enumConfigTool = -1;  // until the first probe (GetConfigToolState)

namespace {

BOOL RegisterPageWanted() {
    const char* value = std::getenv(kRegisterPageEnvironment);
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace

CQuPropSheet::CQuPropSheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CQuPropSheet(nIDCaption, pParentWnd, iSelectPage, &m_ProfilePage, &m_SiteSurvPage) {}

CQuPropSheet::CQuPropSheet(const std::string& caption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(caption, pParentWnd, iSelectPage), m_pProfilePage(&m_ProfilePage), m_pSiteSurveyPage(&m_SiteSurvPage) {
    AddPages();
}

CQuPropSheet::CQuPropSheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage, CPropertyPage* pProfilePage,
                           CPropertyPage* pSiteSurveyPage)
    : CPropertySheet(nIDCaption, pParentWnd, iSelectPage),
      m_pProfilePage(pProfilePage),
      m_pSiteSurveyPage(pSiteSurveyPage) {
    AddPages();
}

CQuPropSheet::~CQuPropSheet() = default;

BOOL CQuPropSheet::ProfilePageAllowed() {
    return G_enumConfigTool != CONFIG_TOOL_ZERO_CONFIG && G_bAdministrator == 1;
}

void CQuPropSheet::AddPages() {
    // Tab order: Profile, Link Status, Site Survey, Statistics, Advanced, About.
    if (m_pProfilePage && ProfilePageAllowed()) AddPage(m_pProfilePage);
    AddPage(&m_LinkStatusPage);
    if (m_pSiteSurveyPage) AddPage(m_pSiteSurveyPage);
    AddPage(&m_StatisticPage);
    AddPage(&m_AdvancePage);
    AddPage(&m_AboutPage);
    // The register page is an engineer's tool: constructed always, shown only on request.
    if (RegisterPageWanted()) AddPage(&m_RegSetPage);

    m_psh.dwFlags |= PSH_MODELESS | PSH_USEHICON;
    m_psh.hIcon = AfxLoadIcon(IDI_APP);
    m_psh.nStartPage = 0;
}

BOOL CQuPropSheet::OnInitDialog() {
    CPropertySheet::OnInitDialog();

    // A single enabled OK button where Apply would be; the other standard buttons stay out of
    // sight as on every modeless sheet.
    CWnd* pApply = GetDlgItem(ID_APPLY_NOW);
    CWnd* pOk = GetDlgItem(IDOK);
    if (pApply && pOk) {
        CRect rect;
        pApply->GetWindowRect(&rect);
        ScreenToClient(&rect);
        pOk->ShowWindow(SW_SHOW);
        pOk->EnableWindow(TRUE);
        pOk->MoveWindow(rect);
    }
    if (pApply) pApply->ShowWindow(SW_HIDE);
    if (CWnd* pCancel = GetDlgItem(IDCANCEL)) pCancel->ShowWindow(SW_HIDE);

    if (m_pSiteSurveyPage && GetPageIndex(m_pSiteSurveyPage) >= 0) SetActivePage(m_pSiteSurveyPage);
    return TRUE;
}

BOOL CQuPropSheet::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_LBUTTONUP) {
        CWnd* pOk = GetDlgItem(IDOK);
        if (pOk && pMsg->hwnd == pOk->GetSafeHwnd()) {
            OnClose();
            return TRUE;
        }
    }
    return CPropertySheet::PreTranslateMessage(pMsg);
}

void CQuPropSheet::RefreshPageSet() {
    if (!GetSafeHwnd()) return;
    // No steering for a standard user: the survey page forgets the network it keeps to.
    if (G_bAdministrator == 0 && G_enumConfigTool != CONFIG_TOOL_ZERO_CONFIG) {
        if (CSiteSurvPage* pSurvey = SiteSurvPage()) pSurvey->m_bJoinSsid = pSurvey->m_bJoinBssid = 0;
    }
    if (!m_pProfilePage) return;
    // Whether the profile page is in the row is asked of the page itself: the engineers'
    // register page would make a page count wrong.
    const BOOL bHasProfile = GetPageIndex(m_pProfilePage) >= 0;
    if (!ProfilePageAllowed()) {
        if (bHasProfile) RemovePage(m_pProfilePage);
        return;
    }
    if (!bHasProfile) {
        AddPage(m_pProfilePage);
        const int nActive = GetActiveIndex();
        SetActivePage(m_pProfilePage);
        SetActivePage(nActive);
    }
}
