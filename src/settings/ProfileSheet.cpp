#include "settings/ProfileSheet.h"

#include <cctype>

#include "adapter/CardSearch.h"
#include "app/OsFacts.h"
#include "platform/registry/RegRules.h"
#include "platform/system/AsciiCase.h"
#include "platform/system/Trace.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"
#include "settings/Ccx2Control.h"
#include "settings/ProfileSetting.h"
#include "settings/ProfileStore.h"
#include "settings/RegCodes.h"
#include "settings/RegSchema.h"

namespace reg = zentrel::reg;

namespace {

bool OsOffersWpa2() {
    return G_enumOsVersion == OS_WIN2000 || G_enumOsVersion == OS_WINXP || G_enumOsVersion == OS_WINXP64 ||
           G_enumOsVersion == OS_LATER_WORKSTATION;
}

constexpr int kEapMd5 = 3;

}  // namespace

CProfileSheet::CProfileSheet(UINT nIDCaption, CWnd* pParentWnd) : CPropertySheet(nIDCaption, pParentWnd) {
    AddPage(&m_SysConfigPage);
    // The pages never mark themselves changed: Apply stays disabled.
}

CProfileSheet::~CProfileSheet() = default;

void CProfileSheet::SetSecurityNetworkType(int nNetworkType) {
    m_nSecurityNetworkType = nNetworkType;
}

void CProfileSheet::SetProfileData(const std::string& strName, const std::string& strSsid, int nEncryption,
                                   int nAuthMode, std::uint8_t bAddMode, int nNetworkType, int nChannel) {
    m_SysConfigPage.m_strProfileName = strName;
    m_strOrgProfileName = strName;
    m_SysConfigPage.m_strSsid = strSsid;
    m_bAddMode = bAddMode;

    reg::Key adapter;
    if (!G_strAdapterKey.empty() && reg::openKey(reg::hklm(), G_strAdapterKey, reg::kRead, adapter) == reg::kSuccess) {
        std::uint32_t ulCcx2 = 0;
        if (ReadCcx2Control(adapter, &ulCcx2)) {
            m_Security.bCcx2 = (ulCcx2 & CCX2_ENABLED) ? 1 : 0;
            if (m_Security.bCcx2) m_Security.bCckm = (ulCcx2 & CCX2_CCKM) ? 1 : 0;
        }
    }
    adapter.close();

    if (!bAddMode) {
        ReadProfile();
        return;
    }
    m_Security.nAuthMode = nAuthMode;
    m_SysConfigPage.m_nNetworkType = nNetworkType;
    m_nSecurityNetworkType = nNetworkType;
    if (nNetworkType == NETWORK_TYPE_ADHOC) m_SysConfigPage.m_strChannel = std::to_string(nChannel);
    switch (nAuthMode) {
        case AUTH_WPA_NONE:
            m_nAuthIndex = 2;
            break;
        case AUTH_WPA:
            m_nAuthIndex = 3;
            break;
        case AUTH_WPA_PSK:
            m_nAuthIndex = 4;
            break;
        case AUTH_WPA2:
            m_nAuthIndex = OsOffersWpa2() ? 5 : 3;
            break;
        case AUTH_WPA2_PSK:
            m_nAuthIndex = OsOffersWpa2() ? 6 : 4;
            break;
        default:
            break;
    }
    m_Security.nEncryptIndex = (nEncryption == ENCRYPT_WEP || nEncryption == ENCRYPT_AES) ? 1 : 0;
    m_SysConfigPage.m_nAdhocMode = DefaultAdhocMode(G_bSupportABand);
}

void CProfileSheet::PagesToData(ProfileData& d) const {
    const std::string strName = d.strProfileName;
    d = m_Security;
    const CSysConfigPage& c = m_SysConfigPage;
    d.strProfileName = c.m_strProfileName.empty() ? strName : c.m_strProfileName;
    d.strSsid = c.m_strSsid;
    d.strChannel = c.m_strChannel;
    d.nNetworkType = c.m_nNetworkType;
    d.nPreamble = c.m_nPreamble;
    d.bAcPowerCam = c.m_bAcPowerCam;
    d.nPowerSaveMode = c.m_nPowerSaveMode;
    d.nTxPower = c.m_nTxPower;
    d.bUseRts = c.m_bUseRts;
    d.nRtsThreshold = c.m_nRtsThreshold;
    d.bUseFrag = c.m_bUseFrag;
    d.nFragThreshold = c.m_nFragThreshold;
    d.nAdhocMode = c.m_nAdhocMode;
}

