/*
 * Runs the profile editor's page for network name, type, channel, power saving and thresholds.
 * UpdateData moves values between controls and members through DoDataExchange; the change handlers
 * read the controls first and then adjust what depends on them. The channel text is not part of
 * that exchange: FillChannelList selects the row from m_strChannel, and UpdateChannelText copies
 * the choice back. Network type and ad hoc mode decide which controls show and which channels are
 * offered. Applying hands validation and saving to the owning sheet.
 */
#include "settings/SysConfigPage.h"

#include <algorithm>
#include <cstring>

#include "adapter/BssidList.h"
#include "adapter/CardSearch.h"
#include "adapter/Conversions.h"
#include "adapter/OidCatalog.h"
#include "app/ActionQueue.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"
#include "settings/ProfileData.h"
#include "settings/ProfileSetting.h"
#include "settings/ProfileSheet.h"
#include "settings/ProfileStore.h"
#include "settings/RegCodes.h"
#include "settings/RegionChannels.h"

namespace {

// The index is the list row, the entry the stored code: row 2 is code 3, and code 2 has no row.
// The order must match the AddString calls in OnInitDialog.
constexpr int kAdhocRowCodes[] = {0, 1, 3, 4};  // "B only", "B/G mix", "A only", "A/B/G mix"
constexpr int kThresholdLineSize = 32;
constexpr int kThresholdPageSize = 256;

}  // namespace

CSysConfigPage::CSysConfigPage() : CPropertyPage(IDD_SYS_CONFIG_PAGE, IDS_TAB_CONFIGURATION) {}

CSysConfigPage::~CSysConfigPage() = default;

int CSysConfigPage::AdhocModeRow(int nCode) {
    for (int i = 0; i < 4; ++i)
        if (kAdhocRowCodes[i] == nCode) return i;
    return -1;
}

int CSysConfigPage::AdhocModeCode(int nRow) {
    return nRow >= 0 && nRow < 4 ? kAdhocRowCodes[nRow] : -1;
}

void CSysConfigPage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SYSCFG_SSID, m_cbSsid);
    DDX_Control(pDX, IDC_SYSCFG_CHANNEL, m_cbChannel);
    DDX_Control(pDX, IDC_SYSCFG_ADHOC_MODE, m_cbAdhocMode);
    DDX_Control(pDX, IDC_SYSCFG_RTS_SLIDER, m_sliderRts);
    DDX_Control(pDX, IDC_SYSCFG_FRAG_SLIDER, m_sliderFrag);
    DDX_Control(pDX, IDC_SYSCFG_RTS_EDIT, m_editRts);
    DDX_Control(pDX, IDC_SYSCFG_FRAG_EDIT, m_editFrag);
    DDX_Radio(pDX, IDC_SYSCFG_CAM, m_nPowerSaveMode);
    DDX_CBIndex(pDX, IDC_SYSCFG_PREAMBLE, m_nPreamble);
    DDX_CBIndex(pDX, IDC_SYSCFG_NETWORK_TYPE, m_nNetworkType);
    DDX_Slider(pDX, IDC_SYSCFG_RTS_SLIDER, m_nRtsThreshold);
    DDX_Slider(pDX, IDC_SYSCFG_FRAG_SLIDER, m_nFragThreshold);
    DDX_Check(pDX, IDC_SYSCFG_AC_POWER_CAM, m_bAcPowerCam);
    DDX_Check(pDX, IDC_SYSCFG_USE_FRAG, m_bUseFrag);
    DDX_Check(pDX, IDC_SYSCFG_USE_RTS, m_bUseRts);
    DDX_CBIndex(pDX, IDC_SYSCFG_TX_POWER, m_nTxPower);
    DDX_Text(pDX, IDC_SYSCFG_NAME, m_strProfileName);
    DDV_MaxChars(pDX, m_strProfileName, kProfileNameMax);
    DDX_CBString(pDX, IDC_SYSCFG_SSID, m_strSsid);
    DDV_MaxChars(pDX, m_strSsid, kProfileSsidMax);
    // The list rows are not the stored codes (see AdhocModeRow).
    if (pDX->m_bSaveAndValidate) {
        const int nCode = AdhocModeCode(m_cbAdhocMode.GetCurSel());
        // Without a selected row the code is -1 and the member keeps its value. A stored 2 thus
        // shows as no selection and is kept until the user picks a row; so are 3 and 4 without the
        // 5 GHz band.
        if (nCode >= 0) m_nAdhocMode = nCode;
    } else {
        m_cbAdhocMode.SetCurSel(AdhocModeRow(m_nAdhocMode));
    }
    DDX_Text(pDX, IDC_SYSCFG_NAME_LABEL, m_strNameLabel);
    DDX_Text(pDX, IDC_SYSCFG_SSID_LABEL, m_strSsidLabel);
    DDX_Text(pDX, IDC_SYSCFG_NETWORK_TYPE_LABEL, m_strNetworkTypeLabel);
    DDX_Text(pDX, IDC_SYSCFG_PREAMBLE_LABEL, m_strPreambleLabel);
    DDX_Text(pDX, IDC_SYSCFG_TX_POWER_LABEL, m_strTxPowerLabel);
    DDX_Text(pDX, IDC_SYSCFG_CHANNEL_LABEL, m_strChannelLabel);
    DDX_Text(pDX, IDC_SYSCFG_ADHOC_MODE_LABEL, m_strAdhocModeLabel);
}

