/*
 * Fills a list from the agent's last scan buffer and joins or saves the chosen row, driven by one
 * timer. Each tick goes through ProbeConnectStatus, which refills the list when m_bRefreshList is
 * set, reads the adapter's state, queues a steering action when the adapter is on another network,
 * and marks the connected row; the buttons are then updated from the same state. While
 * m_bRefreshList is set the buttons stay disabled. List item i and m_rows[i] must describe the
 * same network, because the button handlers index m_rows with the selected item.
 */
#include "ui/SiteSurvPage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "adapter/CardSearch.h"
#include "adapter/Conversions.h"
#include "adapter/OidRequest.h"
#include "app/ActionQueue.h"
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
#include "security/AegisSession.h"
#include "settings/ProfilePage.h"
#include "settings/ProfileSetting.h"
#include "settings/ProfileStore.h"
#include "settings/RegSchema.h"
#include "ui/HiddenSsidDlg.h"
#include "ui/LinkStatusPage.h"
#include "ui/QuPropSheet.h"
#include "ui/SurveyJoin.h"

namespace reg = zentrel::reg;

// Runs from 0 to kRescanEveryTicks. A matching row does not clear it, so a later mismatch goes on
// from the earlier count.
std::uint8_t G_byRescanTicks = 0;

namespace {

// Starting from 0, five ticks only count up to 5 and the sixth asks for the scan, so scans are at
// least about 12 seconds apart with the 2000 ms timer.
constexpr int kRescanEveryTicks = 5;   // while associated with an access point the list lacks
constexpr int kDisconnectRescan = 30;  // ticks between scans while disconnected
constexpr int kDisconnectRejoin = 5;   // ticks between re-joins of the chosen access point

// dFactor is the column's width in tenths of the list's width.
struct Column {
    UINT nHeading;
    double dFactor;
};
// Indexed by the SURVEY_COL_ values, so the order here must follow theirs. The factors add up to
// 10.2, which makes the columns together slightly wider than the list window.
constexpr Column kColumns[SURVEY_COLUMN_COUNT] = {
    {IDS_SURVEY_SSID, 2.3},       {IDS_SURVEY_BSSID, 2.2},          {IDS_SURVEY_SIGNAL, 0.8},
    {IDS_SURVEY_CHANNEL, 0.7},    {IDS_SURVEY_ENCRYPTION, 1.3},     {IDS_SURVEY_AUTHENTICATION, 1.3},
    {IDS_SURVEY_NETWORK_TYPE, 1.6},
};

// The page whose window is alive, for the profile page's activation.
CSiteSurvPage* s_pLivePage = nullptr;

// Installed in G_pfnClearSurveyJoin while a page is alive. Clearing both flags stops the steering
// but keeps the stored targets.
void ClearLivePageJoin() {
    if (s_pLivePage) s_pLivePage->m_bJoinSsid = s_pLivePage->m_bJoinBssid = 0;
}

bool AllZero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// A plain function, so that BuildSurveyRows can take it as its string lookup.
std::string SurveyStringTableText(unsigned nID) {
    return LoadString(nID);
}

CSiteSurvPage::CSiteSurvPage() : CPropertyPage(IDD_SITE_SURVEY_PAGE, IDS_TAB_SITE_SURVEY) {}

CSiteSurvPage::~CSiteSurvPage() = default;

// Binds m_ctlList to the list control; the list calls in OnInitDialog come after the base class
// call for this reason.
void CSiteSurvPage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SURVEY_LIST, m_ctlList);
}

void CSiteSurvPage::SetColumns() {
    CRect rect;
    m_ctlList.GetWindowRect(&rect);
    // Integer division drops the remainder: a width of 507 gives a tenth of 50, and the 0.8 column
    // becomes 40 pixels wide.
    const int nTenth = rect.Width() / 10;
    for (int i = 0; i < SURVEY_COLUMN_COUNT; ++i)
        m_ctlList.InsertColumn(i, LoadString(kColumns[i].nHeading), LVCFMT_LEFT,
                               static_cast<int>(nTenth * kColumns[i].dFactor));
}

