// What the security page and its dialog twin share.
#include <cctype>

#include "app/OsFacts.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"
#include "security/AegisSession.h"
#include "security/AuthSecuPage.h"
#include "security/Dot1xSheet.h"

namespace {

// The four tables run in parallel: entry i of each belongs to key slot i, and the same i indexes
// m_nKeyFormat, m_strHexKey and m_strAsciiKey and is the value m_nDefaultKey holds.
constexpr int kRadios[kWepKeys] = {IDC_AUTH_KEY1, IDC_AUTH_KEY2, IDC_AUTH_KEY3, IDC_AUTH_KEY4};
constexpr int kFormats[kWepKeys] = {IDC_AUTH_KEY1_FORMAT, IDC_AUTH_KEY2_FORMAT, IDC_AUTH_KEY3_FORMAT,
                                    IDC_AUTH_KEY4_FORMAT};
constexpr int kHexEdits[kWepKeys] = {IDC_AUTH_KEY1_HEX, IDC_AUTH_KEY2_HEX, IDC_AUTH_KEY3_HEX, IDC_AUTH_KEY4_HEX};
constexpr int kAsciiEdits[kWepKeys] = {IDC_AUTH_KEY1_ASCII, IDC_AUTH_KEY2_ASCII, IDC_AUTH_KEY3_ASCII,
                                       IDC_AUTH_KEY4_ASCII};
// It appears only in m_AuthRowMode. SyncToData turns it into AUTH_MODE_OPEN plus m_bLeap, so it
// never gets from there into m_nAuthMode.
constexpr int kLeapMode = -1;  // the LEAP row: mode 0 with m_bLeap

// A control missing from the dialog template is passed over, so the shared code can name controls
// that one of the two windows lacks.
void ShowCtl(CWnd* pWnd, int nID, BOOL bShow) {
    if (CWnd* p = pWnd->GetDlgItem(nID)) p->ShowWindow(bShow ? SW_SHOW : SW_HIDE);
}
void EnableCtl(CWnd* pWnd, int nID, BOOL bEnable) {
    if (CWnd* p = pWnd->GetDlgItem(nID)) p->EnableWindow(bEnable);
}
// The result is null when the control is missing, and callers test it before use.
CComboBox* Combo(CWnd* pWnd, int nID) { return static_cast<CComboBox*>(pWnd->GetDlgItem(nID)); }

std::string Clamp(const std::string& s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

}  // namespace

// Of the levels in use, 4 and 6 pass and 0 fails. A found adapter alone is not enough: without a
// cipher level the WPA rows would have nothing to offer in the cipher list.
BOOL IsWpaCapable() { return G_bWpaCapable && G_nAegisLevel > 3; }

// BuildAuthList and RowForStoredMode must both ask this one function. If they disagreed, a stored
// WPA2 mode could be given a row that the list does not have.
BOOL OsOffersWpa2() {
    return G_enumOsVersion == OS_WIN2000 || G_enumOsVersion == OS_WINXP || G_enumOsVersion == OS_WINXP64 ||
           G_enumOsVersion == OS_LATER_WORKSTATION;
}

template <class TBase>
CAuthSecuBase<TBase>::~CAuthSecuBase() {
    // Secrets do not outlive the page in freed memory.
    for (auto* s : {&m_strWpaPsk, &m_strLeapPassword, &m_dot1x.Password, &m_dot1x.TunnelPassword})
        std::fill(s->begin(), s->end(), '\0');
    // A slot keeps its hexadecimal and its ASCII text side by side, whichever format is chosen, so
    // both are wiped.
    for (int i = 0; i < kWepKeys; ++i) {
        std::fill(m_strHexKey[i].begin(), m_strHexKey[i].end(), '\0');
        std::fill(m_strAsciiKey[i].begin(), m_strAsciiKey[i].end(), '\0');
    }
}

// Translates the row of the cipher list into the stored constant. The same row means different
// ciphers by mode: row 1 is WEP under Open or Shared but AES under the WPA modes. The row order in
// BuildCipherList must therefore stay in step with this method and SetStoredEncryption.
template <class TBase>
int CAuthSecuBase<TBase>::GetStoredEncryption() const {
    // The TKIP choice counts only with m_bCcx2, because ApplyLayout hides the two cipher radios
    // without it and a leftover 1 in m_nLeapCipher must not take effect.
    if (m_bLeap) return m_bCcx2 && m_nLeapCipher == 1 ? ENCRYPTION_TKIP : ENCRYPTION_WEP;
    if (m_nAuthMode >= AUTH_MODE_WPA && m_nAuthMode <= AUTH_MODE_WPA2_PSK)
        return m_nEncryptIndex == 0 ? ENCRYPTION_TKIP : ENCRYPTION_AES;
    return m_nEncryptIndex == 0 ? ENCRYPTION_NONE : ENCRYPTION_WEP;
}

// The reverse of GetStoredEncryption. m_bLeap must be set before the call, since it decides
// whether the cipher goes to the LEAP radios or to the list row.
template <class TBase>
void CAuthSecuBase<TBase>::SetStoredEncryption(int nEncryption) {
    if (m_bLeap) {
        m_nEncryptIndex = 0;
        m_nLeapCipher = nEncryption == ENCRYPTION_TKIP ? 1 : 0;
        m_b8021x = 0;
        return;
    }
    // None and TKIP are the first rows of their lists, WEP and AES the second, so the row can be
    // worked out without knowing the mode.
    m_nEncryptIndex = nEncryption == ENCRYPTION_NONE || nEncryption == ENCRYPTION_TKIP ? 0 : 1;
}

// Each length check directly follows the exchange of its own text, so that a refusal concerns the
// edit just read. The two combo boxes for authentication and cipher are not exchanged here;
// SyncToData and SyncToControls handle them by hand.
template <class TBase>
void CAuthSecuBase<TBase>::DoDataExchange(CDataExchange* pDX) {
    TBase::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_AUTH_WPA_PSK, m_strWpaPsk);
    DDV_MaxChars(pDX, m_strWpaPsk, kWpaPskMax);
    DDX_Radio(pDX, IDC_AUTH_KEY1, m_nDefaultKey);
    for (int i = 0; i < kWepKeys; ++i) {
        DDX_CBIndex(pDX, kFormats[i], m_nKeyFormat[i]);
        DDX_Text(pDX, kHexEdits[i], m_strHexKey[i]);
        DDV_MaxChars(pDX, m_strHexKey[i], kHexKeyMax);
        DDX_Text(pDX, kAsciiEdits[i], m_strAsciiKey[i]);
        DDV_MaxChars(pDX, m_strAsciiKey[i], kAsciiKeyMax);
    }
    DDX_Text(pDX, IDC_AUTH_LEAP_ID, m_strLeapUser);
    DDV_MaxChars(pDX, m_strLeapUser, kLeapTextMax);
    DDX_Text(pDX, IDC_AUTH_LEAP_PASSWORD, m_strLeapPassword);
    DDV_MaxChars(pDX, m_strLeapPassword, kLeapTextMax);
    DDX_Radio(pDX, IDC_AUTH_LEAP_WEP, m_nLeapCipher);
    // Reading may yield -1 where nothing is selected. These values index arrays or pick a format
    // later, so they are brought into range at once: a default key of -1 becomes 0, and a format
    // other than ASCII becomes hexadecimal.
    if (pDX->m_bSaveAndValidate) {
        if (m_nDefaultKey < 0 || m_nDefaultKey >= kWepKeys) m_nDefaultKey = 0;
        for (int& f : m_nKeyFormat)
            if (f != KEY_FORMAT_ASCII) f = KEY_FORMAT_HEX;
        if (m_nLeapCipher != 1) m_nLeapCipher = 0;
    }
}

