/*
 * Carries values between a dialog's variables and its controls, in the direction given by
 * m_bSaveAndValidate. CWnd::UpdateData makes one CDataExchange per run and hands it to
 * DoDataExchange, where the DDX_ functions find their control through it and then read or write.
 * The DDV_ checks receive no control id and rely on the last one prepared, so a check has to come
 * right after the DDX_ call for its value. Nothing is rolled back on failure: variables saved
 * earlier in the run keep their new values.
 */
#include "platform/toolkit/DataExchange.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include "platform/toolkit/Controls.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/QtBridge.h"

using namespace zentrel::ui::detail;

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

// Returns null once the exchange has failed, which is how the DDX_ callers turn into no-ops. That
// early exit also leaves m_idLastControl alone, so it still names the control that failed.
CWnd* CDataExchange::PrepareCtrl(int nIDC) {
    if (m_bFailed || !m_pDlgWnd) return nullptr;
    CWnd* ctl = m_pDlgWnd->GetDlgItem(nIDC);
    m_idLastControl = nIDC;
    m_bEditLastControl = FALSE;
    // A control missing from the template is the program's fault: the exchange fails
    // instead of quietly keeping stale values.
    if (!ctl) m_bFailed = TRUE;
    return ctl;
}

CWnd* CDataExchange::PrepareEditCtrl(int nIDC) {
    CWnd* ctl = PrepareCtrl(nIDC);
    m_bEditLastControl = ctl ? TRUE : FALSE;
    return ctl;
}

void CDataExchange::Fail() {
    m_bFailed = TRUE;
    // An id of 0 means that no control has been prepared yet, so there is nothing to focus.
    CWnd* ctl = m_pDlgWnd && m_idLastControl ? m_pDlgWnd->GetDlgItem(m_idLastControl) : nullptr;
    if (!ctl) return;
    ctl->SetFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(widgetOf(ctl))) edit->selectAll();
}

std::string DdxIntegerMessage() {
    return "Please enter an integer.";
}
std::string DdxRangeMessage(long long minVal, long long maxVal) {
    return "Please enter an integer between " + std::to_string(minVal) + " and " + std::to_string(maxVal) +
           ".";
}
std::string DdxMaxCharsMessage(int nChars) {
    return "Please enter no more than " + std::to_string(nChars) + " characters.";
}

namespace {
// The message comes first and Fail second, so that the focus lands on the control after the box
// has closed.
void failWith(CDataExchange* pDX, const std::string& message) {
    AfxMessageBox(message, MB_ICONEXCLAMATION);
    pDX->Fail();
}

// Decimal text with optional blanks around and a sign; nullopt when it is no number of the range.
bool parseInteger(const std::string& text, long long lo, long long hi, long long& out) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // The sign must touch the digits: "+7" and " -7 " parse, "- 7" does not.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long v = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        v = v * 10 + (text[i] - '0');
        // Stops long input before v can overflow. The cap, 8589934591, lies above UINT32_MAX, so
        // no value a caller accepts is lost, and one more digit on top of it still fits in a long
        // long.
        if (v > 0x1FFFFFFFFLL) return false;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Rejects empty text, a lone sign and trailing characters: "12a" stops at index 2 of 3.
    if (!digits || i != text.size()) return false;
    // The sign is applied before the range test, so "-2147483648" passes for an int although its
    // digits alone exceed INT32_MAX.
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}
}  // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value) {
    CWnd* ctl = pDX->PrepareEditCtrl(nIDC);
    if (!ctl) return;
    if (pDX->m_bSaveAndValidate)
        value = ctl->GetWindowText();
    else
        ctl->SetWindowText(value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    CWnd* ctl = pDX->PrepareEditCtrl(nIDC);
    if (!ctl) return;
    if (!pDX->m_bSaveAndValidate) {
        ctl->SetWindowText(std::to_string(value));
        return;
    }
    long long v = 0;
    // On bad text the caller's value stays as it was, since v is copied only after a successful
    // parse.
    if (!parseInteger(ctl->GetWindowText(), INT32_MIN, INT32_MAX, v))
        return failWith(pDX, DdxIntegerMessage());
    value = static_cast<int>(v);
}

