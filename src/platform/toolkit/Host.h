#pragma once
// The seam between the toolkit and what a person sees: message boxes, the beep, modal loops,
// popup menus, the notification area and the cursor. The Qt host shows real windows; tests
// install a recording host (toolkit/testing) that answers from a script.
#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit/ToolkitTypes.h"

class CWnd;
class CMenu;

namespace zentrel::ui {

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    UINT type = MB_OK;
    CWnd* owner = nullptr;
};

// One modal run: the window is created and initialised; the loop runs until `ended`.
struct ModalState {
    bool ended = false;
    int result = 0;
    std::function<void()> quit;  // set by the host while its loop runs
};

// One icon of the notification area, as the shell keeps it.
struct TrayIcon {
    HWND owner = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    int iconResource = 0;  // icon resource id, 0 none
    std::string tip;       // at most 127 bytes
};

class Host {
public:
    virtual ~Host() = default;
    // Returns the button pressed (IDOK, IDCANCEL, ...).
    virtual int messageBox(const MessageBoxRequest& request) = 0;
    virtual void beep(UINT type) = 0;
    // Runs the modal loop of `window` (shown, initialised) until state.ended.
    virtual void runModal(CWnd& window, ModalState& state) = 0;
    // Shows the popup at `pt` (screen) and returns the chosen command id, 0 for none.
    virtual UINT trackPopupMenu(const CMenu& menu, UINT flags, CPoint pt, CWnd* owner) = 0;
    // The notification area changed: NIM_ADD, NIM_MODIFY or NIM_DELETE of `icon`.
    virtual void trayChanged(DWORD op, const TrayIcon& icon) = 0;
    virtual CPoint cursorPos() = 0;
};

// The host in use; the Qt host until another is installed.
Host& host();
// Installs a host (tests); nullptr restores the Qt host.
void setHost(Host* h);

}  // namespace zentrel::ui
