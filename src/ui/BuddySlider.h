#pragma once
// The track bar that goes with a CFilterEdit: its moves are written into the edit at once.
#include "platform/toolkit/Controls.h"

class CFilterEdit;

class CBuddySlider : public CSliderCtrl {
public:
    // Stores the edit; a vertical slider is reversed (positions mirrored).
    void SetBuddy(CFilterEdit* pEdit);
    CFilterEdit* GetBuddy() const { return m_pBuddyEdit; }
    void SetRange(int nMin, int nMax);
    // Mirrored on a reversed slider: minimum + maximum - value.
    void SetPos(int nValue);
    BOOL IsReversed() const { return m_bReversed; }

protected:
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    CFilterEdit* m_pBuddyEdit = nullptr;
    int m_nMin = 0, m_nMax = 0;
    int m_nPos = 0x7FFFFFFF;
    BOOL m_bReversed = FALSE;
};