// Fills the texts and the format lists. The format row goes straight into m_nKeyFormat through
// DDX_CBIndex, so hexadecimal must be added before ASCII to match the KEY_FORMAT constants.
template <class TBase>
void CAuthSecuBase<TBase>::InitControls() {
    for (int i = 0; i < kWepKeys; ++i) {
        if (CComboBox* p = Combo(this, kFormats[i])) {
            p->ResetContent();
            p->AddString(LoadString(IDS_KEY_FORMAT_HEX));
            p->AddString(LoadString(IDS_KEY_FORMAT_ASCII));
        }
        // A control may be subclassed only once, so an edit that already has a window is left
        // alone and the method can be called again.
        if (!m_ctlHexKey[i].GetSafeHwnd()) m_ctlHexKey[i].SubclassDlgItem(kHexEdits[i], this);
        m_ctlHexKey[i].SetCharClass(FILTER_HEX);
    }
    this->SetDlgItemText(IDC_AUTH_TYPE_LABEL, LoadString(IDS_AUTH_TYPE_LABEL));
    this->SetDlgItemText(IDC_AUTH_ENCRYPTION_LABEL, LoadString(IDS_ENCRYPTION_LABEL));
    this->SetDlgItemText(IDC_AUTH_WPA_PSK_LABEL, LoadString(IDS_WPA_PSK_LABEL));
    const UINT keys[kWepKeys] = {IDS_KEY1, IDS_KEY2, IDS_KEY3, IDS_KEY4};
    for (int i = 0; i < kWepKeys; ++i) this->SetDlgItemText(kRadios[i], LoadString(keys[i]));
    this->SetDlgItemText(IDC_AUTH_WEP_GROUP, LoadString(IDS_WEP_KEY_GROUP));
    this->SetDlgItemText(IDC_AUTH_KEY_HINT, LoadString(IDS_WEP_KEY_HINT));
    this->SetDlgItemText(IDC_AUTH_SHOW_PASSWORD, LoadString(IDS_SHOW_PASSWORD));
    this->SetDlgItemText(IDC_AUTH_8021X_SETTING, LoadString(IDS_8021X_SETTING_BUTTON));
    this->SetDlgItemText(IDC_AUTH_LEAP_ID_LABEL, LoadString(IDS_8021X_IDENTITY));
    this->SetDlgItemText(IDC_AUTH_LEAP_PASSWORD_LABEL, LoadString(IDS_8021X_PASSWORD));
    this->SetDlgItemText(IDC_AUTH_LEAP_WEP, LoadString(IDS_ENCRYPT_WEP));
    this->SetDlgItemText(IDC_AUTH_LEAP_TKIP, LoadString(IDS_ENCRYPT_TKIP));
    // Set last: until then OnCommand leaves notifications to the base class, so none of them runs
    // the handlers on half-filled controls.
    m_bControlsReady = true;
}

