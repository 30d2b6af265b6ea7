/*
 * Prompts for a network name and leaves it in m_strSsid: OnInitDialog sets the texts and the
 * typing limit, and OnOK moves the edit into the member and closes the dialog only when the
 * transfer succeeds and the name is not empty.
 */
#include "ui/HiddenSsidDlg.h"

#include "platform/toolkit/Controls.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"

CHiddenSsidDlg::CHiddenSsidDlg(CWnd* pParent) : CDialog(IDD_HIDDEN_SSID, pParent) {}

CHiddenSsidDlg::~CHiddenSsidDlg() = default;

BOOL CHiddenSsidDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(" ");
    SetDlgItemText(IDC_HIDDEN_SSID_PROMPT, LoadString(IDS_HIDDEN_SSID_PROMPT));
    SetDlgItemText(IDOK, LoadString(IDS_OK));
    SetDlgItemText(IDCANCEL, LoadString(IDS_CANCEL));
    if (auto* pEdit = dynamic_cast<CEdit*>(GetDlgItem(IDC_HIDDEN_SSID))) {
        pEdit->SetLimitText(kMaxSsidChars);
        GotoDlgCtrl(pEdit);
    }
    return FALSE;  // the focus is on the edit
}

void CHiddenSsidDlg::OnOK() {
    // A failed length check ends here with the dialog still open.
    if (!UpdateData(TRUE)) return;
    if (m_strSsid.empty()) {
        AfxMessageBox(IDS_HIDDEN_SSID_PROMPT);
        if (CWnd* pEdit = GetDlgItem(IDC_HIDDEN_SSID)) GotoDlgCtrl(pEdit);
        return;
    }
    EndDialog(IDOK);
}

void CHiddenSsidDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_HIDDEN_SSID, m_strSsid);
    // The check comes after the transfer because it tests the string DDX_Text has just read.
    DDV_MaxChars(pDX, m_strSsid, kMaxSsidChars);
}