BOOL CSiteSurvPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_ctlList.InitImageList();
    m_ctlList.SetExtendedStyle(m_ctlList.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT |
                               LVS_EX_INFOTIP);
    SetColumns();

    // Without a current profile the page keeps the adapter on the stored network.
    const SurveyProfileView profile = SurveyProfilePage(*this);
    // This start-up target is only a fallback. With a profile window and a current profile, both
    // join flags keep their initial 0 and the page does not steer until the user connects.
    if (!profile.bWindow || profile.strCurProfile.empty()) {
        reg::Key key;
        std::string ssid;
        if (!G_strAdapterKey.empty() && reg::openKey(reg::hklm(), G_strAdapterKey, reg::kRead, key) == reg::kSuccess &&
            reg::readText(key, REGSTR_PROFILE_SSID, ssid)) {
            // Clearing the whole structure first matters, because ProbeConnectStatus compares all
            // its bytes, including those after the name.
            m_TargetSsid = {};
            // A stored name longer than the SSID field is cut to the field's size, which keeps the
            // copy below in bounds.
            m_TargetSsid.SsidLength = static_cast<std::uint32_t>(std::min<std::size_t>(ssid.size(), NDIS_802_11_LENGTH_SSID));
            std::memcpy(m_TargetSsid.Ssid, ssid.data(), m_TargetSsid.SsidLength);
            m_bJoinSsid = 1;
            m_bJoinBssid = 0;
        }
    }

    // Start the refresh and the page's timer.
    m_bRefreshList = 1;
    // m_bRefreshList is already 1 here, so this disables all three buttons. They can be enabled
    // again once a tick has filled the list.
    UpdateSurveyButtons();
    SetTimer(kTimerId, kTimerPeriod);
    SetDlgItemText(IDC_SURVEY_RESCAN, LoadString(IDS_RESCAN));
    SetDlgItemText(IDC_SURVEY_CONNECT, LoadString(IDS_CONNECT));
    SetDlgItemText(IDC_SURVEY_ADD_PROFILE, LoadString(IDS_ADD_TO_PROFILE));
    m_pBssidList = std::make_unique<std::uint8_t[]>(kBssidListBufferSize);
    // An activated profile is not steered away from.
    s_pLivePage = this;
    G_pfnClearSurveyJoin = ClearLivePageJoin;
    return TRUE;
}

void CSiteSurvPage::OnDestroy() {
    // Only the page that is registered withdraws the hook, so destroying another instance leaves
    // the live page's registration alone.
    if (s_pLivePage == this) {
        s_pLivePage = nullptr;
        G_pfnClearSurveyJoin = nullptr;
    }
    KillTimer(kTimerId);
    m_pBssidList.reset();
    m_rows.clear();
    m_nConnectedRow = -1;
    CPropertyPage::OnDestroy();
}

void CSiteSurvPage::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kTimerId) {
        // The probe must run before the button update, which reads the m_bRefreshList value and
        // the list contents the probe leaves behind.
        ProbeConnectStatus();
        UpdateSurveyButtons();
    }
    CPropertyPage::OnTimer(nIDEvent);
}

void CSiteSurvPage::ShowStatus(const std::string& text) {
    m_strStatus = text;
    SetDlgItemText(IDC_SURVEY_STATUS, text);
}

// Only a profile record is owned by the queued action. The SSID and BSSID actions pass pointers to
// the page's own target members, which must not be freed, so the path without an agent frees
// ACTION_PROFILE data alone.
void CSiteSurvPage::Queue(UINT kind, void* data) {
    if (!G_pHideDlg) {
        // No agent to take it: a record would be lost, so it is freed here.
        if (kind == ACTION_PROFILE) FreeProfileSetting(static_cast<ProfileSetting*>(data));
        return;
    }
    if (G_pHideDlg->QueueAction(kind, data)) G_pHideDlg->ActionExec();
}

