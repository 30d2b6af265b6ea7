/*
 * Describes the program's shown windows as JSON and drives them with synthetic mouse, key and
 * focus events. tree() walks the windows, front-most first, and their controls. perform() checks
 * an action at once, queues it on the event loop, checks it again there and then carries it out.
 * Answers wait in one shared table and are registered before the input is sent, so input that
 * opens a modal loop is still answered from inside that loop; runAsInput() does the same for other
 * work, and finishPending() empties the table. All of it touches widgets and belongs on the GUI
 * thread.
 */
#include "platform/toolkit/Automation.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <map>

#include "platform/toolkit/Controls.h"
#include "platform/toolkit/ListCtrl.h"
#include "platform/toolkit/PropertySheet.h"
#include "platform/toolkit/QtBridge.h"
#include "platform/toolkit/TrayIcon.h"
#include "platform/toolkit/Widgets.h"

namespace zentrel::ui::detail {

namespace {
// Counts up each time a window comes forward; a window without the property reads as 0 and sorts
// behind the stamped ones.
std::uint64_t g_frontStamp = 0;
constexpr const char* kFrontProperty = "zentrel.front";
}  // namespace

void markFront(QWidget* window) {
    if (window) window->setProperty(kFrontProperty, QVariant::fromValue<qulonglong>(++g_frontStamp));
}

}  // namespace zentrel::ui::detail

namespace zentrel::ui::automation {
namespace {

using namespace zentrel::ui::detail;
using nlohmann::json;

// Ids the host gives the parts of a message box.
constexpr int kMessageTextId = 0xFFFF, kMessageIconId = 20;

std::string utf8(const QString& s) {
    return fromQt(s);
}
// Bytes as the screen shows them: UTF-8 when valid, else each byte as its Latin-1 character.
std::string utf8(const std::string& bytes) {
    return fromQt(toQt(bytes));
}

// Text with the mnemonic markers of menus taken out ("&Apply", "E&xit\tAlt+X" -> "Exit").
QString plainMenuText(QString s) {
    if (const auto tab = s.indexOf('\t'); tab >= 0) s.truncate(tab);
    QString out;
    // An & is dropped and the character after it kept as it is, so "Save && Exit" gives "Save &
    // Exit"; a lone & at the end stays.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out.trimmed();
}

std::string quoted(const QString& s) {
    return "\"" + utf8(s) + "\"";
}

bool isSheet(QWidget* window) {
    WidgetInfo* info = infoOf(window);
    return info && info->bound && dynamic_cast<CPropertySheet*>(info->bound) != nullptr;
}

// Every shown top-level window of ours (built by the toolkit, or a message box), front-most
// first: the modal window in front, then the others by when they came forward.
std::vector<QWidget*> shownWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) continue;
        WidgetInfo* info = infoOf(w);
        const bool ours = info && info->kind == ControlKind::Window && !info->destroyed;
        if (!ours && !qobject_cast<QMessageBox*>(w)) continue;
        windows.push_back(w);
    }
    QWidget* modal = QApplication::activeModalWidget();
    // Stable, so windows with equal stamps keep Qt's order; the active modal window goes first
    // whatever its stamp.
    std::stable_sort(windows.begin(), windows.end(), [modal](QWidget* a, QWidget* b) {
        if ((a == modal) != (b == modal)) return a == modal;
        return a->property(kFrontProperty).toULongLong() > b->property(kFrontProperty).toULongLong();
    });
    return windows;
}

// The modal window that keeps the user's input from `window`, or null.
QWidget* blockerOf(QWidget* window) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return nullptr;
    // The modal window itself and windows parented below it still take input.
    for (QWidget* w = window; w; w = w->parentWidget())
        if (w == modal) return nullptr;
    return modal;
}

QString titleOf(QWidget* window) {
    if (WidgetInfo* info = infoOf(window); info && info->hasText) return toQt(info->bytes);
    return window->windowTitle();
}

int templateIdOf(QWidget* window) {
    WidgetInfo* info = infoOf(window);
    return info ? info->id : 0;
}

// An empty name matches any window: findWindow() then takes the front-most and tree() lists them
// all.
bool matches(QWidget* window, const std::string& wanted) {
    if (wanted.empty()) return true;
    const bool number = std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; });
    // At most nine digits, so std::stoi cannot overflow (999999999 fits in an int). A longer
    // number, or one that is not this window's id, is still tried as a title.
    if (number && wanted.size() < 10 && templateIdOf(window) == std::stoi(wanted)) return true;
    return titleOf(window) == toQt(wanted);
}