// Builds the list and m_AuthRowMode together, so that row n of the combo box has its mode in entry
// n. In infrastructure with WPA2 offered there are seven rows: Open, Shared, LEAP, WPA, WPA-PSK,
// WPA2, WPA2-PSK. RowForStoredMode relies on fixed AUTH_ROW constants, so this order must not
// change without them.
template <class TBase>
void CAuthSecuBase<TBase>::BuildAuthList() {
    CComboBox* pList = Combo(this, IDC_AUTH_TYPE);
    m_nAuthRows = 0;
    // The mode is recorded even when the combo box is missing, so m_nAuthRows stays right for the
    // lookups.
    auto add = [&](UINT nText, int nMode) {
        if (pList) pList->AddString(LoadString(nText));
        m_AuthRowMode[m_nAuthRows++] = nMode;
    };
    if (pList) pList->ResetContent();
    const bool bInfra = m_nNetworkType != 0;
    const bool bWpa = IsWpaCapable();
    add(IDS_AUTH_OPEN, AUTH_MODE_OPEN);
    add(IDS_AUTH_SHARED, AUTH_MODE_SHARED);
    if (bInfra)
        add(IDS_AUTH_LEAP, kLeapMode);
    else if (bWpa)
        add(m_bDialogTwin ? IDS_AUTH_WPA_NONE_DLG : IDS_AUTH_WPA_NONE, AUTH_MODE_WPA_NONE);
    if (bInfra && bWpa) {
        add(IDS_AUTH_WPA, AUTH_MODE_WPA);
        add(IDS_AUTH_WPA_PSK, AUTH_MODE_WPA_PSK);
        if (OsOffersWpa2()) {
            add(IDS_AUTH_WPA2, AUTH_MODE_WPA2);
            add(IDS_AUTH_WPA2_PSK, AUTH_MODE_WPA2_PSK);
        }
    }
}

// Needs m_nAuthRows from a preceding BuildAuthList. m_nAuthRows itself serves as "no such row",
// and the last line turns it into Open. For example, a stored WPA profile on an adapter without
// WPA meets a list of three rows; WPA would be row 3, which is not below 3, so Open is chosen.
template <class TBase>
int CAuthSecuBase<TBase>::RowForStoredMode() const {
    const bool bInfra = m_nNetworkType != 0;
    int row = AUTH_ROW_OPEN;
    switch (m_nAuthMode) {
    case AUTH_MODE_OPEN: row = m_bLeap && bInfra ? AUTH_ROW_LEAP : AUTH_ROW_OPEN; break;
    case AUTH_MODE_SHARED: row = AUTH_ROW_SHARED; break;
    // In infrastructure row 2 is LEAP; a WPA-None record there is what the editor stores as WPA-PSK.
    case AUTH_MODE_WPA_NONE: row = bInfra ? AUTH_ROW_WPA_PSK : AUTH_ROW_WPA_NONE; break;
    case AUTH_MODE_WPA: row = bInfra ? AUTH_ROW_WPA : m_nAuthRows; break;
    case AUTH_MODE_WPA_PSK: row = bInfra ? AUTH_ROW_WPA_PSK : m_nAuthRows; break;
    // Where the system does not offer WPA2, the profile falls back to the WPA row. m_nAuthMode is
    // untouched here, but the next SyncToData takes the mode from the selected row.
    case AUTH_MODE_WPA2: row = !bInfra ? m_nAuthRows : OsOffersWpa2() ? AUTH_ROW_WPA2 : AUTH_ROW_WPA; break;
    case AUTH_MODE_WPA2_PSK:
        row = !bInfra ? m_nAuthRows : OsOffersWpa2() ? AUTH_ROW_WPA2_PSK : AUTH_ROW_WPA_PSK;
        break;
    default: row = AUTH_ROW_OPEN; break;
    }
    return row < m_nAuthRows ? row : AUTH_ROW_OPEN;
}

