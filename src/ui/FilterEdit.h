#pragma once
// An edit that admits only chosen classes of typed characters, and can keep an integer within
// a range in step with a CBuddySlider.
#include "platform/toolkit/Controls.h"

class CBuddySlider;

// Character-class masks of the pages.
inline constexpr int FILTER_HEX = 64;      // digits, A-F, a-f and control keys
inline constexpr int FILTER_UNSIGNED = 1;  // digits and control keys
inline constexpr int FILTER_SIGNED = 17;   // digits, "-" and control keys
inline constexpr int FILTER_ANY = -1;
inline constexpr int FILTER_NO_VALUE = static_cast<int>(0x80000000);

class CFilterEdit : public CEdit {
public:
    CFilterEdit();

    void SetCharClass(int nMask) { m_nCharMask = nMask; }
    int GetCharClass() const { return m_nCharMask; }
    // Stores the range and hands it, with the line and page sizes, to the buddy slider; the mask
    // becomes signed or unsigned by the minimum. TRUE.
    BOOL SetRange(int nMin, int nMax, int nLineSize, int nPageSize);
    // Writes the value as text when it lies in the range (the slider stays where it is).
    BOOL SetValue(int nValue);
    // Writes the value as text when it differs from the last one written; whether it wrote.
    BOOL UpdateValue(int nValue);
    // The parent's control nID, already bound to a CBuddySlider, becomes the buddy.
    BOOL AttachSlider(CWnd* pParent, int nID);
    CBuddySlider* GetBuddySlider() const { return m_pBuddySlider; }

    // The class bits of a typed character.
    static int CharClass(UINT nChar);

    // Refused input: the default beep.
    virtual void OnBadInput();

protected:
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    void OnKillFocusReflect();

    int m_nCharMask = FILTER_ANY;
    CBuddySlider* m_pBuddySlider = nullptr;
    int m_nMin = 0, m_nMax = 0;
    bool m_bRangeSet = false;
    int m_nValue = FILTER_NO_VALUE;
};