void CSysConfigPage::Show(int nID, BOOL bShow) {
    if (CWnd* p = GetDlgItem(nID)) p->ShowWindow(bShow ? SW_SHOW : SW_HIDE);
}

void CSysConfigPage::Enable(int nID, BOOL bEnable) {
    if (CWnd* p = GetDlgItem(nID)) p->EnableWindow(bEnable);
}

void CSysConfigPage::SetSecurityNetworkType(int nNetworkType) {
    if (auto* pSheet = dynamic_cast<CProfileSheet*>(GetSheet())) pSheet->SetSecurityNetworkType(nNetworkType);
}

// The order matters: bind the controls, fill the lists, write the members, then run the change
// handlers to set what is shown and enabled.
BOOL CSysConfigPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    UpdateData(FALSE);  // binds the control objects before they are used below
    FillSsidList();
    // The driver keeps the radio awake on mains power only from NDIS 5.1 on.
    if (G_usNdisVersion < 0x0501) Show(IDC_SYSCFG_AC_POWER_CAM, FALSE);

    m_editRts.AttachSlider(this, IDC_SYSCFG_RTS_SLIDER);
    m_editRts.SetRange(0, kRtsThresholdMax, kThresholdLineSize, kThresholdPageSize);
    m_sliderRts.SetPos(m_nRtsThreshold);
    m_editRts.SetValue(m_nRtsThreshold);
    m_editFrag.AttachSlider(this, IDC_SYSCFG_FRAG_SLIDER);
    m_editFrag.SetRange(kFragThresholdMin, kFragThresholdMax, kThresholdLineSize, kThresholdPageSize);
    m_sliderFrag.SetPos(m_nFragThreshold);
    m_editFrag.SetValue(m_nFragThreshold);

    SetDlgItemText(IDC_SYSCFG_PSM_GROUP, LoadString(IDS_PSM_GROUP));
    SetDlgItemText(IDC_SYSCFG_CAM, LoadString(IDS_PSM_CAM));
    SetDlgItemText(IDC_SYSCFG_AC_POWER_CAM, LoadString(IDS_CAM_ON_AC));
    SetDlgItemText(IDC_SYSCFG_PSM, LoadString(IDS_PSM_POWER_SAVING));
    SetDlgItemText(IDC_SYSCFG_USE_RTS, LoadString(IDS_RTS_THRESHOLD));
    auto fill = [this](int nID, std::initializer_list<UINT> texts) {
        auto* pList = static_cast<CComboBox*>(GetDlgItem(nID));
        if (!pList) return;
        pList->ResetContent();
        for (UINT uText : texts) pList->AddString(LoadString(uText));
    };
    // Rows double as codes: row 0 is ad hoc and row 1 infrastructure, as in NetworkTypeCode, so
    // this order must not change.
    fill(IDC_SYSCFG_NETWORK_TYPE, {IDS_NETWORK_ADHOC, IDS_NETWORK_INFRASTRUCTURE});
    fill(IDC_SYSCFG_PREAMBLE, {IDS_PREAMBLE_AUTO, IDS_PREAMBLE_LONG});
    fill(IDC_SYSCFG_TX_POWER, {IDS_AUTO, IDS_TXPOWER_100, IDS_TXPOWER_75, IDS_TXPOWER_50, IDS_TXPOWER_25,
                               IDS_TXPOWER_10, IDS_TXPOWER_LOWEST});
    SetDlgItemText(IDC_SYSCFG_USE_FRAG, LoadString(IDS_FRAG_THRESHOLD));
    m_strNameLabel = LoadString(IDS_PROFILE_NAME);
    m_strSsidLabel = LoadString(IDS_PROFILE_SSID);
    m_strNetworkTypeLabel = LoadString(IDS_NETWORK_TYPE);
    m_strPreambleLabel = LoadString(IDS_PREAMBLE);
    m_strTxPowerLabel = LoadString(IDS_TX_POWER);
    m_strChannelLabel = LoadString(IDS_SURVEY_CHANNEL);
    m_strAdhocModeLabel = LoadString(IDS_ADHOC_WIRELESS_MODE);

    Show(IDC_SYSCFG_ADHOC_MODE_LABEL, TRUE);
    Show(IDC_SYSCFG_ADHOC_MODE, TRUE);
    m_cbAdhocMode.ResetContent();
    m_cbAdhocMode.AddString(LoadString(IDS_MODE_B_ONLY));
    m_cbAdhocMode.AddString(LoadString(IDS_MODE_BG_MIX));
    // The 5 GHz rows come last, so leaving them out does not move the rows before them.
    if (G_bSupportABand) {
        m_cbAdhocMode.AddString(LoadString(IDS_MODE_A_ONLY));
        m_cbAdhocMode.AddString(LoadString(IDS_MODE_ABG_MIX));
    }

    // Selects rows in the lists filled above, which was impossible while they were empty. It must
    // come before the three handlers below: each starts by reading the controls back and would
    // otherwise overwrite the members with empty selections.
    UpdateData(FALSE);
    FillChannelList();
    OnSelchangeNetworkType();
    OnUseRts();
    OnUseFrag();
    return TRUE;
}