// Works from m_nAuthIndex, which the caller must have set. It only fills the list; SyncToControls
// selects the row afterwards.
template <class TBase>
void CAuthSecuBase<TBase>::BuildCipherList() {
    CComboBox* pList = Combo(this, IDC_AUTH_ENCRYPTION);
    if (!pList) return;
    pList->ResetContent();
    const int row = m_nAuthIndex;
    const int mode = row >= 0 && row < m_nAuthRows ? m_AuthRowMode[row] : AUTH_MODE_OPEN;
    if (mode == AUTH_MODE_OPEN || mode == AUTH_MODE_SHARED) {
        pList->AddString(LoadString(IDS_ENCRYPT_NONE));
        pList->AddString(LoadString(IDS_ENCRYPT_WEP));
    } else if (mode == kLeapMode) {
        pList->AddString(LoadString(IDS_ENCRYPT_WEP));
        pList->AddString(LoadString(IDS_ENCRYPT_TKIP));
    } else {
        // A side effect beyond the list: WPA and WPA2 in infrastructure imply 802.1X, while the
        // pre-shared key modes and WPA-None switch it off. SyncToControls reads the flag next, so
        // this method has to run before it.
        m_b8021x = m_nNetworkType != 0 && (mode == AUTH_MODE_WPA || mode == AUTH_MODE_WPA2) ? 1 : 0;
        // At any other level the list stays empty, and SyncToControls then selects nothing.
        if (G_nAegisLevel == 4) {
            pList->AddString(LoadString(IDS_ENCRYPT_TKIP));
        } else if (G_nAegisLevel == 6) {
            pList->AddString(LoadString(IDS_ENCRYPT_TKIP));
            pList->AddString(LoadString(IDS_ENCRYPT_AES));
        }
    }
}

template <class TBase>
int CAuthSecuBase<TBase>::KeyEditId(int i) const {
    return m_nKeyFormat[i] == KEY_FORMAT_ASCII ? kAsciiEdits[i] : kHexEdits[i];
}

// Shows either the LEAP fields or everything else, according to m_bLeap. It changes visibility,
// while enabling is left to OnCipherChanged and the 802.1X handlers, except for the LEAP fields.
template <class TBase>
void CAuthSecuBase<TBase>::ApplyLayout() {
    const bool bLeap = m_bLeap != 0;
    for (int id : {IDC_AUTH_ENCRYPTION_LABEL, IDC_AUTH_ENCRYPTION, IDC_AUTH_8021X_SETTING, IDC_AUTH_WPA_PSK_LABEL,
                   IDC_AUTH_WPA_PSK, IDC_AUTH_WEP_GROUP, IDC_AUTH_KEY_HINT})
        ShowCtl(this, id, !bLeap);
    for (int i = 0; i < kWepKeys; ++i) {
        ShowCtl(this, kRadios[i], !bLeap);
        ShowCtl(this, kFormats[i], !bLeap);
        // Of the two edits of a slot only the one for its format is shown; the text in the other
        // is kept.
        ShowCtl(this, kHexEdits[i], !bLeap && m_nKeyFormat[i] != KEY_FORMAT_ASCII);
        ShowCtl(this, kAsciiEdits[i], !bLeap && m_nKeyFormat[i] == KEY_FORMAT_ASCII);
    }
    for (int id : {IDC_AUTH_LEAP_ID_LABEL, IDC_AUTH_LEAP_ID, IDC_AUTH_LEAP_PASSWORD_LABEL, IDC_AUTH_LEAP_PASSWORD}) {
        ShowCtl(this, id, bLeap);
        // No other method here enables the LEAP fields, so it is done whenever they appear.
        if (bLeap) EnableCtl(this, id, TRUE);
    }
    ShowCtl(this, IDC_AUTH_LEAP_WEP, bLeap && m_bCcx2);
    ShowCtl(this, IDC_AUTH_LEAP_TKIP, bLeap && m_bCcx2);
    const bool bOpenOrShared = m_nAuthIndex == AUTH_ROW_OPEN || m_nAuthIndex == AUTH_ROW_SHARED;
    // The 802.1X switch makes sense only for Open and Shared in infrastructure, since WPA and WPA2
    // set the flag by themselves in BuildCipherList.
    ShowCtl(this, IDC_AUTH_USE_8021X, !bLeap && G_bWpaCapable && m_nNetworkType != 0 && bOpenOrShared);
}