void CProfileSheet::DataToPages(const ProfileData& d) {
    CSysConfigPage& c = m_SysConfigPage;
    c.m_strSsid = d.strSsid;
    c.m_strChannel = d.strChannel;
    c.m_nNetworkType = d.nNetworkType;
    c.m_nPreamble = d.nPreamble;
    c.m_bAcPowerCam = d.bAcPowerCam;
    c.m_nPowerSaveMode = d.nPowerSaveMode;
    c.m_nTxPower = d.nTxPower;
    c.m_bUseRts = d.bUseRts;
    c.m_nRtsThreshold = d.nRtsThreshold;
    c.m_bUseFrag = d.bUseFrag;
    c.m_nFragThreshold = d.nFragThreshold;
    c.m_nAdhocMode = d.nAdhocMode;
    m_Security = d;
    m_nSecurityNetworkType = d.nNetworkType;
}

BOOL CProfileSheet::ReadProfile() {
    reg::Key key;
    if (OpenProfileKey(m_strOrgProfileName, reg::kRead, key) != reg::kSuccess) {
        zentrel::sys::tracef("RegOpenKeyEx '%s\\%s\\%s' failed\n", G_strAdapterKey.c_str(), REGSTR_KEY_PROFILE_STATION,
                             m_strOrgProfileName.c_str());
        return FALSE;
    }
    ProfileData data;
    PagesToData(data);
    ReadProfileData(ProfileKeySource(key), data);
    DataToPages(data);
    return TRUE;
}

BOOL CProfileSheet::WriteProfile() {
    const std::string& strName = m_SysConfigPage.m_strProfileName;
    reg::Key key;
    if (G_strAdapterKey.empty() || !IsValidProfileName(strName) ||
        reg::createKey(reg::hklm(), G_strAdapterKey + "\\" + REGSTR_KEY_PROFILE_STATION + "\\" + strName, reg::kAllAccess,
                       key) != reg::kSuccess) {
        zentrel::sys::tracef("RegCreateKeyEx '%s' failed\n", strName.c_str());
        return FALSE;
    }
    ProfileData data;
    PagesToData(data);
    {
        reg::Transaction tx(key);
        WriteProfileData(key, data);
        tx.commit();
    }
    // The list reads the adjusted mode and the stored encryption code.
    m_Security.nAuthMode = data.nAuthMode;
    m_Security.nEncryptIndex = data.nEncryptIndex;
    m_Security.b8021x = data.b8021x;
    return TRUE;
}

int CProfileSheet::IsProfileNameUnique(const std::string& strName) {
    return ::IsProfileNameUnique(strName);
}

void CProfileSheet::ShowConfigPage() {
    if (GetSafeHwnd()) SetActivePage(&m_SysConfigPage);
}

BOOL CProfileSheet::ValidateSecurity() {
    const ProfileData& s = m_Security;
    const int nMode = s.nAuthMode;
    // The pre-shared key: a passphrase of 8-63 characters or 64 hexadecimal digits.
    if (nMode == AUTH_WPA_PSK || nMode == AUTH_WPA2_PSK ||
        (nMode == AUTH_WPA_NONE && m_nSecurityNetworkType == NETWORK_TYPE_ADHOC)) {
        bool bValid = s.strWpaPsk.size() >= 8 && s.strWpaPsk.size() <= 64;
        if (s.strWpaPsk.size() == 64) {
            for (char ch : s.strWpaPsk) {
                const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                if (!std::isalnum(static_cast<unsigned char>(up)) || up > 'F') bValid = false;
            }
        }
        if (!bValid) {
            AfxMessageBox(IDS_INVALID_WPA_PSK, MB_OK);
            return FALSE;
        }
    }
    // Keys that 802.1X hands out are not typed.
    if (s.b8021x && s.nAuthenProtocol != kEapMd5) return TRUE;
    if (nMode == AUTH_SHARED || (nMode == AUTH_OPEN && s.nEncryptIndex == 1 && !s.bLeap)) {
        auto check = [&](int i, bool bAllowEmpty) {
            const bool bAscii = s.nKeyFormat[i] == 1;
            const std::size_t n = bAscii ? s.strAsciiKey[i].size() : s.strHexKey[i].size();
            if (bAllowEmpty && n == 0) return true;
            if (bAscii ? (n == 5 || n == 13) : (n == 10 || n == 26)) return true;
            AfxMessageBox(bAscii ? IDS_WEP_KEY_ASCII_LENGTH : IDS_WEP_KEY_HEX_LENGTH, MB_OK);
            return false;
        };
        const int nDefault = s.nDefaultKey >= 0 && s.nDefaultKey < 4 ? s.nDefaultKey : 0;
        if (!check(nDefault, false)) return FALSE;
        for (int i = 0; i < 4; ++i)
            if (!check(i, true)) return FALSE;
    }
    return TRUE;
}