std::string shownList() {
    std::string list;
    for (QWidget* w : shownWindows()) {
        if (!list.empty()) list += ", ";
        list += quoted(titleOf(w));
        if (const int id = templateIdOf(w)) list += " (" + std::to_string(id) + ")";
    }
    return list.empty() ? "none" : list;
}

std::string noWindow(const std::string& wanted) {
    return "no shown window \"" + wanted + "\" (shown: " + shownList() + ")";
}

// Takes the first match in front-to-back order, so of two windows with one title the one in front
// is used. The error is set only when the result is null.
QWidget* findWindow(const std::string& wanted, std::string& error) {
    for (QWidget* w : shownWindows())
        if (matches(w, wanted)) return w;
    error = noWindow(wanted);
    return nullptr;
}

// --- controls

int controlIdOf(QWidget* c) {
    // Toolkit widgets carry their id in WidgetInfo; the zentrel.id property comes next, and a
    // message box's labels get the host's ids, told apart by Qt's object name for the icon label.
    // 0 means no id.
    if (WidgetInfo* info = infoOf(c)) return info->id;
    const QVariant id = c->property("zentrel.id");
    if (id.isValid()) return id.toInt();
    if (qobject_cast<QLabel*>(c)) return c->objectName() == "qt_msgboxex_icon_label" ? kMessageIconId : kMessageTextId;
    return 0;
}

// Widgets without toolkit data, such as a message box's parts, are classed by their Qt type; a
// label with a pixmap is a picture.
ControlKind kindOf(QWidget* c) {
    if (WidgetInfo* info = infoOf(c)) return info->kind;
    if (qobject_cast<QAbstractButton*>(c)) return ControlKind::PushButton;
    if (auto* label = qobject_cast<QLabel*>(c)) return label->pixmap().isNull() ? ControlKind::Static : ControlKind::Picture;
    return ControlKind::Other;
}

const char* className(ControlKind kind) {
    switch (kind) {
        case ControlKind::PushButton:
            return "button";
        case ControlKind::CheckBox:
            return "check box";
        case ControlKind::RadioButton:
            return "radio";
        case ControlKind::GroupBox:
            return "group";
        case ControlKind::Static:
            return "static";
        case ControlKind::Picture:
            return "picture";
        case ControlKind::Frame:
            return "frame";
        case ControlKind::Edit:
        case ControlKind::MultiLineEdit:
            return "edit";
        case ControlKind::Combo:
            return "combo";
        case ControlKind::ListView:
            return "list view";
        case ControlKind::Slider:
            return "slider";
        case ControlKind::Progress:
            return "progress";
        case ControlKind::Tab:
            return "tab";
        default:
            return "other";
    }
}

// The controls of a window in tab order. A sheet's (or any window's) child window, the shown
// page, has its controls after the tab control; pages that are not shown have none.
std::vector<QWidget*> controlsOf(QWidget* window) {
    std::vector<QWidget*> own;
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->isVisibleTo(box) && (!label->text().isEmpty() || !label->pixmap().isNull())) own.push_back(label);
        // Icon first, then the texts in the order Qt found them.
        std::stable_sort(own.begin(), own.end(), [](QWidget* a, QWidget* b) {
            return controlIdOf(a) == kMessageIconId && controlIdOf(b) != kMessageIconId;
        });
        std::vector<QWidget*> buttons;
        for (QAbstractButton* b : box->buttons())
            if (b->isVisibleTo(box)) buttons.push_back(b);
        // Buttons go left to right as laid out, since their order on screen depends on the
        // platform's style.
        std::stable_sort(buttons.begin(), buttons.end(),
                         [box](QWidget* a, QWidget* b) { return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x(); });
        own.insert(own.end(), buttons.begin(), buttons.end());
        return own;
    }
    std::vector<QWidget*> paged;
    // The focus chain is circular and gives the tab order, so the walk ends on coming back to the
    // window. It also holds inner widgets and those of other windows, which the tests below drop.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        WidgetInfo* info = infoOf(w);
        if (!info || info->destroyed || info->proxyOf || info->kind == ControlKind::Window) continue;
        if (!window->isAncestorOf(w)) continue;
        QWidget* owner = windowWidgetOf(w->parentWidget());
        if (owner == window) {
            // Added even when hidden, so findControl() can report the control as hidden rather
            // than absent.
            own.push_back(w);
            continue;
        }
        bool shown = true;
        // A page counts only when each window between it and the outer one is shown; one hidden
        // level leaves its controls out.
        for (QWidget* o = owner; o && o != window; o = windowWidgetOf(o->parentWidget()))
            shown = shown && o->isVisibleTo(window);
        if (shown) paged.push_back(w);
    }
    auto at = std::find_if(own.begin(), own.end(), [](QWidget* w) { return kindOf(w) == ControlKind::Tab; });
    // With own = tab, OK, Cancel and paged = edit, the result is tab, edit, OK, Cancel. Without a
    // tab control the pages' controls go last.
    own.insert(at == own.end() ? own.end() : at + 1, paged.begin(), paged.end());
    return own;
}

