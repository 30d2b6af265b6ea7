/*
 * Keeps a list view in step with the stored profiles and turns clicks and named commands into work
 * on one of its rows. The list's texts serve as working data: names and networks are looked up
 * there, and m_strCurProfile names the active profile. Adding and editing run a modal
 * CProfileSheet, published in G_pProfileSheet so that it can be ended from outside, and copy the
 * saved texts into a row. A timer compares the adapter's state with the active row and sets its
 * mark, while deleting that row clears the G_bProfileApplied flag the timer tests.
 */
#include "settings/ProfilePage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "adapter/Conversions.h"
#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "platform/system/AsciiCase.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"
#include "settings/ProfileSetting.h"
#include "settings/ProfileSheet.h"
#include "settings/ProfileStore.h"
#include "settings/RegCodes.h"

CPropertySheet* G_pProfileSheet = nullptr;
// Set back to 0 before each DoModal and tested right after it, so a nonzero value belongs to the
// editor run that has just ended.
int G_bProfileSheetAborted = 0;
void (*G_pfnClearSurveyJoin)() = nullptr;

namespace {

// dFactor is the column's width in tenths of the list's width.
struct Column {
    UINT uHeading;
    double dFactor;
};
// The position here is the column index and must match the subitem numbers in SetProfileRow. The
// factors add up to 10 and so fill the list: at 600 pixels a unit is 60 and the name column gets
// 102.
constexpr Column kColumns[] = {
    {IDS_PROFILE_NAME, 1.7},           {IDS_PROFILE_SSID, 2.1},       {IDS_PROFILE_CHANNEL, 1.2},
    {IDS_PROFILE_AUTHENTICATION, 1.8}, {IDS_PROFILE_ENCRYPTION, 1.5}, {IDS_PROFILE_NETWORK_TYPE, 1.7},
};
// The commands that need a row. The add button is left out, so that it stays usable with an empty
// list.
constexpr int kCommandButtons[] = {IDC_PROFILE_DELETE, IDC_PROFILE_EDIT, IDC_PROFILE_ACTIVATE};

}  // namespace

CProfilePage::CProfilePage() : CPropertyPage(IDD_PROFILE_PAGE, IDS_TAB_PROFILE) {}

CProfilePage::~CProfilePage() = default;

void CProfilePage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROFILE_LIST, m_ProfileList);
}

BOOL CProfilePage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    std::memset(G_AdhocBssid, 0, sizeof G_AdhocBssid);
    m_ProfileList.SetExtendedStyle(m_ProfileList.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT |
                                   LVS_EX_INFOTIP);
    CRect rect;
    m_ProfileList.GetWindowRect(&rect);
    const int nUnit = rect.Width() / 10;
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        m_ProfileList.InsertColumn(i, LoadString(kColumns[i].uHeading), LVCFMT_LEFT,
                                   static_cast<int>(nUnit * kColumns[i].dFactor));

    // Icons are used by index: the active one is added first and becomes 0, the inactive one 1,
    // the same numbers as SetActiveMark's states.
    m_ImageList.Create(16, 16, ILC_COLOR8 | ILC_MASK, 2, 2);
    m_ImageList.Add(AfxLoadIcon(IDI_PROFILE_ACTIVE));
    m_ImageList.Add(AfxLoadIcon(IDI_PROFILE_INACTIVE));
    m_ProfileList.SetImageList(&m_ImageList, LVSIL_SMALL);

    // Rows put texts into columns 1 to 5, so the columns must exist by now.
    FillProfileList();

    SetDlgItemText(IDC_PROFILE_GROUP, LoadString(IDS_PROFILE_LIST));
    SetDlgItemText(IDC_PROFILE_ADD, LoadString(IDS_ADD));
    SetDlgItemText(IDC_PROFILE_DELETE, LoadString(IDS_DELETE));
    SetDlgItemText(IDC_PROFILE_EDIT, LoadString(IDS_EDIT));
    SetDlgItemText(IDC_PROFILE_ACTIVATE, LoadString(IDS_ACTIVATE));
    // Rows are inserted without a mark, so the first one appears when the timer first fires, after
    // two seconds.
    SetTimer(kTimerId, kTimerPeriod);
    return TRUE;
}

