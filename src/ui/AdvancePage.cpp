/*
 * Edits the adapter's advanced radio settings and carries them between the controls, the registry
 * and the driver. Opening the tab fills the fixed lists, loads the stored values into members,
 * lets the driver's own wireless mode win, and then builds the rate and ad hoc lists, which depend
 * on that mode. The check box handlers read the controls, adjust dependent members and write them
 * back. Apply validates the input, then stores the settings and sends them to the driver; the
 * radio button takes effect without it. List row numbers double as stored values, so the order of
 * the tables matters.
 */
#include "ui/AdvancePage.h"

#include <cstdlib>
#include <cstring>

#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "app/ActionQueue.h"
#include "app/ConfigTool.h"
#include "app/HideDlg.h"
#include "app/OsFacts.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/system/Trace.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"
#include "settings/Ccx2Control.h"
#include "settings/ProfileSetting.h"
#include "settings/RegCodes.h"
#include "settings/RegSchema.h"
#include "ui/LinkStatusPage.h"
#include "ui/QuPropSheet.h"
#include "ui/SiteSurvPage.h"

namespace reg = zentrel::reg;

namespace {

constexpr int kTries = 3;
// The defaults are what OnCheckBox puts back when the box that governs a number is cleared. Both
// lie inside their ranges, so the greyed field still passes the range check on Apply.
constexpr int kLimitMin = 0, kLimitMax = 2000, kLimitDefault = 250;
constexpr int kRoamingMin = -90, kRoamingMax = -60, kRoamingDefault = -70;

// The wireless mode rows: B/G and B always, A and A/B/G with the 5 GHz band.
constexpr UINT kModeRows[] = {IDS_MODE_BG_MIX, IDS_MODE_B_ONLY, IDS_MODE_A_ONLY, IDS_MODE_ABG_MIX};
// The order is tied to kBgRowRates: after Auto come the CCK rates, then the OFDM rates. Changing
// one table without the other would send a different rate from the one shown.
constexpr UINT kCckRates[] = {IDS_RATE_1M, IDS_RATE_2M, IDS_RATE_5_5M, IDS_RATE_11M};
constexpr UINT kOfdmRates[] = {IDS_RATE_6M,  IDS_RATE_9M,  IDS_RATE_12M, IDS_RATE_18M,
                               IDS_RATE_24M, IDS_RATE_36M, IDS_RATE_48M, IDS_RATE_54M};
// For adapter families 0 and 1, with eight entries where the other 2.4 GHz table has seven. The
// row number itself is stored and sent as the region, so entries cannot be reordered.
constexpr UINT kRegionBgQb100[] = {IDS_REGION_BG_QB100_0, IDS_REGION_BG_QB100_1, IDS_REGION_BG_QB100_2,
                                   IDS_REGION_BG_QB100_3, IDS_REGION_BG_QB100_4, IDS_REGION_BG_QB100_5,
                                   IDS_REGION_BG_QB100_6, IDS_REGION_BG_QB100_7};
constexpr UINT kRegionBg[] = {IDS_REGION_BG_0, IDS_REGION_BG_1, IDS_REGION_BG_2, IDS_REGION_BG_3,
                              IDS_REGION_BG_4, IDS_REGION_BG_5, IDS_REGION_BG_6};
constexpr UINT kRegionA[] = {IDS_REGION_A_0, IDS_REGION_A_1, IDS_REGION_A_2, IDS_REGION_A_3, IDS_REGION_A_4,
                             IDS_REGION_A_5, IDS_REGION_A_6, IDS_REGION_A_7, IDS_REGION_A_8};
constexpr int kRegionAEntryRemoved = 8;  // the list ending with J8, J12, J16

// Desired rates by the rate row (500 kbit/s units).
constexpr std::uint8_t kOfdmRowRates[] = {12, 18, 24, 36, 48, 72, 96, 108};
// Indexed by the rate row minus one, since row 0 is Auto. Row 4 is element 3, 22, which is 11
// Mbit/s; row 5 is element 4, 12, which is 6 Mbit/s.
constexpr std::uint8_t kBgRowRates[] = {2, 4, 11, 22, 12, 18, 24, 36, 48, 72, 96, 108};
constexpr std::uint8_t kAutoOfdm[8] = {108, 96, 72, 48, 36, 24, 18, 12};
// This mode has four rates; the zeros fill the rest of the eight bytes, which are copied as a
// whole.
constexpr std::uint8_t kAutoB[8] = {22, 11, 4, 2, 0, 0, 0, 0};
// Eight places cannot hold the twelve rates of the mixed mode, so the four fastest OFDM rates and
// the four CCK rates are kept.
constexpr std::uint8_t kAutoBg[8] = {108, 96, 72, 48, 22, 11, 4, 2};

// Gives null both for a missing control and for one of another type, so callers test the result.
CComboBox* Combo(const CWnd& page, int nID) {
    return dynamic_cast<CComboBox*>(page.GetDlgItem(nID));
}

void Enable(const CWnd& page, int nID, BOOL bEnable) {
    if (CWnd* p = page.GetDlgItem(nID)) p->EnableWindow(bEnable);
}

void Show(const CWnd& page, int nID, BOOL bShow) {
    if (CWnd* p = page.GetDlgItem(nID)) p->ShowWindow(bShow ? SW_SHOW : SW_HIDE);
}

// Appends without clearing, which lets a list be put together from several tables: Auto, CCK and
// OFDM give 1 + 4 + 8 = 13 rows.
void AddRows(CComboBox* pCombo, const UINT* ids, std::size_t n) {
    if (!pCombo) return;
    for (std::size_t i = 0; i < n; ++i) pCombo->AddString(LoadString(ids[i]));
}

// A list without a selection (a stored row the list does not hold, such as code 4 of the mode
// list without the 5 GHz band) keeps its member rather than storing -1.
void DDX_CBIndexKeep(CDataExchange* pDX, int nIDC, int& value) {
    // The test matters when the controls are read; in the other direction the member goes to the
    // list as it is.
    if (pDX->m_bSaveAndValidate) {
        auto* pCombo = dynamic_cast<CComboBox*>(pDX->m_pDlgWnd->GetDlgItem(nIDC));
        if (pCombo && pCombo->GetCurSel() == CB_ERR) return;
    }
    DDX_CBIndex(pDX, nIDC, value);
}

// The Tcpip parameters key: through the 64-bit view for a 32-bit program on 64-bit Windows.
reg::Status OpenTcpipParameters(reg::Key& key) {
    std::uint32_t access = reg::kAllAccess;
    if (G_enumOsVersion > OS_WIN2003 && G_bWow64) access |= kKeyWow64_64Key;
    return reg::openKey(reg::hklm(), REGSTR_KEY_TCPIP_PARAMETERS, access, key);
}

// The value is passed by copy, so its address can be handed to the driver call even when the
// caller wrote an expression.
void SetWord(std::uint32_t oid, std::uint32_t value) {
    OidSetInformation(oid, &value, sizeof value, nullptr, kTries);
}

}  // namespace

