#include "app/OtpDlg.h"

#include "res/Resource.h"

COtpDlg::COtpDlg(CWnd* pParent) : CDialog(IDD_OTP, pParent) {}

BOOL COtpDlg::OnInitDialog() { return CDialog::OnInitDialog(); }

void COtpDlg::OnOK() { CDialog::OnOK(); }

void COtpDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }
