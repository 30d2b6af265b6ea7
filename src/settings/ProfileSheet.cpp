/*
 * Edits one wireless profile through two property pages and moves it to and from its registry key.
 * SetProfileData fills the pages, from its arguments in add mode or through ReadProfile otherwise.
 * ValidateAndSave pulls the controls back into the page members, runs CheckInput and the name
 * check, then calls WriteProfile. In both directions the fields pass through a ProfileData value,
 * filled by PagesToData and emptied by DataToPages. The checks look at page members rather than
 * controls, which lets CheckProfileData run them on a sheet that never gets a window.
 */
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

CProfileSheet::CProfileSheet(UINT nIDCaption, CWnd* pParentWnd) : CPropertySheet(nIDCaption, pParentWnd) {
    AddPage(&m_SysConfigPage);
    AddPage(&m_AuthSecuPage);
    m_AuthSecuPage.SetOwner(this);
    // The pages never mark themselves changed: Apply stays disabled.
}

CProfileSheet::~CProfileSheet() = default;

// Each page holds its own copy of the network type. CheckInput uses the configuration page's copy
// for the SSID rule and this one for the LEAP rule, so a change has to reach both.
void CProfileSheet::SetSecurityNetworkType(int nNetworkType) {
    m_AuthSecuPage.m_nNetworkType = nNetworkType;
}

// In edit mode ReadProfile supplies the fields, and nEncryption, nAuthMode, nNetworkType and
// nChannel are not used. strSsid then stays in the page only if the profile key cannot be opened.
void CProfileSheet::SetProfileData(const std::string& strName, const std::string& strSsid, int nEncryption,
                                   int nAuthMode, std::uint8_t bAddMode, int nNetworkType, int nChannel) {
    m_SysConfigPage.m_strProfileName = strName;
    m_strOrgProfileName = strName;
    m_SysConfigPage.m_strSsid = strSsid;
    m_bAddMode = bAddMode;

    // Read before the modes part, because DataToPages does not set these two members and edit mode
    // needs them as well. If the key or the value cannot be read, they keep what they held.
    reg::Key adapter;
    if (!G_strAdapterKey.empty() && reg::openKey(reg::hklm(), G_strAdapterKey, reg::kRead, adapter) == reg::kSuccess) {
        std::uint32_t ulCcx2 = 0;
        if (ReadCcx2Control(adapter, &ulCcx2)) {
            m_AuthSecuPage.m_bCcx2 = (ulCcx2 & CCX2_ENABLED) ? 1 : 0;
            // CCKM counts only together with CCX2. A word with just the CCKM bit set leaves
            // m_bCckm as it was.
            if (m_AuthSecuPage.m_bCcx2) m_AuthSecuPage.m_bCckm = (ulCcx2 & CCX2_CCKM) ? 1 : 0;
        }
    }
    adapter.close();

    if (!bAddMode) {
        ReadProfile();
        return;
    }
    m_AuthSecuPage.m_nAuthMode = nAuthMode;
    m_SysConfigPage.m_nNetworkType = nNetworkType;
    m_AuthSecuPage.m_nNetworkType = nNetworkType;
    if (nNetworkType == NETWORK_TYPE_ADHOC) m_SysConfigPage.m_strChannel = std::to_string(nChannel);
    // Picks the row of the authentication list. Rows 5 and 6 are used only when OsOffersWpa2 says
    // so; otherwise WPA2 falls back to the WPA row 3 and WPA2-PSK to the WPA-PSK row 4. Modes
    // without a case leave the row unchanged.
    switch (nAuthMode) {
        case AUTH_WPA_NONE:
            m_AuthSecuPage.m_nAuthIndex = 2;
            break;
        case AUTH_WPA:
            m_AuthSecuPage.m_nAuthIndex = 3;
            break;
        case AUTH_WPA_PSK:
            m_AuthSecuPage.m_nAuthIndex = 4;
            break;
        case AUTH_WPA2:
            m_AuthSecuPage.m_nAuthIndex = OsOffersWpa2() ? 5 : 3;
            break;
        case AUTH_WPA2_PSK:
            m_AuthSecuPage.m_nAuthIndex = OsOffersWpa2() ? 6 : 4;
            break;
        default:
            break;
    }
    // This is a list row, not an encryption code: WEP and AES select row 1, other codes such as
    // TKIP select row 0. WriteProfile later puts the stored code into the same member.
    m_AuthSecuPage.m_nEncryptIndex = (nEncryption == ENCRYPT_WEP || nEncryption == ENCRYPT_AES) ? 1 : 0;
    m_SysConfigPage.m_nAdhocMode = DefaultAdhocMode(G_bSupportABand);
}

