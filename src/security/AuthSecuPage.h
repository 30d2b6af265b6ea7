#pragma once
// The authentication and security settings of one station profile: authentication mode,
// cipher, WPA pre-shared key, four WEP keys with their formats and the default key, LEAP, and
// whether 802.1X is used (its details are m_dot1x, edited in the 802.1X sheet).
//
// CAuthSecuPage is the profile editor's page (tab "Authentication and Security"); CAuthSecuDlg
// (AuthSecuDlg.h) is its modal twin for the site survey. Both share CAuthSecuBase.
//
// What is offered depends on G_bWpaCapable and G_nAegisLevel (AegisSession.h) and
// G_enumOsVersion (OsFacts.h), read each time the page becomes active.
//
// For the profile editor (the sheet that owns the page):
//   - set m_nNetworkType, m_bCcx2, m_bCckm and the stored members (m_nAuthMode, m_bLeap,
//     m_b8021x, keys, LEAP fields, m_dot1x; SetStoredEncryption for "Encryption") before the
//     page is shown; the page shows a stored mode by its row and never needs m_nAuthIndex set;
//   - when the user confirms: if the page's window exists call SyncToData(), then
//     ValidateSecurity() (the checks that show this page again on failure) and ValidateLeap();
//     read the members back, "Encryption" from GetStoredEncryption();
//   - SetOwner() makes the page's apply call the owner's ValidateAndSave() while the owner has
//     not saved yet; without an owner the page's apply runs SyncToData() and Validate() itself.
#include <cstdint>
#include <string>

#include "platform/toolkit/Controls.h"
#include "platform/toolkit/PropertySheet.h"
#include "security/Dot1xSettings.h"
#include "ui/FilterEdit.h"

// Authentication modes as stored (NDIS 802.11 authentication mode).
enum AuthSecuMode : int {
    AUTH_MODE_OPEN = 0,
    AUTH_MODE_SHARED = 1,
    AUTH_MODE_WPA = 3,
    AUTH_MODE_WPA_PSK = 4,
    AUTH_MODE_WPA_NONE = 5,
    AUTH_MODE_WPA2 = 6,
    AUTH_MODE_WPA2_PSK = 7,
};
// Rows of the authentication list.
enum AuthSecuRow : int {
    AUTH_ROW_OPEN = 0,
    AUTH_ROW_SHARED = 1,
    AUTH_ROW_LEAP = 2,  // infrastructure; ad hoc: WPA-None
    AUTH_ROW_WPA_NONE = 2,
    AUTH_ROW_WPA = 3,
    AUTH_ROW_WPA_PSK = 4,
    AUTH_ROW_WPA2 = 5,
    AUTH_ROW_WPA2_PSK = 6,
};
// Stored encryption codes (NDIS 802.11 encryption status).
inline constexpr int ENCRYPTION_WEP = 0, ENCRYPTION_NONE = 1, ENCRYPTION_TKIP = 4, ENCRYPTION_AES = 6;
inline constexpr int KEY_FORMAT_HEX = 0, KEY_FORMAT_ASCII = 1;
inline constexpr int kWepKeys = 4;
inline constexpr int kHexKeyMax = 26, kAsciiKeyMax = 13, kWpaPskMax = 64, kLeapTextMax = 256;

// TRUE when the supplicant drives this adapter with WPA (G_bWpaCapable and level above 3).
BOOL IsWpaCapable();
// TRUE on the OS classes that offer WPA2 (7, 8, 10, 11).
BOOL OsOffersWpa2();

// The profile editor as the page sees it.
class IAuthSecuOwner {
public:
    virtual ~IAuthSecuOwner() = default;
    // The profile has been stored by an earlier apply of this run.
    virtual BOOL IsProfileSaved() const = 0;
    // Validates everything and stores the profile; FALSE keeps the sheet open.
    virtual BOOL ValidateAndSave() = 0;
};

template <class TBase>
class CAuthSecuBase : public TBase {
public:
    ~CAuthSecuBase() override;

