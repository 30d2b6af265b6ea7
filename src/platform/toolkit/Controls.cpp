/*
 * Puts the Windows-style control classes (button, edit, static, combo box, slider, progress bar)
 * on top of Qt widgets. The methods look their widget up on each call and give a neutral result
 * such as 0, FALSE or CB_ERR when it has another type. Text enters through setControlText and
 * leaves through widgetText, which work with both the program's bytes and the QString on screen.
 * Settings that Qt cannot hold as given, such as the typing limit, the mask character and the icon
 * id, are kept as dynamic properties of the widget. Check, combo and slider values set by the
 * program are changed under a QuietScope, while Click and the drop-down calls notify as the user's
 * input does.
 */
#include "platform/toolkit/Controls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include "platform/toolkit/ListCtrl.h"
#include "platform/toolkit/QtBridge.h"
#include "platform/toolkit/Widgets.h"

namespace zentrel::ui::detail {

// Statics and buttons show '&' as the mnemonic marker and "&&" as an ampersand.
static QString withoutPrefix(const QString& s) {
    // "A&&B&C" becomes "A&BC": the first '&' of a pair is kept and the index skips the second, a
    // single one is dropped, also at the very end.
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

// The kind recorded in WidgetInfo decides the static_cast, so it must agree with the widget's real
// class. A widget without info has kind None and only gets its bytes stored. Most branches compare
// before they set, which spares a repaint when a program refreshes the same text.
void setControlText(QWidget* w, std::string_view bytes) {
    WidgetInfo* info = infoOf(w);
    const ControlKind kind = info ? info->kind : ControlKind::None;
    const QString text = toQt(bytes);
    setWidgetText(w, bytes);  // first: a change notification may read the text back
    switch (kind) {
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            if (auto* button = static_cast<QAbstractButton*>(w); button->text() != text) button->setText(text);
            break;
        case ControlKind::GroupBox:
            if (auto* group = static_cast<QGroupBox*>(w); group->title() != text) group->setTitle(text);
            break;
        case ControlKind::Static: {
            const bool noPrefix = (info->style & 0x80) != 0;  // SS_NOPREFIX
            auto* label = static_cast<QLabel*>(w);
            // Buttons and group boxes understand '&' themselves; a QLabel without a buddy would
            // draw it, so the markers are taken out here.
            const QString shown = noPrefix ? text : withoutPrefix(text);
            if (label->text() == shown) break;
            label->setText(shown);
            // The label's caption is also the name a screen reader gives the control it belongs
            // to, so the two have to change together.
            if (info->labelFor) info->labelFor->setAccessibleName(label->text());
            break;
        }
        case ControlKind::Edit: {
            // The limit is for typing; a program may set a longer text, which stays whole.
            auto* edit = static_cast<QLineEdit*>(w);
            // setText cuts at maxLength, so the maximum is raised first. With a limit of 10, a
            // text of 25 characters gives a maximum of 25; a later text of 5 brings it back to 10,
            // because the property still holds the limit that was asked for.
            const QVariant limit = edit->property("zentrel.limit");
            const int typed = limit.isValid() ? limit.toInt() : 32767;
            const int maxLength = std::max<int>(typed, static_cast<int>(text.size()));
            if (edit->maxLength() != maxLength) edit->setMaxLength(maxLength);  // Qt sets the text again
            // The same text again is laid out and painted again by Qt: a refresh that changes
            // nothing only puts the caret back.
            if (edit->text() != text) {
                edit->setText(text);
            } else {
                // setText would have dropped the selection and the modified flag; with the call
                // skipped, both are reset here so that the two paths end in the same state.
                edit->deselect();
                edit->setModified(false);
            }
            if (edit->cursorPosition() != 0) edit->setCursorPosition(0);  // a long text shows its beginning
            break;
        }
        case ControlKind::MultiLineEdit: {
            QString plain = text;
            plain.replace("\r\n", "\n");
            // Qt keeps lines apart with "\n" alone. The converted text is remembered so that
            // widgetText can tell whether the box still shows what was set.
            if (info) info->shown = plain;
            auto* edit = static_cast<QPlainTextEdit*>(w);
            if (edit->toPlainText() != plain) edit->setPlainText(plain);
            return;
        }
        case ControlKind::Combo: {
            QuietScope quiet;  // setting the text is no selection by the user
            auto* combo = static_cast<QComboBox*>(w);
            if (combo->isEditable()) {
                if (combo->currentText() != text) combo->setEditText(text);
                if (combo->lineEdit() && combo->lineEdit()->cursorPosition() != 0) combo->lineEdit()->setCursorPosition(0);
            } else {
                // MatchFixedString ignores case. A text that is in no row gives -1, which clears
                // the selection.
                combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString));
            }
            break;
        }
        case ControlKind::Window:
            if (w->isWindow()) w->setWindowTitle(text);
            break;
        default:
            break;
    }
}

