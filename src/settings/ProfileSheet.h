#pragma once
// CProfileSheet: the modal profile editor. Its configuration page comes first, the security page
// second; it loads a profile key into them (ReadProfile), checks the input in a fixed order when
// the user confirms (ValidateAndSave) and stores it (WriteProfile).
#include <cstdint>
#include <string>

#include "platform/toolkit/PropertySheet.h"
#include "security/AuthSecuPage.h"
#include "settings/ProfileData.h"
#include "settings/SysConfigPage.h"

class CProfileSheet : public CPropertySheet, public IAuthSecuOwner {
public:
    explicit CProfileSheet(UINT nIDCaption, CWnd* pParentWnd = nullptr);
    ~CProfileSheet() override;

    // Fills the pages before the window exists: a new profile from the given values (add mode),
    // or the stored profile of that name (edit mode).
    void SetProfileData(const std::string& strName, const std::string& strSsid, int nEncryption, int nAuthMode,
                        std::uint8_t bAddMode, int nNetworkType, int nChannel);
    // Checks, in order, name, SSID, security, LEAP and the name's uniqueness, each with its
    // message and page; stores the profile when all pass.
    BOOL ValidateAndSave() override;
    BOOL IsProfileSaved() const override { return m_bSaved ? TRUE : FALSE; }
    // The checks of ValidateAndSave before the name's uniqueness, on what the pages hold, each
    // with its message and page; FALSE on the first failure.
    BOOL CheckInput();
    // Those checks on a profile that came from elsewhere (an imported file), without a window
    // and without showing anything: the first failure's message, or empty when it passes.
    static std::string CheckProfileData(const ProfileData& data);
    // The profile named m_strOrgProfileName into the pages; FALSE when its key is missing.
    BOOL ReadProfile();
    // The pages into the profile named by the configuration page; FALSE when the key cannot be
    // created.
    BOOL WriteProfile();
    // 0 a profile of that name exists, 1 none, 2 "Profile\Station" cannot be opened.
    static int IsProfileNameUnique(const std::string& strName);

    // The configuration page follows its network type into the security page.
    void SetSecurityNetworkType(int nNetworkType);
    // The list row texts of what was saved.
    std::string AuthenticationText() const;
    std::string EncryptionText() const;
    std::string NetworkTypeText() const;

    CSysConfigPage m_SysConfigPage;
    CAuthSecuPage m_AuthSecuPage;
    std::string m_strOrgProfileName;
    std::uint8_t m_bAddMode = 0;
    int m_bSaved = 0;

private:
    void PagesToData(ProfileData& data) const;
    void DataToPages(const ProfileData& data);
    void ShowConfigPage();
};