// Holds for each echo mode but Normal, so for password and no-echo fields alike. controlJson()
// then gives the length in place of the text, and check() wants new text from standard input.
bool isMasked(QWidget* c) {
    auto* edit = qobject_cast<QLineEdit*>(c);
    return edit && edit->echoMode() != QLineEdit::Normal;
}

QString shownText(QWidget* c) {
    if (auto* b = qobject_cast<QAbstractButton*>(c)) return plainMenuText(b->text());
    if (auto* g = qobject_cast<QGroupBox*>(c)) return plainMenuText(g->title());
    if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
    return {};
}

// Focus can sit on an inner widget, such as a combo box's edit, so it is mapped to the control
// that owns it; a widget with no such control stands for itself.
QWidget* focusedControl() {
    QWidget* f = QApplication::focusWidget();
    if (!f) return nullptr;
    if (QWidget* c = controlOf(f)) return c;
    return f;
}

json controlJson(QWidget* c) {
    const ControlKind kind = kindOf(c);
    json j = {{"class", className(kind)}, {"id", controlIdOf(c)}};
    if (kind == ControlKind::Edit || kind == ControlKind::MultiLineEdit) {
        if (isMasked(c)) {
            j["masked"] = true;
            j["length"] = static_cast<QLineEdit*>(c)->text().size();
        } else {
            j["text"] = utf8(widgetText(c));
        }
        const bool readOnly = kind == ControlKind::Edit ? static_cast<QLineEdit*>(c)->isReadOnly()
                                                        : static_cast<QPlainTextEdit*>(c)->isReadOnly();
        j["readOnly"] = readOnly;
        if (kind == ControlKind::MultiLineEdit) j["multiline"] = true;
    } else if (kind == ControlKind::Combo) {
        j["text"] = utf8(widgetText(c));
    } else {
        j["text"] = utf8(shownText(c));
    }
    QString name;
    // This is the name a screen reader would announce; it stays empty when the widget has no
    // accessible interface.
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c)) name = a->text(QAccessible::Name);
    j["name"] = utf8(name);
    j["visible"] = c->isVisible();
    j["enabled"] = c->isEnabled();
    j["focused"] = focusedControl() == c;
    if (kind == ControlKind::CheckBox || kind == ControlKind::RadioButton)
        j["checked"] = static_cast<QAbstractButton*>(c)->isChecked();
    if (kind == ControlKind::PushButton)
        if (auto* push = qobject_cast<QPushButton*>(c); push && push->isDefault()) j["default"] = true;
    // Only widgets with toolkit data are looked up; for a message box's parts the pointer is null
    // and the two casts below add nothing.
    CWnd* wnd = infoOf(c) ? wndFor(c) : nullptr;
    if (auto* combo = dynamic_cast<CComboBox*>(wnd)) {
        json rows = json::array();
        for (int i = 0; i < combo->GetCount(); ++i) rows.push_back(shownLine(combo->GetLBText(i)));
        j["rows"] = rows;
        const int sel = combo->GetCurSel();
        j["selected"] = sel < 0 ? -1 : sel;
        j["editable"] = static_cast<QComboBox*>(c)->isEditable();
    }
    if (auto* list = dynamic_cast<CListCtrl*>(wnd)) {
        json columns = json::array(), rows = json::array();
        for (int k = 0; k < list->GetColumnCount(); ++k) columns.push_back(utf8(list->GetColumnHeading(k)));
        for (int r = 0; r < list->GetItemCount(); ++r) {
            json cells = json::array();
            for (int k = 0; k < list->GetColumnCount(); ++k) cells.push_back(shownLine(list->GetItemText(r, k)));
            rows.push_back({{"cells", cells},
                            {"image", list->GetItemImage(r, 0)},
                            {"selected", (list->GetItemState(r, LVIS_SELECTED) & LVIS_SELECTED) != 0}});
        }
        j["columns"] = columns;
        j["rows"] = rows;
        j["selected"] = list->GetNextItem(-1, LVNI_SELECTED);
    }
    if (auto* slider = qobject_cast<QSlider*>(c)) {
        j["min"] = slider->minimum();
        j["max"] = slider->maximum();
        j["position"] = slider->sliderPosition();
    }
    if (auto* bar = qobject_cast<QProgressBar*>(c)) {
        j["min"] = bar->minimum();
        j["max"] = bar->maximum();
        // A reset bar holds a value one below its minimum (-1 for a range from 0), which is shown
        // as the minimum.
        j["value"] = std::max(bar->value(), bar->minimum());
    }
    if (auto* tabs = qobject_cast<QTabBar*>(c)) {
        json captions = json::array();
        for (int i = 0; i < tabs->count(); ++i) captions.push_back(utf8(tabs->tabText(i)));
        j["tabs"] = captions;
        j["selected"] = tabs->currentIndex();
    }
    return j;
}