// Tests the code together with the control id, because a notification code has a meaning only for
// its kind of control. TRUE marks the message as handled.
BOOL CSysConfigPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int nID = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == CBN_SELCHANGE && nID == IDC_SYSCFG_NETWORK_TYPE) {
        OnSelchangeNetworkType();
        return TRUE;
    }
    if (code == CBN_SELCHANGE && nID == IDC_SYSCFG_ADHOC_MODE) {
        OnSelchangeAdhocMode();
        return TRUE;
    }
    if (code == BN_CLICKED && nID == IDC_SYSCFG_USE_RTS) {
        OnUseRts();
        return TRUE;
    }
    if (code == BN_CLICKED && nID == IDC_SYSCFG_USE_FRAG) {
        OnUseFrag();
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

void CSysConfigPage::OnSelchangeNetworkType() {
    UpdateData(TRUE);
    // Any type other than infrastructure is handled as ad hoc, including no selection.
    const BOOL bInfrastructure = m_nNetworkType == NETWORK_TYPE_INFRASTRUCTURE;
    Enable(IDC_SYSCFG_CAM, bInfrastructure);
    Enable(IDC_SYSCFG_PSM, bInfrastructure);
    Enable(IDC_SYSCFG_AC_POWER_CAM, bInfrastructure);
    Show(IDC_SYSCFG_CHANNEL, !bInfrastructure);
    Show(IDC_SYSCFG_CHANNEL_LABEL, !bInfrastructure);
    Enable(IDC_SYSCFG_PREAMBLE, !bInfrastructure);
    Enable(IDC_SYSCFG_PREAMBLE_LABEL, !bInfrastructure);
    // Row 0 is the automatic preamble. The list is disabled for infrastructure, so an earlier
    // choice of long must not remain; the UpdateData at the end shows the change.
    if (bInfrastructure) m_nPreamble = 0;
    SetSecurityNetworkType(bInfrastructure ? NETWORK_TYPE_INFRASTRUCTURE : NETWORK_TYPE_ADHOC);
    Show(IDC_SYSCFG_ADHOC_MODE_LABEL, !bInfrastructure);
    Show(IDC_SYSCFG_ADHOC_MODE, !bInfrastructure);
    UpdateData(FALSE);  // selects the ad hoc mode's row, none when it has no row
}

void CSysConfigPage::OnSelchangeAdhocMode() {
    UpdateData(TRUE);
    // The ad hoc mode decides the bands, so the list is rebuilt. For infrastructure
    // G_enumWirelessMode decides, and this list has no influence.
    if (m_nNetworkType != NETWORK_TYPE_INFRASTRUCTURE) FillChannelList();
    UpdateData(FALSE);
}

void CSysConfigPage::OnUseRts() {
    UpdateData(TRUE);
    m_editRts.EnableWindow(m_bUseRts);
    m_sliderRts.EnableWindow(m_bUseRts);
    // Member, slider and edit box are all set: with the slider left at its old place, the next
    // UpdateData(TRUE) would read the old threshold back.
    if (!m_bUseRts) {
        m_nRtsThreshold = kRtsThresholdMax;
        m_sliderRts.SetPos(kRtsThresholdMax);
        m_editRts.SetValue(kRtsThresholdMax);
    }
}

void CSysConfigPage::OnUseFrag() {
    UpdateData(TRUE);
    m_editFrag.EnableWindow(m_bUseFrag);
    m_sliderFrag.EnableWindow(m_bUseFrag);
    // Resets all three holders of the value, as OnUseRts does, so that an unticked box means the
    // largest threshold.
    if (!m_bUseFrag) {
        m_nFragThreshold = kFragThresholdMax;
        m_sliderFrag.SetPos(kFragThresholdMax);
        m_editFrag.SetValue(kFragThresholdMax);
    }
}

// Works from the members, not the controls, so a handler must call UpdateData(TRUE) first.
void CSysConfigPage::FillChannelList() {
    const bool bInfrastructure = m_nNetworkType == NETWORK_TYPE_INFRASTRUCTURE;
    const bool bWith24 = !((bInfrastructure && G_enumWirelessMode == WIRELESS_MODE_A) ||
                           (m_nNetworkType == NETWORK_TYPE_ADHOC && m_nAdhocMode == 3));
    // Together the two flags give ad hoc codes 0 and 1 only 2.4 GHz, code 3 only 5 GHz and code 4
    // both. For infrastructure, modes A and ABG act like codes 3 and 4.
    const bool bWith5 = bInfrastructure
                            ? (G_enumWirelessMode == WIRELESS_MODE_A || G_enumWirelessMode == WIRELESS_MODE_ABG)
                            : (m_nAdhocMode == 3 || m_nAdhocMode == 4);
    const std::vector<int> channels =
        GetRegionChannels(AdapterFamily, static_cast<int>(CountryRegionBg(G_ulCountryRegion)),
                          static_cast<int>(CountryRegionA(G_ulCountryRegion)), bWith24, bWith5);
    m_cbChannel.ResetContent();
    for (int nChannel : channels) m_cbChannel.AddString(ChannelCellText(nChannel));
    // When no row is found for m_strChannel, the first is selected; the member itself stays as it
    // was until UpdateChannelText runs.
    if (m_cbChannel.SelectString(-1, m_strChannel) == CB_ERR) m_cbChannel.SetCurSel(0);
}

void CSysConfigPage::UpdateChannelText() {
    if (!m_cbChannel.GetSafeHwnd()) return;  // never shown: SetProfileData's channel stays
    // The list is hidden for infrastructure, so the first row is taken instead of an earlier ad
    // hoc choice.
    if (m_nNetworkType == NETWORK_TYPE_INFRASTRUCTURE) m_cbChannel.SetCurSel(0);
    const int nRow = m_cbChannel.GetCurSel();
    if (nRow >= 0) m_strChannel = m_cbChannel.GetLBText(nRow);
}

void CSysConfigPage::FillSsidList() {
    m_cbSsid.ResetContent();
    // Added first, so the profile's own SSID is offered even when no scan result holds it.
    if (!m_strSsid.empty()) m_cbSsid.AddString(m_strSsid);
    if (G_pBssidListBuf) {
        CBssidListWalker walker(G_pBssidListBuf, kBssidListBufferSize);
        BssidEntry entry;
        while (walker.Next(entry)) {
            const std::string ssid = SsidText(entry.Fixed.Ssid);
            if (m_cbSsid.FindString(-1, ssid) == CB_ERR) m_cbSsid.AddString(ssid);
        }
    }
    // ResetContent dropped what the box showed; this puts m_strSsid back.
    UpdateData(FALSE);
}

BOOL CSysConfigPage::OnApply() {
    auto* pSheet = dynamic_cast<CProfileSheet*>(GetSheet());
    // FALSE stops the apply before the base class runs. A page outside a CProfileSheet goes
    // straight to the base class.
    if (pSheet && !pSheet->ValidateAndSave()) return FALSE;
    return CPropertyPage::OnApply();
}
