#pragma once
// The SSID of a hidden network, asked before the site survey joins it (dialog 197). OK with an
// empty SSID says so and keeps the prompt open.
#include <string>

#include "platform/toolkit/Dialog.h"

inline constexpr int kMaxSsidChars = 32;

class CHiddenSsidDlg : public CDialog {
public:
    explicit CHiddenSsidDlg(CWnd* pParent = nullptr);
    ~CHiddenSsidDlg() override;

    std::string m_strSsid;  // edit 1062, at most 32 characters

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* pDX) override;
};
