#pragma once
// CMenu: a menu of the resource script; its popups are shown at a point and send the chosen
// command to their owner.
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/ToolkitTypes.h"

class CWnd;
namespace zentrel::ui {
struct MenuItem;
}

inline constexpr UINT MF_BYCOMMAND = 0x0, MF_BYPOSITION = 0x400, MF_STRING = 0x0, MF_SEPARATOR = 0x800,
                      MF_POPUP = 0x10, MF_GRAYED = 0x1, MF_CHECKED = 0x8;

class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL LoadMenu(UINT nIDResource);
    BOOL CreatePopupMenu();
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const std::string& text = {});
    BOOL DestroyMenu();
    BOOL IsLoaded() const;
    UINT GetResourceId() const;  // the MENU it was loaded from, 0 otherwise

    // The popup at a position (owned by this menu), or null.
    CMenu* GetSubMenu(int nPos) const;
    int GetMenuItemCount() const;
    // Command id at a position: 0 for a separator, -1 for a popup.
    UINT GetMenuItemID(int nPos) const;
    std::string GetMenuString(UINT nIDItem, UINT nFlags) const;

    // Shows the popup at (x, y) in screen coordinates. Without TPM_RETURNCMD the chosen
    // command goes to pWnd as WM_COMMAND and the result is TRUE when one was chosen; with it
    // the result is the command id (0 for none).
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd) const;

    struct Item {
        std::string text;
        UINT id = 0;
        bool separator = false, grayed = false, checked = false;
        std::unique_ptr<CMenu> popup;
    };
    const std::vector<Item>& items() const { return m_items; }

private:
    static void fillItems(CMenu& menu, const std::vector<zentrel::ui::MenuItem>& items);
    std::vector<Item> m_items;
    UINT m_nResourceId = 0;
    bool m_bLoaded = false;
};