// Reads the controls into the members and derives m_nAuthMode and m_bLeap from the selected row.
// When the exchange refuses a text it returns FALSE before any of that, and callers that go on to
// use the mode must stop there.
template <class TBase>
BOOL CAuthSecuBase<TBase>::SyncToData() {
    if (!this->UpdateData(TRUE)) return FALSE;
    m_bLeap = 0;
    const CComboBox* pAuth = Combo(this, IDC_AUTH_TYPE);
    const CComboBox* pCipher = Combo(this, IDC_AUTH_ENCRYPTION);
    m_nAuthIndex = pAuth ? pAuth->GetCurSel() : 0;
    // GetCurSel gives -1 with no selection, so the row is forced into range before it indexes
    // m_AuthRowMode.
    if (m_nAuthIndex < 0 || m_nAuthIndex >= m_nAuthRows) m_nAuthIndex = 0;
    m_nEncryptIndex = pCipher ? pCipher->GetCurSel() : 0;
    if (m_nEncryptIndex < 0) m_nEncryptIndex = 0;
    const int mode = m_nAuthRows ? m_AuthRowMode[m_nAuthIndex] : AUTH_MODE_OPEN;
    // LEAP is kept as Open with a flag: row 2 in infrastructure gives AUTH_MODE_OPEN with m_bLeap
    // 1. RowForStoredMode makes the way back from this pair.
    if (mode == kLeapMode) {
        m_nAuthMode = AUTH_MODE_OPEN;
        m_bLeap = 1;
        m_b8021x = 0;
        m_nEncryptIndex = 0;
    } else {
        m_nAuthMode = mode;
    }
    ApplyLayout();
    return TRUE;
}

// Writes the members to the controls and selects both rows. The lists must be built already,
// because the row is checked against m_nAuthRows and the cipher against the count in its combo
// box.
template <class TBase>
void CAuthSecuBase<TBase>::SyncToControls() {
    // Texts longer than their edits take (a stored value, say) are cut to the edit's size rather
    // than left for the next exchange to refuse.
    m_strWpaPsk = Clamp(m_strWpaPsk, kWpaPskMax);
    for (int i = 0; i < kWepKeys; ++i) {
        m_strHexKey[i] = Clamp(m_strHexKey[i], kHexKeyMax);
        m_strAsciiKey[i] = Clamp(m_strAsciiKey[i], kAsciiKeyMax);
    }
    m_strLeapUser = Clamp(m_strLeapUser, kLeapTextMax);
    m_strLeapPassword = Clamp(m_strLeapPassword, kLeapTextMax);
    if (m_nDefaultKey < 0 || m_nDefaultKey >= kWepKeys) m_nDefaultKey = 0;

    const int row = RowForStoredMode();
    if (row == AUTH_ROW_LEAP && m_nNetworkType != 0) m_b8021x = 0;
    this->UpdateData(FALSE);

    // The same condition chooses the caption of the switch and, on the page, enables the settings
    // button. The dialog twin goes by m_b8021x alone for the button.
    const bool bDisable = G_nAegisLevel != 0 &&
                          (m_b8021x || m_nAuthMode == AUTH_MODE_WPA || m_nAuthMode == AUTH_MODE_WPA2);
    this->SetDlgItemText(IDC_AUTH_USE_8021X, LoadString(bDisable ? IDS_DISABLE_8021X : IDS_USE_8021X));
    EnableCtl(this, IDC_AUTH_8021X_SETTING, m_bDialogTwin ? m_b8021x != 0 : bDisable);

    m_nAuthIndex = row;
    if (CComboBox* pAuth = Combo(this, IDC_AUTH_TYPE)) pAuth->SetCurSel(row);
    if (CComboBox* pCipher = Combo(this, IDC_AUTH_ENCRYPTION)) {
        // The row may come from a longer list: AES at row 1 does not fit a list with TKIP alone,
        // so row 0 is taken. An empty list gets -1, which means no selection.
        if (m_nEncryptIndex < 0 || m_nEncryptIndex >= pCipher->GetCount()) m_nEncryptIndex = 0;
        pCipher->SetCurSel(pCipher->GetCount() ? m_nEncryptIndex : -1);
    }
}