json windowJson(QWidget* w) {
    const int id = templateIdOf(w);
    const char* cls = qobject_cast<QMessageBox*>(w) ? "message box" : isSheet(w) ? "property sheet" : "dialog";
    json j = {{"title", utf8(titleOf(w))},
              {"id", id ? json(id) : json(nullptr)},
              {"class", cls},
              {"modal", w->isModal()},
              {"active", w->isActiveWindow()},
              {"blocked", blockerOf(w) != nullptr}};
    if (isSheet(w)) {
        auto* sheet = static_cast<CPropertySheet*>(infoOf(w)->bound);
        json tabs = json::array();
        for (int i = 0; i < sheet->GetPageCount(); ++i) tabs.push_back(utf8(sheet->GetPage(i)->GetCaption()));
        j["tabs"] = tabs;
        CPropertyPage* page = sheet->GetActivePage();
        j["tab"] = page ? json(utf8(page->GetCaption())) : json(nullptr);
    }
    json controls = json::array();
    for (QWidget* c : controlsOf(w)) controls.push_back(controlJson(c));
    j["controls"] = controls;
    return j;
}

// --- input as the user gives it

void activate(QWidget* window) {
    if (!window->isActiveWindow()) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    // Stamped even when the window was active already, so later lookups find it ahead of the other
    // windows that are not modal.
    markFront(window);
}

// The keyboard focus to a control, as a click or Tab would move it. Offscreen, a window that is
// not the active one keeps its focus where it was; both sides are told then.
void giveFocus(QWidget* target) {
    // A focus proxy receives the focus in the widget's place, so the comparisons below must be
    // made with the proxy.
    if (QWidget* proxy = target->focusProxy()) target = proxy;
    if (QApplication::focusWidget() == target) return;
    QWidget* old = QApplication::focusWidget();
    target->setFocus(Qt::MouseFocusReason);
    // If the focus moved, Qt has sent the events itself. Otherwise both are sent by hand, so
    // handlers that act on leaving or entering a field still run; with no earlier focus widget
    // nothing is sent.
    if (QApplication::focusWidget() == target || !old) return;
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(old, &out);
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(target, &in);
}

void mouse(QWidget* control, QPoint at, QEvent::Type type) {
    QWidget* target = control;
    QPoint local = at;
    // Sent straight to the innermost child at the point, in that child's coordinates, because
    // sendEvent does no hit testing of its own.
    if (QWidget* child = control->childAt(at)) {
        target = child;
        local = child->mapFrom(control, at);
    }
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(local), QPointF(target->mapToGlobal(local)), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}

// A left click at a point of a control: focus as its policy wants, press, release.
void click(QWidget* control, QPoint at, bool twice = false) {
    // Handlers run inside sendEvent and may delete the control, so it is checked before each
    // further event.
    QPointer<QWidget> guard(control);
    if (control->focusPolicy() & Qt::ClickFocus) giveFocus(control);
    if (!guard) return;
    mouse(control, at, QEvent::MouseButtonPress);
    if (guard) mouse(control, at, QEvent::MouseButtonRelease);
    if (!twice) return;
    // Qt reports a double click as press, release, double click, release: the second press is
    // replaced by the double-click event.
    if (guard) mouse(control, at, QEvent::MouseButtonDblClick);
    if (guard) mouse(control, at, QEvent::MouseButtonRelease);
}

// Where a click lands on a button: a check box or radio button takes it on its box.
QPoint clickPoint(QWidget* c) {
    const ControlKind kind = kindOf(c);
    // The point is 7 pixels from the left, or the middle of a narrow control: width 100 gives x =
    // 7, width 10 gives x = 5.
    if (kind == ControlKind::CheckBox || kind == ControlKind::RadioButton)
        return QPoint(std::min(7, c->width() / 2), c->height() / 2);
    return c->rect().center();
}