CAdvancePage::CAdvancePage() : CPropertyPage(IDD_ADVANCE_PAGE, IDS_TAB_ADVANCED) {}

CAdvancePage::~CAdvancePage() = default;

void CAdvancePage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    // The region lists are attached to their members before their indexes are exchanged;
    // OnInitDialog fills them through these members.
    DDX_Control(pDX, IDC_ADV_REGION_BG, m_ctlRegionBG);
    DDX_Control(pDX, IDC_ADV_REGION_A, m_ctlRegionA);
    DDX_CBIndexKeep(pDX, IDC_ADV_WIRELESS_MODE, m_nWirelessMode);
    DDX_CBIndexKeep(pDX, IDC_ADV_BG_PROTECTION, m_nBgProtection);
    DDX_CBIndexKeep(pDX, IDC_ADV_TX_RATE, m_nTxRate);
    DDX_CBIndexKeep(pDX, IDC_ADV_ADHOC_MODE, m_nAdhocMode);
    DDX_CBIndexKeep(pDX, IDC_ADV_REGION_BG, m_nRegionBG);
    DDX_CBIndexKeep(pDX, IDC_ADV_REGION_A, m_nRegionA);
    DDX_Check(pDX, IDC_ADV_TX_BURST, m_bTxBurst);
    DDX_Check(pDX, IDC_ADV_FAST_ROAMING, m_bFastRoaming);
    DDX_Check(pDX, IDC_ADV_CCX2, m_bCcx2);
    DDX_Check(pDX, IDC_ADV_CCKM, m_bCckm);
    DDX_Check(pDX, IDC_ADV_RADIO_MEASURE, m_bRadioMeasure);
    DDX_Check(pDX, IDC_ADV_NON_SERVING, m_bNonServing);
    DDX_Check(pDX, IDC_ADV_QOS, m_bQos);
    DDX_Text(pDX, IDC_ADV_FAST_ROAMING_DBM, m_nFastRoamingDbm);
    // Each range check stands right after the exchange of its own field. A refused number makes
    // UpdateData fail, which OnApplyButton sees through SyncCcxControls.
    DDV_MinMaxInt(pDX, m_nFastRoamingDbm, kRoamingMin, kRoamingMax);
    DDX_Text(pDX, IDC_ADV_CCX_LIMIT, m_nCcxLimit);
    DDV_MinMaxInt(pDX, m_nCcxLimit, kLimitMin, kLimitMax);
}

// Reverses the mapping made in LoadAdvancedSettings, where the G code becomes row 2. With the 5
// GHz band, rows and codes are the same numbers.
int CAdvancePage::ModeOfRow(int nRow) const {
    // Without the 5 GHz band the list has two rows; row 2 is the G-only code that has none.
    if (!G_bSupportABand && nRow == 2) return WIRELESS_MODE_G;
    return nRow;
}

// Null when the page does not sit in a CQuPropSheet; OnRadioStatus tests for that.
CSiteSurvPage* CAdvancePage::SurveyPage() const {
    auto* pSheet = dynamic_cast<CQuPropSheet*>(GetSheet());
    return pSheet ? pSheet->SiteSurvPage() : nullptr;
}

BOOL CAdvancePage::OnInitDialog() {
    // The base call comes first so that the region list members used below are attached to their
    // controls.
    CPropertyPage::OnInitDialog();
    // Lists that do not depend on the adapter's settings.
    CComboBox* pMode = Combo(*this, IDC_ADV_WIRELESS_MODE);
    // The 5 GHz modes stand at the end of the table, so a count of two leaves them out.
    AddRows(pMode, kModeRows, G_bSupportABand ? 4 : 2);
    // Stays empty for now: OnWirelessModeChange fills the rate list once the mode is known.
    if (CComboBox* p = Combo(*this, IDC_ADV_TX_RATE)) p->ResetContent();
    if (CComboBox* p = Combo(*this, IDC_ADV_BG_PROTECTION)) p->ResetContent();
    if (pMode) pMode->SetCurSel(m_nWirelessMode);
    SetDlgItemText(IDC_ADV_RADIO, LoadString(IDS_TURN_OFF_RF));

    // The 5 GHz list loses its last entry; the 2.4 GHz list follows the adapter family.
    AddRows(&m_ctlRegionA, kRegionA, std::size(kRegionA));
    // Removing index 8 of the nine entries leaves rows 0 to 7 with their numbers unchanged.
    m_ctlRegionA.DeleteString(kRegionAEntryRemoved);
    m_ctlRegionBG.ResetContent();
    if (AdapterFamily == 0 || AdapterFamily == 1)
        AddRows(&m_ctlRegionBG, kRegionBgQb100, std::size(kRegionBgQb100));
    else
        AddRows(&m_ctlRegionBG, kRegionBg, std::size(kRegionBg));

    // Region lists only where the driver lets the user choose.
    if (!G_bBgRegionFromDriver && !G_bARegionFromDriver) {
        SetDlgItemText(IDC_ADV_REGION_GROUP, LoadString(IDS_REGION_FIXED));
        Enable(*this, IDC_ADV_REGION_GROUP, FALSE);
    }
    Enable(*this, IDC_ADV_REGION_BG_LABEL, G_bBgRegionFromDriver ? TRUE : FALSE);
    Enable(*this, IDC_ADV_REGION_BG, G_bBgRegionFromDriver ? TRUE : FALSE);
    Enable(*this, IDC_ADV_REGION_A_LABEL, G_bARegionFromDriver ? TRUE : FALSE);
    Enable(*this, IDC_ADV_REGION_A, G_bARegionFromDriver ? TRUE : FALSE);
    if (!G_bSupportABand) {
        Show(*this, IDC_ADV_REGION_A_LABEL, FALSE);
        Show(*this, IDC_ADV_REGION_A, FALSE);
    }

    ShowRadioState();

    // Labels and the fixed choices.
    static constexpr struct {
        int nID;
        UINT nString;
    } kTexts[] = {
        {IDC_ADV_WIRELESS_MODE_LABEL, IDS_WIRELESS_MODE},
        {IDC_ADV_BG_PROTECTION_LABEL, IDS_BG_PROTECTION},
        {IDC_ADV_TX_RATE_LABEL, IDS_TX_RATE},
        {IDC_ADV_TX_BURST, IDS_TX_BURST},
        {IDC_ADV_FAST_ROAMING, IDS_FAST_ROAMING},
        {IDC_ADV_CCX2, IDS_CCX2},
        {IDC_ADV_CCKM, IDS_LEAP_CCKM},
        {IDC_ADV_RADIO_MEASURE, IDS_RADIO_MEASUREMENTS},
        {IDC_ADV_NON_SERVING, IDS_NON_SERVING_MEASUREMENTS},
        {IDC_ADV_CCX_LIMIT_LABEL, IDS_CCX_LIMIT},
        {IDC_ADV_CCX_LIMIT_UNIT, IDS_CCX_LIMIT_UNIT},
        {IDC_ADV_QOS, IDS_ENABLE_QOS},
        {IDC_ADV_REGION_BG_LABEL, IDS_REGION_BG},
        {IDC_ADV_REGION_A_LABEL, IDS_REGION_A},
        {IDC_ADV_ADHOC_MODE_LABEL, IDS_ADHOC_WIRELESS_MODE},
        {IDC_ADV_APPLY, IDS_APPLY},
    };
    for (const auto& t : kTexts) SetDlgItemText(t.nID, LoadString(t.nString));
    if (G_bBgRegionFromDriver || G_bARegionFromDriver)
        SetDlgItemText(IDC_ADV_REGION_GROUP, LoadString(IDS_REGION_GROUP));
    if (CComboBox* p = Combo(*this, IDC_ADV_BG_PROTECTION)) {
        // Rows 0, 1 and 2 are stored and sent to the driver as the protection value, so the order
        // Auto, On, Off is fixed.
        p->AddString(LoadString(IDS_AUTO));
        p->AddString(LoadString(IDS_ON));
        p->AddString(LoadString(IDS_OFF));
    }
    // The list is hidden but still in use: OnWirelessModeChange goes on filling it, and its row is
    // stored on Apply.
    Show(*this, IDC_ADV_ADHOC_MODE_LABEL, FALSE);
    Show(*this, IDC_ADV_ADHOC_MODE, FALSE);
    if (G_enumOsVersion < OS_WIN2000) Enable(*this, IDC_ADV_TCP_WINDOW, FALSE);

    // Stored settings, then the controls that depend on them.
    LoadAdvancedSettings();
    // Puts the loaded values into the controls before OnWirelessModeChange, which starts by
    // reading them back. Without this step the initial contents of the controls would replace the
    // loaded members.
    SyncCcxControls(FALSE);
    OnWirelessModeChange();
    SyncCcxControls(FALSE);
    // Cleared after the calls above, so that opening the tab does not bring up the message meant
    // for a mode change by the user.
    m_bInitializing = 0;
    return TRUE;
}

// The button names the action and the picture shows the state: with the radio on, the text offers
// to turn it off.
void CAdvancePage::ShowRadioState() {
    SetDlgItemText(IDC_ADV_RADIO, LoadString(G_bRadioOn ? IDS_TURN_OFF_RF : IDS_TURN_ON_RF));
    if (auto* p = dynamic_cast<CStatic*>(GetDlgItem(IDC_ADV_RADIO_PICTURE)))
        p->SetBitmapResource(G_bRadioOn ? IDB_RADIO_ON : IDB_RADIO_OFF);
}

// Chooses the picture from the global flag at each paint, so it follows a change made without
// ShowRadioState. The button text is not renewed here.
void CAdvancePage::OnPaint() {
    if (auto* p = dynamic_cast<CStatic*>(GetDlgItem(IDC_ADV_RADIO_PICTURE)))
        p->SetBitmapResource(G_bRadioOn ? IDB_RADIO_ON : IDB_RADIO_OFF);
    CPropertyPage::OnPaint();
}

// With TRUE it reads the controls, reports whether they were accepted and leaves the enabling
// alone. With FALSE it writes the members out and greys what has no effect under them, so code
// that changes a member needs the FALSE call afterwards.
BOOL CAdvancePage::SyncCcxControls(BOOL bSave) {
    const BOOL bOk = UpdateData(bSave);
    if (bSave) return bOk;
    // The enabling is a chain: with m_bCcx2 and m_bRadioMeasure at 1 and m_bNonServing at 0, the
    // non-serving box can be ticked but the limit stays grey.
    const BOOL bMeasure = m_bCcx2 && m_bRadioMeasure;
    const BOOL bLimit = bMeasure && m_bNonServing;
    for (int nID : {IDC_ADV_CCKM, IDC_ADV_RADIO_MEASURE, IDC_ADV_QOS}) Enable(*this, nID, m_bCcx2 ? TRUE : FALSE);
    Enable(*this, IDC_ADV_NON_SERVING, bMeasure);
    for (int nID : {IDC_ADV_CCX_LIMIT, IDC_ADV_CCX_LIMIT_LABEL, IDC_ADV_CCX_LIMIT_UNIT}) Enable(*this, nID, bLimit);
    for (int nID : {IDC_ADV_FAST_ROAMING_DBM, IDC_ADV_FAST_ROAMING_UNIT})
        Enable(*this, nID, m_bFastRoaming ? TRUE : FALSE);
    return bOk;
}

// The first sync brings in the new tick, the switch corrects the members that hang on it, and the
// last sync shows them and redoes the enabling.
void CAdvancePage::OnCheckBox(int nID) {
    SyncCcxControls(TRUE);
    switch (nID) {
        case IDC_ADV_CCX2:
            // One tick sets or clears all four options together.
            m_bCckm = m_bRadioMeasure = m_bNonServing = m_bQos = m_bCcx2 ? 1 : 0;
            if (!m_bCcx2) m_nCcxLimit = kLimitDefault;
            break;
        case IDC_ADV_RADIO_MEASURE:
            // Clearing this box takes the non-serving box and its limit along, since they depend
            // on it; ticking it leaves them to the user.
            if (!m_bRadioMeasure) {
                m_bNonServing = 0;
                m_nCcxLimit = kLimitDefault;
            }
            break;
        case IDC_ADV_NON_SERVING:
            if (!m_bNonServing) m_nCcxLimit = kLimitDefault;
            break;
        case IDC_ADV_FAST_ROAMING:
            if (!m_bFastRoaming) m_nFastRoamingDbm = kRoamingDefault;
            break;
        default:
            break;
    }
    SyncCcxControls(FALSE);
}