// Gives the control's text as the program's bytes. Only kinds the user can change are read from
// the widget; the others return the stored bytes.
std::string widgetText(const QWidget* w) {
    WidgetInfo* info = infoOf(w);
    const ControlKind kind = info ? info->kind : ControlKind::None;
    QString shown;
    switch (kind) {
        case ControlKind::Edit:
            shown = static_cast<const QLineEdit*>(w)->text();
            break;
        case ControlKind::MultiLineEdit: {
            shown = static_cast<const QPlainTextEdit*>(w)->toPlainText();
            std::string bytes = bytesFor(w, shown);
            // While the box still shows the text that was set, the bytes go back without new line
            // ends. Once it differs, the text is converted afresh with Windows line ends, so a
            // typed "a\nb" is returned as "a\r\nb".
            if (info && info->hasText && info->shown == shown) return bytes;
            QString crlf = shown;
            crlf.replace("\n", "\r\n");
            return fromQt(crlf);
        }
        case ControlKind::Combo: {
            auto* combo = static_cast<const QComboBox*>(w);
            // A drop-down list returns the bytes its row was added with, not a conversion of the
            // shown text. Without a selection the result is empty.
            if (!combo->isEditable()) {
                const int i = combo->currentIndex();
                if (i < 0) return {};
                const QByteArray b = combo->itemData(i, Qt::UserRole).toByteArray();
                return std::string(b.constData(), static_cast<std::size_t>(b.size()));
            }
            shown = combo->currentText();
            break;
        }
        default:
            // Captions keep what was set, '&' markers included.
            return info ? info->bytes : std::string();
    }
    return bytesFor(w, shown);
}

// The caller owns the new wrapper. A kind without a class of its own still gets a plain CWnd, so
// the result is never null.
std::unique_ptr<CWnd> makeControlWrapper(ControlKind kind) {
    switch (kind) {
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
        case ControlKind::GroupBox:
            return std::make_unique<CButton>();
        case ControlKind::Edit:
        case ControlKind::MultiLineEdit:
            return std::make_unique<CEdit>();
        case ControlKind::Static:
        case ControlKind::Picture:
        case ControlKind::Frame:
            return std::make_unique<CStatic>();
        case ControlKind::Combo:
            return std::make_unique<CComboBox>();
        case ControlKind::ListView:
            return std::make_unique<CListCtrl>();
        case ControlKind::Slider:
            return std::make_unique<CSliderCtrl>();
        case ControlKind::Progress:
            return std::make_unique<CProgressCtrl>();
        default:
            return std::make_unique<CWnd>();
    }
}

// Text already in the box is not cut: with 40 characters present and a limit of 10, maxLength
// becomes 40. GetLimitText therefore reads the property, which says 10, and not maxLength.
void setTypingLimit(QLineEdit* edit, int limit) {
    edit->setProperty("zentrel.limit", limit);
    edit->setMaxLength(std::max<int>(limit, static_cast<int>(edit->text().size())));
}

