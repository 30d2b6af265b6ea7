#pragma once
// The standard controls: buttons (push, check, radio, group), edits, static texts and pictures,
// combo boxes, track bars and progress bars. Each is a CWnd bound to a control of a dialog.
#include <string>

#include "platform/toolkit/Wnd.h"

class CButton : public CWnd {
public:
    int GetCheck() const;  // BST_UNCHECKED / BST_CHECKED
    void SetCheck(int nCheck);
    UINT GetState() const;
    void SetIcon(HICON hIcon);  // image of a BS_ICON button
    // Presses the button as the user would: it toggles (check boxes, radio buttons) and
    // notifies its parent with BN_CLICKED.
    void Click();
};

class CEdit : public CWnd {
public:
    void SetLimitText(UINT nMax);  // characters; 0 means the host's maximum
    void LimitText(UINT nMax) { SetLimitText(nMax); }
    UINT GetLimitText() const;
    void SetSel(int nStart, int nEnd, BOOL bNoScroll = FALSE);
    void GetSel(int& nStart, int& nEnd) const;
    void ReplaceSel(const std::string& text, BOOL bCanUndo = FALSE);
    BOOL SetReadOnly(BOOL bReadOnly = TRUE);
    // A nonzero character masks the text; 0 shows it.
    void SetPasswordChar(char ch);
    char GetPasswordChar() const;
};

class CStatic : public CWnd {
public:
    HICON SetIcon(HICON hIcon);
    HICON GetIcon() const;
    // A BITMAP resource as the picture.
    BOOL SetBitmapResource(int nResourceId);
};

class CComboBox : public CWnd {
public:
    int GetCount() const;
    int GetCurSel() const;                                  // CB_ERR without a selection
    int SetCurSel(int nSelect);                             // -1 clears; CB_ERR when out of range
    int AddString(const std::string& text);                 // at the end, or sorted with CBS_SORT; the index
    int InsertString(int nIndex, const std::string& text);  // -1 appends
    int DeleteString(UINT nIndex);                          // the remaining count, or CB_ERR
    void ResetContent();
    int GetLBText(int nIndex, std::string& text) const;  // its length, or CB_ERR
    std::string GetLBText(int nIndex) const;
    int GetLBTextLen(int nIndex) const;
    // First item after nStartAfter (-1: from the top) whose text starts with `text`, case
    // ignored; the search wraps. CB_ERR when none.
    int FindString(int nStartAfter, const std::string& text) const;
    int FindStringExact(int nStartAfter, const std::string& text) const;
    // FindString, then selects it; CB_ERR (selection unchanged) when none.
    int SelectString(int nStartAfter, const std::string& text);
    int SetItemData(int nIndex, DWORD data);
    DWORD GetItemData(int nIndex) const;
    int GetDroppedWidth() const;
    int SetDroppedWidth(UINT nWidth);
    BOOL GetDroppedState() const;
    void ShowDropDown(BOOL bShowIt = TRUE);
    BOOL LimitText(int nMaxChars);  // editable drop-down only
};

class CSliderCtrl : public CWnd {
public:
    void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE);
    void GetRange(int& nMin, int& nMax) const;
    int GetRangeMin() const;
    int GetRangeMax() const;
    void SetPos(int nPos);  // clamped to the range
    int GetPos() const;
    int SetLineSize(int nSize);  // previous size
    int GetLineSize() const;
    int SetPageSize(int nSize);
    int GetPageSize() const;
    void SetTicFreq(int nFreq);
};

class CProgressCtrl : public CWnd {
public:
    void SetRange(short nLower, short nUpper);
    void SetRange32(int nLower, int nUpper);
    void GetRange(int& nLower, int& nUpper) const;
    int SetPos(int nPos);  // previous position
    int GetPos() const;
};