void CSiteSurvPage::FillSurveyList() {
    // Work on a copy of the agent's scan buffer, which the next scan overwrites.
    m_ctlList.DeleteAllItems();
    m_nConnectedRow = -1;
    // OnDestroy releases the buffer and this method is public, so the buffer is created again when
    // it is absent.
    if (!m_pBssidList) m_pBssidList = std::make_unique<std::uint8_t[]>(kBssidListBufferSize);
    // Without an agent buffer the copy is zeroed, so that entries of an earlier scan are not
    // decoded again.
    if (G_pBssidListBuf)
        std::memcpy(m_pBssidList.get(), G_pBssidListBuf, kBssidListBufferSize);
    else
        std::memset(m_pBssidList.get(), 0, kBssidListBufferSize);

    // Decode each entry into its row cells and list them.
    BuildSurveyRows(m_pBssidList.get(), kBssidListBufferSize, m_rows, SurveyStringTableText);
    // Rows go in by ascending index without sorting, which keeps item numbers equal to m_rows
    // indices. InsertItem writes the SSID cell, so the inner loop starts at column 1.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const int nItem = m_ctlList.InsertItem(static_cast<int>(i), m_rows[i].cells[SURVEY_COL_SSID], -1);
        for (int col = 1; col < SURVEY_COLUMN_COUNT; ++col) m_ctlList.SetItemText(nItem, col, m_rows[i].cells[col]);
    }
}