struct KeyName {
    const char* name;
    Qt::Key key;
    const char* text;
};
// The third value is the text the key event carries; keys that type no character have an empty
// one.
constexpr KeyName kKeys[] = {
    {"Return", Qt::Key_Return, "\r"}, {"Enter", Qt::Key_Enter, "\r"},     {"Escape", Qt::Key_Escape, "\x1b"},
    {"Tab", Qt::Key_Tab, "\t"},       {"Backtab", Qt::Key_Backtab, ""},  {"Space", Qt::Key_Space, " "},
    {"Backspace", Qt::Key_Backspace, "\b"}, {"Delete", Qt::Key_Delete, "\x7f"}, {"Up", Qt::Key_Up, ""},
    {"Down", Qt::Key_Down, ""},       {"Left", Qt::Key_Left, ""},        {"Right", Qt::Key_Right, ""},
    {"Home", Qt::Key_Home, ""},       {"End", Qt::Key_End, ""},          {"PageUp", Qt::Key_PageUp, ""},
    {"PageDown", Qt::Key_PageDown, ""},
};

// Ignores case. Null means an unknown name, which check() turns into an error before execute()
// uses the result.
const KeyName* keyNamed(const std::string& name) {
    for (const KeyName& k : kKeys)
        if (QString::fromLatin1(k.name).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) return &k;
    return nullptr;
}

void key(QWidget* target, int code, const QString& text) {
    QPointer<QWidget> guard(target);
    // Qt reports Shift+Tab as Key_Backtab with Shift held.
    const Qt::KeyboardModifiers mods = code == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
    QKeyEvent press(QEvent::KeyPress, code, mods, text);
    QCoreApplication::sendEvent(target, &press);
    // The press may have closed and deleted the target, as Return in a dialog can.
    if (!guard) return;
    QKeyEvent release(QEvent::KeyRelease, code, mods, text);
    QCoreApplication::sendEvent(target, &release);
}

// The widget that takes typed keys for a control (an editable combo box's edit).
QWidget* keyTarget(QWidget* control) {
    // Typing and the read-only and masked checks act on this edit, since the combo box itself is
    // no QLineEdit.
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit()) return combo->lineEdit();
    return control;
}

void type(QWidget* control, const QString& text) {
    QWidget* target = keyTarget(control);
    QPointer<QWidget> guard(target);
    const bool multiline = qobject_cast<QPlainTextEdit*>(target) != nullptr;
    // What is there is selected first, so the typing replaces it.
    if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->selectAll();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) plain->selectAll();
    if (text.isEmpty()) {
        // Nothing to type: Backspace deletes the selection and so empties the field.
        key(target, Qt::Key_Backspace, "\b");
        return;
    }
    // Goes by code points, so a character outside the BMP is one key event and not two halves.
    for (char32_t cp : text.toUcs4()) {
        if (!guard) return;
        // A \r\n pair counts as one line break: the \r is dropped and the \n becomes Return, or
        // nothing in a single-line edit.
        if (cp == '\r') continue;
        if (cp == '\n') {
            if (multiline) key(target, Qt::Key_Return, "\r");
            continue;
        }
        const QString ch = QString::fromUcs4(&cp, 1);
        int code = Qt::Key_unknown;
        // For printable ASCII the key code is the upper-case character: 'a' (0x61) gives 0x41,
        // Qt::Key_A. Other characters travel in the event's text alone.
        if (cp >= 0x20 && cp < 0x7F) code = QChar(static_cast<char16_t>(cp)).toUpper().unicode();
        key(target, code, ch);
    }
}

// --- the checks every action makes first

struct Target {
    // These pointers turn null when a widget is deleted, which activation and focus handlers can
    // cause between the check and the input.
    QPointer<QWidget> window;
    QPointer<QWidget> control;
    QPointer<QMessageBox> box;
};

std::string describe(QWidget* window, int id) {
    return "control " + std::to_string(id) + " of " + quoted(titleOf(window));
}

// Returns the error, or an empty string with t.control set. When several controls share an id, the
// first in controlsOf() order decides.
std::string findControl(QWidget* window, int id, Target& t) {
    QWidget* found = nullptr;
    for (QWidget* c : controlsOf(window))
        if (controlIdOf(c) == id) {
            found = c;
            break;
        }
    if (!found) return quoted(titleOf(window)) + " has no control " + std::to_string(id);
    if (!found->isVisible()) return describe(window, id) + " is hidden";
    if (!found->isEnabled()) return describe(window, id) + " is disabled";
    t.control = found;
    return {};
}