namespace {

// The fields a profile's pages and its stored data hold alike, each handed to `link` as (page's,
// data's); both directions go through this one list, so neither can miss a field.
template <class SysPage, class AuthPage, class Data, class Link>
void EachSharedField(SysPage& c, AuthPage& a, Data& d, Link link) {
    // The parameter types are deduced, so PagesToData can pass const pages with a writable
    // ProfileData and DataToPages the reverse. A field added here must be assignable both ways.
    link(c.m_strSsid, d.strSsid);
    link(c.m_strChannel, d.strChannel);
    // Only the configuration page's copy is linked; DataToPages sets the security page's copy
    // itself.
    link(c.m_nNetworkType, d.nNetworkType);
    link(c.m_nPreamble, d.nPreamble);
    link(c.m_bAcPowerCam, d.bAcPowerCam);
    link(c.m_nPowerSaveMode, d.nPowerSaveMode);
    link(c.m_nTxPower, d.nTxPower);
    link(c.m_bUseRts, d.bUseRts);
    link(c.m_nRtsThreshold, d.nRtsThreshold);
    link(c.m_bUseFrag, d.bUseFrag);
    link(c.m_nFragThreshold, d.nFragThreshold);
    link(c.m_nAdhocMode, d.nAdhocMode);
    link(a.m_nAuthMode, d.nAuthMode);
    link(a.m_nEncryptIndex, d.nEncryptIndex);
    link(a.m_bLeap, d.bLeap);
    link(a.m_nLeapCipher, d.nLeapCipher);
    link(a.m_b8021x, d.b8021x);
    link(a.m_strLeapUser, d.strLeapUser);
    link(a.m_strLeapPassword, d.strLeapPassword);
    link(a.m_strWpaPsk, d.strWpaPsk);
    link(a.m_nDefaultKey, d.nDefaultKey);
    // Both the hex and the ASCII text of each key slot travel, whichever format is selected, so
    // switching the format loses neither.
    for (int i = 0; i < 4; ++i) {
        link(a.m_nKeyFormat[i], d.nKeyFormat[i]);
        link(a.m_strHexKey[i], d.strHexKey[i]);
        link(a.m_strAsciiKey[i], d.strAsciiKey[i]);
    }
    auto& x = a.m_dot1x;
    link(x.AuthenProtocol, d.nAuthenProtocol);
    link(x.TunnelProtocol, d.nTunnelProtocol);
    link(x.SessionResumption, d.nSessionResumption);
    link(x.PasswordMode, d.nPasswordMode);
    link(x.UseClientCert, d.bUseClientCert);
    link(x.UseServerCert, d.bUseServerCert);
    link(x.IntermediateCert, d.bIntermediateCert);
    link(x.NameRule, d.nNameRule);
    link(x.ID, d.strId);
    link(x.Password, d.strPassword);
    link(x.TunnelID, d.strTunnelId);
    link(x.TunnelPassword, d.strTunnelPassword);
    link(x.ServerName, d.strServerName);
}

}  // namespace

