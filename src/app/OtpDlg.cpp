/*
 * Runs the one-time-password prompt. Text moves between the edits and the two strings in
 * DoDataExchange, which UpdateData(TRUE) triggers on OK, and the password is overwritten at the
 * latest when the dialog is destroyed.
 */
#include "app/OtpDlg.h"

#include <algorithm>

#include "platform/crypto/Crypto.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/MessageBox.h"
#include "res/Resource.h"

namespace {
// The supplicant's text buffers hold 127 characters and the terminator.
constexpr UINT kMaxOtpChars = 127;
}  // namespace

COtpDlg::COtpDlg(CWnd* pParent) : CDialog(IDD_OTP, pParent) {}

COtpDlg::~COtpDlg() {
    WipePassword();
}

// The characters are overwritten first because clear() alone only resets the length and leaves
// them in the buffer.
void COtpDlg::WipePassword() {
    std::fill(m_strPassword.begin(), m_strPassword.end(), '\0');
    m_strPassword.clear();
}

BOOL COtpDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (auto* pEdit = static_cast<CEdit*>(GetDlgItem(IDC_OTP_IDENTITY))) pEdit->SetLimitText(kMaxOtpChars);
    if (auto* pEdit = static_cast<CEdit*>(GetDlgItem(IDC_OTP_PASSWORD))) pEdit->SetLimitText(kMaxOtpChars);
    return TRUE;
}

// The strings are stale until UpdateData has run. The identity is checked first, so with both
// fields empty only its message appears.
void COtpDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    if (m_strIdentity.empty()) {
        AfxMessageBox(IDS_MUST_INPUT_IDENTITY);
        if (CWnd* pEdit = GetDlgItem(IDC_OTP_IDENTITY)) GotoDlgCtrl(pEdit);
        return;
    }
    if (m_strPassword.empty()) {
        AfxMessageBox(IDS_MUST_INPUT_PASSWORD);
        if (CWnd* pEdit = GetDlgItem(IDC_OTP_PASSWORD)) GotoDlgCtrl(pEdit);
        return;
    }
    EndDialog(IDOK);
}

void COtpDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_OTP_IDENTITY, m_strIdentity);
    DDX_Text(pDX, IDC_OTP_PASSWORD, m_strPassword);
}