std::string checkRow(QWidget* window, const Action& a, int count) {
    // Rows count from 0: with 3 rows, 2 is the last one accepted, and an empty list accepts none.
    if (a.row >= 0 && a.row < count) return {};
    return "row " + std::to_string(a.row) + " is out of range: " + describe(window, a.id) + " has " +
           std::to_string(count) + (count == 1 ? " row" : " rows");
}

QMessageBox* frontBox() {
    for (QWidget* w : shownWindows())
        if (auto* box = qobject_cast<QMessageBox*>(w)) return box;
    return nullptr;
}

QAbstractButton* boxButton(QMessageBox* box, const std::string& name) {
    static const std::map<std::string, QMessageBox::StandardButton> kStandard = {
        {"ok", QMessageBox::Ok}, {"cancel", QMessageBox::Cancel}, {"yes", QMessageBox::Yes}, {"no", QMessageBox::No}};
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The four standard buttons are looked up by their English names first, so "ok" or "Yes" works
    // whatever language the caption is in. Other names are compared with the captions, without
    // regard to case or mnemonic markers.
    if (auto it = kStandard.find(lower); it != kStandard.end())
        if (QAbstractButton* b = box->button(it->second)) return b;
    for (QAbstractButton* b : box->buttons())
        if (plainMenuText(b->text()).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) return b;
    return nullptr;
}

// Tells whether the action can be done now and fills t with what execute() needs; an empty string
// means yes. It sends no input, so perform() can run it twice. Menu and answer actions return
// early because they do not use the window name: one goes to the tray, the other to the front-most
// message box.
std::string check(const Action& a, Target& t) {
    if (a.kind == Action::kMenu) {
        if (trayIcons().empty()) return "there is no tray icon";
        return {};
    }
    if (a.kind == Action::kAnswer) {
        QMessageBox* box = frontBox();
        if (!box) return "no message box is open";
        if (!boxButton(box, a.text)) {
            std::string names;
            for (QAbstractButton* b : box->buttons()) names += (names.empty() ? "" : ", ") + utf8(plainMenuText(b->text()));
            return "the message box " + quoted(titleOf(box)) + " has no " + a.text + " button (it has " + names + ")";
        }
        t.box = box;
        return {};
    }
    std::string error;
    QWidget* window = findWindow(a.window, error);
    if (!window) return error;
    // A user could not reach a window behind a modal one, but events sent straight to the widget
    // would still arrive, so the action is refused here.
    if (QWidget* blocker = blockerOf(window))
        return quoted(titleOf(window)) + " is blocked by the modal window " + quoted(titleOf(blocker));
    if (!window->isEnabled()) return quoted(titleOf(window)) + " is disabled";
    t.window = window;
    if (a.kind == Action::kTab) {
        if (!isSheet(window)) return quoted(titleOf(window)) + " is not a property sheet";
        auto* tabs = window->findChild<QTabBar*>();
        if (!tabs || !tabs->isVisible()) return quoted(titleOf(window)) + " shows no tabs";
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == toQt(a.text)) {
                if (!tabs->isTabEnabled(i)) return "the tab \"" + a.text + "\" is disabled";
                t.control = tabs;
                return {};
            }
        std::string names;
        for (int i = 0; i < tabs->count(); ++i) names += (i ? ", " : "") + quoted(tabs->tabText(i));
        return quoted(titleOf(window)) + " has no tab \"" + a.text + "\" (it has " + names + ")";
    }
    if (a.kind == Action::kKey) {
        if (!keyNamed(a.text)) return "unknown key \"" + a.text + "\" (keys: " + keyNames() + ")";
        // Id 0 sends the key to where the window's own focus is, or to the window itself when
        // nothing in it has focus. Any other id goes on to the common control check.
        if (a.id == 0) {
            QWidget* f = window->focusWidget();
            t.control = f ? (controlOf(f) ? controlOf(f) : f) : window;
            return {};
        }
    }
    if (std::string e = findControl(window, a.id, t); !e.empty()) return e;
    QWidget* c = t.control;
    const ControlKind kind = kindOf(c);
    switch (a.kind) {
        case Action::kText: {
            QWidget* target = keyTarget(c);
            auto* edit = qobject_cast<QLineEdit*>(target);
            auto* plain = qobject_cast<QPlainTextEdit*>(target);
            if (!edit && !plain) return describe(window, a.id) + " is a " + className(kind) + ", not an edit";
            if (edit ? edit->isReadOnly() : plain->isReadOnly()) return describe(window, a.id) + " is read-only";
            if (isMasked(target) && !a.fromStdin)
                return describe(window, a.id) + " is masked: its text is read from standard input (give TEXT as -)";
            return {};
        }
        case Action::kSelect: {
            if (auto* combo = dynamic_cast<CComboBox*>(wndFor(c))) return checkRow(window, a, combo->GetCount());
            if (auto* list = dynamic_cast<CListCtrl*>(wndFor(c))) return checkRow(window, a, list->GetItemCount());
            return describe(window, a.id) + " is a " + className(kind) + ", not a combo box or list view";
        }
        case Action::kDblClick: {
            if (auto* list = dynamic_cast<CListCtrl*>(wndFor(c))) return checkRow(window, a, list->GetItemCount());
            return describe(window, a.id) + " is a " + className(kind) + ", not a list view";
        }
        case Action::kCheck:
            if (kind != ControlKind::CheckBox && kind != ControlKind::RadioButton)
                return describe(window, a.id) + " is a " + className(kind) + ", not a check box or radio button";
            // A click does not uncheck a radio button, so the request is refused; one that is
            // already clear passes and needs no click.
            if (kind == ControlKind::RadioButton && !a.check && static_cast<QAbstractButton*>(c)->isChecked())
                return describe(window, a.id) + " is a radio button: it is cleared by checking another of its group";
            return {};
        default:
            return {};
    }
}