void CProfileSheet::PagesToData(ProfileData& d) const {
    // The shared list leaves the name out, so the caller's name is kept here and put back at the
    // end if the page's name is empty.
    const std::string strName = d.strProfileName;
    const CAuthSecuPage& a = m_AuthSecuPage;
    const CSysConfigPage& c = m_SysConfigPage;
    EachSharedField(c, a, d, [](const auto& page, auto& data) { data = page; });
    // The adapter's CCX abilities are the machine's, not the profile's: they go one way only.
    d.bCcx2 = a.m_bCcx2;
    d.bCckm = a.m_bCckm;
    const Dot1xSettings& x = a.m_dot1x;
    // CertHashBytes turns the length member into the number of bytes to copy; assign replaces
    // whatever the vector held before.
    d.clientCertHash.assign(x.ClientCertData, x.ClientCertData + CertHashBytes(x.ClientCertLen));
    d.serverCertHash.assign(x.ServerCertData, x.ServerCertData + CertHashBytes(x.ServerCertLen));
    d.strProfileName = c.m_strProfileName.empty() ? strName : c.m_strProfileName;
}

// Leaves the profile name and the two CCX members alone. A caller that needs the name in the page
// sets it itself, as SetProfileData and CheckProfileData do.
void CProfileSheet::DataToPages(const ProfileData& d) {
    CAuthSecuPage& a = m_AuthSecuPage;
    EachSharedField(m_SysConfigPage, a, d, [](auto& page, const auto& data) { page = data; });
    a.m_nNetworkType = d.nNetworkType;
    Dot1xSettings& x = a.m_dot1x;
    // An empty hash arrives as length 0, and data() may then be null.
    SetCertHash(x.ClientCertLen, x.ClientCertData, d.clientCertHash.data(),
                static_cast<std::uint32_t>(d.clientCertHash.size()));
    SetCertHash(x.ServerCertLen, x.ServerCertData, d.serverCertHash.data(),
                static_cast<std::uint32_t>(d.serverCertHash.size()));
}

BOOL CProfileSheet::ReadProfile() {
    reg::Key key;
    if (OpenProfileKey(m_strOrgProfileName, reg::kRead, key) != reg::kSuccess) {
        zentrel::sys::tracef("RegOpenKeyEx '%s\\%s\\%s' failed\n", G_strAdapterKey.c_str(), REGSTR_KEY_PROFILE_STATION,
                             m_strOrgProfileName.c_str());
        return FALSE;
    }
    ProfileData data;
    // Starting from the pages' present values means that a field ReadProfileData leaves untouched
    // goes back to the page unchanged.
    PagesToData(data);
    ReadProfileData(ProfileKeySource(key), data);
    DataToPages(data);
    return TRUE;
}

BOOL CProfileSheet::WriteProfile() {
    const std::string& strName = m_SysConfigPage.m_strProfileName;
    reg::Key key;
    // The name becomes part of a path, so it is tested again here: a backslash would create a key
    // nested below another profile.
    if (G_strAdapterKey.empty() || !IsValidProfileName(strName) ||
        reg::createKey(reg::hklm(), G_strAdapterKey + "\\" + REGSTR_KEY_PROFILE_STATION + "\\" + strName, reg::kAllAccess,
                       key) != reg::kSuccess) {
        zentrel::sys::tracef("RegCreateKeyEx '%s' failed\n", strName.c_str());
        return FALSE;
    }
    ProfileData data;
    PagesToData(data);
    {
        // Groups the profile's values into one commit. WriteProfileData may adjust data, which is
        // why the members below are copied back from it afterwards.
        reg::Transaction tx(key);
        WriteProfileData(key, data);
        tx.commit();
    }
    // The list reads the adjusted mode and the stored encryption code.
    m_AuthSecuPage.m_nAuthMode = data.nAuthMode;
    m_AuthSecuPage.m_nEncryptIndex = data.nEncryptIndex;
    m_AuthSecuPage.m_b8021x = data.b8021x;
    return TRUE;
}

int CProfileSheet::IsProfileNameUnique(const std::string& strName) {
    // The leading :: selects the free function of ProfileStore; without it this member would call
    // itself endlessly.
    return ::IsProfileNameUnique(strName);
}

void CProfileSheet::ShowConfigPage() {
    // Without a window this does nothing, as CheckInput needs when CheckProfileData calls it.
    if (GetSafeHwnd()) SetActivePage(&m_SysConfigPage);
}

