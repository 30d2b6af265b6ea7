/*
 * Runs the shared security settings as a modal dialog that closes with OK only after its values
 * pass the checks. OnInitDialog takes the two CCX flags from the adapter key before the shared
 * base fills the controls. OnOK pulls the controls into the members, runs the checks the chosen
 * mode calls for and packs the WEP keys last, with m_bWepKeyBlock telling the caller whether the
 * block belongs to this result.
 */
#include "security/AuthSecuDlg.h"

#include <algorithm>
#include <cstring>

#include "adapter/CardSearch.h"
#include "platform/crypto/Crypto.h"
#include "platform/registry/Registry.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"
#include "settings/Ccx2Control.h"

namespace reg = zentrel::reg;

CAuthSecuDlg::CAuthSecuDlg(CWnd* pParent) : CAuthSecuBase<CDialog>(true, IDD_AUTH_SECU_DLG, pParent) {}

CAuthSecuDlg::~CAuthSecuDlg() { zentrel::crypto::wipe(m_WepKeyBlock); }

BOOL CAuthSecuDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(LoadString(IDS_TAB_AUTH_SECURITY));
    SetDlgItemText(IDOK, LoadString(IDS_OK));
    SetDlgItemText(IDCANCEL, LoadString(IDS_CANCEL));
    // The dialog has no profile editor behind it: CCX 2.0 comes from the adapter key.
    m_bCcx2 = m_bCckm = 0;
    reg::Key key;
    if (reg::openKey(reg::hklm(), G_strAdapterKey, reg::kRead, key) == reg::kSuccess) {
        const std::uint32_t ul = GetCcx2Control(key);
        m_bCcx2 = (ul & CCX2_ENABLED) ? 1 : 0;
        m_bCckm = (ul & CCX2_CCKM) ? 1 : 0;
    }
    InitControls();
    // A dialog has no OnSetActive step like the page's, so the activation work follows at once.
    Activate();
    return TRUE;
}

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}
}  // namespace

void CAuthSecuDlg::BuildWepKeyBlock() {
    zentrel::crypto::wipe(m_WepKeyBlock);
    for (int i = 0; i < kWepKeys; ++i) {
        std::uint8_t* field = m_WepKeyBlock.data() + i * kWepKeyField;
        std::size_t n = 0;
        if (m_nKeyFormat[i] == KEY_FORMAT_ASCII) {
            const std::string& k = m_strAsciiKey[i];
            n = std::min(k.size(), kWepKeyField);
            std::memcpy(field, k.data(), n);
        } else {
            const std::string& k = m_strHexKey[i];
            // Two digits make one byte, so 26 digits give 13; "A1" becomes 10 << 4 | 1 = 0xA1.
            n = std::min(k.size() / 2, kWepKeyField);
            for (std::size_t b = 0; b < n; ++b)
                field[b] = static_cast<std::uint8_t>(HexDigit(k[2 * b]) << 4 | HexDigit(k[2 * b + 1]));
        }
        // The lengths start at 4 * 14 = 56, so the length of key 2 is at 58.
        m_WepKeyBlock[kWepKeys * kWepKeyField + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n);
    }
    m_bWepKeyBlock = TRUE;
}

void CAuthSecuDlg::OnOK() {
    if (!SyncToData()) return;
    const bool bInfra = m_nNetworkType != 0;
    if ((m_nAuthMode == AUTH_MODE_WPA_PSK || m_nAuthMode == AUTH_MODE_WPA2_PSK) && !CheckWpaPsk()) return;
    if (!KeysFrom8021x() && WepKeysInUse() && !CheckWepKeys()) return;
    const bool bOpenOrShared = m_nAuthMode == AUTH_MODE_OPEN || m_nAuthMode == AUTH_MODE_SHARED;
    const bool bWpaEap = m_nAuthMode == AUTH_MODE_WPA || m_nAuthMode == AUTH_MODE_WPA2;
    if (((bOpenOrShared && m_b8021x) || (bWpaEap && bInfra)) && !ValidateDot1x()) return;
    if (!ValidateLeap()) return;
    // Dropped first, so a block from an earlier build is not offered when the mode no longer uses
    // typed keys.
    m_bWepKeyBlock = FALSE;
    if (!KeysFrom8021x() && WepKeysInUse()) BuildWepKeyBlock();
    EndDialog(IDOK);
}
