#pragma once
// CWnd: a window with a control id, its text, state, geometry, timers and its message handling.
// A CWnd object either owns its window (dialogs, sheets) or is attached to a control of a
// dialog (GetDlgItem, DDX_Control, SubclassDlgItem). The window itself is a Qt widget that no
// user of this header ever sees.
#include <memory>
#include <string>

#include "platform/toolkit/ToolkitTypes.h"

class CDataExchange;

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The window's handle, or null when this object has no (living) window.
    HWND GetSafeHwnd() const;
    // The toolkit object of a window handle; null when the window is gone.
    static CWnd* FromHandle(HWND hWnd);
    BOOL IsWindow() const { return GetSafeHwnd() != nullptr; }

    int GetDlgCtrlID() const;
    // The control with this id among this window's descendants, or null. The object returned is
    // the one bound to the control (DDX_Control, SubclassDlgItem) or a wrapper this window keeps.
    CWnd* GetDlgItem(int nID) const;
    // Parent of a child; the owner of a top-level window (which is its parent for the host).
    CWnd* GetParent() const;
    CWnd* GetOwner() const;
    void SetOwner(CWnd* pOwner);
    CWnd* GetTopLevelParent() const;

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void GetWindowText(std::string& text) const { text = GetWindowText(); }
    int GetWindowTextLength() const;
    void SetDlgItemText(int nID, const std::string& text);
    std::string GetDlgItemText(int nID) const;
    void SetDlgItemInt(int nID, int value, BOOL bSigned = TRUE);
    int GetDlgItemInt(int nID, BOOL* pTranslated = nullptr, BOOL bSigned = TRUE) const;
    void CheckDlgButton(int nID, UINT nCheck);
    UINT IsDlgButtonChecked(int nID) const;
    void CheckRadioButton(int nIDFirst, int nIDLast, int nIDCheck);
    int GetCheckedRadioButton(int nIDFirst, int nIDLast) const;

    // Previous state: nonzero when the window was disabled (EnableWindow) or visible (ShowWindow).
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;

    // Rectangles in pixels: the window rectangle in screen coordinates (frame included), the
    // client rectangle from (0, 0).
    void GetWindowRect(CRect* pRect) const;
    void GetClientRect(CRect* pRect) const;
    // Child windows: coordinates in the parent's client area; top-level windows: screen.
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(const CRect& rect, BOOL bRepaint = TRUE);
    void ScreenToClient(CPoint* pPoint) const;
    void ScreenToClient(CRect* pRect) const;
    void ClientToScreen(CPoint* pPoint) const;
    void ClientToScreen(CRect* pRect) const;
    // Width and height of a text in this window's font, in pixels.
    CSize GetTextExtent(const std::string& text) const;

    void SetFocus();
    static CWnd* GetFocus();
    BOOL SetForegroundWindow();
    void BringWindowToTop();
    void Invalidate(BOOL bErase = TRUE);
    void UpdateWindow();
    void SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;

    // Destroys the window and its children (WM_DESTROY to each, timers stopped); the object
    // stays. FALSE when there is no window.
    virtual BOOL DestroyWindow();

    // Window timers on the process clock: WM_TIMER to this window every nElapse ms. Setting a
    // running id restarts it. Returns the id, or 0 without a window.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnUnused = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);

    // Delivers a message to this window now / after the current one (on the event loop).
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Binds this object to the control nID of pParent, which then reaches it through GetDlgItem.
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    // Releases the binding; the control stays.
    void UnsubclassWindow();

    int MessageBox(const std::string& text, const std::string& caption = {}, UINT nType = MB_OK);

    // Data exchange between members and controls (DoDataExchange); FALSE when a check failed,
    // after the standard message.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    // Called for mouse and key messages of this window and its children before they are
    // handled, target first, then up to the top-level window; TRUE eats the message.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // The toolkit's internal state; not for callers.
    struct Impl;
    Impl* impl() const { return m_pImpl.get(); }

protected:
    // The window procedure: OnWndMsg dispatches to the handlers below; what no handler takes
    // goes to DefWindowProc. Override for private messages.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Lets the window's own default processing run for the message being handled (for a typed
    // character: the edit inserts it).
    LRESULT Default();

    // WM_COMMAND: low word the id, high word the notification code, lParam the control.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // WM_NOTIFY: lParam points at an NMHDR (or a structure that starts with one).
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // A notification this control sent to its parent, offered to the control first (reflection).
    // TRUE: the control took it and the parent does not see it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    virtual void OnTimer(UINT_PTR nIDEvent);
    virtual void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    virtual void OnSetFocus(CWnd* pOldWnd);
    virtual void OnKillFocus(CWnd* pNewWnd);
    virtual void OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
    virtual void OnVScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
    virtual void OnPaint();
    virtual void OnClose();
    virtual void OnDestroy();
    // After the window is gone; a self-deleting window deletes itself here.
    virtual void PostNcDestroy();
    // A control object has just been bound to its control (SubclassDlgItem, DDX_Control).
    virtual void PreSubclassWindow();

private:
    friend struct WndAccess;
    std::unique_ptr<Impl> m_pImpl;
};

// The window of a handle is alive.
BOOL IsWindow(HWND hWnd);
// Cursor position in screen coordinates.
BOOL GetCursorPos(CPoint* pPoint);
// Host metrics in pixels.
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CXICON = 11,
                     SM_CYICON = 12, SM_CXSMICON = 49, SM_CYSMICON = 50;
int GetSystemMetrics(int nIndex);
// Thread timers: no window; the callback gets the timer id. KillTimer(nullptr, id) stops one.
using TIMERPROC = void (*)(HWND hWnd, UINT message, UINT_PTR idEvent, DWORD time);
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);
// The toolkit's calls that the host needs no more (control containers, 3-D controls).
void AfxEnableControlContainer();
