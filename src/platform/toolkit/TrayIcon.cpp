/*
 * Keeps the tray icons in one table, keyed by owner window and id, and tells the host of each
 * change. Shell_NotifyIcon edits the table for the windows, while trayMouse carries input the
 * other way, as a message to the owner. The table is changed before the host is told, so a host
 * that reads trayIcons() during the call sees the new state.
 */
#include "platform/toolkit/TrayIcon.h"

#include <algorithm>
#include <cstring>

#include "platform/toolkit/WinApp.h"
#include "platform/toolkit/Wnd.h"

namespace {
std::vector<zentrel::ui::TrayIcon>& table() {
    static std::vector<zentrel::ui::TrayIcon> icons;
    return icons;
}

std::vector<zentrel::ui::TrayIcon>::iterator find(HWND owner, UINT id) {
    auto& icons = table();
    return std::find_if(icons.begin(), icons.end(),
                        [&](const auto& i) { return i.owner == owner && i.id == id; });
}

// Copies just the fields that uFlags names: a NIM_MODIFY with NIF_TIP alone keeps the icon and the
// callback message.
void apply(zentrel::ui::TrayIcon& icon, const NOTIFYICONDATA& data) {
    if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) icon.iconResource = IconResourceId(data.hIcon);
    if (data.uFlags & NIF_TIP) {
        // The tip ends at its NUL, and never later than 127 bytes.
        icon.tip.assign(data.szTip, strnlen(data.szTip, sizeof data.szTip - 1));
    }
}
}  // namespace

BOOL Shell_NotifyIcon(DWORD dwMessage, NOTIFYICONDATA* lpData) {
    if (!lpData || !IsWindow(lpData->hWnd)) return FALSE;
    auto it = find(lpData->hWnd, lpData->uID);
    switch (dwMessage) {
        case NIM_ADD: {
            if (it != table().end()) return FALSE;
            zentrel::ui::TrayIcon icon;
            icon.owner = lpData->hWnd;
            icon.id = lpData->uID;
            apply(icon, *lpData);
            table().push_back(icon);
            zentrel::ui::host().trayChanged(NIM_ADD, icon);
            return TRUE;
        }
        case NIM_MODIFY:
            if (it == table().end()) return FALSE;
            apply(*it, *lpData);
            zentrel::ui::host().trayChanged(NIM_MODIFY, *it);
            return TRUE;
        case NIM_DELETE: {
            if (it == table().end()) return FALSE;
            // Copied first, because erase invalidates the iterator and the host still needs the
            // owner and id.
            const zentrel::ui::TrayIcon gone = *it;
            table().erase(it);
            zentrel::ui::host().trayChanged(NIM_DELETE, gone);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

namespace zentrel::ui {

const std::vector<TrayIcon>& trayIcons() {
    return table();
}

BOOL trayMouse(HWND owner, UINT id, UINT mouseMessage) {
    auto it = find(owner, id);
    if (it == table().end()) return FALSE;
    CWnd* wnd = CWnd::FromHandle(owner);
    if (!wnd) return FALSE;
    // Read before sending, since the owner's handler may delete the icon and invalidate the
    // iterator. With 0 nothing is sent, yet the result is TRUE because icon and window exist.
    const UINT callback = it->callbackMessage;
    if (callback) wnd->SendMessage(callback, id, static_cast<LPARAM>(mouseMessage));
    return TRUE;
}

UINT trayMouseMessage(TrayActivation input, bool activationsOnly) {
    switch (input) {
        case TrayActivation::kClick:
            return activationsOnly ? WM_LBUTTONDBLCLK : WM_LBUTTONUP;
        case TrayActivation::kDoubleClick:
            return WM_LBUTTONDBLCLK;
        case TrayActivation::kContextMenu:
            return WM_RBUTTONDOWN;
        case TrayActivation::kMiddleClick:
            return 0;
    }
    return 0;
}

void resetTray() {
    // Works on a copy, so the table is already empty at the first NIM_DELETE and the loop is
    // unaffected if the host's call changes it.
    auto icons = table();
    table().clear();
    for (const auto& icon : icons) host().trayChanged(NIM_DELETE, icon);
}

}  // namespace zentrel::ui
