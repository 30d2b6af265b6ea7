#pragma once
// The tray agent: a 9 x 9 dialog that is never shown (it hides itself when painted); its modal
// loop is the program's main loop, and its only face is the notification-area icon. It owns the
// icon, the menus, the monitor timers, the action queue's executor and the configuration window.
//
// The members are implemented in several files, one concern each:
//   HideDlg.cpp           start-up, icon, tooltip, menus, commands, configuration window, Exit
//   HideDlgMonitor.cpp    the monitor tick (timers 1, 2, 3) and the country-region check
//   HideDlgInitCard.cpp   card initialisation and the window-destroy handler
//   HideDlgActions.cpp    the action queue and its executor
//   HideDlgConfigTool.cpp hand-over to Zero Configuration and to the soft access point
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "adapter/OidCatalog.h"
#include "app/OtpDlg.h"
#include "platform/toolkit/Dialog.h"

class CQuPropSheet;
class CPropertySheet;
class CAgentControl;

inline constexpr UINT WM_TRAYNOTIFY = WM_USER + 100;  // 1124 in decimal
inline constexpr UINT kTrayIconId = 161;

// Agent timers.
inline constexpr UINT kMonitorTimer = 1;  // 2000 ms
inline constexpr UINT kScanTimer = 2;     // 3000 ms, 5000 ms in a 5 GHz mode
inline constexpr UINT kWepTimer = 3;      // 10000 ms
// Between monitor ticks, while new settings take effect, the link and the supplicant are read
// this often, so that the connection journal (and zentrel-cli's --wait) tell each change when it
// happens. It only reads: the monitor still acts on what it sees at its own ticks.
inline constexpr UINT kLinkWatchTimer = 4;
inline constexpr UINT kLinkWatchPeriodMs = 50;
inline constexpr std::int64_t kLinkWatchMs = 35000;  // longer than zentrel-cli's default --wait

class CHideDlg : public CDialog {
public:
    explicit CHideDlg(CWnd* pParent = nullptr);
    ~CHideDlg() override;

    // Icon and tooltip.
    BOOL AddTaskBarIcon();
    BOOL ModifyTaskBar(UINT nIconId);
    BOOL DeleteTaskBarIcon();

    // Adapter discovery (wraps the search with this agent's flags and the selection dialog).
    BOOL SearchCard();
    // Card initialisation; bShowConfig opens the configuration window afterwards.
    void InitCard(BOOL bShowConfig);
    BOOL VerifyCountryRegion();

    // Configuration window.
    void LaunchConfig();
    void ShowTrayMenu();

    // Action queue. kind: 0 scan, 1 profile (a ProfileSetting the queue takes over), 2 SSID
    // (NDIS_802_11_SSID), 3 BSSID (6 bytes); kinds 2 and 3 are copied by the queue.
    BOOL QueueAction(UINT kind, void* data);
    void ActionExec();

    // Commands.
    void OnTrayLaunch();
    void OnTrayExit();
    // A request from outside to end (a signal, the machine directory gone): Exit when it can be
    // run now; otherwise the modal dialogs in the way are ended unanswered and FALSE is returned,
    // to be asked again.
    BOOL OnStopRequest();
    void OnUseZeroConfig();
    void OnUseThisUtility();
    void OnSwitchToApMode();

    // Members, defaults as the constructor sets them.
    COtpDlg m_otpDlg;
    BOOL m_bCardChanged = FALSE;
    std::uint32_t m_lRcvOk = 0;
    std::int64_t m_llTrnOk = 0;
    BOOL m_bWepErrorDetect = FALSE;
    BOOL m_bDeviceExist = FALSE;
    BOOL m_bShowConfigOnStart = TRUE;
    BOOL m_bKeepDefault = FALSE;
    int m_nDisconnectCount = 0;
    BOOL m_bDialogRunning = FALSE;
    BOOL m_bTrayIconAdded = FALSE;
    CQuPropSheet* m_pPropSheet = nullptr;
    // The monitor has read the link (or found no adapter) since the agent started: before, the
    // tray's icon is only the one it starts with.
    BOOL m_bLinkRead = FALSE;

protected:
    // The rest of Exit, once no modal loop of ours runs above the agent's own.
    void ExitNow();
    std::size_t m_nOwnModalDepth = 0;  // modal loops at start-up: the agent's own
    std::uint32_t m_nExitTimer = 0;    // waits for the loops that Exit ended to return

    BOOL OnInitDialog() override;
    void OnPaint() override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnDestroy() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The hidden agent has no OK or Cancel of its own: only Exit ends it.
    void OnOK() override {}
    void OnCancel() override {}

public:
    // The WEP error baseline: transmitted fragments and received frames now.
    void TakeWepBaseline();
    // Reads the link every kLinkWatchPeriodMs until it has settled (or kLinkWatchMs have passed).
    void StartLinkWatch();

    // What the tray shows now: the icon resource and the tooltip last given to the shell.
    UINT GetTrayIconId() const { return m_nTrayIcon; }
    const std::string& GetTrayTip() const { return m_strTrayTip; }
    // The configuration window exists and its window is alive.
    BOOL IsConfigWindowOpen() const;
    // The one-time-password prompt is open (the scan timer then does not resume the queue).
    BOOL IsOtpDialogOpen() const;

private:
    // Exit and adapter loss: closes the profile editor and the configuration window.
    void DestroyConfigWindow();
    // Both soft access-point tools open for reading, a family-4 adapter, and it is present.
    BOOL IsApModeOffered() const;
    // One reading of the link watch.
    void WatchLink();
    std::int64_t m_llLinkWatchUntil = 0;
    // A watch ran out without a link: the monitor's own re-applications of the same settings,
    // every 10 s while the network stays away, are not watched again until a link is seen.
    BOOL m_bLinkWatchSpent = FALSE;
    BOOL m_bLinkWatchRunning = FALSE;
    BOOL m_bReassociating = FALSE;

    UINT m_nTrayIcon = 0;
    std::string m_strTrayTip;
    std::unique_ptr<CAgentControl> m_pControl;  // the control socket run/agent.sock
};

// The running agent window.
extern CHideDlg* G_pHideDlg;
// Ends the profile editor as its Cancel would, when it is open.
void CloseProfileEditor();

// The profile editor while it runs (modal), and whether the agent ended it.
extern CPropertySheet* G_pProfileSheet;
extern int G_bProfileSheetAborted;

// Link facts the monitor refreshes on every tick.
extern NDIS_802_11_SSID G_CurrentSsid;
extern std::uint8_t G_CurrentBssid[6];
// The adapter key's "IEEE80211H" is 1: no automatic re-association.
extern int G_bIeee80211h;