void ComboWidget::showPopup() {
    // CBN_DROPDOWN goes out before the list opens, with the control id in the low word and the
    // code in the high word. The width is read after it, so one set by the parent's handler counts
    // for this opening.
    notifyParent(this, WM_COMMAND,
                 MAKEWPARAM(static_cast<unsigned>(infoOf(this) ? infoOf(this)->id : 0), CBN_DROPDOWN),
                 reinterpret_cast<LPARAM>(handleOf(this)));
    // A width of 200 on a box 120 wide makes the list at least 200 wide; a width of 80 gives 0,
    // which removes any earlier minimum.
    view()->setMinimumWidth(droppedWidth > width() ? droppedWidth : 0);
    QComboBox::showPopup();
}

// The list is closed first and CBN_CLOSEUP sent afterwards, the reverse of the order in showPopup.
void ComboWidget::hidePopup() {
    QComboBox::hidePopup();
    sendCommand(this, CBN_CLOSEUP);
}

}  // namespace zentrel::ui::detail

using namespace zentrel::ui::detail;

namespace {
template <class T>
T* as(const CWnd* wnd) {
    // qobject_cast gives null for a null pointer as well as for another class, so callers need a
    // single test. CEdit depends on this: it wraps either a QLineEdit or a QPlainTextEdit, and
    // most of its methods act on the first only.
    return qobject_cast<T*>(widgetOf(wnd));
}
}  // namespace

// --- CButton

int CButton::GetCheck() const {
    auto* b = as<QAbstractButton>(this);
    return b && b->isCheckable() && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int nCheck) {
    auto* b = as<QAbstractButton>(this);
    if (!b || !b->isCheckable()) return;
    QuietScope quiet;
    WidgetInfo* info = infoOf(b);
    QButtonGroup* group = info ? info->radioGroup : nullptr;
    // An exclusive group refuses to clear its checked button; the host lets a program do it.
    if (group) group->setExclusive(false);
    // Values other than BST_CHECKED clear the button. With the group not exclusive at this moment,
    // checking one radio button leaves the others as they are, so a caller that moves the choice
    // clears the old one itself.
    b->setChecked(nCheck == BST_CHECKED);
    if (group) group->setExclusive(true);
}

UINT CButton::GetState() const {
    // Reports the check state alone; pressed and focus bits are not part of the result.
    return static_cast<UINT>(GetCheck());
}

void CButton::SetIcon(HICON hIcon) {
    if (auto* b = as<QAbstractButton>(this)) b->setIcon(QIcon(iconPixmap(iconIdOf(hIcon), 32)));
}

void CButton::Click() {
    // No QuietScope here, unlike SetCheck: the program's handlers are meant to run as for a real
    // click.
    if (auto* b = as<QAbstractButton>(this); b && b->isEnabled()) b->click();
}

// --- CEdit

void CEdit::SetLimitText(UINT nMax) {
    if (auto* e = as<QLineEdit>(this))
        setTypingLimit(e, nMax == 0 || nMax > 32767 ? 32767 : static_cast<int>(nMax));
}

UINT CEdit::GetLimitText() const {
    auto* e = as<QLineEdit>(this);
    if (!e) return 0;
    const QVariant limit = e->property("zentrel.limit");
    return static_cast<UINT>(limit.isValid() ? limit.toInt() : e->maxLength());
}

void CEdit::SetSel(int nStart, int nEnd, BOOL) {
    auto* e = as<QLineEdit>(this);
    if (!e) return;
    const int len = static_cast<int>(e->text().size());
    if (nStart < 0) {
        e->deselect();
        return;
    }
    // SetSel(0, -1) selects everything: in a text of 12 characters nEnd becomes 12. Positions
    // count QString characters, not bytes.
    if (nEnd < 0 || nEnd > len) nEnd = len;
    nStart = std::min(nStart, len);
    // An end before the start gives a negative length, which Qt selects to the left: SetSel(5, 2)
    // covers characters 2 to 4.
    e->setSelection(nStart, nEnd - nStart);
}

