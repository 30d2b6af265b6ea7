#include "app/HideDlg.h"

#include <algorithm>
#include <cstring>

#include "adapter/CardSearch.h"
#include "adapter/Conversions.h"
#include "adapter/OidRequest.h"
#include "adapter/SelectCardDlg.h"
#include "app/ActionQueue.h"
#include "app/AgentControl.h"
#include "app/ConfigTool.h"
#include "app/LinkHistory.h"
#include "app/OsFacts.h"
#include "platform/clock/Clock.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/system/Files.h"
#include "platform/system/Trace.h"
#include "platform/toolkit/Menu.h"
#include "platform/toolkit/ModalLoops.h"
#include "platform/toolkit/PropertySheet.h"
#include "platform/toolkit/TrayIcon.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"
#include "settings/ProfileSetting.h"
#include "settings/RegSchema.h"
#include "ui/QuPropSheet.h"

namespace reg = zentrel::reg;

CHideDlg* G_pHideDlg = nullptr;
std::uint8_t* G_pBssidListBuf = nullptr;

namespace {

constexpr int kConfigSheetBottomMargin = 10;  // pixels below the OK button
constexpr int kExitRetryMs = 10;              // until the modal loops Exit ended have returned
constexpr const char* kSoftApTools[] = {"QuBaseUI.exe", "QuToggle.exe"};

// The prepared record of the stored settings goes to the agent's queue; the caller that found
// the queue empty runs it.
void QueueProfileOnAgent(ProfileSetting* pProfile) {
    if (!G_pHideDlg) {
        FreeProfileSetting(pProfile);
        return;
    }
    if (G_pHideDlg->QueueAction(ACTION_PROFILE, pProfile)) G_pHideDlg->ActionExec();
}

// The tooltip of an icon state; the "Status" texts carry the SSID where the table has "%s".
std::string TipForIcon(UINT nIconId) {
    UINT nTip = 0;
    bool bWithSsid = false;
    switch (nIconId) {
        case IDI_TRAY_GOOD:
            nTip = IDS_TIP_GOOD, bWithSsid = true;
            break;
        case IDI_TRAY_NORMAL:
            nTip = IDS_TIP_NORMAL, bWithSsid = true;
            break;
        case IDI_TRAY_WEAK:
            nTip = IDS_TIP_WEAK, bWithSsid = true;
            break;
        case IDI_TRAY_DISCONNECTED:
            nTip = IDS_TIP_DISCONNECTED;
            break;
        case IDI_TRAY_NO_ADAPTER:
            nTip = IDS_TIP_NO_ADAPTER;
            break;
        case IDI_TRAY_WEP_ERROR:
            nTip = IDS_TIP_WEP_ERROR;
            break;
        default:
            return {};
    }
    std::string strTip = LoadString(nTip);
    if (!bWithSsid) return strTip;
    // The SSID is put in as it is: a "%" in it is text, never a format.
    const std::string strSsid = SsidText(G_CurrentSsid);
    const std::size_t nAt = strTip.find("%s");
    if (nAt != std::string::npos) strTip.replace(nAt, 2, strSsid);
    return strTip;
}

void CopyTip(NOTIFYICONDATA& nid, const std::string& strTip) {
    const std::size_t n = std::min(strTip.size(), sizeof nid.szTip - 1);
    std::memcpy(nid.szTip, strTip.data(), n);
    nid.szTip[n] = '\0';
}

}  // namespace

CHideDlg::CHideDlg(CWnd* pParent) : CDialog(IDD_HIDE, pParent) {}

CHideDlg::~CHideDlg() {
    // An Exit that never came to its end leaves no loop-ending behind for whoever comes next.
    if (m_nExitTimer) {
        zentrel::clock::killThreadTimer(m_nExitTimer);
        zentrel::ui::stopEndingModalLoops();
    }
    delete m_pPropSheet;
    m_pPropSheet = nullptr;
    if (G_pHideDlg == this) G_pHideDlg = nullptr;
}

BOOL CHideDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    G_pHideDlg = this;
    HistoryStart();
    m_nOwnModalDepth = zentrel::ui::modalLoopDepth();
    G_pfnQueueProfile = QueueProfileOnAgent;
    // The control socket listens before the first window of start-up (the adapter selection
    // dialog), so that whoever drives the agent from outside can answer it.
    m_pControl = std::make_unique<CAgentControl>(*this);
    m_pControl->Start();

    // The scan result buffer lives as long as the agent.
    delete[] G_pBssidListBuf;
    G_pBssidListBuf = new std::uint8_t[kBssidListBufferSize]();

    // No link is known yet.
    std::memset(&G_CurrentSsid, 0, sizeof G_CurrentSsid);
    std::memset(G_CurrentBssid, 0, sizeof G_CurrentBssid);

    // OS facts.
    CheckOsVersion();
    G_bWow64 = CheckWow64();
    CheckAdministrator();

    // The adapter, and its initialisation when one is found.
    m_bDeviceExist = SearchCard();
    if (m_bDeviceExist) InitCard(m_bShowConfigOnStart);

    // Without an adapter there is no adapter key: the hive's root is not written. A write
    // that is refused (a user without rights to the machine's settings) is no reason to run
    // without the monitor and the icon either: both go on as when no adapter was found.
    if (!G_strAdapterKey.empty()) {
        reg::Key hKey;
        if (reg::openKey(reg::hklm(), G_strAdapterKey, reg::kAllAccess, hKey) != reg::kSuccess)
            zentrel::sys::tracef("RegOpenKeyEx '%s' failed\n", G_strAdapterKey.c_str());
        else if (reg::writeText(hKey, REGSTR_COUNTRY_REGION, "1") != reg::kSuccess)
            zentrel::sys::tracef("RegSetValueEx 'CountryRegion' failed\n");
    }

    // The monitor and the tray icon.
    SetTimer(kMonitorTimer, 2000);
    AddTaskBarIcon();
    return TRUE;
}