BOOL CProfileSheet::ValidateAndSave() {
    // A page without a window has no controls to read, so its members stay as they were loaded.
    if (m_AuthSecuPage.GetSafeHwnd()) m_AuthSecuPage.SyncToData();
    if (m_SysConfigPage.GetSafeHwnd() && !m_SysConfigPage.UpdateData(TRUE)) return FALSE;
    m_SysConfigPage.UpdateChannelText();
    if (!CheckInput()) return FALSE;

    std::string& strName = m_SysConfigPage.m_strProfileName;
    // Renaming "Home" to "Office" in edit mode asks first, then stores a second profile and leaves
    // "Home" in place. Changing it to "home" takes the other branch and skips the uniqueness
    // check, which would find the profile itself.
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
            // Does not stop the save, since WriteProfile creates its key by full path and does not
            // depend on this lookup.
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

BOOL CProfileSheet::CheckInput() {
    // A reference, so the trimmed name lands in the page member and is the one later compared and
    // stored.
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
    // Only an ad hoc profile must name its network; the other types may leave the SSID empty.
    if (m_SysConfigPage.m_nNetworkType == NETWORK_TYPE_ADHOC && m_SysConfigPage.m_strSsid.empty()) {
        AfxMessageBox(IDS_ENTER_SSID, MB_OK | MB_ICONSTOP);
        ShowConfigPage();
        return FALSE;
    }
    if (!m_AuthSecuPage.ValidateSecurity()) {
        if (GetSafeHwnd()) SetActivePage(&m_AuthSecuPage);
        return FALSE;
    }
    if (m_AuthSecuPage.m_nNetworkType == NETWORK_TYPE_INFRASTRUCTURE && !m_AuthSecuPage.ValidateLeap())
        return FALSE;
    return TRUE;
}

std::string CProfileSheet::CheckProfileData(const ProfileData& data) {
    CProfileSheet sheet(IDS_ADD_PROFILE);
    sheet.m_bAddMode = 1;
    sheet.m_SysConfigPage.m_strProfileName = data.strProfileName;
    sheet.DataToPages(data);
    // The row a shown page would select; LEAP is the row its check looks for.
    CAuthSecuPage& a = sheet.m_AuthSecuPage;
    // A LEAP flag left on a profile with another mode, say WPA-PSK, does not select the LEAP row.
    const bool bLeapRow = a.m_bLeap && a.m_nNetworkType != NETWORK_TYPE_ADHOC && a.m_nAuthMode == AUTH_OPEN;
    a.m_nAuthIndex = bLeapRow ? AUTH_ROW_LEAP : AUTH_ROW_OPEN;
    // Must exist before CheckInput runs, because it collects the message texts that would
    // otherwise be shown. The fixed sentence below covers a refusal that produced no message.
    zentrel::ui::MessageBoxCapture capture;
    if (sheet.CheckInput()) return {};
    return capture.texts().empty() ? std::string("the profile editor refuses it") : capture.texts().front();
}

std::string CProfileSheet::AuthenticationText() const {
    const CAuthSecuPage& a = m_AuthSecuPage;
    const int nMode = a.m_nAuthMode;
    // WPA modes get no suffix even when m_b8021x is set, and neither does LEAP.
    const bool bSuffix = (nMode == AUTH_OPEN || nMode == AUTH_SHARED) && a.m_b8021x && !a.m_bLeap;
    return AuthenticationCellText(nMode, a.m_bLeap, bSuffix);
}

std::string CProfileSheet::EncryptionText() const {
    // Expects an encryption code, which the member holds once WriteProfile has copied it back;
    // before that it may be a list row.
    const unsigned uId = EncryptionTextId(m_AuthSecuPage.m_nEncryptIndex);
    return uId ? LoadString(uId) : std::string();
}

std::string CProfileSheet::NetworkTypeText() const {
    const unsigned uId = NetworkTypeTextId(m_SysConfigPage.m_nNetworkType);
    return uId ? LoadString(uId) : std::string();
}