// --- doing it

// Runs `fn` from the event loop, after what waits there now.
void later(std::function<void()> fn) {
    // The application as context object ties the call to its thread and drops it once the
    // application is gone.
    QTimer::singleShot(0, qApp, std::move(fn));
}

// Actions whose answer waits for the event loop.
struct Pending {
    Done done;
    // Shared with the code that runs the input, which may fill it in after the entry was made.
    std::shared_ptr<std::string> error;
};
// Keys only grow, so the map's order is the order of registration and finishPending() answers the
// oldest first.
std::map<std::uint64_t, Pending>& pending() {
    static std::map<std::uint64_t, Pending> p;
    return p;
}

void finish(std::uint64_t key) {
    auto it = pending().find(key);
    // finishPending() may have answered already; the timer then finds nothing to do.
    if (it == pending().end()) return;
    // Taken out of the map before the call, so the callback runs once and may itself add or finish
    // entries.
    Pending p = std::move(it->second);
    pending().erase(it);
    p.done(*p.error);
}

// Calls `done` after what the input set off: two turns of the loop, so messages the program
// posted while handling it are handled first. A modal loop the input opened runs them too.
void answerLater(Done done, std::shared_ptr<std::string> error) {
    static std::uint64_t next = 0;
    const std::uint64_t key = ++next;
    pending().emplace(key, Pending{std::move(done), std::move(error)});
    later([key] { later([key] { finish(key); }); });
}

void chooseInMenu(const std::string& item, Done done, std::shared_ptr<std::string> error) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) {
        *error = "the tray's menu did not open (the agent ignores the tray while one of its dialogs runs)";
        answerLater(std::move(done), error);
        return;
    }
    QAction* chosen = nullptr;
    std::string names;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible()) continue;
        const QString text = plainMenuText(action->text());
        names += (names.empty() ? "" : ", ") + quoted(text);
        if (!chosen && text.compare(toQt(item), Qt::CaseInsensitive) == 0) chosen = action;
    }
    if (!chosen)
        *error = "the tray's menu has no item \"" + item + "\" (it has " + names + ")";
    else if (!chosen->isEnabled())
        *error = "the tray's menu item \"" + item + "\" is disabled";
    else if (chosen->menu())
        *error = "the tray's menu item \"" + item + "\" opens a submenu";
    // Registered before the key is sent: the chosen item may open a dialog whose loop lasts until
    // that dialog closes.
    answerLater(std::move(done), error);
    if (!error->empty()) {
        menu->close();  // nothing chosen: the menu goes as Escape would take it
        return;
    }
    // Chosen as from the keyboard, highlighted and then Return, so the menu closes and triggers
    // the item in its usual way.
    menu->setActiveAction(chosen);
    key(menu, Qt::Key_Return, "\r");
}

