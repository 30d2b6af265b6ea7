#include "ui/AutoWidthCombo.h"

#include <algorithm>

BOOL CAutoWidthCombo::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND && HIWORD(wParam) == CBN_DROPDOWN) {
        // Widest item with a scroll bar beside it, and one digit to spare.
        const int scrollBar = GetSystemMetrics(SM_CXVSCROLL);
        int widest = 0;
        for (int i = 0; i < GetCount(); ++i)
            widest = std::max(widest, GetTextExtent(GetLBText(i)).cx + scrollBar);
        SetDroppedWidth(static_cast<UINT>(widest + GetTextExtent("0").cx));
    }
    return CComboBox::OnChildNotify(message, wParam, lParam, pResult);
}