void CEdit::GetSel(int& nStart, int& nEnd) const {
    auto* e = as<QLineEdit>(this);
    nStart = nEnd = 0;
    if (!e) return;
    // The start is the lower end whichever way the user dragged. Without a selection both values
    // are the caret position.
    if (e->hasSelectedText()) {
        nStart = e->selectionStart();
        nEnd = nStart + static_cast<int>(e->selectedText().size());
    } else {
        nStart = nEnd = e->cursorPosition();
    }
}

void CEdit::ReplaceSel(const std::string& text, BOOL) {
    // insert replaces the selection, or adds at the caret when there is none, and keeps to
    // maxLength, unlike setControlText.
    if (auto* e = as<QLineEdit>(this)) e->insert(toQt(text));
}

BOOL CEdit::SetReadOnly(BOOL bReadOnly) {
    if (auto* e = as<QLineEdit>(this)) {
        e->setReadOnly(bReadOnly != FALSE);
        return TRUE;
    }
    if (auto* p = as<QPlainTextEdit>(this)) {
        p->setReadOnly(bReadOnly != FALSE);
        return TRUE;
    }
    return FALSE;
}

void CEdit::SetPasswordChar(char ch) {
    auto* e = as<QLineEdit>(this);
    if (!e) return;
    // A zero character turns masking off. Qt draws the mask in its own style, so the given
    // character is only remembered for GetPasswordChar.
    e->setEchoMode(ch ? QLineEdit::Password : QLineEdit::Normal);
    // Going through unsigned char stores a byte above 127 as a positive number; GetPasswordChar
    // casts it back to the same char.
    e->setProperty("zentrel.passwordChar", static_cast<int>(static_cast<unsigned char>(ch)));
}

char CEdit::GetPasswordChar() const {
    auto* e = as<QLineEdit>(this);
    if (!e || e->echoMode() != QLineEdit::Password) return 0;
    const QVariant v = e->property("zentrel.passwordChar");
    // '*' stands in for a box that was masked without SetPasswordChar.
    return v.isValid() ? static_cast<char>(v.toInt()) : '*';
}

// --- CStatic

HICON CStatic::SetIcon(HICON hIcon) {
    auto* l = as<QLabel>(this);
    if (!l) return nullptr;
    HICON previous = iconHandle(l->property("zentrel.icon").toInt());
    // The smaller side picks the icon size: a 40 by 28 label gives 28 and the 32-pixel icon, a 40
    // by 20 label gives 20 and the 16-pixel one.
    const int size = std::max(16, std::min(l->width(), l->height()));
    l->setPixmap(iconPixmap(iconIdOf(hIcon), size > 24 ? 32 : 16));
    l->setProperty("zentrel.icon", iconIdOf(hIcon));
    return previous;
}

HICON CStatic::GetIcon() const {
    auto* l = as<QLabel>(this);
    return l ? iconHandle(l->property("zentrel.icon").toInt()) : nullptr;
}

BOOL CStatic::SetBitmapResource(int nResourceId) {
    auto* l = as<QLabel>(this);
    if (!l) return FALSE;
    QPixmap pm = bitmapPixmap(nResourceId, l->size());
    // When the bitmap cannot be loaded, the label keeps its present picture.
    if (pm.isNull()) return FALSE;
    l->setPixmap(pm);
    return TRUE;
}

// --- CComboBox

int CComboBox::GetCount() const {
    auto* c = as<QComboBox>(this);
    return c ? c->count() : CB_ERR;
}

int CComboBox::GetCurSel() const {
    auto* c = as<QComboBox>(this);
    if (!c || c->currentIndex() < 0) return CB_ERR;
    // An editable box whose text was typed over has no selection.
    if (c->isEditable() && c->currentText() != c->itemText(c->currentIndex())) return CB_ERR;
    return c->currentIndex();
}