void CHideDlg::OnPaint() {
    // Painted means shown: stay hidden. The default painting is not needed.
    ShowWindow(SW_HIDE);
}

BOOL CHideDlg::SearchCard() {
    CSelectCardChooser chooser(this);
    CardSearchContext ctx{m_bCardChanged, m_bDialogRunning, &chooser};
    return ::SearchCard(ctx);
}

BOOL CHideDlg::AddTaskBarIcon() {
    NOTIFYICONDATA nid;
    nid.hWnd = GetSafeHwnd();
    nid.uID = kTrayIconId;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_TRAYNOTIFY;
    nid.hIcon = AfxLoadIcon(IDI_TRAY_DISCONNECTED);
    m_nTrayIcon = IDI_TRAY_DISCONNECTED;
    m_strTrayTip = LoadString(IDS_TIP_DISCONNECTED);
    CopyTip(nid, m_strTrayTip);
    const BOOL bAdded = Shell_NotifyIcon(NIM_ADD, &nid);
    if (bAdded) m_bTrayIconAdded = TRUE;
    return bAdded;
}

BOOL CHideDlg::ModifyTaskBar(UINT nIconId) {
    NOTIFYICONDATA nid;
    nid.hWnd = GetSafeHwnd();
    nid.uID = kTrayIconId;
    nid.uFlags = NIF_ICON | NIF_TIP;
    nid.hIcon = AfxLoadIcon(nIconId);
    m_nTrayIcon = nIconId;
    m_strTrayTip = TipForIcon(nIconId);
    CopyTip(nid, m_strTrayTip);
    m_strTrayTip = nid.szTip;  // what the shell holds
    const BOOL bResult = Shell_NotifyIcon(NIM_MODIFY, &nid);
    if (IsConfigWindowOpen()) m_pPropSheet->SetIcon(AfxLoadIcon(IDI_APP), FALSE);
    return bResult;
}

BOOL CHideDlg::DeleteTaskBarIcon() {
    NOTIFYICONDATA nid;
    nid.hWnd = GetSafeHwnd();
    nid.uID = kTrayIconId;
    const BOOL bDeleted = Shell_NotifyIcon(NIM_DELETE, &nid);
    if (bDeleted) m_bTrayIconAdded = FALSE;
    return bDeleted;
}

BOOL CHideDlg::IsConfigWindowOpen() const {
    return m_pPropSheet && m_pPropSheet->GetSafeHwnd() ? TRUE : FALSE;
}

BOOL CHideDlg::IsOtpDialogOpen() const {
    return m_otpDlg.GetSafeHwnd() ? TRUE : FALSE;
}

void CHideDlg::LaunchConfig() {
    // A window the user closed leaves its object behind: start afresh.
    if (m_pPropSheet && !m_pPropSheet->GetSafeHwnd()) {
        delete m_pPropSheet;
        m_pPropSheet = nullptr;
    }
    if (!m_pPropSheet) {
        m_pPropSheet = new CQuPropSheet(IDS_APP_TITLE, this);
        if (!m_pPropSheet->Create(this)) {
            zentrel::sys::tracef("The configuration window could not be created\n");
            delete m_pPropSheet;
            m_pPropSheet = nullptr;
            return;
        }
        if (CWnd* pOk = m_pPropSheet->GetDlgItem(IDOK)) {
            CRect rcOk, rcSheet;
            pOk->GetWindowRect(&rcOk);
            m_pPropSheet->GetWindowRect(&rcSheet);
            rcSheet.bottom = rcOk.bottom + kConfigSheetBottomMargin;
            m_pPropSheet->MoveWindow(rcSheet);
        }
    }
    m_pPropSheet->SetForegroundWindow();
}

void CHideDlg::DestroyConfigWindow() {
    if (!m_pPropSheet) return;
    if (m_pPropSheet->GetSafeHwnd()) {
        CloseProfileEditor();
        m_pPropSheet->DestroyWindow();
    }
    G_bProfileSheetAborted = 1;
    delete m_pPropSheet;
    m_pPropSheet = nullptr;
}

