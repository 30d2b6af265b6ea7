// Qt events turned into the messages a window handles: typed characters before the edit takes
// them, focus changes, paint and close, the dialog keys, and pre-translation of mouse and key
// messages.
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSlider>

#include "platform/toolkit/QtBridge.h"
#include "platform/toolkit/Widgets.h"

namespace zentrel::ui::detail {

// Defined in DialogBuilder.cpp; the signature has to match that definition or linking fails.
void sliderKey(QSlider* slider, int key);

namespace {

// Sends a message to an object and tells whether its handler let the default processing run.
struct Delivery {
    LRESULT result = 0;
    bool defaulted = false;
};

Delivery deliver(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Delivery d;
    d.result = dispatchMessage(wnd, message, wParam, lParam, &d.defaulted);
    return d;
}

// Maps Qt keys to Windows virtual key codes. Digits and letters have the same values in both, and
// function keys count up from 0x70, so F5 becomes 0x74. Any other key gives 0, and its WM_KEYDOWN
// is still offered to PreTranslateMessage.
UINT virtualKey(int key) {
    switch (key) {
        case Qt::Key_Backspace:
            return 0x08;
        case Qt::Key_Tab:
            return 0x09;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 0x0D;
        case Qt::Key_Escape:
            return 0x1B;
        case Qt::Key_Space:
            return 0x20;
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_Left:
            return 0x25;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Right:
            return 0x27;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Delete:
            return 0x2E;
        default:
            if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>(key);
            if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>(key);
            if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<UINT>(0x70 + key - Qt::Key_F1);
            return 0;
    }
}

// PreTranslateMessage from the target up to its top-level window; TRUE when one ate it.
bool preTranslate(QWidget* target, UINT message, WPARAM wParam, LPARAM lParam, QPoint global) {
    MSG msg;
    msg.hwnd = handleOf(target);
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.pt = CPoint(global.x(), global.y());
    for (QWidget* w = target; w; w = w->parentWidget()) {
        WidgetInfo* info = infoOf(w);
        // A widget without a usable record or bound object is stepped over; the walk goes on with
        // its parent. msg.hwnd keeps naming the original target throughout.
        if (!info || info->destroyed || !info->bound) continue;
        // PreTranslateMessage may delete the target, and the walk can't go on from a deleted
        // widget.
        QPointer<QWidget> guard(target);
        if (info->bound->PreTranslateMessage(&msg)) return true;
        if (!guard) return true;  // the handler destroyed the window
    }
    return false;
}

// The outermost toolkit window of a widget: the sheet for a page's control.
CWnd* dialogOf(QWidget* w) {
    QWidget* top = windowWidgetOf(w ? w->window() : nullptr);
    WidgetInfo* info = infoOf(top);
    return info && !info->destroyed ? info->bound : nullptr;
}

// Finds the button for the Enter key by its style: the low four bits are the button type, and 1 is
// the default push button. isVisibleTo passes over buttons that are hidden themselves or sit on a
// hidden page, yet works before the top window is shown.
QWidget* defaultButton(QWidget* top) {
    for (QWidget* c : top->findChildren<QWidget*>()) {
        WidgetInfo* info = infoOf(c);
        if (info && info->kind == ControlKind::PushButton && (info->style & 0xF) == 0x1 &&
            c->isVisibleTo(top))
            return c;
    }
    return nullptr;
}

// Handles Escape and Enter for the whole dialog. Returns true when the key is used up, also where
// it had no effect because the button concerned is disabled; false lets the control have it.
bool dialogKey(QWidget* control, QKeyEvent* e) {
    const int key = e->key();
    if (key != Qt::Key_Escape && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    // Only Ctrl and Alt are tested, so Enter on the keypad, which carries a modifier of its own,
    // still counts.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    WidgetInfo* info = infoOf(control);
    if (key != Qt::Key_Escape && info && info->kind == ControlKind::MultiLineEdit && (info->style & 0x1000))
        return false;  // ES_WANTRETURN
    // A list view gets Enter itself, so the default button doesn't fire from inside a list.
    if (key != Qt::Key_Escape && info && info->kind == ControlKind::ListView) return false;
    CWnd* dialog = dialogOf(control);
    if (!dialog) return false;
    QWidget* top = widgetOf(dialog);
    if (key == Qt::Key_Escape) {
        QWidget* cancel = nullptr;
        for (QWidget* c : top->findChildren<QWidget*>())
            if (WidgetInfo* ci = infoOf(c); ci && ci->id == IDCANCEL && ci->kind == ControlKind::PushButton)
                cancel = c;
        // A disabled Cancel button blocks Escape. With no Cancel button at all the command is
        // still sent, so such a dialog can be cancelled from the keyboard; CDialog::OnCommand
        // passes it to OnCancel.
        if (cancel && !cancel->isEnabled()) return true;
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                            reinterpret_cast<LPARAM>(handleOf(cancel)));
        return true;
    }
    // Enter on a focused push button presses that button, not the default one.
    if (info && info->kind == ControlKind::PushButton) {
        static_cast<QAbstractButton*>(control)->click();
        return true;
    }
    QWidget* def = defaultButton(top);
    // IDOK is used when there is no default button. With an enabled default button of id 1001, the
    // dialog gets 1001 instead.
    int id = IDOK;
    if (def) {
        if (!def->isEnabled()) return true;
        id = infoOf(def)->id;
    }
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
                        reinterpret_cast<LPARAM>(def ? handleOf(def) : nullptr));
    return true;
}

// Typed characters reach the edit's object first (WM_CHAR); what it lets through is inserted,
// with the edit's case style applied.
bool editChars(QWidget* target, QWidget* control, QKeyEvent* e) {
    auto* edit = qobject_cast<QLineEdit*>(target);
    auto* plain = qobject_cast<QPlainTextEdit*>(target);
    if (!edit && !plain) return false;
    const QString text = e->text();
    // Shortcuts such as Ctrl+C and keys that produce no text stay with the edit.
    if (text.isEmpty() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
    const int key = e->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape) return false;
    // Enter is a character only in a multi-line edit.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !plain) return false;
    WidgetInfo* info = infoOf(control);
    const std::uint32_t style = info ? info->style : 0;
    CWnd* wnd = info ? info->bound : nullptr;
    QString accepted;
    bool changed = false;
    // One key event can bring several characters, so each is checked and offered to the object by
    // itself.
    for (QChar ch : text) {
        const char16_t code = ch.unicode();
        if (code < 0x20) {
            // Backspace and other control keys: the object may swallow them; otherwise the
            // edit does its own work.
            if (wnd && !deliver(wnd, WM_CHAR, code, 1).defaulted) return true;
            return false;
        }
        // For a numeric edit other characters are dropped before the object sees them. isDigit
        // also accepts decimal digits of other scripts.
        if ((style & zentrel::ui::style::ES_NUMBER) && !ch.isDigit()) {
            changed = true;
            continue;
        }
        if (wnd) {
            // The WM_CHAR handler may destroy the edit; then nothing below may touch it.
            QPointer<QWidget> guard(target);
            const Delivery d = deliver(wnd, WM_CHAR, code <= 0xFF ? code : code, 1);
            if (!guard) return true;
            if (!d.defaulted) {
                changed = true;
                continue;
            }
        }
        // The case style is applied after WM_CHAR, so the handler sees the character as it was
        // typed.
        QChar out = ch;
        if (style & zentrel::ui::style::ES_UPPERCASE) out = ch.toUpper();
        if (style & zentrel::ui::style::ES_LOWERCASE) out = ch.toLower();
        if (out != ch) changed = true;
        accepted += out;
    }
    // If all characters passed unaltered, Qt does the insertion. Otherwise the key is used up
    // here: with ES_UPPERCASE an "a" is inserted as "A" by the code below, while a typed "A" goes
    // the normal way.
    if (!changed) return false;
    if (!accepted.isEmpty()) {
        // These calls are edits by the program, which the read-only flag doesn't stop, so it is
        // checked here.
        if (edit && !edit->isReadOnly())
            edit->insert(accepted);
        else if (plain && !plain->isReadOnly())
            plain->insertPlainText(accepted);
    }
    return true;
}

// The event filter shared by the toolkit's widgets. It keeps no state of its own and looks up the
// widget's record for each event. Returning true keeps the event from the widget.
class Router : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        WidgetInfo* info = infoOf(w);
        // Widgets unknown to the toolkit, and those whose record is marked destroyed, are left to
        // Qt.
        if (!info || info->destroyed) return false;
        switch (e->type()) {
            case QEvent::KeyPress:
                return keyPress(w, static_cast<QKeyEvent*>(e));
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                return mouse(w, static_cast<QMouseEvent*>(e));
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                focus(w, static_cast<QFocusEvent*>(e));
                // Focus messages only report the change; Qt still has to see the event to update
                // the widget.
                return false;
            case QEvent::Paint:
                return paint(w, info);
            case QEvent::Close:
                return close(w, info, static_cast<QCloseEvent*>(e));
            case QEvent::Show:
            case QEvent::WindowActivate:
                if (w->isWindow()) markFront(w);
                return false;
            default:
                return false;
        }
    }

