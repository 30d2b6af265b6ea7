/*
 * Lets the user pick one certificate and passes ownership of its description to the caller.
 * OnInitDialog loads the store into m_List and shows entry i in row i; OnOK turns the focused row
 * back into an entry and moves it to m_pChosen, from where TakeChosen gives it away. A chosen
 * description that is not taken is released by the destructor.
 */
#include "security/SelectCertDlg.h"

#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"

CSelectCertDlg::CSelectCertDlg(const CertDescription* pCurrent, CWnd* pParent)
    : CDialog(IDD_SELECT_CERT, pParent), m_pCurrent(pCurrent) {}

CSelectCertDlg::~CSelectCertDlg() {
    FreeCertDescriptions(m_List);
    FreeCertDescription(m_pChosen);
}

// Clearing the member makes the caller the sole owner: a second call returns null.
CertDescription* CSelectCertDlg::TakeChosen() {
    CertDescription* p = m_pChosen;
    m_pChosen = nullptr;
    return p;
}

void CSelectCertDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SELCERT_LIST, m_ctlList);
}

BOOL CSelectCertDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_ctlList.SetExtendedStyle(m_ctlList.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    CRect rc;
    m_ctlList.GetClientRect(&rc);
    // A quarter of the client width, with the tenth rounded down first: 405 pixels give 40 * 2.5 =
    // 100 per column.
    const int nWidth = static_cast<int>((rc.Width() / 10) * 2.5);
    const UINT titles[] = {IDS_CERT_ISSUED_TO, IDS_CERT_ISSUED_BY, IDS_CERT_EXPIRED_ON, IDS_CERT_FRIENDLY_NAME};
    for (int i = 0; i < 4; ++i) m_ctlList.InsertColumn(i, LoadString(titles[i]), LVCFMT_LEFT, nWidth);
    SetDlgItemText(IDOK, LoadString(IDS_OK));
    SetDlgItemText(IDCANCEL, LoadString(IDS_CANCEL));
    SetWindowText(LoadString(IDS_CERT_SELECTION));

    EnumStoreCertificates(m_List, "MY");
    m_ctlList.DeleteAllItems();
    for (int i = 0; i < static_cast<int>(m_List.size()); ++i) {
        const CertDescription* d = m_List[static_cast<std::size_t>(i)];
        m_ctlList.InsertItem(i, CertText(d->pszSubject));
        m_ctlList.SetItemText(i, COL_ISSUED_BY, CertText(d->pszIssuer));
        m_ctlList.SetItemText(i, COL_EXPIRED_ON, CertText(d->pszExpiry));
        m_ctlList.SetItemText(i, COL_FRIENDLY_NAME, FriendlyNameText(d));
    }
    // One selection at a time: the last matching row keeps it.
    for (int i = 0; i < static_cast<int>(m_List.size()); ++i)
        if (CertDescriptionMatches(m_pCurrent, m_List[static_cast<std::size_t>(i)]))
            m_ctlList.SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return TRUE;
}

void CSelectCertDlg::OnOK() {
    const int nItem = m_ctlList.GetNextItem(-1, LVNI_FOCUSED);
    // Without a focused row GetNextItem gives -1; the message is shown and the dialog stays open.
    if (nItem < 0 || static_cast<std::size_t>(nItem) >= m_List.size()) {
        AfxMessageBox(IDS_MUST_SELECT_CERT, MB_ICONSTOP);
        return;
    }
    FreeCertDescription(m_pChosen);
    m_pChosen = m_List[static_cast<std::size_t>(nItem)];
    // The slot is nulled before the list is freed, since the chosen description must outlive it.
    m_List[static_cast<std::size_t>(nItem)] = nullptr;
    FreeCertDescriptions(m_List);
    EndDialog(IDOK);
}

void CSelectCertDlg::OnCancel() {
    FreeCertDescriptions(m_List);
    EndDialog(IDCANCEL);
}