void CSiteSurvPage::ProbeConnectStatus() {
    // A list waiting for a scan is refilled only once the scan is read.
    if (m_bRefreshList) {
        // While a scan is pending the whole tick ends here: the status line, the steering and both
        // tick counters stand still until it has been read.
        if (G_bScanIssued) return;
        FillSurveyList();
        m_bRefreshList = 0;
    }
    // Under the zero configuration tool the page must not steer, so a join target chosen before
    // the switch is dropped on each such tick.
    if (G_enumConfigTool == CONFIG_TOOL_ZERO_CONFIG) m_bJoinSsid = m_bJoinBssid = 0;

    // Connected means media up, radio on and a BSSID.
    std::uint32_t ulMedia = 0;
    OidQueryInformation(OID_GEN_MEDIA_CONNECT_STATUS, &ulMedia, sizeof ulMedia, nullptr);
    const bool bConnected = ulMedia == NdisMediaStateConnected && G_bRadioOn && !AllZero(G_CurrentBssid, 6);
    m_nConnectedRow = -1;

    if (bConnected) {
        // Reloading -3 gives a lost link three ticks of grace. They count -3, -2, -1 without a
        // scan, since none of these is 0 or a multiple of 5, and the fourth disconnected tick
        // scans at 0.
        m_nDisconnectTicks = kAssociatedTicks;
        // Assume that the list is out of date; the row search below clears the flag when it finds
        // the network in use. Otherwise the next tick refills the list.
        m_bRefreshList = 1;
        // Steer back to the network the user chose.
        if (m_bJoinSsid) {
            // Both names must be non-empty. The comparison covers the length and the full name
            // field, so the unused tail bytes have to agree too.
            if (G_CurrentSsid.SsidLength && m_TargetSsid.SsidLength &&
                std::memcmp(&G_CurrentSsid, &m_TargetSsid, sizeof m_TargetSsid) != 0)
                Queue(ACTION_SSID, &m_TargetSsid);
        } else if (m_bJoinBssid) {
            if (std::memcmp(G_CurrentBssid, m_TargetBssid, 6) != 0) Queue(ACTION_BSSID, m_TargetBssid);
        }
        // Status line.
        std::string status = LoadString(IDS_CONNECTED) + " <--> " + SsidText(G_CurrentSsid);
        if (G_bWepError) status += " -- " + LoadString(IDS_WEP_ERROR);
        // The channel the adapter is on.
        NDIS_802_11_CONFIGURATION config{};
        OidQueryInformation(OID_802_11_CONFIGURATION, &config, sizeof config, nullptr);
        const int nChannel = ChannelFromFrequency(config.DSConfig);
        // The channel cell as the list writes it, so that J8, J12 and J16 match as well.
        const std::string strChannel = nChannel == NO_CHANNEL ? std::string() : ChannelDisplayName(nChannel).c_str();
        // Find the connected row; a row that matches the network in use needs no rescan.
        const SurveyProfileView profile = SurveyProfilePage(*this);
        for (int i = 0; i < m_ctlList.GetItemCount(); ++i) {
            std::uint8_t bssid[6];
            if (!BssidFromCellText(m_ctlList.GetItemText(i, SURVEY_COL_BSSID), bssid) ||
                std::memcmp(bssid, G_CurrentBssid, 6) != 0)
                continue;
            // The row is recorded on the BSSID alone. If its channel or SSID then fails to match,
            // it is still marked as connected, but the list stays due for a refresh.
            m_nConnectedRow = i;
            if (nChannel == NO_CHANNEL || m_ctlList.GetItemText(i, SURVEY_COL_CHANNEL) != strChannel) continue;
            // Unless the connection came from a profile, BSSID and channel are enough. With a
            // profile, the row's SSID must also fit the one the profile page made active.
            if (G_bProfileConnect != 1) {
                m_bRefreshList = 0;
                break;
            }
            const std::string cell = m_ctlList.GetItemText(i, SURVEY_COL_SSID);
            const std::string& cur = profile.strCurSsid;
            // Taking the longer length makes this an equality test over at most 32 bytes, not a
            // prefix test. "home" against "home2" gives n = 5, the first is too short, and the
            // names differ. An empty name on either side counts as a match.
            const std::size_t n = std::min<std::size_t>(std::max(cell.size(), cur.size()), 32);
            if (cell.empty() || cur.empty() ||
                (cell.size() >= n && cur.size() >= n && std::memcmp(cell.data(), cur.data(), n) == 0)) {
                m_bRefreshList = 0;
                break;
            }
        }
        // Rescan now and then while no row matches.
        if (m_bRefreshList) {
            if (G_byRescanTicks < kRescanEveryTicks) {
                ++G_byRescanTicks;
            } else {
                RescanBssidList();
                G_byRescanTicks = 0;
            }
        }
        ShowStatus(status);
    } else if (G_bRadioOn) {
        // Disconnected: rescan at once and then every few ticks, and retry the chosen BSSID.
        ShowStatus(LoadString(IDS_DISCONNECTED));
        // A page that opens disconnected starts at 0 and scans on its first pass here; later scans
        // come at 30, 60 and so on. Multiples of 30 never reach the re-join branch.
        if (m_nDisconnectTicks == 0 || m_nDisconnectTicks % kDisconnectRescan == 0) {
            m_bRefreshList = 1;
            RescanBssidList();
        } else if (m_nDisconnectTicks % kDisconnectRejoin == 0 && m_bJoinBssid) {
            Queue(ACTION_BSSID, m_TargetBssid);
            // The first re-join comes at tick 5, so the BSSID is retried once and the page then
            // falls back to the network's name. The SSID flag has no effect here until the adapter
            // is associated again, when it steers by name.
            if (m_nDisconnectTicks >= kDisconnectRejoin) {
                m_bJoinBssid = 0;
                m_bJoinSsid = 1;
            }
        }
        ++m_nDisconnectTicks;
    } else {
        ShowStatus(LoadString(IDS_RF_OFF));
    }
    MarkConnectedRow(bConnected);
}

void CSiteSurvPage::MarkConnectedRow(bool bConnected) {
    const int nRows = m_ctlList.GetItemCount();
    for (int i = 0; i < nRows; ++i) {
        // Image 0 marks the connected row and the other rows carry -1. An item is written only
        // when its image changes.
        const int nImage = (bConnected && i == m_nConnectedRow) ? 0 : -1;
        if (m_ctlList.GetItemImage(i) != nImage) m_ctlList.SetItem(i, 0, LVIF_IMAGE, nullptr, nImage, 0, 0, 0);
    }
    if (!bConnected) m_nConnectedRow = -1;
    if (nRows) m_ctlList.RedrawItems(0, nRows - 1);
}