// Both edits of a slot are switched, the hidden one too, so a later change of format only has to
// swap their visibility.
template <class TBase>
void CAuthSecuBase<TBase>::EnableWepKeys(BOOL bEnable) {
    for (int i = 0; i < kWepKeys; ++i) {
        EnableCtl(this, kRadios[i], bEnable);
        EnableCtl(this, kFormats[i], bEnable);
        EnableCtl(this, kHexEdits[i], bEnable);
        EnableCtl(this, kAsciiEdits[i], bEnable);
    }
    EnableCtl(this, IDC_AUTH_WEP_GROUP, bEnable);
    EnableCtl(this, IDC_AUTH_KEY_HINT, bEnable);
}

// The order matters. The list gives the rows, the row gives the ciphers, and SyncToControls
// selects both. OnCipherChanged comes last because it reads the mode back from the combo boxes;
// run earlier, it would overwrite the stored mode with whatever was selected.
template <class TBase>
void CAuthSecuBase<TBase>::Activate() {
    BuildAuthList();
    if (m_nNetworkType == 0) m_b8021x = 0;
    m_nAuthIndex = RowForStoredMode();
    if (CComboBox* pAuth = Combo(this, IDC_AUTH_TYPE)) pAuth->SetCurSel(m_nAuthIndex);
    BuildCipherList();
    SyncToControls();
    OnCipherChanged();
}

// The cipher row number is carried into the new list: WEP at row 1 under Open becomes AES at row 1
// under WPA-PSK when both ciphers are offered. Choosing LEAP resets it to 0.
template <class TBase>
void CAuthSecuBase<TBase>::OnAuthTypeChanged() {
    if (!SyncToData()) return;
    BuildCipherList();
    SyncToControls();
    OnCipherChanged();
}

template <class TBase>
void CAuthSecuBase<TBase>::OnCipherChanged() {
    if (!SyncToData()) return;
    const int mode = m_nAuthRows ? m_AuthRowMode[m_nAuthIndex] : AUTH_MODE_OPEN;
    const bool bInfra = m_nNetworkType != 0;
    if (mode == AUTH_MODE_OPEN || mode == AUTH_MODE_SHARED) {
        EnableCtl(this, IDC_AUTH_WPA_PSK, FALSE);
        // Row 1 is WEP in this list. The keys stay disabled when KeysFrom8021x says they are not
        // typed in.
        EnableWepKeys(m_nEncryptIndex == 1 && !KeysFrom8021x());
    } else if (mode == AUTH_MODE_WPA_PSK || mode == AUTH_MODE_WPA2_PSK || (!bInfra && mode == AUTH_MODE_WPA_NONE)) {
        EnableCtl(this, IDC_AUTH_WPA_PSK, TRUE);
        EnableWepKeys(FALSE);
    } else if (bInfra && (mode == AUTH_MODE_WPA || mode == AUTH_MODE_WPA2)) {
        EnableCtl(this, IDC_AUTH_WPA_PSK, FALSE);
        EnableWepKeys(FALSE);
    }
    // LEAP: its fields are all there is.
}

template <class TBase>
void CAuthSecuBase<TBase>::OnUse8021x() {
    if (!SyncToData()) return;
    // The switch is flipped after SyncToData, which clears the flag itself for the LEAP row.
    // SyncToControls then renews the caption and the settings button.
    m_b8021x = !m_b8021x;
    if (KeysFrom8021x())
        EnableWepKeys(FALSE);
    else if (m_nAuthIndex == AUTH_ROW_SHARED || m_nEncryptIndex == 1)
        EnableWepKeys(TRUE);
    SyncToControls();
}

// Rows without 802.1X settings, such as the pre-shared key ones, only disable the button. The
// sheet is told whether it serves WPA or plain 802.1X.
template <class TBase>
void CAuthSecuBase<TBase>::On8021xSetting() {
    if (!SyncToData()) return;
    const bool bInfra = m_nNetworkType != 0;
    int bWpaMode;
    if (bInfra && (m_nAuthIndex == AUTH_ROW_WPA || m_nAuthIndex == AUTH_ROW_WPA2)) {
        bWpaMode = 1;
    } else if (bInfra && (m_nAuthIndex == AUTH_ROW_OPEN || m_nAuthIndex == AUTH_ROW_SHARED)) {
        bWpaMode = 0;
    } else {
        EnableCtl(this, IDC_AUTH_8021X_SETTING, FALSE);
        return;
    }
    {
        // The sheet edits its own copy of the settings, so leaving it other than by OK keeps
        // m_dot1x as it was. The block ends the life of that copy before the keys are enabled.
        C8021xSheet sheet(IDS_8021X_SETTING_TITLE, this);
        sheet.m_bWpaMode = bWpaMode;
        sheet.m_dot1x = m_dot1x;
        if (sheet.DoModal() == IDOK) m_dot1x = sheet.m_dot1x;
    }
    if (KeysFrom8021x())
        EnableWepKeys(FALSE);
    else if (m_nAuthIndex == AUTH_ROW_SHARED || m_nEncryptIndex == 1)
        EnableWepKeys(TRUE);
}