BOOL CProfilePage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDC_PROFILE_ADD:
                OnAdd();
                return TRUE;
            case IDC_PROFILE_DELETE:
                OnDelete();
                return TRUE;
            case IDC_PROFILE_EDIT:
                OnEdit();
                return TRUE;
            case IDC_PROFILE_ACTIVATE:
                OnActivate();
                return TRUE;
            default:
                break;
        }
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

BOOL CProfilePage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* pHdr = reinterpret_cast<const NMHDR*>(lParam);
    // OnEdit works on the selected row, so a double click with nothing selected ends in its
    // message.
    if (pHdr && pHdr->idFrom == IDC_PROFILE_LIST && pHdr->code == NM_DBLCLK) {
        if (pResult) *pResult = 0;
        OnEdit();
        return TRUE;
    }
    return CPropertyPage::OnNotify(wParam, lParam, pResult);
}

// ---- The list ----

void CProfilePage::FillProfileList() {
    m_ProfileList.DeleteAllItems();
    // When the current profile is not among the rows, its name is emptied below, which keeps the
    // timer from searching for it.
    const ProfileListing listing = ReadProfileListing(m_strCurProfile, true);
    // Without a station key the list stays empty and the buttons keep the state they had.
    if (!listing.bStationKey) return;
    for (const ProfileRow& row : listing.rows)
        InsertProfileRow(row.strName, row.strSsid, row.strChannel, row.strAuthentication, row.strEncryption,
                         row.strNetworkType);
    if (!listing.bAnyProfile)
        EnableCommands(FALSE);
    else if (!listing.bCurProfileFound)
        m_strCurProfile.clear();  // "CurProfile" itself is left alone
}

void CProfilePage::InsertProfileRow(const std::string& strName, const std::string& strSsid,
                                    const std::string& strChannel, const std::string& strAuth,
                                    const std::string& strEncryption, const std::string& strNetworkType) {
    // The row goes to the end of the list, and image -1 means it carries no mark.
    const int nRow = m_ProfileList.InsertItem(m_ProfileList.GetItemCount(), strName, -1);
    SetProfileRow(nRow, strSsid, strChannel, strAuth, strEncryption, strNetworkType);
}

// Fills columns 1 to 5 and leaves the name in column 0 alone. The network type is recognised by
// its displayed text, so callers must pass the same resource text that is compared here.
void CProfilePage::SetProfileRow(int nRow, const std::string& strSsid, const std::string& strChannel,
                                 const std::string& strAuth, const std::string& strEncryption,
                                 const std::string& strNetworkType) {
    m_ProfileList.SetItemText(nRow, 1, strSsid);
    // An infrastructure network's channel is the access point's.
    const bool bInfrastructure = zentrel::sys::equalNoCase(strNetworkType, LoadString(IDS_NETWORK_INFRASTRUCTURE));
    m_ProfileList.SetItemText(nRow, 2, bInfrastructure ? LoadString(IDS_AUTO) : strChannel);
    m_ProfileList.SetItemText(nRow, 3, strAuth);
    m_ProfileList.SetItemText(nRow, 4, strEncryption);
    m_ProfileList.SetItemText(nRow, 5, strNetworkType);
}

// Marks are cleared first, so at most one row carries one. With row 0 marked, a call for row 2 and
// state 1 sets row 0 to -1 and row 2 to 1; a row outside the list just clears. Only the image is
// set, so the texts stay.
void CProfilePage::SetActiveMark(int nRow, int nState) {
    const int nCount = m_ProfileList.GetItemCount();
    for (int i = 0; i < nCount; ++i)
        if (m_ProfileList.GetItemImage(i) != -1) m_ProfileList.SetItem(i, 0, LVIF_IMAGE, nullptr, -1, 0, 0, 0);
    if ((nState == 0 || nState == 1) && nRow >= 0 && nRow < nCount)
        m_ProfileList.SetItem(nRow, 0, LVIF_IMAGE, nullptr, nState, 0, 0, 0);
    if (nCount > 0) m_ProfileList.RedrawItems(0, nCount - 1);
}