int CSiteSurvPage::SelectedRow() const {
    // The list may be asked before its window exists; that reads as no selection.
    if (!m_ctlList.GetSafeHwnd()) return -1;
    return m_ctlList.GetNextItem(-1, LVNI_SELECTED);
}

int CSiteSurvPage::SelectedAuthKind() const {
    const int nRow = SelectedRow();
    if (nRow < 0) return 0;
    return SurveyAuthKind(m_ctlList.GetItemText(nRow, SURVEY_COL_AUTHENTICATION));
}

void CSiteSurvPage::UpdateSurveyButtons() {
    if (!GetSafeHwnd()) return;
    if (CWnd* p = GetDlgItem(IDC_SURVEY_RESCAN)) p->EnableWindow(G_bRadioOn && !m_bRefreshList);
    // Without a selection SelectedAuthKind gives 0, so Connect can be enabled with nothing
    // selected. OnConnect and OnAddProfile therefore check the selection themselves.
    const bool bJoin = G_enumConfigTool != CONFIG_TOOL_ZERO_CONFIG && !m_bRefreshList && G_bRadioOn &&
                       m_ctlList.GetItemCount() > 0 && (G_bWpaCapable || SelectedAuthKind() == 0);
    if (CWnd* p = GetDlgItem(IDC_SURVEY_CONNECT)) p->EnableWindow(bJoin);
    if (CWnd* p = GetDlgItem(IDC_SURVEY_ADD_PROFILE)) p->EnableWindow(bJoin && G_bAdministrator);
}

void CSiteSurvPage::OnRescan() {
    for (int nID : {IDC_SURVEY_RESCAN, IDC_SURVEY_CONNECT, IDC_SURVEY_ADD_PROFILE})
        if (CWnd* p = GetDlgItem(nID)) p->EnableWindow(FALSE);
    ShowStatus(LoadString(IDS_RESCANNING));
    // Setting the flag keeps the buttons disabled through the following ticks, until the scan is
    // read and the list is refilled.
    m_bRefreshList = 1;
    RescanBssidList();
}