template <class TBase>
void CAuthSecuBase<TBase>::OnShowPassword() {
    // A password character of zero makes an edit show its text.
    const char ch = this->IsDlgButtonChecked(IDC_AUTH_SHOW_PASSWORD) ? '\0' : '*';
    // The first edit of each group answers for the enabled state of all of it. This holds because
    // EnableWepKeys switches every key edit together. Hidden edits are included, so changing a
    // key's format does not change the masking.
    const std::vector<std::vector<int>> groups = {
        {kHexEdits, kHexEdits + kWepKeys}, {kAsciiEdits, kAsciiEdits + kWepKeys}, {IDC_AUTH_LEAP_PASSWORD}, {IDC_AUTH_WPA_PSK}};
    for (const auto& group : groups) {
        CWnd* pFirst = this->GetDlgItem(group.front());
        if (!pFirst) continue;
        // A disabled edit takes the change only while enabled; its state is put back.
        const bool bWasDisabled = !pFirst->IsWindowEnabled();
        for (int id : group) {
            auto* pEdit = static_cast<CEdit*>(this->GetDlgItem(id));
            if (!pEdit) continue;
            if (bWasDisabled) pEdit->EnableWindow(TRUE);
            pEdit->SetPasswordChar(ch);
            if (bWasDisabled) pEdit->EnableWindow(FALSE);
        }
    }
}

// Handles the page's own controls and passes the rest to the base class.
template <class TBase>
BOOL CAuthSecuBase<TBase>::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int nID = LOWORD(wParam);
    const UINT nCode = HIWORD(wParam);
    if (m_bControlsReady) {
        if (nID == IDC_AUTH_TYPE && nCode == CBN_SELCHANGE) {
            OnAuthTypeChanged();
            return TRUE;
        }
        if (nID == IDC_AUTH_ENCRYPTION && nCode == CBN_SELCHANGE) {
            OnCipherChanged();
            return TRUE;
        }
        // This test and the one for the key radios compare ranges, so the four identifiers of each
        // kind must be consecutive. SyncToData takes the new format and, through ApplyLayout,
        // swaps the edits.
        if (nID >= IDC_AUTH_KEY1_FORMAT && nID <= IDC_AUTH_KEY4_FORMAT && nCode == CBN_SELCHANGE) {
            SyncToData();
            this->SetDlgItemText(IDC_AUTH_KEY_HINT, LoadString(IDS_WEP_KEY_HINT));
            return TRUE;
        }
        if (nID >= IDC_AUTH_KEY1 && nID <= IDC_AUTH_KEY4 && nCode == BN_CLICKED) {
            SyncToData();
            this->SetDlgItemText(IDC_AUTH_KEY_HINT, LoadString(IDS_WEP_KEY_HINT));
            return TRUE;
        }
        if (nID == IDC_AUTH_USE_8021X && nCode == BN_CLICKED) {
            OnUse8021x();
            return TRUE;
        }
        if (nID == IDC_AUTH_8021X_SETTING && nCode == BN_CLICKED) {
            On8021xSetting();
            return TRUE;
        }
        if (nID == IDC_AUTH_SHOW_PASSWORD && nCode == BN_CLICKED) {
            OnShowPassword();
            return TRUE;
        }
    }
    return TBase::OnCommand(wParam, lParam);
}

// ---- Validation ----

template <class TBase>
BOOL CAuthSecuBase<TBase>::ValidateDot1x() {
    const Dot1xCheck check = CheckDot1xSettings(m_dot1x);
    // A message of zero means the settings passed; bInvalidDomain is looked at only after a
    // failure and then replaces the message.
    if (!check.nMessage) return TRUE;
    AfxMessageBox(check.bInvalidDomain ? IDS_8021X_INVALID_DOMAIN : check.nMessage, MB_ICONSTOP);
    return FALSE;
}

