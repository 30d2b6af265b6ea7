/*
 * Links a track bar to an edit: reflected scroll messages pass the new position to the edit, while
 * SetPos moves the bar alone.
 */
#include "ui/BuddySlider.h"

#include "ui/FilterEdit.h"

void CBuddySlider::SetBuddy(CFilterEdit* pEdit) {
    m_pBuddyEdit = pEdit;
    m_bReversed = (GetStyle() & TBS_VERT) ? TRUE : FALSE;
}

void CBuddySlider::SetRange(int nMin, int nMax) {
    m_nMin = nMin;
    m_nMax = nMax;
    CSliderCtrl::SetRange(nMin, nMax, TRUE);
}

void CBuddySlider::SetPos(int nValue) {
    // The range must be set first, as a reversed slider mirrors within it: in 10 to 50, value 20
    // goes to 10 + 50 - 20 = 40.
    CSliderCtrl::SetPos(m_bReversed ? m_nMin + m_nMax - nValue : nValue);
}

BOOL CBuddySlider::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The track bar has moved already; the edit follows line, page and thumb-tracking moves.
    if ((message == WM_HSCROLL || message == WM_VSCROLL) && m_pBuddyEdit) {
        const UINT code = LOWORD(wParam);
        if (code <= TB_PAGEDOWN || code == TB_THUMBTRACK) {
            // Of the codes let through here, only thumb tracking carries its position in the
            // message.
            m_nPos = code == TB_THUMBTRACK ? static_cast<int>(HIWORD(wParam)) : GetPos();
            m_pBuddyEdit->UpdateValue(m_nPos);
        }
    }
    return CSliderCtrl::OnChildNotify(message, wParam, lParam, pResult);
}
