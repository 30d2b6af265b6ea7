#pragma once
// Private to the toolkit: the Qt side of CWnd and the helpers every toolkit file shares.
// Nothing outside src/platform/toolkit includes this header.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolkit/ResourceTemplates.h"
#include "platform/toolkit/Wnd.h"

class QButtonGroup;
class QLineEdit;

// What kind of control a widget is; decides how text, checks and notifications work.
enum class ControlKind {
    None,
    Window,  // dialog, page, sheet
    PushButton,
    CheckBox,
    RadioButton,
    GroupBox,
    Static,
    Picture,
    Frame,
    Edit,
    MultiLineEdit,
    Combo,
    ListView,
    Slider,
    Progress,
    Tab,
    Other,
};

struct CWnd::Impl {
    QPointer<QWidget> widget;
    bool ownsWidget = false;
    CWnd* owner = nullptr;
    // Wrappers handed out by GetDlgItem / FromHandle for controls nobody bound; kept until the
    // window is destroyed.
    std::map<QWidget*, std::unique_ptr<CWnd>> wrappers;
    struct Frame {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool defaulted;
    };
    std::vector<Frame> frames;
    HICON bigIcon = nullptr, smallIcon = nullptr;
    // Running window timers and how often each ticked since it was (re)started.
    std::map<UINT_PTR, unsigned> timerTicks;
    std::vector<std::function<void()>> afterTimer;  // run after the next timer message
    std::shared_ptr<char> token = std::make_shared<char>();  // expires with the object
};

namespace zentrel::ui::detail {

// Text for display: up to the first NUL, UTF-8 when valid, else the 8-bit code page's
// characters, control characters replaced by a mark (toQtLine: line breaks and tabs too, for
// one-line cells and rows); and back to bytes. A widget keeps the bytes it was given, so text
// shown unchanged reads back byte for byte.
bool isValidUtf8(std::string_view s);
QString toQt(std::string_view bytes);
QString toQtLine(std::string_view bytes);
std::string fromQt(const QString& s);
void setWidgetText(QWidget* w, std::string_view bytes);  // remembers the bytes shown
std::string bytesFor(const QWidget* w, const QString& shown);
// A control's own text (caption, edit text, combo edit text) in and out.
void setControlText(QWidget* w, std::string_view bytes);
std::string widgetText(const QWidget* w);
// An edit's limit for typing (a longer text set by the program stays whole).
void setTypingLimit(QLineEdit* edit, int limit);
// A CWnd of the class that goes with the control kind (CButton, CEdit, ...).
std::unique_ptr<CWnd> makeControlWrapper(ControlKind kind);

// Per-widget facts the toolkit records when it builds a control.
struct WidgetInfo {
    ControlKind kind = ControlKind::None;
    int id = 0;
    std::uint32_t style = 0, exStyle = 0;
    CWnd* bound = nullptr;               // the object bound to it, or the owning window object
    QButtonGroup* radioGroup = nullptr;  // auto radio buttons of one group
    QPointer<QWidget> proxyOf;           // a viewport or inner edit stands for this control
    bool destroyed = false;
    std::string bytes;  // the text last set, as given
    QString shown;      // ... and as shown; while the control shows it, it reads back as `bytes`
    bool hasText = false;
    QPointer<QWidget> labelFor;  // a static text: the control it names for a screen reader
};
// Registers a widget built by the toolkit; info lives as long as the widget.
WidgetInfo& registerWidget(QWidget* w, ControlKind kind, int id, std::uint32_t style, std::uint32_t exStyle);
WidgetInfo* infoOf(const QWidget* w);  // null for widgets the toolkit did not build
// The toolkit control a widget belongs to (itself, or the control it is a part of).
QWidget* controlOf(QWidget* w);

HWND handleOf(const QWidget* w);
QWidget* widgetOfHandle(HWND h);  // null when the widget is gone
QWidget* widgetOf(const CWnd* wnd);
// Binds `wnd` to `w` (its widget from now on); `owns` when the object deletes the widget.
void attach(CWnd* wnd, QWidget* w, bool owns);
void detach(CWnd* wnd);
// The object of a widget: the bound one, else a wrapper kept by the nearest window object.
CWnd* wndFor(QWidget* w);
// The nearest ancestor (or itself) that is a toolkit window (dialog, page, sheet).
QWidget* windowWidgetOf(QWidget* w);

// Sends a notification from a control to its parent window, offering it to the control first.
LRESULT notifyParent(QWidget* control, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT sendCommand(QWidget* control, UINT code);
LRESULT sendTo(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
// Delivers a message to the object's window procedure; `defaulted` tells whether its handler
// let the default processing run. Safe when the handler deletes the object.
LRESULT dispatchMessage(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam, bool* defaulted);

// Suppresses notifications while the toolkit itself changes a control (building, SetCurSel).
class QuietScope {
public:
    QuietScope();
    ~QuietScope();
    static bool quiet();
};

// Dialog units.
struct BaseUnits {
    int x = 0, y = 0;
};
QFont dialogFont(const std::string& family, int pointSize);
BaseUnits baseUnits(const QFont& font);
QRect dluToPixels(const BaseUnits& bu, int x, int y, int cx, int cy);

// Builds the controls of a template into `parent` (a dialog or page widget).
void buildControls(QWidget* parent, const zentrel::ui::DialogTemplate& tpl, const BaseUnits& bu);
// Builds a top-level (parentWidget may be an owner window) or child dialog widget.
QWidget* buildDialog(const zentrel::ui::DialogTemplate& tpl, QWidget* parentWidget, bool child);

// The event router every toolkit widget is filtered by.
void routeEvents(QWidget* w);

// Icons of the resource script as pixmaps of the asked size.
QPixmap iconPixmap(int resourceId, int size);
QPixmap bitmapPixmap(int resourceId, QSize size);
int iconIdOf(HICON h);
HICON iconHandle(int resourceId);
// An image reference as written in a template ("173", "IDI_LOGO").
int resolveResourceId(const std::string& text);

void ensureClockPump();
// Accessible names and roles: every control is named by the label that stands before it in the
// template (or its own text); windows and pages carry their roles.
void labelControl(QWidget* label, QWidget* control);
void installAccessibility();
// A top-level window came forward (shown, activated): the automation lists windows front first.
void markFront(QWidget* window);

}  // namespace zentrel::ui::detail