BOOL CHideDlg::IsApModeOffered() const {
    if (AdapterFamily != 4 || !m_bDeviceExist) return FALSE;
    const std::string strDir = zentrel::sys::programDirectory();
    for (const char* pszTool : kSoftApTools)
        if (!zentrel::sys::readFile(strDir + "\\" + pszTool)) return FALSE;
    return TRUE;
}

void CHideDlg::ShowTrayMenu() {
    const BOOL bAp = IsApModeOffered();
    UINT nMenu;
    if (G_bAdministrator && G_enumConfigTool == CONFIG_TOOL_ZERO_CONFIG)
        nMenu = bAp ? IDR_TRAY_MENU_UTILITY_AP : IDR_TRAY_MENU_UTILITY;
    else if (G_bAdministrator && (G_enumOsVersion == OS_WINXP || G_enumOsVersion == OS_WINXP64 ||
                                  G_enumOsVersion == OS_LATER_WORKSTATION))
        nMenu = bAp ? IDR_TRAY_MENU_ZEROCONF_AP : IDR_TRAY_MENU_ZEROCONF;
    else
        nMenu = bAp ? IDR_TRAY_MENU_AP : IDR_TRAY_MENU;

    CMenu menu;
    if (!menu.LoadMenu(nMenu)) return;
    CMenu* pPopup = menu.GetSubMenu(0);
    if (!pPopup) return;
    CPoint pt;
    GetCursorPos(&pt);
    SetForegroundWindow();
    pPopup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, this);
}

void CHideDlg::OnTrayLaunch() {
    if (m_bDialogRunning) return;
    if (m_bDeviceExist && IsSelDeviceExist()) LaunchConfig();
}

void CHideDlg::OnTrayExit() {
    if (m_bDialogRunning) return;
    // The one-time-password prompt has no Cancel: left open, its loop would keep the agent from
    // ending (Exit, a signal at logout) until somebody typed a password. It goes unanswered.
    if (m_otpDlg.IsOpen()) m_otpDlg.EndDialog(IDCANCEL);
    // A message box or dialog is open: its handler waits in its loop, on windows that Exit
    // destroys. Every one ends unanswered; Exit goes on once they have all returned.
    if (zentrel::ui::modalLoopDepth() > m_nOwnModalDepth) {
        zentrel::ui::endModalLoops(m_nOwnModalDepth);
        if (!m_nExitTimer)
            m_nExitTimer = zentrel::clock::setThreadTimer(kExitRetryMs, [this](zentrel::clock::TimerId) {
                if (zentrel::ui::modalLoopDepth() <= m_nOwnModalDepth) ExitNow();
            });
        return;
    }
    ExitNow();
}

BOOL CHideDlg::OnStopRequest() {
    if (!GetSafeHwnd()) return FALSE;
    if (m_bDialogRunning) {
        // The adapter selection or the card initialisation: its dialog ends unanswered, and the
        // request comes again once it is over.
        zentrel::ui::endModalLoops(m_nOwnModalDepth);
        return FALSE;
    }
    OnTrayExit();
    return TRUE;
}

void CHideDlg::ExitNow() {
    if (m_nExitTimer) zentrel::clock::killThreadTimer(m_nExitTimer);
    m_nExitTimer = 0;
    zentrel::ui::stopEndingModalLoops();
    DestroyConfigWindow();
    DeleteTaskBarIcon();
    KillTimer(kMonitorTimer);
    EndDialog(1);
}

BOOL CHideDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT nId = LOWORD(wParam);
    switch (nId) {
        case ID_TRAY_LAUNCH:
            OnTrayLaunch();
            return TRUE;
        case ID_TRAY_EXIT:
            OnTrayExit();
            return TRUE;
        case ID_TRAY_USE_ZERO_CONFIG:
        case ID_TRAY_USE_THIS_UTILITY:
        case ID_TRAY_SWITCH_TO_AP:
            if (m_bDialogRunning) return TRUE;
            if (nId == ID_TRAY_USE_ZERO_CONFIG)
                OnUseZeroConfig();
            else if (nId == ID_TRAY_USE_THIS_UTILITY)
                OnUseThisUtility();
            else
                OnSwitchToApMode();
            return TRUE;
        default:
            return CDialog::OnCommand(wParam, lParam);
    }
}

LRESULT CHideDlg::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TRAYNOTIFY && !m_bDialogRunning) {
        switch (static_cast<UINT>(lParam)) {
            case WM_LBUTTONDBLCLK:
                if (m_bDeviceExist && IsSelDeviceExist()) LaunchConfig();
                break;
            case WM_RBUTTONDOWN:
                ShowTrayMenu();
                break;
            default:
                break;
        }
    }
    return CDialog::DefWindowProc(message, wParam, lParam);
}

void CloseProfileEditor() {
    if (G_pProfileSheet && G_pProfileSheet->GetSafeHwnd()) G_pProfileSheet->EndDialog(IDCANCEL);
}
