#pragma once
// The one-time-password prompt for PEAP with a token card (dialog 236).
#include <string>

#include "platform/toolkit/Dialog.h"

class COtpDlg : public CDialog {
public:
    explicit COtpDlg(CWnd* pParent = nullptr);

    std::string m_strIdentity;  // edit 1135 "Tunnel Identity"
    std::string m_strPassword;  // edit 1136 "Tunnel Password"

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* pDX) override;
};
