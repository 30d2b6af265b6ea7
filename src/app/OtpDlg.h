#pragma once
// The one-time-password prompt for PEAP with a token card (dialog 236). OK accepts only when
// both texts are filled in; there is no Cancel button.
#include <string>

#include "platform/toolkit/Dialog.h"

class COtpDlg : public CDialog {
public:
    explicit COtpDlg(CWnd* pParent = nullptr);
    ~COtpDlg() override;

    // The prompt's window exists (it is being shown).
    BOOL IsOpen() const { return GetSafeHwnd() != nullptr; }
    // Overwrites and empties the password once it has been handed on.
    void WipePassword();

    std::string m_strIdentity;  // edit 1135 "Tunnel Identity"
    std::string m_strPassword;  // edit 1136 "Tunnel Password"

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* pDX) override;
};
