// What the site survey page asks of the profile page and of the security dialog.
#include <cstring>
#include <memory>

#include "platform/crypto/Crypto.h"
#include "security/AuthSecuDlg.h"
#include "security/Dot1xSettings.h"
#include "settings/ProfilePage.h"
#include "ui/QuPropSheet.h"
#include "ui/SiteSurvPage.h"
#include "ui/SurveyJoin.h"

namespace {

// Null when the page has no sheet or sits in a sheet of another class. The result is the sheet's
// own member even when that page is not in the tab row, so callers must still check its window or
// index.
CProfilePage* ProfilePageOf(const CSiteSurvPage& page) {
    auto* pSheet = dynamic_cast<CQuPropSheet*>(page.GetSheet());
    return pSheet ? &pSheet->m_ProfilePage : nullptr;
}

}  // namespace

SurveyProfileView SurveyProfilePage(const CSiteSurvPage& page) {
    SurveyProfileView view;
    // Without a window the view goes back as constructed, with bWindow not set here, and the
    // page's current profile is not read.
    if (CProfilePage* pProfile = ProfilePageOf(page); pProfile && pProfile->GetSafeHwnd()) {
        view.bWindow = true;
        view.strCurProfile = pProfile->m_strCurProfile;
        view.strCurSsid = pProfile->m_strCurSsid;
    }
    return view;
}

// Gives 0 when the profile page cannot be reached, otherwise the result of AddProfile. Only a
// result of 1 brings the profile tab to the front.
int SurveyAddProfile(CSiteSurvPage& page, const std::string& ssid, int nEncryption, int nAuth, int nNetworkType,
                     int nChannel) {
    CProfilePage* pProfile = ProfilePageOf(page);
    CPropertySheet* pSheet = page.GetSheet();
    if (!pProfile || !pSheet) return 0;
    // A page is made when its tab is first shown, and the window opens on Site Survey: a profile
    // tab not visited yet is made now, the visible tab kept.
    if (!pProfile->GetSafeHwnd() && pSheet->GetPageIndex(pProfile) >= 0) {
        // The active index has to be read before the switch, or the way back to the user's tab is
        // lost.
        const int nActive = pSheet->GetActiveIndex();
        pSheet->SetActivePage(pProfile);
        pSheet->SetActivePage(nActive);
    }
    // Still no window means the page is not in the tab row or could not be made, so nothing is
    // added.
    if (!pProfile->GetSafeHwnd()) return 0;
    const int nAdded = pProfile->AddProfile(ssid, nEncryption, nAuth, nNetworkType, nChannel);
    // The editor may have ended with the window (the agent shutting down): look again.
    if (nAdded == 1 && pSheet && pSheet->GetSafeHwnd() && pSheet->GetPageIndex(pProfile) >= 0)
        pSheet->SetActivePage(pProfile);
    return nAdded;
}

namespace {

// The dialog preselects by a stored mode: the mode of each row of the preselection.
int StoredModeOfRow(int nRow, int nNetworkType) {
    switch (nRow) {
        case SURVEY_AUTH_SHARED: return AUTH_MODE_SHARED;
        // This row has two meanings, told apart by the network type: zero preselects WPA-None,
        // anything else the open mode.
        case SURVEY_AUTH_LEAP_OR_WPA_NONE: return nNetworkType ? AUTH_MODE_OPEN : AUTH_MODE_WPA_NONE;
        case SURVEY_AUTH_WPA: return AUTH_MODE_WPA;
        case SURVEY_AUTH_WPA_PSK: return AUTH_MODE_WPA_PSK;
        case SURVEY_AUTH_WPA2: return AUTH_MODE_WPA2;
        case SURVEY_AUTH_WPA2_PSK: return AUTH_MODE_WPA2_PSK;
        default: return AUTH_MODE_OPEN;
    }
}


}  // namespace