void CSiteSurvPage::OnConnect() {
    // Cleared before any check, so even an attempt that ends early makes the row search stop
    // comparing against the profile's SSID.
    G_bProfileConnect = 0;
    if (G_enumConfigTool == CONFIG_TOOL_ZERO_CONFIG) return;
    const int nRow = SelectedRow();
    if (nRow < 0) {
        AfxMessageBox(IDS_NO_SELECTED_ITEM);
        return;
    }
    // Guards the lookup below, as the index comes from the control and the rows from m_rows.
    if (m_rows.empty() || static_cast<std::size_t>(nRow) >= m_rows.size()) return;
    // The button may have been disabled since the click.
    UpdateSurveyButtons();
    CWnd* pConnect = GetDlgItem(IDC_SURVEY_CONNECT);
    // A double-click on the list gets here without going through the button, so the button's state
    // also decides whether that join is allowed.
    if (pConnect && !pConnect->IsWindowEnabled()) return;
    const int nKind = SelectedAuthKind();
    if (!G_bWpaCapable && nKind >= 1 && nKind <= 5) return;
    // A copy: the list may be rebuilt while the dialogs below are open.
    const SurveyRow row = m_rows[static_cast<std::size_t>(nRow)];
    SurveyJoinTarget target;
    target.head = row.head;

    // A hidden network asks for its name.
    const bool bHidden = row.head.InfrastructureMode == Ndis802_11Infrastructure && row.head.Ssid.SsidLength == 0;
    if (bHidden) {
        CHiddenSsidDlg dlg(this);
        if (dlg.DoModal() != IDOK) return;
        // Limits the typed name to the SSID field before the copy.
        const std::size_t n = std::min<std::size_t>(dlg.m_strSsid.size(), NDIS_802_11_LENGTH_SSID);
        target.typedSsid.SsidLength = static_cast<std::uint32_t>(n);
        std::memcpy(target.typedSsid.Ssid, dlg.m_strSsid.data(), n);
        m_TargetSsid = target.typedSsid;
    }

    // Ask for the security settings of a protected network and build the join record.
    SurveySecurityAnswer answer;
    // The authentication kind counts as well as the privacy bit, so a row that lists kinds 1 to 5
    // gets the dialog even when Privacy is 0.
    const bool bSecured = row.head.Privacy != 0 || (nKind >= 1 && nKind <= 5);
    if (bSecured) {
        answer.nNetworkType = static_cast<int>(row.head.InfrastructureMode);
        PreselectSurveySecurity(nKind, row.cells[SURVEY_COL_ENCRYPTION], answer);
        if (!RunSurveySecurityDialog(*this, answer)) return;
    }
    // The record is allocated for this call; Queue takes it over below, so it must not be used
    // after that.
    ProfileSetting* pRecord = BuildSurveyJoinRecord(target, bSecured ? &answer : nullptr);

    ShowStatus(LoadString(IDS_CONNECTING));
    // A hidden network keeps the typed name stored above; its scanned SSID has length 0 and would
    // disable the steering by name.
    if (!bHidden) m_TargetSsid = row.head.Ssid;
    // Stored for joins by name as well, while a join by BSSID also keeps the SSID:
    // ProbeConnectStatus switches from one to the other when the access point stays away.
    std::memcpy(m_TargetBssid, row.head.MacAddress, 6);
    // Join an ad hoc or hidden network by name, the others by BSSID.
    if (row.head.InfrastructureMode != Ndis802_11Infrastructure || bHidden) {
        m_bJoinSsid = 1;
        m_bJoinBssid = 0;
    } else {
        m_bJoinBssid = 1;
        m_bJoinSsid = 0;
    }
    Queue(ACTION_PROFILE, pRecord);
    G_bProfileApplied = 0;
}

void CSiteSurvPage::OnAddProfile() {
    if (G_enumConfigTool == CONFIG_TOOL_ZERO_CONFIG || !G_bAdministrator) return;
    const int nRow = SelectedRow();
    if (nRow < 0) {
        AfxMessageBox(IDS_NO_SELECTED_ITEM);
        return;
    }
    if (m_rows.empty() || static_cast<std::size_t>(nRow) >= m_rows.size()) return;
    const SurveyRow& row = m_rows[static_cast<std::size_t>(nRow)];
    // The values are copied out of the row here, so the call below does not depend on m_rows
    // staying unchanged.
    const SurveyNewProfile n = BuildSurveyNewProfile(row.head, SelectedAuthKind(), row.cells[SURVEY_COL_ENCRYPTION]);
    SurveyAddProfile(*this, n.strSsid, n.nEncryption, n.nAuth, n.nNetworkType, n.nChannel);
}

BOOL CSiteSurvPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDC_SURVEY_RESCAN:
                OnRescan();
                return TRUE;
            case IDC_SURVEY_CONNECT:
                OnConnect();
                return TRUE;
            case IDC_SURVEY_ADD_PROFILE:
                OnAddProfile();
                return TRUE;
            default:
                break;
        }
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

BOOL CSiteSurvPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* pHdr = reinterpret_cast<const NMHDR*>(lParam);
    if (pHdr && pHdr->idFrom == IDC_SURVEY_LIST) {
        switch (pHdr->code) {
            case NM_DBLCLK:
                OnConnect();
                if (pResult) *pResult = 0;
                return TRUE;
            // The selected row's authentication decides whether Connect and Add are possible, so a
            // new selection updates the buttons without waiting for the tick.
            case LVN_ITEMCHANGED:
                UpdateSurveyButtons();
                if (pResult) *pResult = 0;
                return TRUE;
            case LVN_ITEMCHANGING:
                if (pResult) *pResult = 0;  // allowed unchanged
                return TRUE;
            default:
                break;
        }
    }
    return CPropertyPage::OnNotify(wParam, lParam, pResult);
}
