#pragma once
// CListCtrl: a list view in report style: columns, items with sub-item texts and images,
// selection and focus states, and the notifications a page listens to.
#include <string>

#include "platform/toolkit/Wnd.h"

class CImageList;

// Extended styles.
inline constexpr DWORD LVS_EX_GRIDLINES = 0x1, LVS_EX_SUBITEMIMAGES = 0x2, LVS_EX_FULLROWSELECT = 0x20,
                       LVS_EX_INFOTIP = 0x400;
// Column formats.
inline constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2;
// Item fields and states.
inline constexpr UINT LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8;
inline constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2;
inline constexpr int LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2;
inline constexpr int LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2;
inline constexpr int I_IMAGENONE = -2;

struct LVITEM {
    UINT mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    std::string text;
    int iImage = -1;
    LPARAM lParam = 0;
};

// WM_NOTIFY data of LVN_ITEMCHANGING, LVN_ITEMCHANGED and the clicks (NM_CLICK, NM_DBLCLK).
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    CPoint ptAction;
    LPARAM lParam = 0;
};
using NMITEMACTIVATE = NMLISTVIEW;

class CListCtrl : public CWnd {
public:
    DWORD GetExtendedStyle() const;
    DWORD SetExtendedStyle(DWORD dwNewStyle);  // previous styles

    int InsertColumn(int nCol, const std::string& heading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1);
    BOOL DeleteColumn(int nCol);
    int GetColumnCount() const;
    int GetColumnWidth(int nCol) const;
    BOOL SetColumnWidth(int nCol, int cx);
    std::string GetColumnHeading(int nCol) const;

    // Index of the new item (clamped to the count), or -1.
    int InsertItem(int nItem, const std::string& text, int nImage = -1);
    int InsertItem(const LVITEM* pItem);
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    BOOL SetItemText(int nItem, int nSubItem, const std::string& text);
    std::string GetItemText(int nItem, int nSubItem) const;
    BOOL SetItem(const LVITEM* pItem);
    BOOL SetItem(int nItem, int nSubItem, UINT nMask, const char* text, int nImage, UINT nState,
                 UINT nStateMask, LPARAM lParam);
    BOOL GetItem(LVITEM* pItem) const;                    // fields by pItem->mask
    int GetItemImage(int nItem, int nSubItem = 0) const;  // -1 none
    BOOL SetItemData(int nItem, DWORD data);
    DWORD GetItemData(int nItem) const;

    // States change as the user's clicks would, with LVN_ITEMCHANGING / LVN_ITEMCHANGED.
    UINT GetItemState(int nItem, UINT nMask) const;
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    int GetNextItem(int nItem, int nFlags) const;
    UINT GetSelectedCount() const;
    BOOL EnsureVisible(int nItem, BOOL bPartialOK);
    BOOL RedrawItems(int nFirst, int nLast);

    CImageList* SetImageList(CImageList* pImageList, int nImageListType);  // previous list
    CImageList* GetImageList(int nImageListType) const;
};