    // ---- State (the profile editor loads and stores these) ----
    int m_nNetworkType = 1;  // 1 infrastructure, 0 ad hoc
    int m_nAuthIndex = 0;    // row of the authentication list
    int m_nAuthMode = AUTH_MODE_OPEN;
    int m_nEncryptIndex = 0;  // row of the cipher list
    int m_bLeap = 0;
    int m_b8021x = 0;
    int m_bCcx2 = 0, m_bCckm = 0;
    int m_nDefaultKey = 0;  // key number 0-3
    std::string m_strHexKey[kWepKeys];
    std::string m_strAsciiKey[kWepKeys];
    int m_nKeyFormat[kWepKeys] = {KEY_FORMAT_HEX, KEY_FORMAT_HEX, KEY_FORMAT_HEX, KEY_FORMAT_HEX};
    std::string m_strWpaPsk;
    std::string m_strLeapUser, m_strLeapPassword;
    int m_nLeapCipher = 0;  // 0 WEP, 1 TKIP
    Dot1xSettings m_dot1x;

    // The stored "Encryption" of the selections (WEP 0, none 1, TKIP 4, AES 6).
    int GetStoredEncryption() const;
    // The cipher row (and LEAP cipher) of a stored "Encryption" for the current mode and LEAP.
    void SetStoredEncryption(int nEncryption);

    // ---- Data exchange (window needed) ----
    // Controls into members: the texts, both list rows, m_nAuthMode; then the layout.
    BOOL SyncToData();
    // Members into controls: the texts, the 802.1X button captions, the rows of the stored mode.
    void SyncToControls();
    // Enables or disables the whole WEP key group.
    void EnableWepKeys(BOOL bEnable);

    // ---- Validation (messages shown; FALSE on the first failure) ----
    // Checks of the profile editor's confirmation that show this page again: 802.1X, the
    // pre-shared key, the WEP keys.
    BOOL ValidateSecurity();
    // The LEAP user name and password (infrastructure, LEAP row).
    BOOL ValidateLeap();
    BOOL Validate() { return ValidateSecurity() && ValidateLeap(); }
    // Re-check of m_dot1x with the 802.1X sheet's rules; TRUE when valid.
    BOOL ValidateDot1x();
    // Single checks, also used by the dialog twin's OK.
    BOOL CheckWpaPsk();
    BOOL CheckWepKeys();
    // The WEP keys are in use: Shared, or Open with "WEP" and not LEAP.
    BOOL WepKeysInUse() const;
    // The keys come from 802.1X (its method is not MD5-Challenge).
    BOOL KeysFrom8021x() const { return m_b8021x && m_dot1x.AuthenProtocol != EAP_MD5; }

    // The row the list shows for a stored mode, given what is offered now.
    int RowForStoredMode() const;
    int GetAuthRowCount() const { return m_nAuthRows; }

protected:
    template <class... A>
    explicit CAuthSecuBase(bool bDialogTwin, A&&... args) : TBase(std::forward<A>(args)...), m_bDialogTwin(bDialogTwin) {}

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Once, when the window is created: lists, filters, texts.
    void InitControls();
    // Activation: rebuild the authentication list, show the stored state, apply the rules.
    void Activate();
    void BuildAuthList();
    void BuildCipherList();
    void ApplyLayout();
    void OnAuthTypeChanged();
    void OnCipherChanged();
    void OnUse8021x();
    void On8021xSetting();
    void OnShowPassword();
    // The edit of key i that its format shows.
    int KeyEditId(int i) const;

    bool m_bDialogTwin;
    bool m_bControlsReady = false;
    int m_nAuthRows = 0;
    int m_AuthRowMode[7] = {};  // stored mode of each offered row
    CFilterEdit m_ctlHexKey[kWepKeys];
};

class CAuthSecuPage : public CAuthSecuBase<CPropertyPage> {
public:
    CAuthSecuPage();
    ~CAuthSecuPage() override;

    void SetOwner(IAuthSecuOwner* pOwner) { m_pOwner = pOwner; }

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    BOOL OnApply() override;

private:
    IAuthSecuOwner* m_pOwner = nullptr;
};

extern template class CAuthSecuBase<CPropertyPage>;
extern template class CAuthSecuBase<CDialog>;