// The answer is both input and output: its network type and rows preselect the dialog, and OK
// overwrites it with the choices made. On cancel it is left exactly as the caller passed it.
BOOL RunSurveySecurityDialog(CSiteSurvPage& page, SurveySecurityAnswer& answer) {
    auto dlg = std::make_unique<CAuthSecuDlg>(&page);
    // The page only borrows this pointer while the dialog runs; the unique_ptr here owns the
    // dialog.
    page.m_pAuthDlg = dlg.get();
    dlg->m_nNetworkType = answer.nNetworkType;
    dlg->m_nAuthMode = StoredModeOfRow(answer.nAuthIndex, answer.nNetworkType);
    dlg->m_nAuthIndex = answer.nAuthIndex;
    dlg->m_nEncryptIndex = answer.nEncryptIndex;
    const bool bOk = dlg->DoModal() == IDOK;
    if (bOk) {
        answer.nAuthIndex = dlg->m_nAuthIndex;
        answer.nEncryptIndex = dlg->m_nEncryptIndex;
        answer.b8021x = dlg->m_b8021x;
        answer.bCcx2 = dlg->m_bCcx2;
        answer.bCckm = dlg->m_bCckm;
        answer.nLeapCipher = dlg->m_nLeapCipher;
        answer.strLeapUser = dlg->m_strLeapUser;
        answer.strLeapPassword = dlg->m_strLeapPassword;
        answer.strWpaPsk = dlg->m_strWpaPsk;
        answer.nDefaultKey = dlg->m_nDefaultKey;
        // When the dialog holds no key block, the keys and lengths already in the answer stay as
        // they were.
        if (dlg->HasWepKeyBlock()) {
            const auto& block = dlg->GetWepKeyBlock();
            for (int i = 0; i < 4; ++i) {
                // The block holds four key fields of equal size back to back, followed by one
                // length byte per key. For i = 2 the key starts two fields in, and its length is
                // the third byte after the fourth field.
                std::memcpy(answer.WepKey[i], block.data() + i * kSurveyWepKeyField, kSurveyWepKeyField);
                answer.WepKeyLength[i] = block[4 * kSurveyWepKeyField + static_cast<std::size_t>(i)];
            }
        }
        const Dot1xSettings& d = dlg->m_dot1x;
        SurveyDot1x& out = answer.dot1x;
        out.AuthenProtocol = static_cast<std::uint32_t>(d.AuthenProtocol);
        out.TunnelProtocol = static_cast<std::uint32_t>(d.TunnelProtocol);
        out.SessionResumption = static_cast<std::uint32_t>(d.SessionResumption);
        out.PasswordMode = static_cast<std::uint32_t>(d.PasswordMode);
        out.UseClientCert = static_cast<std::uint32_t>(d.UseClientCert);
        out.UseServerCert = static_cast<std::uint32_t>(d.UseServerCert);
        out.IntermediateCert = static_cast<std::uint32_t>(d.IntermediateCert);
        out.NameRule = static_cast<std::uint32_t>(d.NameRule);
        out.strIdentity = d.ID;
        out.strPassword = d.Password;
        out.strTunnelId = d.TunnelID;
        out.strTunnelPassword = d.TunnelPassword;
        out.strServerName = d.ServerName;
        // The stored length is turned into a byte count by CertHashBytes, and assign replaces
        // whatever the vector held before, so a count of zero leaves it empty.
        out.ClientCert.assign(d.ClientCertData, d.ClientCertData + CertHashBytes(d.ClientCertLen));
        out.ServerCert.assign(d.ServerCertData, d.ServerCertData + CertHashBytes(d.ServerCertLen));
    }
    // The dialog's copies of the secrets go with it.
    zentrel::crypto::wipe(dlg->m_strWpaPsk);
    // The wiping stands outside the OK branch because typed secrets remain in the dialog after a
    // cancel too. It must follow the copying above, or the answer would receive wiped text. The
    // copies in the answer are left for the caller to clear.
    zentrel::crypto::wipe(dlg->m_strLeapPassword);
    zentrel::crypto::wipe(dlg->m_dot1x.Password);
    zentrel::crypto::wipe(dlg->m_dot1x.TunnelPassword);
    // Cleared while the dialog still exists; it is destroyed on return, and the page would
    // otherwise keep a dangling pointer.
    page.m_pAuthDlg = nullptr;
    return bOk ? TRUE : FALSE;
}