int CProfilePage::FindCurrentProfile() const {
    for (int i = 0; i < m_ProfileList.GetItemCount(); ++i)
        if (IsCurrentProfile(i)) return i;
    return -1;
}

// Case is ignored, as Windows does for registry key names; the other name searches on this page
// follow the same rule.
BOOL CProfilePage::IsCurrentProfile(int nRow) const {
    return zentrel::sys::equalNoCase(m_ProfileList.GetItemText(nRow, 0), m_strCurProfile) ? TRUE : FALSE;
}

std::string CProfilePage::NewProfileName() const {
    std::vector<std::string> names;
    for (int i = 0; i < m_ProfileList.GetItemCount(); ++i) names.push_back(m_ProfileList.GetItemText(i, 0));
    // The leading :: reaches the free function, which the member of the same name would otherwise
    // hide.
    return ::NewProfileName(names);
}

// With no current profile, or none of that name in the list, the marks stay as they are.
void CProfilePage::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kTimerId && !m_strCurProfile.empty()) {
        const int nRow = FindCurrentProfile();
        if (nRow >= 0) {
            const std::string strSsid = m_ProfileList.GetItemText(nRow, 1);
            // NDIS reports 0 for a connected medium, which is also the starting value here; the
            // BSSID test below must therefore agree before the row can turn green.
            std::uint32_t ulMedia = 0;
            std::uint8_t bssid[6] = {};
            OidQueryInformation(OID_GEN_MEDIA_CONNECT_STATUS, &ulMedia, sizeof ulMedia, nullptr);
            OidQueryInformation(OID_802_11_BSSID, bssid, sizeof bssid, nullptr);
            const bool bBssid = std::any_of(bssid, bssid + 6, [](std::uint8_t b) { return b != 0; });
            int nState = 1;
            // The SSID is asked for only when the medium is connected, the BSSID is not all zeros
            // and a profile has been applied; otherwise state 1, red, stands.
            if (ulMedia == 0 && bBssid && G_bProfileApplied) {
                NDIS_802_11_SSID ssid{};
                OidQueryInformation(OID_802_11_SSID, &ssid, sizeof ssid, nullptr);
                const std::string strCurrent = SsidText(ssid);
                // An empty SSID in the row accepts whatever network the adapter is on. Otherwise
                // case counts: a row with "Home" stays red while the adapter reports "home".
                if (strSsid.empty() || strSsid == strCurrent) nState = 0;
            }
            SetActiveMark(nRow, nState);
        }
    }
    CPropertyPage::OnTimer(nIDEvent);
}

// ---- Selection and buttons ----

int CProfilePage::SelectedRow() const {
    // The search starts before the first row, and -1 also comes back when nothing is selected,
    // which the commands test as a negative row.
    return m_ProfileList.GetNextItem(-1, LVNI_SELECTED);
}