private:
    // Offers a key in a fixed order: pre-translation, slider keys, the dialog's Enter and Escape,
    // then typed characters. The first to use it ends the chain. The object therefore can stop a
    // key before it closes the dialog.
    static bool keyPress(QWidget* w, QKeyEvent* e) {
        QWidget* control = controlOf(w);
        if (!control) return false;
        QPointer<QWidget> guard(w);
        if (preTranslate(control, WM_KEYDOWN, virtualKey(e->key()), 1, QPoint())) return true;
        if (!guard) return true;
        // Looked up only now, because a PreTranslateMessage handler may have changed or removed
        // the record.
        WidgetInfo* info = infoOf(control);
        if (info && info->kind == ControlKind::Slider &&
            !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const int key = e->key();
            if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
                key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home ||
                key == Qt::Key_End) {
                // Sliders bypass Qt's own key handling so that the parent gets the exact line,
                // page and end codes.
                sliderKey(static_cast<QSlider*>(control), key);
                return true;
            }
        }
        if (dialogKey(control, e)) return true;
        return editChars(w, control, e);
    }

    // Offers left and right button events to PreTranslateMessage only; unless a handler eats the
    // message, Qt goes on with the event. Other buttons leave message at 0 and are not offered.
    static bool mouse(QWidget* w, QMouseEvent* e) {
        QWidget* control = controlOf(w);
        if (!control) return false;
        UINT message = 0;
        const bool left = e->button() == Qt::LeftButton, right = e->button() == Qt::RightButton;
        if (e->type() == QEvent::MouseButtonPress)
            message = left ? WM_LBUTTONDOWN : right ? WM_RBUTTONDOWN : 0;
        if (e->type() == QEvent::MouseButtonRelease) message = left ? WM_LBUTTONUP : right ? WM_RBUTTONUP : 0;
        if (e->type() == QEvent::MouseButtonDblClick)
            message = left ? WM_LBUTTONDBLCLK : right ? WM_RBUTTONDBLCLK : 0;
        if (!message) return false;
        // The event may have hit an inner widget such as a list's viewport, so the point is
        // converted to the control's own coordinates. Each coordinate is packed into 16 bits: -5
        // travels as 0xFFFB and has to be read back as a signed value.
        const QPoint local = control->mapFromGlobal(e->globalPosition().toPoint());
        return preTranslate(control, message, left ? 0x1 : 0x2,
                            MAKELPARAM(static_cast<unsigned>(local.x()), static_cast<unsigned>(local.y())),
                            e->globalPosition().toPoint());
    }

    static void focus(QWidget* w, QFocusEvent* e) {
        // A popup such as a menu or a dropped list takes the focus for a moment only; this is not
        // reported as a focus change.
        if (e->reason() == Qt::PopupFocusReason) return;
        QWidget* control = controlOf(w);
        WidgetInfo* info = infoOf(control);
        if (!info || info->kind == ControlKind::Window) return;
        // An editable combo box hears of focus through its edit only.
        if (info->kind == ControlKind::Combo && control == w &&
            static_cast<QComboBox*>(control)->isEditable())
            return;
        const bool in = e->type() == QEvent::FocusIn;
        QPointer<QWidget> guard(control);
        // The control's own object hears of the change first, the parent afterwards through the
        // notification below.
        if (info->bound) deliver(info->bound, in ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
        if (!guard) return;
        // The handler may have torn down the control while the widget still exists, so the record
        // is looked up again before the parent is told.
        info = infoOf(control);
        if (!info || info->destroyed) return;
        switch (info->kind) {
            case ControlKind::Edit:
            case ControlKind::MultiLineEdit:
                sendCommand(control, in ? EN_SETFOCUS : EN_KILLFOCUS);
                break;
            case ControlKind::Combo:
                sendCommand(control, in ? CBN_SETFOCUS : CBN_KILLFOCUS);
                break;
            case ControlKind::ListView: {
                // The header lives on the stack, so a handler may use it only during the call.
                NMHDR hdr{handleOf(control), static_cast<UINT_PTR>(info->id),
                          in ? NM_SETFOCUS : NM_KILLFOCUS};
                notifyParent(control, WM_NOTIFY, static_cast<WPARAM>(info->id),
                             reinterpret_cast<LPARAM>(&hdr));
                break;
            }
            default:
                break;
        }
    }

    // Applies to top-level windows with a bound object; controls and pages are painted by Qt.
    // Returning true skips the window's own paint event.
    static bool paint(QWidget* w, WidgetInfo* info) {
        if (info->kind != ControlKind::Window || !info->bound || !w->isWindow()) return false;
        QPointer<QWidget> guard(w);
        const Delivery d = deliver(info->bound, WM_PAINT, 0, 0);
        // A handler that does not let the default run has painted (or hidden) the window.
        return !guard || !d.defaulted;
    }

    static bool close(QWidget* w, WidgetInfo* info, QCloseEvent* e) {
        if (info->kind != ControlKind::Window || !info->bound || !w->isWindow()) return false;
        // Qt must not close the window by itself. WM_CLOSE decides: CDialog::OnClose turns it into
        // the Cancel command, and the window stays if the handler does nothing. Nothing is touched
        // after SendMessage, as the handler may have destroyed the window.
        e->ignore();
        info->bound->SendMessage(WM_CLOSE, 0, 0);
        return true;
    }
};

}  // namespace

// One router serves all widgets. Calling this twice for a widget does no harm, since Qt keeps a
// filter object only once per widget.
void routeEvents(QWidget* w) {
    static Router* router = new Router;  // lives as long as the process
    w->installEventFilter(router);
}

}  // namespace zentrel::ui::detail