int CComboBox::SetCurSel(int nSelect) {
    auto* c = as<QComboBox>(this);
    if (!c) return CB_ERR;
    QuietScope quiet;
    // An index outside the list clears the selection and the typed text. The result is CB_ERR even
    // for a deliberate -1, so it does not mean that the clearing failed.
    if (nSelect < 0 || nSelect >= c->count()) {
        c->setCurrentIndex(-1);
        if (c->isEditable()) c->setEditText(QString());
        return nSelect == -1 ? CB_ERR : CB_ERR;
    }
    c->setCurrentIndex(nSelect);
    return nSelect;
}

// Each row holds two forms: the text for the screen, and under UserRole the original bytes, which
// GetLBText, the searches and widgetText read.
static int insertItem(QComboBox* c, int index, const std::string& text) {
    QuietScope quiet;
    const int selected = c->currentIndex();
    c->insertItem(index, toQtLine(text), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    // Adding items never selects one (a drop-down list starts without a selection).
    if (selected < 0 && !c->isEditable()) c->setCurrentIndex(-1);
    // Qt makes the first row added to an empty box current and copies its text into the edit
    // field; both are undone.
    if (selected < 0 && c->isEditable() && c->count() == 1) {
        c->setCurrentIndex(-1);
        c->setEditText(QString());
    }
    return index;
}

int CComboBox::AddString(const std::string& text) {
    auto* c = dynamic_cast<ComboWidget*>(widgetOf(this));
    if (!c) return CB_ERR;
    int index = c->count();
    if (c->sorted) {
        const QString q = toQtLine(text);
        index = 0;
        // Equal texts are passed over, so duplicates keep the order they were added in. With
        // "apple" and "Banana" present, "banana" goes to index 2. The search expects a sorted
        // list, and InsertString does not keep it sorted.
        while (index < c->count() && QString::compare(c->itemText(index), q, Qt::CaseInsensitive) <= 0)
            ++index;
    }
    return insertItem(c, index, text);
}

int CComboBox::InsertString(int nIndex, const std::string& text) {
    auto* c = as<QComboBox>(this);
    if (!c) return CB_ERR;
    // A negative index appends. An index equal to the count does too, and a larger one is an
    // error.
    if (nIndex < 0) nIndex = c->count();
    if (nIndex > c->count()) return CB_ERR;
    return insertItem(c, nIndex, text);
}

int CComboBox::DeleteString(UINT nIndex) {
    auto* c = as<QComboBox>(this);
    if (!c || static_cast<int>(nIndex) >= c->count()) return CB_ERR;
    QuietScope quiet;
    c->removeItem(static_cast<int>(nIndex));
    // The result is the number of rows left, not the index that was removed.
    return c->count();
}

void CComboBox::ResetContent() {
    if (auto* c = as<QComboBox>(this)) {
        QuietScope quiet;
        c->clear();
        if (c->isEditable()) c->setEditText(QString());
    }
}

int CComboBox::GetLBText(int nIndex, std::string& text) const {
    auto* c = as<QComboBox>(this);
    if (!c || nIndex < 0 || nIndex >= c->count()) return CB_ERR;
    // The returned length counts bytes, not shown characters. On a bad index `text` is left
    // untouched.
    const QByteArray b = c->itemData(nIndex, Qt::UserRole).toByteArray();
    text.assign(b.constData(), static_cast<std::size_t>(b.size()));
    return static_cast<int>(text.size());
}

std::string CComboBox::GetLBText(int nIndex) const {
    std::string text;
    // A bad index gives an empty string here, the same as an empty row; the overload with the int
    // result tells them apart.
    GetLBText(nIndex, text);
    return text;
}

int CComboBox::GetLBTextLen(int nIndex) const {
    std::string text;
    return GetLBText(nIndex, text);
}

static bool startsWithNoCase(const std::string& item, const std::string& prefix) {
    // An empty prefix matches every row, so FindString with "" returns the first row it visits.
    if (prefix.size() > item.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // std::tolower is undefined for negative values, hence the unsigned char. The comparison
        // goes byte by byte over the stored bytes, not over the shown text.
        const auto a = static_cast<unsigned char>(item[i]), b = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
    }
    return true;
}

static int findItem(const CComboBox* combo, int nStartAfter, const std::string& text, bool exact) {
    const int count = combo->GetCount();
    if (count <= 0) return CB_ERR;
    // The search wraps and reaches the starting row last: with 4 rows and nStartAfter 2 it visits
    // 3, 0, 1, 2. A start outside the list begins at row 0.
    const int first = nStartAfter < 0 || nStartAfter >= count ? 0 : nStartAfter + 1;
    for (int k = 0; k < count; ++k) {
        const int i = (first + k) % count;
        const std::string item = combo->GetLBText(i);
        // For an exact match, equal length on top of the prefix test means the whole text is equal
        // apart from case.
        if (startsWithNoCase(item, text) && (!exact || item.size() == text.size())) return i;
    }
    return CB_ERR;
}

int CComboBox::FindString(int nStartAfter, const std::string& text) const {
    return findItem(this, nStartAfter, text, false);
}

int CComboBox::FindStringExact(int nStartAfter, const std::string& text) const {
    return findItem(this, nStartAfter, text, true);
}

int CComboBox::SelectString(int nStartAfter, const std::string& text) {
    const int i = FindString(nStartAfter, text);
    // A prefix is enough for a match. When nothing is found, the present selection stays.
    if (i != CB_ERR) SetCurSel(i);
    return i;
}

int CComboBox::SetItemData(int nIndex, DWORD data) {
    auto* c = as<QComboBox>(this);
    if (!c || nIndex < 0 || nIndex >= c->count()) return CB_ERR;
    // The number uses the role after UserRole, since UserRole holds the row's bytes.
    c->setItemData(nIndex, QVariant::fromValue<quint32>(data), Qt::UserRole + 1);
    return 0;
}

DWORD CComboBox::GetItemData(int nIndex) const {
    auto* c = as<QComboBox>(this);
    // CB_ERR as a DWORD is 0xFFFFFFFF, which a row could also hold as its data. A row without data
    // gives 0.
    if (!c || nIndex < 0 || nIndex >= c->count()) return static_cast<DWORD>(CB_ERR);
    return c->itemData(nIndex, Qt::UserRole + 1).value<quint32>();
}

int CComboBox::GetDroppedWidth() const {
    auto* c = dynamic_cast<ComboWidget*>(widgetOf(this));
    if (!c) return CB_ERR;
    // This is the width in effect, so it can exceed the one that was set when the box itself is
    // wider.
    return std::max(c->droppedWidth, c->width());
}

int CComboBox::SetDroppedWidth(UINT nWidth) {
    auto* c = dynamic_cast<ComboWidget*>(widgetOf(this));
    if (!c) return CB_ERR;
    c->droppedWidth = static_cast<int>(nWidth);
    // With the list closed, storing the width is enough, because showPopup applies it at the next
    // opening.
    if (c->view()->isVisible())
        c->view()->setMinimumWidth(c->droppedWidth > c->width() ? c->droppedWidth : 0);
    return GetDroppedWidth();
}

BOOL CComboBox::GetDroppedState() const {
    auto* c = as<QComboBox>(this);
    return c && c->view()->isVisible() ? TRUE : FALSE;
}

void CComboBox::ShowDropDown(BOOL bShowIt) {
    auto* c = as<QComboBox>(this);
    if (!c) return;
    // showPopup and hidePopup are virtual, so a ComboWidget opened or closed by the program sends
    // the same notifications as one the user operates.
    if (bShowIt)
        c->showPopup();
    else
        c->hidePopup();
}

BOOL CComboBox::LimitText(int nMaxChars) {
    auto* c = as<QComboBox>(this);
    // A drop-down list has no line edit, so only an editable box can take a limit.
    if (!c || !c->lineEdit()) return FALSE;
    setTypingLimit(c->lineEdit(), nMaxChars <= 0 ? 32767 : nMaxChars);
    return TRUE;
}

// --- CSliderCtrl

void CSliderCtrl::SetRange(int nMin, int nMax, BOOL) {
    if (auto* s = as<QSlider>(this)) {
        // Qt moves a value outside the new range to the nearest end; QuietScope covers that change
        // too.
        QuietScope quiet;
        s->setRange(nMin, nMax);
    }
}

void CSliderCtrl::GetRange(int& nMin, int& nMax) const {
    auto* s = as<QSlider>(this);
    nMin = s ? s->minimum() : 0;
    nMax = s ? s->maximum() : 0;
}

int CSliderCtrl::GetRangeMin() const {
    auto* s = as<QSlider>(this);
    return s ? s->minimum() : 0;
}

int CSliderCtrl::GetRangeMax() const {
    auto* s = as<QSlider>(this);
    return s ? s->maximum() : 0;
}

void CSliderCtrl::SetPos(int nPos) {
    if (auto* s = as<QSlider>(this)) {
        QuietScope quiet;
        // The thumb and the value are separate in Qt and can differ during a drag without
        // tracking. Setting both brings them together; GetPos reads the thumb.
        s->setSliderPosition(nPos);
        s->setValue(nPos);
    }
}

int CSliderCtrl::GetPos() const {
    auto* s = as<QSlider>(this);
    return s ? s->sliderPosition() : 0;
}

int CSliderCtrl::SetLineSize(int nSize) {
    auto* s = as<QSlider>(this);
    if (!s) return 0;
    const int previous = s->singleStep();
    s->setSingleStep(nSize);
    return previous;
}

int CSliderCtrl::GetLineSize() const {
    auto* s = as<QSlider>(this);
    return s ? s->singleStep() : 0;
}

int CSliderCtrl::SetPageSize(int nSize) {
    auto* s = as<QSlider>(this);
    if (!s) return 0;
    const int previous = s->pageStep();
    s->setPageStep(nSize);
    return previous;
}

int CSliderCtrl::GetPageSize() const {
    auto* s = as<QSlider>(this);
    return s ? s->pageStep() : 0;
}

void CSliderCtrl::SetTicFreq(int nFreq) {
    if (auto* s = as<QSlider>(this)) s->setTickInterval(nFreq);
}

// --- CProgressCtrl

void CProgressCtrl::SetRange(short nLower, short nUpper) {
    SetRange32(nLower, nUpper);
}

void CProgressCtrl::SetRange32(int nLower, int nUpper) {
    // If the current value falls outside the new range, Qt resets the bar to a value below its
    // minimum, which SetPos and GetPos report as the minimum.
    if (auto* p = as<QProgressBar>(this)) p->setRange(nLower, nUpper);
}

void CProgressCtrl::GetRange(int& nLower, int& nUpper) const {
    auto* p = as<QProgressBar>(this);
    nLower = p ? p->minimum() : 0;
    nUpper = p ? p->maximum() : 0;
}

int CProgressCtrl::SetPos(int nPos) {
    auto* p = as<QProgressBar>(this);
    if (!p) return 0;
    // A new bar with the range 0 to 100 has the value -1 in Qt and is reported as 0. The new
    // position is clamped because Qt ignores a value outside the range: 150 becomes 100.
    const int previous = p->value() < p->minimum() ? p->minimum() : p->value();
    p->setValue(std::clamp(nPos, p->minimum(), p->maximum()));
    return previous;
}

int CProgressCtrl::GetPos() const {
    auto* p = as<QProgressBar>(this);
    return p ? std::max(p->value(), p->minimum()) : 0;
}