// Boxes without a case here, such as TX burst, need no immediate action: their state is read on
// Apply.
BOOL CAdvancePage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int nID = LOWORD(wParam);
    const UINT nCode = HIWORD(wParam);
    if (nCode == BN_CLICKED) {
        switch (nID) {
            case IDC_ADV_APPLY:
                OnApplyButton();
                return TRUE;
            case IDC_ADV_RADIO:
                OnRadioStatus();
                return TRUE;
            case IDC_ADV_CCX2:
            case IDC_ADV_RADIO_MEASURE:
            case IDC_ADV_NON_SERVING:
            case IDC_ADV_FAST_ROAMING:
                OnCheckBox(nID);
                return TRUE;
            default:
                break;
        }
    }
    if (nID == IDC_ADV_WIRELESS_MODE && nCode == CBN_SELCHANGE) {
        OnWirelessModeChange();
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

void CAdvancePage::LoadAdvancedSettings() {
    // TCP window tuning is shown as set when its size value exists.
    if (G_enumOsVersion > OS_WINNT4) {
        // Handled before the adapter key is opened, so this box is set even when that key cannot
        // be read.
        reg::Key tcpip;
        std::string text;
        const bool bTuned = OpenTcpipParameters(tcpip) == reg::kSuccess &&
                            reg::readText(tcpip, REGSTR_TCP_WINDOW_SIZE, text);
        CheckDlgButton(IDC_ADV_TCP_WINDOW, bTuned ? BST_CHECKED : BST_UNCHECKED);
    }

    reg::Key key;
    if (G_strAdapterKey.empty() || reg::openKey(reg::hklm(), G_strAdapterKey, reg::kRead, key) != reg::kSuccess) {
        zentrel::sys::tracef("RegOpenKeyEx '%s' failed\n", G_strAdapterKey.c_str());
        // The members keep their present values, and OnInitDialog goes on with those.
        return;
    }

    // The driver's own mode wins over the stored one.
    int nMode = m_nWirelessMode;
    reg::readInt(key, REGSTR_WIRELESS_MODE, nMode);
    nMode = EffectiveWirelessMode(nMode, G_bSupportABand);
    G_enumWirelessMode = nMode;
    std::uint32_t ulPhy = 0;
    // A driver that does not answer leaves the stored mode in force. One that reports another mode
    // replaces both the local value and the global, after the same EffectiveWirelessMode step.
    if (OidQueryInformation(QU_OID_802_11_QUERY_PHY_MODE, &ulPhy, sizeof ulPhy, nullptr) &&
        static_cast<int>(ulPhy) != nMode) {
        nMode = EffectiveWirelessMode(static_cast<int>(ulPhy), G_bSupportABand);
        G_enumWirelessMode = nMode;
    }
    // From here the member is a list row, not a mode code; ModeOfRow turns it back.
    m_nWirelessMode = (!G_bSupportABand && nMode == WIRELESS_MODE_G) ? 2 : nMode;

    reg::readInt(key, REGSTR_TX_BURST, m_bTxBurst);
    reg::readInt(key, REGSTR_BG_PROTECTION, m_nBgProtection);

    // Region words: the stored one where the driver lets the user choose, else the driver's.
    int nRegion = 0;
    if (G_bBgRegionFromDriver) {
        // The mask keeps the low seven bits: 0x85 becomes row 5.
        if (reg::readInt(key, REGSTR_COUNTRY_REGION, nRegion)) m_nRegionBG = nRegion & 0x7F;
    } else {
        m_nRegionBG = static_cast<int>(G_ulCountryRegion & 0x7F);
    }
    if (G_bARegionFromDriver) {
        if (reg::readInt(key, REGSTR_COUNTRY_REGION_A_BAND, nRegion)) m_nRegionA = nRegion & 0x7F;
    } else {
        // The word holds the 2.4 GHz region in its low byte and the 5 GHz region in the next:
        // 0x0501 gives rows 1 and 5.
        m_nRegionA = static_cast<int>((G_ulCountryRegion >> 8) & 0x7F);
    }

    reg::readInt(key, REGSTR_ADHOC_MODE, m_nAdhocMode);
    // Row 2 is A only or, without the 5 GHz band, G only. Neither fills more than one ad hoc row,
    // so a higher stored number would select nothing.
    if (m_nWirelessMode == 2) m_nAdhocMode = 0;
    reg::readInt(key, REGSTR_TRANS_RATE, m_nTxRate);

    // CCX word: its bits are the check boxes, its bytes the roaming level and the limit.
    std::uint32_t ulCcx = 0;
    if (ReadCcx2Control(key, &ulCcx)) {
        m_bCcx2 = (ulCcx & CCX_CONTROL_CCX2) ? 1 : 0;
        m_bCckm = (ulCcx & CCX_CONTROL_CCKM) ? 1 : 0;
        m_bRadioMeasure = (ulCcx & CCX_CONTROL_RADIO_MEASURE) ? 1 : 0;
        m_bNonServing = (ulCcx & CCX_CONTROL_NON_SERVING) ? 1 : 0;
        m_bQos = (ulCcx & CCX_CONTROL_QOS) ? 1 : 0;
        m_bFastRoaming = (ulCcx & CCX_CONTROL_FAST_ROAMING) ? 1 : 0;
        // The byte holds the level without its sign: 0x46 is 70 and becomes -70.
        m_nFastRoamingDbm = -static_cast<int>((ulCcx >> 8) & 0xFF);
        // A magnitude outside 60 to 90, such as 0, falls back to -70, which keeps the field
        // acceptable to the range check.
        if (m_nFastRoamingDbm < kRoamingMin || m_nFastRoamingDbm > kRoamingMax) m_nFastRoamingDbm = kRoamingDefault;
        // The upper half is the limit: 0x00FA is 250.
        m_nCcxLimit = static_cast<int>(ulCcx >> 16);
    }
}

void CAdvancePage::OnWirelessModeChange() {
    // Brings in the chosen mode row. On the first call the rate list is still empty, so
    // DDX_CBIndexKeep leaves the loaded rate row untouched.
    UpdateData(TRUE);
    if (!m_bInitializing) AfxMessageBox(IDS_AUTO_CHANNEL_BY_MODE);

    // Rebuild the rate and ad hoc lists for the chosen mode.
    CComboBox* pRate = Combo(*this, IDC_ADV_TX_RATE);
    CComboBox* pAdhoc = Combo(*this, IDC_ADV_ADHOC_MODE);
    // Both lists are emptied because AddRows appends, and the old mode's rows would otherwise stay
    // in front.
    if (pRate) pRate->ResetContent();
    if (pAdhoc) pAdhoc->ResetContent();
    const int nMode = ModeOfRow(m_nWirelessMode);

    // A single-band mode has no region to choose.
    if (nMode >= WIRELESS_MODE_BG && nMode <= WIRELESS_MODE_G) {
        for (int nID : {IDC_ADV_REGION_BG_LABEL, IDC_ADV_REGION_BG, IDC_ADV_REGION_A_LABEL, IDC_ADV_REGION_A})
            Show(*this, nID, FALSE);
    }

    const UINT kAuto[] = {IDS_AUTO};
    switch (nMode) {
        // Auto plus four CCK rates gives rows 0 to 4, so a rate row above 4 falls back to Auto.
        // Protection is set to Auto and greyed.
        case WIRELESS_MODE_B:
            AddRows(pRate, kAuto, 1);
            AddRows(pRate, kCckRates, std::size(kCckRates));
            Enable(*this, IDC_ADV_BG_PROTECTION, FALSE);
            m_nBgProtection = 0;
            if (pAdhoc) pAdhoc->AddString(LoadString(IDS_MODE_B_ONLY));
            m_nAdhocMode = 0;
            if (m_nTxRate > 4) m_nTxRate = 0;
            break;
        // Auto plus eight OFDM rates gives rows 0 to 8. G adds no ad hoc entry, so that list stays
        // empty and its member stays 0.
        case WIRELESS_MODE_A:
        case WIRELESS_MODE_G:
            AddRows(pRate, kAuto, 1);
            AddRows(pRate, kOfdmRates, std::size(kOfdmRates));
            if (nMode == WIRELESS_MODE_A && pAdhoc) pAdhoc->AddString(LoadString(IDS_MODE_A_ONLY));
            m_nAdhocMode = 0;
            Enable(*this, IDC_ADV_BG_PROTECTION, FALSE);
            m_nBgProtection = 0;
            if (m_nTxRate > 8) m_nTxRate = 0;
            break;
        // The mixed modes get all thirteen rate rows, 0 to 12, so a rate row kept from another
        // mode still exists in the list.
        default:
            AddRows(pRate, kAuto, 1);
            AddRows(pRate, kCckRates, std::size(kCckRates));
            AddRows(pRate, kOfdmRates, std::size(kOfdmRates));
            Enable(*this, IDC_ADV_BG_PROTECTION, TRUE);
            if (pAdhoc) {
                pAdhoc->AddString(LoadString(IDS_MODE_B_ONLY));
                pAdhoc->AddString(LoadString(IDS_MODE_BG_MIX));
                if (nMode == WIRELESS_MODE_ABG) {
                    pAdhoc->AddString(LoadString(IDS_MODE_A_ONLY));
                    pAdhoc->AddString(LoadString(IDS_MODE_ABG_MIX));
                }
            }
            if (nMode == WIRELESS_MODE_BG && m_nAdhocMode > 2) m_nAdhocMode = 0;
            break;
    }

    // Selected after the lists are filled, because a row must exist before it can be chosen.
    if (pAdhoc) pAdhoc->SetCurSel(m_nAdhocMode);
    if (pRate) pRate->SetCurSel(m_nTxRate);
    SyncCcxControls(FALSE);
}

// Builds the word that the registry and the driver both get, the counterpart of the decoding in
// LoadAdvancedSettings. Option bits are added to the base while CCX2 is on. It also changes a
// member: with CCX2 on and radio measurement off, m_bNonServing is cleared, as it cannot stand
// alone.
std::uint32_t CAdvancePage::CcxControlWord() {
    std::uint32_t ulWord = CCX_CONTROL_BASE;
    if (m_bCcx2) {
        ulWord |= CCX_CONTROL_CCX2;
        if (m_bCckm) ulWord |= CCX_CONTROL_CCKM;
        if (!m_bRadioMeasure) m_bNonServing = 0;
        if (m_bRadioMeasure) ulWord |= CCX_CONTROL_RADIO_MEASURE;
        if (m_bNonServing) ulWord |= CCX_CONTROL_NON_SERVING;
        if (m_bQos) ulWord |= CCX_CONTROL_QOS;
        // The upper half is cleared before the limit goes in, so bits of the base cannot mix with
        // it: 250 is 0xFA and adds 0x00FA0000.
        ulWord = (ulWord & 0x0000FFFF) | (static_cast<std::uint32_t>(m_nCcxLimit) << 16);
    }
    // Roaming stands outside the CCX2 test and can be set without it.
    if (m_bFastRoaming) {
        ulWord |= CCX_CONTROL_FAST_ROAMING;
        // The level is kept as a magnitude in bits 8 to 15: -70 becomes 70, or 0x46, and adds
        // 0x4600.
        ulWord = (ulWord & 0xFFFF00FF) | ((static_cast<std::uint32_t>(std::abs(m_nFastRoamingDbm)) & 0xFF) << 8);
    }
    return ulWord;
}

void CAdvancePage::OnApplyButton() {
    // A number the exchange refused (not a number, or out of range) stops here after the
    // toolkit's message: nothing is written.
    if (!SyncCcxControls(TRUE)) return;
    // Tests the members themselves before storing. The roaming bounds matter because
    // CcxControlWord drops the sign and keeps eight bits of the magnitude.
    if (m_nCcxLimit > kLimitMax || m_nFastRoamingDbm < kRoamingMin || m_nFastRoamingDbm > kRoamingMax) return;
    ApplyAdvancedSettings();
}

// The registry part runs before the driver part, both from the same corrected members. A key that
// cannot be opened does not stop the rest: the driver still gets the settings.
void CAdvancePage::ApplyAdvancedSettings() {
    // TCP/IP stack tuning: all four values set, or all four removed.
    if (G_enumOsVersion > OS_WINNT4) {
        reg::Key tcpip;
        if (OpenTcpipParameters(tcpip) == reg::kSuccess) {
            // A window of 65536 is one more than the 16-bit TCP window field can express, so it
            // needs the window scaling of the 1323 option. That is why the values are set and
            // removed as a group.
            static constexpr struct {
                const char* pszName;
                std::uint32_t ulValue;
            } kTuning[] = {{REGSTR_TCP_WINDOW_SIZE, 65536},
                           {REGSTR_TCP_SACK_OPTS, 1},
                           {REGSTR_TCP_MAX_DUP_ACKS, 2},
                           {REGSTR_TCP_1323_OPTS, 1}};
            // This box has no member in DoDataExchange, so its state is read straight from the
            // control.
            const bool bTune = IsDlgButtonChecked(IDC_ADV_TCP_WINDOW) == BST_CHECKED;
            for (const auto& t : kTuning) {
                if (bTune)
                    reg::setValue(tcpip, t.pszName, reg::kDword, &t.ulValue, sizeof t.ulValue);
                else
                    reg::deleteValue(tcpip, t.pszName);
            }
        }
    }

    // Map the list row back to a driver mode and keep the rate and ad hoc rows inside it.
    int nMode = m_nWirelessMode;
    // Without the 5 GHz band these numbers mean something else: row 2 is G only, and 3, which the
    // short list does not contain, becomes mixed B/G.
    if (!G_bSupportABand) {
        if (nMode == 2) nMode = WIRELESS_MODE_G;
        if (nMode == 3) nMode = WIRELESS_MODE_BG;
    }
    if (CComboBox* p = Combo(*this, IDC_ADV_TX_RATE); p && p->GetCurSel() != CB_ERR) m_nTxRate = p->GetCurSel();
    if (CComboBox* p = Combo(*this, IDC_ADV_ADHOC_MODE); p && p->GetCurSel() != CB_ERR)
        m_nAdhocMode = p->GetCurSel();
    // Set before the driver part, which compares the driver's PHY mode with this global.
    G_enumWirelessMode = nMode;
    if (nMode == WIRELESS_MODE_B) {
        m_nBgProtection = 0;
        m_nAdhocMode = 0;
    } else if (nMode == WIRELESS_MODE_A && G_bSupportABand) {
        m_nBgProtection = 0;
        // The A list has the single row 0, but the value stored for it is 3, so this must follow
        // the reading of the list above.
        m_nAdhocMode = 3;
    }
    // A row beyond the mode's list becomes Auto: row 7 does not exist in B only, where the rows
    // end at 4.
    if ((nMode == WIRELESS_MODE_B && m_nTxRate > 4) || (nMode == WIRELESS_MODE_A && G_bSupportABand && m_nTxRate > 8))
        m_nTxRate = 0;

    // Worked out once, before the key is opened, so the driver gets the same word as the registry,
    // and gets it even if the key fails to open.
    const std::uint32_t ulCcx = CcxControlWord();

    // Stored settings.
    reg::Key key;
    if (!G_strAdapterKey.empty() && reg::openKey(reg::hklm(), G_strAdapterKey, reg::kAllAccess, key) == reg::kSuccess) {
        // The mode code is stored, not the list row: G only goes in as WIRELESS_MODE_G and becomes
        // row 2 again on loading.
        reg::writeInt(key, REGSTR_WIRELESS_MODE, nMode);
        reg::writeInt(key, REGSTR_TX_BURST, m_bTxBurst);
        reg::writeInt(key, REGSTR_BG_PROTECTION, m_nBgProtection);
        // A region the user could not choose came from the driver's word and is not written as a
        // stored setting.
        if (G_bBgRegionFromDriver) reg::writeInt(key, REGSTR_COUNTRY_REGION, m_nRegionBG);
        if (G_bARegionFromDriver) reg::writeInt(key, REGSTR_COUNTRY_REGION_A_BAND, m_nRegionA);
        reg::writeInt(key, REGSTR_ADHOC_MODE, m_nAdhocMode);
        reg::writeInt(key, REGSTR_TRANS_RATE, m_nTxRate);
        reg::setValue(key, REGSTR_CCX2_CONTROL, reg::kDword, &ulCcx, sizeof ulCcx);
    } else {
        zentrel::sys::tracef("RegOpenKeyEx '%s' failed\n", G_strAdapterKey.c_str());
    }

    // Driver: PHY mode only when it differs, the advanced record only when a word changed.
    std::uint32_t ulPhy = 0;
    const BOOLEAN bPhy = OidQueryInformation(QU_OID_802_11_QUERY_PHY_MODE, &ulPhy, sizeof ulPhy, nullptr);
    // A failed query counts as a difference, so the mode is sent then too.
    if (!bPhy || ulPhy != static_cast<std::uint32_t>(G_enumWirelessMode))
        SetWord(QU_OID_802_11_SET_PHY_MODE, static_cast<std::uint32_t>(G_enumWirelessMode));
    AdvancedConfig config{};
    if (OidQueryInformation(QU_OID_802_11_QUERY_ADVANCED_CONFIG, &config, sizeof config, nullptr)) {
        // Starting from the driver's own record sends back the words this tab does not edit just
        // as they were read.
        AdvancedConfig changed = config;
        changed.TxBurst = static_cast<std::uint32_t>(m_bTxBurst);
        changed.BGProtection = static_cast<std::uint32_t>(m_nBgProtection);
        if (std::memcmp(&changed, &config, sizeof config) != 0) {
            // The call gets its own copy, so the record kept in the global is the one built here,
            // whatever happens to the buffer.
            AdvancedConfig copy = changed;
            OidSetInformation(QU_OID_802_11_SET_ADVANCED_CONFIG, &copy, sizeof copy, nullptr, kTries);
            G_SavedAdvancedConfig = changed;
        }
    } else {
        // Sending a record made of zeros would overwrite the words the driver keeps for itself.
        zentrel::sys::trace("QU_OID_802_11_QUERY_ADVANCED_CONFIG failed, advanced config not set\n");
    }
    if (G_bBgRegionFromDriver || G_bARegionFromDriver) {
        // Both regions travel in one word, so one that cannot be chosen goes along with its loaded
        // value. 5 GHz row 5 and 2.4 GHz row 1 give 0x0501.
        SetWord(QU_OID_802_11_SET_COUNTRY_REGION,
                (static_cast<std::uint32_t>(m_nRegionA) << 8) | static_cast<std::uint32_t>(m_nRegionBG));
        if (G_pHideDlg) G_pHideDlg->VerifyCountryRegion();
    }

    // Desired rates: one fixed rate, or the mode's automatic set.
    std::uint8_t rates[8] = {};
    const bool bOfdm = nMode == WIRELESS_MODE_A || nMode == WIRELESS_MODE_G;
    if (bOfdm) {
        // Row 3 takes element 2, 24, which is 12 Mbit/s. A fixed rate fills the first byte and
        // leaves the other seven at zero; Auto copies the whole set.
        if (m_nTxRate >= 1 && m_nTxRate <= 8)
            rates[0] = kOfdmRowRates[m_nTxRate - 1];
        else
            std::memcpy(rates, kAutoOfdm, sizeof rates);
    } else if (m_nTxRate >= 1 && m_nTxRate <= 12) {
        // The same row means another rate here, as the CCK rates come first: row 3 takes element
        // 2, 11, which is 5.5 Mbit/s.
        rates[0] = kBgRowRates[m_nTxRate - 1];
    } else {
        std::memcpy(rates, nMode == WIRELESS_MODE_B ? kAutoB : kAutoBg, sizeof rates);
    }
    OidSetInformation(OID_802_11_DESIRED_RATES, rates, sizeof rates, nullptr, kTries);

    // Supported and extended rates of the mode.
    SupportRates support{};
    static constexpr std::uint8_t kB[] = {0x82, 0x84, 0x8B, 0x96};
    static constexpr std::uint8_t kOfdm[] = {0x8C, 0x12, 0x98, 0x24, 0xB0, 0x48, 0x60, 0x6C};
    static constexpr std::uint8_t kBg[] = {0x82, 0x84, 0x8B, 0x96, 0x12, 0x24, 0x48, 0x6C};
    // The mixed modes have twelve rates: eight go into kBg and the remaining four here.
    static constexpr std::uint8_t kBgExt[] = {0x8C, 0x98, 0xB0, 0x60};
    if (nMode == WIRELESS_MODE_B) {
        // The length tells how many bytes of the array count. ExtendedRatesLength keeps the zero
        // of the initialised record in the modes that do not set it.
        support.SupportedRatesLength = sizeof kB;
        std::memcpy(support.SupportedRates, kB, sizeof kB);
    } else if (bOfdm) {
        support.SupportedRatesLength = sizeof kOfdm;
        std::memcpy(support.SupportedRates, kOfdm, sizeof kOfdm);
    } else {
        support.SupportedRatesLength = sizeof kBg;
        std::memcpy(support.SupportedRates, kBg, sizeof kBg);
        support.ExtendedRatesLength = sizeof kBgExt;
        std::memcpy(support.ExtendedRates, kBgExt, sizeof kBgExt);
    }
    OidSetInformation(QU_OID_802_11_SET_SUPPORT_RATES, &support, sizeof support, nullptr, kTries);

    SetWord(QU_OID_802_11_SET_CCX_CONTROL, ulCcx);

    // The G-only mode of a b/g adapter is shown as its own list row.
    if (!G_bSupportABand && nMode == WIRELESS_MODE_G) m_nWirelessMode = 2;
}

void CAdvancePage::OnRadioStatus() {
    // Flipped first, since the driver word, the button, the picture and the stored value below are
    // all derived from this flag.
    G_bRadioOn = G_bRadioOn ? 0 : 1;
    SetWord(QU_OID_802_11_SET_RADIO, static_cast<std::uint32_t>(G_bRadioOn));

    ShowRadioState();
    CSiteSurvPage* pSurvey = SurveyPage();
    // Switching on applies the registry settings again, unless CONFIG_TOOL_ZERO_CONFIG is the
    // active tool. The survey page's join flags are cleared before that, provided its window
    // exists.
    if (G_bRadioOn && G_enumConfigTool != CONFIG_TOOL_ZERO_CONFIG) {
        if (pSurvey && pSurvey->GetSafeHwnd()) {
            pSurvey->m_bJoinBssid = 0;
            pSurvey->m_bJoinSsid = 0;
        }
        ProfilePage::SetOidFromReg(TRUE);
    }

    // The stored radio value means off when 1.
    if (G_bAdministrator) {
        reg::Key key;
        if (!G_strAdapterKey.empty() &&
            reg::openKey(reg::hklm(), G_strAdapterKey, reg::kAllAccess, key) == reg::kSuccess)
            reg::writeText(key, REGSTR_RADIO, G_bRadioOn ? "0" : "1");
    }

    // A radio that comes back rescans at once.
    RescanBssidList();
    // Set whichever way the radio was switched, as is the rescan request before it.
    if (pSurvey) pSurvey->m_bRefreshList = 1;
}
