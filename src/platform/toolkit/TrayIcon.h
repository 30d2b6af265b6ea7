#pragma once
// The notification-area icon: add, modify and delete an icon with its tooltip and callback
// message. Mouse input on the icon reaches the owner window as the callback message with
// the icon id in wParam and the mouse message in lParam.
#include <vector>

#include "platform/toolkit/Host.h"
#include "platform/toolkit/ToolkitTypes.h"

inline constexpr DWORD NIM_ADD = 0x0, NIM_MODIFY = 0x1, NIM_DELETE = 0x2;
inline constexpr UINT NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4;

struct NOTIFYICONDATA {
    DWORD cbSize = 488;
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = nullptr;
    char szTip[128] = {};  // shown up to the first NUL, at most 127 bytes
};

// FALSE when an icon of that window and id exists already (NIM_ADD) or does not (NIM_MODIFY,
// NIM_DELETE), or the window is gone.
BOOL Shell_NotifyIcon(DWORD dwMessage, NOTIFYICONDATA* lpData);

namespace zentrel::ui {
// The icons the notification area holds now.
const std::vector<TrayIcon>& trayIcons();
// Mouse input on an icon, as the shell reports it (WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, ...).
BOOL trayMouse(HWND owner, UINT id, UINT mouseMessage);

// What a desktop's tray host reports of the user's input on an icon.
enum class TrayActivation { kClick, kDoubleClick, kContextMenu, kMiddleClick };
// The mouse message that input stands for, 0 for none. An XEmbed tray passes the clicks on as
// they come; a StatusNotifierItem host sends one activation for a left click and never a double
// click, so where the host sends only activations (`activationsOnly`) that one is the double click.
UINT trayMouseMessage(TrayActivation input, bool activationsOnly);
// Drops every icon (a test starting afresh).
void resetTray();
}  // namespace zentrel::ui
