/*
 * Builds menu trees from the resource menus or by calls at run time, answers queries on them and
 * leaves showing them to the host. Each popup is a nested CMenu owned by its item, so clearing the
 * items of a menu frees the whole tree below it. The loaded flag gates appending, counting,
 * tracking and destroying.
 */
#include "platform/toolkit/Menu.h"

#include "platform/toolkit/Host.h"
#include "platform/toolkit/ResourceTemplates.h"
#include "platform/toolkit/Wnd.h"

void CMenu::fillItems(CMenu& menu, const std::vector<zentrel::ui::MenuItem>& items) {
    menu.m_bLoaded = true;
    for (const auto& src : items) {
        Item item;
        item.text = src.text;
        item.id = static_cast<UINT>(src.id);
        item.separator = src.separator;
        item.grayed = src.grayed;
        item.checked = src.checked;
        // A popup without entries is told from a command by its id 0. A separator with id 0 and no
        // children stays a plain item.
        if (!src.children.empty() || (!src.separator && src.id == 0)) {
            item.popup = std::make_unique<CMenu>();
            fillItems(*item.popup, src.children);
        }
        menu.m_items.push_back(std::move(item));
    }
}

CMenu::CMenu() = default;
CMenu::~CMenu() = default;

BOOL CMenu::LoadMenu(UINT nIDResource) {
    const auto& menus = zentrel::ui::resources().menus;
    auto it = menus.find(static_cast<int>(nIDResource));
    if (it == menus.end()) return FALSE;
    // Cleared only after the id was found, so an unknown id leaves the present menu as it was.
    // fillItems appends, so old items would otherwise stay in front.
    m_items.clear();
    fillItems(*this, it->second.items);
    m_nResourceId = nIDResource;
    m_bLoaded = true;
    return TRUE;
}

BOOL CMenu::CreatePopupMenu() {
    m_items.clear();
    m_nResourceId = 0;
    m_bLoaded = true;
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const std::string& text) {
    if (!m_bLoaded) return FALSE;
    Item item;
    item.text = text;
    item.separator = (nFlags & MF_SEPARATOR) != 0;
    item.grayed = (nFlags & MF_GRAYED) != 0;
    item.checked = (nFlags & MF_CHECKED) != 0;
    // With MF_POPUP the id argument is ignored and an empty popup is made; fill it through
    // GetSubMenu.
    if (nFlags & MF_POPUP) {
        item.popup = std::make_unique<CMenu>();
        item.popup->CreatePopupMenu();
    } else {
        item.id = static_cast<UINT>(nIDNewItem);
    }
    m_items.push_back(std::move(item));
    return TRUE;
}

BOOL CMenu::DestroyMenu() {
    if (!m_bLoaded) return FALSE;
    m_items.clear();
    m_bLoaded = false;
    m_nResourceId = 0;
    return TRUE;
}

BOOL CMenu::IsLoaded() const {
    return m_bLoaded ? TRUE : FALSE;
}
UINT CMenu::GetResourceId() const {
    return m_nResourceId;
}

CMenu* CMenu::GetSubMenu(int nPos) const {
    if (nPos < 0 || nPos >= static_cast<int>(m_items.size())) return nullptr;
    // Null for a command or separator. The popup lives on the heap, so later appends do not move
    // it, but LoadMenu, CreatePopupMenu and DestroyMenu free it.
    return m_items[static_cast<std::size_t>(nPos)].popup.get();
}

int CMenu::GetMenuItemCount() const {
    return m_bLoaded ? static_cast<int>(m_items.size()) : -1;
}

UINT CMenu::GetMenuItemID(int nPos) const {
    if (nPos < 0 || nPos >= static_cast<int>(m_items.size())) return static_cast<UINT>(-1);
    const Item& item = m_items[static_cast<std::size_t>(nPos)];
    return item.popup ? static_cast<UINT>(-1) : item.id;
}

std::string CMenu::GetMenuString(UINT nIDItem, UINT nFlags) const {
    if (nFlags & MF_BYPOSITION) {
        return nIDItem < m_items.size() ? m_items[nIDItem].text : std::string();
    }
    // By command the search goes depth first and the first match wins. A match with an empty text
    // inside a popup counts as no match, and the search goes on.
    for (const Item& item : m_items) {
        if (!item.popup && !item.separator && item.id == nIDItem) return item.text;
        if (item.popup) {
            std::string inner = item.popup->GetMenuString(nIDItem, nFlags);
            if (!inner.empty()) return inner;
        }
    }
    return {};
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd) const {
    if (!m_bLoaded) return FALSE;
    const UINT command = zentrel::ui::host().trackPopupMenu(*this, nFlags, CPoint(x, y), pWnd);
    if (nFlags & TPM_RETURNCMD) return static_cast<BOOL>(command);
    // The command goes in the low word and 0 in the high word; command 0 means nothing was chosen,
    // so nothing is sent.
    if (command && pWnd && pWnd->GetSafeHwnd()) pWnd->SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return command ? TRUE : FALSE;
}