void CProfilePage::SelectRow(int nRow) {
    m_ProfileList.SetItemState(nRow, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // FALSE asks for the whole row to be visible, so a partly shown one is scrolled in.
    m_ProfileList.EnsureVisible(nRow, FALSE);
}

void CProfilePage::EnableCommands(BOOL bEnable) {
    for (int nID : kCommandButtons)
        if (CWnd* p = GetDlgItem(nID)) p->EnableWindow(bEnable);
}

// Called before an editor is opened and after it is done, so the page keeps one at most. The
// pointer is cleared so that no one finds a destroyed editor through it.
void CProfilePage::ReleaseEditor() {
    delete G_pProfileSheet;
    G_pProfileSheet = nullptr;
}

// The order is that of columns 1 to 5, so texts[0] belongs to column 1; the profile name is handed
// over separately.
void CProfilePage::RowTextsFromSheet(const CProfileSheet& sheet, std::string texts[5]) const {
    texts[0] = sheet.m_SysConfigPage.m_strSsid;
    texts[1] = sheet.m_SysConfigPage.m_strChannel;
    texts[2] = sheet.AuthenticationText();
    texts[3] = sheet.EncryptionText();
    texts[4] = sheet.NetworkTypeText();
}

// ---- Commands ----

void CProfilePage::OnAdd() {
    AddProfile("", ENCRYPT_NONE, AUTH_OPEN, NETWORK_TYPE_INFRASTRUCTURE, 1);
}

// Returns 1 only when the editor was closed with OK and had saved; a cancelled or aborted run
// gives 0 and leaves the list alone.
int CProfilePage::AddProfile(const std::string& strSsid, int nEncryption, int nAuthMode, int nNetworkType,
                             int nChannel) {
    // The name is chosen from the rows now in the list, so the list must be filled before a
    // profile is added.
    const std::string strName = NewProfileName();
    ReleaseEditor();
    auto* pSheet = new CProfileSheet(IDS_ADD_PROFILE, this);
    // Published before DoModal, because the agent needs the pointer while the editor is running.
    G_pProfileSheet = pSheet;
    pSheet->SetProfileData(strName, strSsid, nEncryption, nAuthMode, 1, nNetworkType, nChannel);
    G_bProfileSheetAborted = 0;
    const int nResult = pSheet->DoModal();
    // Has to be the first test after DoModal, ahead of anything that uses a member of the page.
    if (G_bProfileSheetAborted) {
        // The agent is shutting down and has destroyed the configuration window, this page
        // with it: nothing of the page may be touched any more.
        if (G_pProfileSheet == pSheet) G_pProfileSheet = nullptr;
        // The local pointer still works although the page is gone, and the global one was cleared
        // only if it still named this sheet.
        delete pSheet;
        return 0;
    }
    int nAdded = 0;
    if (nResult == IDOK && pSheet->m_bSaved) {
        std::string texts[5];
        RowTextsFromSheet(*pSheet, texts);
        InsertProfileRow(pSheet->m_SysConfigPage.m_strProfileName, texts[0], texts[1], texts[2], texts[3], texts[4]);
        // InsertProfileRow appends, so the new row is the last one.
        SelectRow(m_ProfileList.GetItemCount() - 1);
        // FillProfileList or DeleteRow may have disabled the buttons while the list was empty.
        EnableCommands(TRUE);
        nAdded = 1;
    }
    ReleaseEditor();
    return nAdded;
}

void CProfilePage::OnEdit() {
    const int nRow = SelectedRow();
    if (nRow < 0) {
        AfxMessageBox(IDS_NO_SELECTED_ITEM);
        return;
    }
    ReleaseEditor();
    auto* pSheet = new CProfileSheet(IDS_EDIT_PROFILE, this);
    G_pProfileSheet = pSheet;
    const std::string strOldName = TrimBlanks(m_ProfileList.GetItemText(nRow, 0));
    pSheet->SetProfileData(strOldName, "", 0, 0, 0, 0, 0);
    G_bProfileSheetAborted = 0;
    const int nResult = pSheet->DoModal();
    // The same rule as in AddProfile: after an abort only the local pointer and globals may be
    // used.
    if (G_bProfileSheetAborted) {
        if (G_pProfileSheet == pSheet) G_pProfileSheet = nullptr;
        delete pSheet;
        return;
    }
    if (nResult == IDOK && pSheet->m_bSaved) {
        std::string texts[5];
        RowTextsFromSheet(*pSheet, texts);
        // Refers into the sheet, so it is valid only until ReleaseEditor below.
        const std::string& strSaved = pSheet->m_SysConfigPage.m_strProfileName;
        if (!zentrel::sys::equalNoCase(strSaved, strOldName)) {
            // Another profile was created; the old one stays.
            InsertProfileRow(strSaved, texts[0], texts[1], texts[2], texts[3], texts[4]);
        } else {
            SetProfileRow(nRow, texts[0], texts[1], texts[2], texts[3], texts[4]);
            // An edit of the current profile is activated again, so that the saved values take
            // effect; other profiles are only shown anew.
            if (IsCurrentProfile(nRow)) ActivateProfile(nRow);
        }
    }
    ReleaseEditor();
}

void CProfilePage::OnActivate() {
    const int nRow = SelectedRow();
    if (nRow < 0) {
        AfxMessageBox(IDS_NO_SELECTED_ITEM);
        return;
    }
    // Must be set before ActivateProfile, which takes the profile from this member and not from
    // the row. The mark follows at the next timer tick.
    m_strCurProfile = m_ProfileList.GetItemText(nRow, 0);
    m_strCurSsid = m_ProfileList.GetItemText(nRow, 1);
    ActivateProfile(nRow);
}

// The row number is not used: the caller must make sure that m_strCurProfile already names the
// profile to activate.
int CProfilePage::ActivateProfile(int) {
    // The hook stays null until the site survey page sets it.
    if (G_pfnClearSurveyJoin) G_pfnClearSurveyJoin();
    return ActivateStoredProfile(m_strCurProfile);
}

void CProfilePage::OnDelete() {
    const int nRow = SelectedRow();
    if (nRow < 0) {
        AfxMessageBox(IDS_NO_SELECTED_ITEM);
        return;
    }
    // The question is asked here and not in DeleteRow, which lets DeleteByName delete without one.
    if (IsCurrentProfile(nRow) && AfxMessageBox(IDS_PROFILE_IN_USE, MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL) return;
    DeleteRow(nRow);
}

void CProfilePage::DeleteRow(int nRow) {
    // Tested before anything else, because ResetAdapterSettings may empty m_strCurProfile and the
    // row would then no longer count as current.
    if (IsCurrentProfile(nRow)) {
        G_bProfileApplied = 0;
        G_bProfileConnect = 0;
        ResetAdapterSettings();
        ProfilePage::SetOidFromReg(FALSE);
    }
    // Copied before the row goes, since the key is deleted by this name afterwards.
    const std::string strName = m_ProfileList.GetItemText(nRow, 0);
    m_ProfileList.DeleteItem(nRow);
    DeleteProfileKey(strName);
    // The selection stays at the same place. Of three rows, deleting row 1 selects the former row
    // 2, now row 1; deleting row 2 selects row 1; deleting the only row disables the buttons.
    const int nCount = m_ProfileList.GetItemCount();
    if (nRow < nCount)
        SelectRow(nRow);
    else if (nCount == 0)
        EnableCommands(FALSE);
    else
        SelectRow(nCount - 1);
}

int CProfilePage::DeleteProfileKey(const std::string& strName) {
    std::string strKey;
    if (::DeleteProfileKey(strName, &strKey)) return 1;
    char text[600];
    // The resource text is the format and takes the key's name as its one string; a result over
    // 599 characters is cut.
    std::snprintf(text, sizeof text, LoadString(IDS_REG_OPEN_FAILED).c_str(), strKey.c_str());
    AfxMessageBox(text, MB_OK | MB_ICONSTOP);
    return 0;
}

int CProfilePage::ResetAdapterSettings() {
    // Without the leading :: this would call the member itself again.
    const int nDone = ::ResetAdapterSettings();
    // The name is kept when nothing was reset; once emptied, it stops the timer from marking a
    // row.
    if (nDone) m_strCurProfile.clear();
    return nDone;
}

BOOL CProfilePage::ActivateByName(const std::string& strName) {
    for (int i = 0; i < m_ProfileList.GetItemCount(); ++i) {
        if (!zentrel::sys::equalNoCase(m_ProfileList.GetItemText(i, 0), strName)) continue;
        // OnActivate works on the selected row, so the match has to be selected first.
        SelectRow(i);
        OnActivate();
        return TRUE;
    }
    return FALSE;
}

BOOL CProfilePage::DeleteByName(const std::string& strName) {
    for (int i = 0; i < m_ProfileList.GetItemCount(); ++i) {
        if (!zentrel::sys::equalNoCase(m_ProfileList.GetItemText(i, 0), strName)) continue;
        // The row numbers shift after this, so the loop must not go on; the return ends it at the
        // first match.
        DeleteRow(i);
        return TRUE;
    }
    return FALSE;
}
