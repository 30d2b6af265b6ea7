#include "app/HideDlg.h"

#include <cstdio>

#include "platform/toolkit/Menu.h"
#include "platform/toolkit/TrayIcon.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"

CHideDlg* G_pHideDlg = nullptr;

CHideDlg::CHideDlg(CWnd* pParent) : CDialog(IDD_HIDE, pParent) {}

CHideDlg::~CHideDlg() {
    if (G_pHideDlg == this) G_pHideDlg = nullptr;
}

BOOL CHideDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    G_pHideDlg = this;
    AddTaskBarIcon();
    return TRUE;
}

void CHideDlg::OnPaint() {
    // Painted means shown: stay hidden. The default painting is not needed.
    ShowWindow(SW_HIDE);
}

BOOL CHideDlg::AddTaskBarIcon() {
    NOTIFYICONDATA nid;
    nid.hWnd = GetSafeHwnd();
    nid.uID = kTrayIconId;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_TRAYNOTIFY;
    nid.hIcon = AfxLoadIcon(IDI_TRAY_DISCONNECTED);
    std::snprintf(nid.szTip, sizeof nid.szTip, "%s", LoadString(IDS_TIP_DISCONNECTED).c_str());
    const BOOL bAdded = Shell_NotifyIcon(NIM_ADD, &nid);
    if (bAdded) m_bTrayIconAdded = TRUE;
    return bAdded;
}

BOOL CHideDlg::DeleteTaskBarIcon() {
    NOTIFYICONDATA nid;
    nid.hWnd = GetSafeHwnd();
    nid.uID = kTrayIconId;
    const BOOL bDeleted = Shell_NotifyIcon(NIM_DELETE, &nid);
    if (bDeleted) m_bTrayIconAdded = FALSE;
    return bDeleted;
}

void CHideDlg::ShowTrayMenu() {
    CMenu menu;
    if (!menu.LoadMenu(IDR_TRAY_MENU)) return;
    CMenu* pPopup = menu.GetSubMenu(0);
    if (!pPopup) return;
    CPoint pt;
    GetCursorPos(&pt);
    SetForegroundWindow();
    pPopup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, this);
}

void CHideDlg::OnTrayExit() {
    if (m_bDialogRunning) return;
    DeleteTaskBarIcon();
    KillTimer(1);
    EndDialog(1);
}

BOOL CHideDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
        case ID_TRAY_EXIT:
            OnTrayExit();
            return TRUE;
        case ID_TRAY_LAUNCH:
            return TRUE;  // the configuration window comes with its pages
        default:
            return CDialog::OnCommand(wParam, lParam);
    }
}

LRESULT CHideDlg::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TRAYNOTIFY && !m_bDialogRunning && static_cast<UINT>(lParam) == WM_RBUTTONDOWN)
        ShowTrayMenu();
    return CDialog::DefWindowProc(message, wParam, lParam);
}
