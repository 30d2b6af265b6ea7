/*
 * Filters typed characters by class and keeps a number in the edit in step with a track bar. A
 * typed character reaches the base edit only if its class bits meet the mask. When the edit loses
 * the focus, its text is parsed, clamped to the range and sent to the slider; the slider's own
 * moves come back through UpdateValue. AttachSlider must run before SetRange, because SetRange
 * hands the limits to the slider attached at that moment.
 */
#include "ui/FilterEdit.h"

#include <climits>
#include <cstdio>

#include "platform/toolkit/MessageBox.h"
#include "ui/BuddySlider.h"

namespace {
bool isAsciiDigit(UINT c) {
    return c >= '0' && c <= '9';
}
// Letters of the 8-bit character set: ASCII and the Latin-1 letters.
bool isAlphabetic(UINT c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) || c == 0xAA || c == 0xB5 || c == 0xBA;
}

// Decimal text as the C library reads it: blanks, a sign, digits; anything else ends it. A
// number past the int range is held at its end (the range check then clamps it).
int leadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && isAsciiDigit(static_cast<unsigned char>(text[i])); ++i) {
        v = v * 10 + (text[i] - '0');
        // The cap lies one past INT_MAX so that a minus sign can still give INT_MIN. It also keeps
        // the 64-bit value from overflowing on a long run of digits.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<int>(v);
}
}  // namespace

CFilterEdit::CFilterEdit() = default;

// A character passes if it shares a bit with the mask. Under FILTER_SIGNED (0x11) a digit gives
// 0x55 & 0x11 = 0x11 and "-" gives 0x14 & 0x11 = 0x10, but "." gives 0x04 & 0x11 = 0.
int CFilterEdit::CharClass(UINT c) {
    if (c < 32) return 0xFFFF;
    if (isAsciiDigit(c)) return 0x55;
    if (c == 'E' || c == 'e') return 0x46;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) return 0x42;
    if (isAlphabetic(c)) return 0x02;
    if (c == '-') return 0x14;
    if (c == '.') return 0x04;
    if (c == '_') return 0x28;
    return 0x08;
}

void CFilterEdit::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (CharClass(nChar) & m_nCharMask) {
        CEdit::OnChar(nChar, nRepCnt, nFlags);
        return;
    }
    OnBadInput();
}

void CFilterEdit::OnBadInput() {
    MessageBeep(MB_DEFAULT_BEEP);
}

BOOL CFilterEdit::SetRange(int nMin, int nMax, int nLineSize, int nPageSize) {
    m_nMin = nMin;
    m_nMax = nMax;
    m_bRangeSet = true;
    if (m_pBuddySlider) {
        m_pBuddySlider->SetBuddy(this);
        m_pBuddySlider->SetRange(nMin, nMax);
        m_pBuddySlider->SetLineSize(nLineSize);
        m_pBuddySlider->SetPageSize(nPageSize);
    }
    // This replaces a mask set earlier, so a special mask has to be set after the range.
    m_nCharMask = nMin < 0 ? FILTER_SIGNED : FILTER_UNSIGNED;
    return TRUE;
}

BOOL CFilterEdit::SetValue(int nValue) {
    if (!m_bRangeSet || nValue < m_nMin || nValue > m_nMax) return FALSE;
    m_nValue = nValue;
    SetWindowText(std::to_string(nValue));
    return TRUE;
}

BOOL CFilterEdit::UpdateValue(int nValue) {
    if (nValue == m_nValue) return FALSE;
    m_nValue = nValue;
    SetWindowText(std::to_string(nValue));
    return TRUE;
}

BOOL CFilterEdit::AttachSlider(CWnd* pParent, int nID) {
    if (!pParent) return FALSE;
    auto* slider = dynamic_cast<CBuddySlider*>(pParent->GetDlgItem(nID));
    if (!slider) return FALSE;  // the slider must be bound to a CBuddySlider first
    m_pBuddySlider = slider;
    slider->SetBuddy(this);
    return TRUE;
}

void CFilterEdit::OnKillFocusReflect() {
    if (!m_pBuddySlider) return;
    std::string text = GetWindowText();
    if (text.size() > 512) text.resize(512);
    // Empty text or text without a leading number counts as 0, which is then clamped like a typed
    // 0.
    int value = leadingInteger(text);
    bool clamped = false;
    if (value < m_nMin) {
        value = m_nMin;
        clamped = true;
        OnBadInput();
    } else if (value > m_nMax) {
        value = m_nMax;
        clamped = true;
        OnBadInput();
    }
    m_pBuddySlider->SetPos(value);
    if (clamped) {
        // Forgetting the last value forces the write. With a maximum of 100 already written and
        // 500 typed over it, UpdateValue(100) would otherwise see no change and leave 500 on
        // screen.
        m_nValue = FILTER_NO_VALUE;
        UpdateValue(value);
    }
}

BOOL CFilterEdit::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS) OnKillFocusReflect();
    return CEdit::OnChildNotify(message, wParam, lParam, pResult);
}