void DDX_Text(CDataExchange* pDX, int nIDC, unsigned int& value) {
    CWnd* ctl = pDX->PrepareEditCtrl(nIDC);
    if (!ctl) return;
    if (!pDX->m_bSaveAndValidate) {
        ctl->SetWindowText(std::to_string(value));
        return;
    }
    long long v = 0;
    // The lower bound of 0 turns "-1" away with the same message as text that is no number.
    if (!parseInteger(ctl->GetWindowText(), 0, UINT32_MAX, v)) return failWith(pDX, DdxIntegerMessage());
    value = static_cast<unsigned>(v);
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    auto* button = static_cast<CButton*>(pDX->PrepareCtrl(nIDC));
    if (!button) return;
    if (pDX->m_bSaveAndValidate)
        value = button->GetCheck();
    else
        button->SetCheck(value ? BST_CHECKED : BST_UNCHECKED);
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    CWnd* first = pDX->PrepareCtrl(nIDC);
    if (!first) return;
    QWidget* start = widgetOf(first);
    QWidget* parent = start->parentWidget();
    // The group: this button and the controls after it up to the next one that starts a group.
    std::vector<QAbstractButton*> radios;
    bool inGroup = false;
    // The index follows the order of the parent's child list, so reordering the widgets changes
    // which number each button stands for.
    for (QObject* o : parent->children()) {
        if (!o->isWidgetType()) continue;
        auto* w = static_cast<QWidget*>(o);
        WidgetInfo* info = infoOf(w);
        if (!info || info->destroyed) continue;
        // The start button is tested first because it may carry WS_GROUP itself, which would
        // otherwise end the group at once.
        if (w == start) {
            inGroup = true;
        } else if (inGroup && (info->style & zentrel::ui::style::WS_GROUP)) {
            break;
        }
        // Other controls inside the group are passed over without using up an index: radio, label,
        // radio gives 0 and 1.
        if (inGroup && info->kind == ControlKind::RadioButton)
            radios.push_back(static_cast<QAbstractButton*>(w));
    }
    if (pDX->m_bSaveAndValidate) {
        value = -1;
        for (std::size_t i = 0; i < radios.size(); ++i)
            if (radios[i]->isChecked()) {
                value = static_cast<int>(i);
                break;
            }
        return;
    }
    // A value that matches no index, such as -1, sends BST_UNCHECKED to the whole group.
    for (std::size_t i = 0; i < radios.size(); ++i) {
        auto* b = static_cast<CButton*>(wndFor(radios[i]));
        if (b) b->SetCheck(static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED);
    }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    auto* combo = static_cast<CComboBox*>(pDX->PrepareCtrl(nIDC));
    if (!combo) return;
    if (pDX->m_bSaveAndValidate) {
        const int sel = combo->GetCurSel();
        // No selection is stored as -1, which SetCurSel takes as "clear" when loading, so the
        // empty state survives a round trip.
        index = sel == CB_ERR ? -1 : sel;
    } else {
        combo->SetCurSel(index);
    }
}

void DDX_CBString(CDataExchange* pDX, int nIDC, std::string& value) {
    auto* combo = static_cast<CComboBox*>(pDX->PrepareEditCtrl(nIDC));
    if (!combo) return;
    if (pDX->m_bSaveAndValidate) {
        value = combo->GetWindowText();
        return;
    }
    // The low two bits hold the combo type, so the other style flags are masked off first. A
    // drop-down list has no free text: the value has to select an item, and without a match the
    // old selection is cleared explicitly because SelectString would leave it.
    const bool editable = (combo->GetStyle() & 0x3) != zentrel::ui::style::CBS_DROPDOWNLIST;
    if (editable)
        combo->SetWindowText(value);
    else if (combo->SelectString(-1, value) == CB_ERR)
        combo->SetCurSel(-1);
}

void DDX_Slider(CDataExchange* pDX, int nIDC, int& value) {
    auto* slider = static_cast<CSliderCtrl*>(pDX->PrepareCtrl(nIDC));
    if (!slider) return;
    if (pDX->m_bSaveAndValidate)
        value = slider->GetPos();
    else
        slider->SetPos(value);
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control) {
    // An already bound control is left alone, so DoDataExchange can run again for each UpdateData
    // call.
    if (control.GetSafeHwnd() || pDX->Failed()) return;
    // When binding fails, PrepareCtrl records the id and fails the exchange if the control is
    // missing.
    if (!control.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd)) pDX->PrepareCtrl(nIDC);
}

// Both bounds are allowed: with 1 to 10, 10 passes and 11 fails. The value has already been stored
// by then, so the caller must heed the result of UpdateData.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    if (!pDX->m_bSaveAndValidate || pDX->Failed()) return;
    if (value < minVal || value > maxVal) failWith(pDX, DdxRangeMessage(minVal, maxVal));
}

void DDV_MinMaxUInt(CDataExchange* pDX, unsigned value, unsigned minVal, unsigned maxVal) {
    if (!pDX->m_bSaveAndValidate || pDX->Failed()) return;
    if (value < minVal || value > maxVal) failWith(pDX, DdxRangeMessage(minVal, maxVal));
}

void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int nChars) {
    if (pDX->Failed()) return;
    if (pDX->m_bSaveAndValidate) {
        if (static_cast<int>(value.size()) > nChars) failWith(pDX, DdxMaxCharsMessage(nChars));
        return;
    }
    // Loading: the edit takes no more than that. A longer text already there stays whole (the
    // check on saving reports it), where a plain limit would cut it.
    CWnd* ctl = pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetDlgItem(pDX->LastControl()) : nullptr;
    QWidget* w = widgetOf(ctl);
    QLineEdit* edit = qobject_cast<QLineEdit*>(w);
    // An editable combo box is limited through its inner line edit; one that is not editable has
    // none and gets no limit.
    if (!edit)
        if (auto* combo = qobject_cast<QComboBox*>(w)) edit = combo->lineEdit();
    if (edit) setTypingLimit(edit, nChars);
    (void)value;
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    if (!GetSafeHwnd()) return FALSE;
    // The exchange object lives for this call only, so a failure does not carry over to the next
    // run.
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return dx.Failed() ? FALSE : TRUE;
}