// Lengths 8 to 63 are accepted as a passphrase whatever the characters. With 64 the text must be a
// hexadecimal key, the form ConfigAegisProfilePsk hands over as 32 bytes.
template <class TBase>
BOOL CAuthSecuBase<TBase>::CheckWpaPsk() {
    bool ok = m_strWpaPsk.size() >= 8 && m_strWpaPsk.size() <= 64;
    if (ok && m_strWpaPsk.size() == 64) {
        for (char c : m_strWpaPsk) {
            // The casts keep negative char values out of the character functions. After
            // upper-casing, 'g' becomes 'G' and fails as above 'F', while ':' sorts below 'F' but
            // fails as not alphanumeric.
            const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (!std::isalnum(static_cast<unsigned char>(u)) || u > 'F') {
                ok = false;
                break;
            }
        }
    }
    if (!ok) AfxMessageBox(IDS_INVALID_WPA_PSK, MB_OK);
    return ok ? TRUE : FALSE;
}

// Shared counts as using keys whatever the cipher row. LEAP is also stored as Open, hence the test
// of m_bLeap.
template <class TBase>
BOOL CAuthSecuBase<TBase>::WepKeysInUse() const {
    return m_nAuthMode == AUTH_MODE_SHARED || (m_nAuthMode == AUTH_MODE_OPEN && m_nEncryptIndex == 1 && !m_bLeap);
}

// The default key must be filled; the other slots may be empty, but not half-filled. Only the text
// of the chosen format counts: 5 or 13 ASCII characters, or 10 or 26 hexadecimal digits. Seven
// characters in an ASCII slot bring up the ASCII message and end the check.
template <class TBase>
BOOL CAuthSecuBase<TBase>::CheckWepKeys() {
    auto check = [&](int i, bool bMayBeEmpty) {
        const bool bAscii = m_nKeyFormat[i] == KEY_FORMAT_ASCII;
        const std::size_t n = bAscii ? m_strAsciiKey[i].size() : m_strHexKey[i].size();
        if (bMayBeEmpty && n == 0) return true;
        if (bAscii ? (n == 5 || n == 13) : (n == 10 || n == 26)) return true;
        AfxMessageBox(bAscii ? IDS_WEP_KEY_ASCII_LENGTH : IDS_WEP_KEY_HEX_LENGTH, MB_OK);
        return false;
    };
    const int nDefault = m_nDefaultKey >= 0 && m_nDefaultKey < kWepKeys ? m_nDefaultKey : 0;
    if (!check(nDefault, false)) return FALSE;
    for (int i = 0; i < kWepKeys; ++i)
        if (!check(i, true)) return FALSE;
    return TRUE;
}

// Judges the members as they stand, without reading the controls. The checks run in turn and stop
// at the first failure, so the user sees one message at a time.
template <class TBase>
BOOL CAuthSecuBase<TBase>::ValidateSecurity() {
    const bool bInfra = m_nNetworkType != 0;
    const bool bOpenOrShared = m_nAuthMode == AUTH_MODE_OPEN || m_nAuthMode == AUTH_MODE_SHARED;
    const bool bWpaEap = m_nAuthMode == AUTH_MODE_WPA || m_nAuthMode == AUTH_MODE_WPA2;
    if (((bOpenOrShared && m_b8021x) || (bWpaEap && bInfra)) && !ValidateDot1x()) return FALSE;
    if ((m_nAuthMode == AUTH_MODE_WPA_PSK || m_nAuthMode == AUTH_MODE_WPA2_PSK ||
         (m_nAuthMode == AUTH_MODE_WPA_NONE && !bInfra)) &&
        !CheckWpaPsk())
        return FALSE;
    if (!KeysFrom8021x() && WepKeysInUse() && !CheckWepKeys()) return FALSE;
    return TRUE;
}

// TRUE for any row but LEAP. The user name is trimmed in the member itself, so blanks alone count
// as empty and the trimmed name is what remains; the password is taken as typed.
template <class TBase>
BOOL CAuthSecuBase<TBase>::ValidateLeap() {
    if (m_nNetworkType == 0 || m_nAuthIndex != AUTH_ROW_LEAP) return TRUE;
    m_strLeapUser = TrimBlanks(m_strLeapUser);
    if (!m_strLeapUser.empty() && !m_strLeapPassword.empty()) return TRUE;
    AfxMessageBox(IDS_ERR_LEAP_ID_PASSWORD, MB_ICONSTOP);
    return FALSE;
}

// The method bodies are in this source file, so the template must be instantiated here for each
// base class in use. Another base would need its own line, or its methods would not link.
template class CAuthSecuBase<CPropertyPage>;
template class CAuthSecuBase<CDialog>;