void execute(const Action& a, Target& t, Done done) {
    auto error = std::make_shared<std::string>();
    if (a.kind == Action::kMenu) {
        // The menu runs its own loop inside the tray's handler; the item is chosen from there.
        later([item = a.text, done, error] { chooseInMenu(item, done, error); });
        // A copy, so it holds even if the handler changes the icon list. check() has made sure
        // that there is a first icon.
        const TrayIcon icon = trayIcons().front();
        trayMouse(icon.owner, icon.id, WM_RBUTTONDOWN);
        return;
    }
    // Registered before any input, since a click or key may not return until a dialog it opened is
    // closed.
    answerLater(std::move(done), error);
    if (a.kind == Action::kAnswer) {
        QAbstractButton* b = boxButton(t.box, a.text);
        activate(t.box);
        click(b, b->rect().center());
        return;
    }
    QPointer<QWidget> c = t.control;
    activate(t.window);
    // Activating the window can run handlers that delete the control.
    if (!c) return;
    switch (a.kind) {
        case Action::kClick:
            click(c, clickPoint(c));
            break;
        case Action::kCheck:
            // Clicked only when the state differs, so asking for the same state twice does not
            // toggle it back.
            if (static_cast<QAbstractButton*>(c.data())->isChecked() != a.check) click(c, clickPoint(c));
            break;
        case Action::kText:
            giveFocus(c);
            if (c) type(c, toQt(a.text));
            break;
        case Action::kSelect:
            if (auto* combo = qobject_cast<QComboBox*>(c)) {
                giveFocus(combo);
                combo->setCurrentIndex(a.row);
                break;
            }
            [[fallthrough]];
        case Action::kDblClick: {
            auto* list = static_cast<ListWidget*>(c.data());
            // Scrolled into view first, so that the row's rectangle lies in the viewport, where
            // the click is sent.
            list->scrollTo(list->model()->index(a.row, 0));
            QRect cell = list->visualRect(list->model()->index(a.row, 0));
            // A first column of no width has its centre outside itself: left 5 gives right 4 and
            // centre 4. With width 2 the centre is 5.
            if (cell.width() <= 0) cell.setWidth(2);
            click(list->viewport(), cell.center(), a.kind == Action::kDblClick);
            break;
        }
        case Action::kTab: {
            auto* tabs = static_cast<QTabBar*>(c.data());
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i) == toQt(a.text)) {
                    if (i != tabs->currentIndex()) click(tabs, tabs->tabRect(i).center());
                    break;
                }
            break;
        }
        case Action::kKey: {
            const KeyName* k = keyNamed(a.text);
            if (c != t.window) giveFocus(c);
            // giveFocus() may have put the focus on an inner widget or a proxy, which then gets
            // the key. When the focus is in another window or nowhere, the control's own key
            // target gets it.
            QWidget* target = QApplication::focusWidget() && t.window->isAncestorOf(QApplication::focusWidget())
                                  ? QApplication::focusWidget()
                                  : keyTarget(c);
            key(target, k->key, QString::fromLatin1(k->text));
            break;
        }
        default:
            break;
    }
}

}  // namespace

std::string shownLine(const std::string& bytes) {
    return fromQt(toQtLine(bytes));
}

bool tree(const std::string& window, json& out, std::string& error) {
    json windows = json::array();
    for (QWidget* w : shownWindows())
        if (matches(w, window)) windows.push_back(windowJson(w));
    // No match is an error only when a certain window was asked for; with an empty name, a program
    // that shows no windows gives an empty list.
    if (!window.empty() && windows.empty()) {
        error = noWindow(window);
        return false;
    }
    out = {{"windows", windows}};
    return true;
}

// Returns the first check's error at once, and the callback is then not called. An empty return
// means the action is queued, and its outcome, including an error of the second check, comes
// through the callback.
std::string perform(const Action& action, Done done) {
    Target t;
    if (std::string error = check(action, t); !error.empty()) return error;
    later([action, done = std::move(done)] {
        // Checked again: the windows may have changed while the input waited.
        Target now;
        if (std::string error = check(action, now); !error.empty()) return done(error);
        execute(action, now, done);
    });
    return {};
}

void runAsInput(std::function<std::string()> work, Done done) {
    later([work = std::move(work), done = std::move(done)] {
        auto error = std::make_shared<std::string>();
        // The error text is read only when the answer is sent, normally two turns after the work
        // has returned, so the result stored below still reaches it.
        answerLater(done, error);
        *error = work();  // too late to tell when a modal loop inside it has answered already
    });
}

// Answers at once what still waits, including entries the callbacks add meanwhile; the timers left
// behind find no entry and do nothing.
void finishPending() {
    while (!pending().empty()) finish(pending().begin()->first);
}

std::string keyNames() {
    std::string names;
    for (const KeyName& k : kKeys) names += (names.empty() ? "" : ", ") + std::string(k.name);
    return names;
}

}  // namespace zentrel::ui::automation