BOOL CProfileSheet::ValidateLeap() {
    if (m_nSecurityNetworkType != NETWORK_TYPE_INFRASTRUCTURE || !m_Security.bLeap) return TRUE;
    m_Security.strLeapUser = TrimBlanks(m_Security.strLeapUser);
    if (!m_Security.strLeapUser.empty() && !m_Security.strLeapPassword.empty()) return TRUE;
    AfxMessageBox(IDS_ERR_LEAP_ID_PASSWORD, MB_OK | MB_ICONSTOP);
    return FALSE;
}

BOOL CProfileSheet::ValidateAndSave() {
    if (m_SysConfigPage.GetSafeHwnd() && !m_SysConfigPage.UpdateData(TRUE)) return FALSE;
    m_SysConfigPage.UpdateChannelText();

    std::string& strName = m_SysConfigPage.m_strProfileName;
    strName = TrimBlanks(strName);
    if (strName.empty()) {
        AfxMessageBox(IDS_ENTER_PROFILE_NAME, MB_OK | MB_ICONSTOP);
        ShowConfigPage();
        return FALSE;
    }
    if (!IsValidProfileName(strName)) {
        AfxMessageBox(IDS_PROFILE_NAME_BACKSLASH, MB_OK | MB_ICONSTOP);
        ShowConfigPage();
        return FALSE;
    }
    if (m_SysConfigPage.m_nNetworkType == NETWORK_TYPE_ADHOC && m_SysConfigPage.m_strSsid.empty()) {
        AfxMessageBox(IDS_ENTER_SSID, MB_OK | MB_ICONSTOP);
        ShowConfigPage();
        return FALSE;
    }
    if (!ValidateSecurity()) return FALSE;
    if (!ValidateLeap()) return FALSE;

    if (m_bAddMode || !zentrel::sys::equalNoCase(strName, m_strOrgProfileName)) {
        if (!m_bAddMode && AfxMessageBox(IDS_CREATE_ANOTHER_PROFILE, MB_OKCANCEL) == IDCANCEL) {
            ShowConfigPage();
            return FALSE;
        }
        switch (IsProfileNameUnique(strName)) {
            case 0:
                AfxMessageBox(IDS_DUPLICATE_PROFILE_NAME, MB_OK | MB_ICONSTOP);
                ShowConfigPage();
                return FALSE;
            case 2:
                zentrel::sys::tracef("Registry Fail\n");
                break;
            default:
                break;
        }
    } else if (!m_bAddMode) {
        // Only the letter case changed: the existing key keeps its stored name.
        strName = m_strOrgProfileName;
    }
    WriteProfile();
    m_bSaved = 1;
    return TRUE;
}

std::string CProfileSheet::AuthenticationText() const {
    const int nMode = m_Security.nAuthMode;
    const bool bSuffix = (nMode == AUTH_OPEN || nMode == AUTH_SHARED) && m_Security.b8021x && !m_Security.bLeap;
    return AuthenticationCellText(nMode, m_Security.bLeap, bSuffix);
}

std::string CProfileSheet::EncryptionText() const {
    const unsigned uId = EncryptionTextId(m_Security.nEncryptIndex);
    return uId ? LoadString(uId) : std::string();
}

std::string CProfileSheet::NetworkTypeText() const {
    const unsigned uId = NetworkTypeTextId(m_SysConfigPage.m_nNetworkType);
    return uId ? LoadString(uId) : std::string();
}
