/*
 * Implements windows as a thin layer over Qt widgets: a shared map holds a record per registered
 * widget, and a CWnd reaches its widget through that map. Lookups by handle, id or focus end in
 * wndFor, which yields the bound object or a cached wrapper. Messages pass through
 * dispatchMessage, WindowProc and OnWndMsg to the virtual handlers, with a frame stack noting
 * whether default processing was asked for. Teardown marks records destroyed first, so lookups
 * stop finding a window before Qt deletes the widget later. Text is kept as bytes next to its
 * displayed form.
 */
#include "platform/toolkit/Wnd.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <unordered_map>
#include <unordered_set>

#include "platform/clock/Clock.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/Host.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/QtBridge.h"
#include "platform/toolkit/Screenshot.h"
#include "platform/toolkit/WinApp.h"

namespace zentrel::ui::detail {
namespace {

// The single registry behind infoOf. References to its entries survive a rehash, so a WidgetInfo
// reference stays valid while other widgets are registered, until its own widget is destroyed.
std::unordered_map<const QWidget*, WidgetInfo>& infos() {
    static std::unordered_map<const QWidget*, WidgetInfo> map;
    return map;
}

// Wrappers for controls whose window has no toolkit object to keep them.
std::map<QWidget*, std::unique_ptr<CWnd>>& orphanWrappers() {
    static std::map<QWidget*, std::unique_ptr<CWnd>> map;
    return map;
}

// Number of QuietScope objects alive. A counter rather than a flag, so an inner scope that ends
// does not switch notifications back on for the outer one.
int g_quiet = 0;

}  // namespace

// Strict check that decides how displayText reads a text. It decodes each sequence rather than
// only matching bit patterns, since overlong forms and surrogates have well-formed patterns. An
// empty text is valid.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // n counts the continuation bytes after the lead byte and doubles as the index into kMin;
        // cp collects the code point's bits.
        int n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + n and must lie inside the text. A text that ends
        // in E2 82 has n = 2 but only one byte left, so it is rejected before any read past the
        // end.
        if (i + static_cast<std::size_t>(n) >= s.size()) return false;
        for (int k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits. E2 82 AC starts with cp = 0x02, becomes 0x82,
            // then 0x20AC, which is above the three-byte minimum 0x800 and is accepted.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are not UTF-8.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the two-byte minimum 0x80, and fails here although its bit
        // patterns are right.
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

namespace {

// The 8-bit code page's characters for 0x80-0x9F (Windows-1252); 0 where it has none.
constexpr char16_t kCodePageHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// What the screen shows in place of a character that has no picture.
constexpr char16_t kNoPicture = 0xFFFD;

// True for the C0 controls, DEL and the range 0x80-0x9F. With lineBreaks set, tab, line feed and
// carriage return count as ordinary text.
bool isControl(char16_t c, bool lineBreaks) {
    if (lineBreaks && (c == '\t' || c == '\n' || c == '\r')) return false;
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Turns bytes into what the screen shows. The choice of encoding covers the whole text: one
// invalid sequence makes every byte be read as a single code page character, including parts that
// would be valid UTF-8 alone.
QString displayText(std::string_view bytes, bool lineBreaks) {
    // An 8-bit text ends at its first NUL: a name sent as zeros shows as an empty one.
    bytes = bytes.substr(0, bytes.find('\0'));
    QString s;
    if (isValidUtf8(bytes)) {
        s = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    } else {
        s.reserve(static_cast<qsizetype>(bytes.size()));
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            // Only 0x80-0x9F needs the table; other bytes equal their code point. 0x80 gives
            // U+20AC, 0xE9 stays U+00E9, and 0x81 has a 0 entry and becomes U+FFFD.
            const char16_t c = b >= 0x80 && b < 0xA0 ? kCodePageHigh[b - 0x80] : b;
            s += QChar(c ? c : kNoPicture);
        }
    }
    // Runs after both decodings, because valid UTF-8 can carry control characters too. Replacing
    // one by one keeps the number of characters unchanged.
    for (QChar& c : s)
        if (isControl(c.unicode(), lineBreaks)) c = QChar(kNoPicture);
    return s;
}

}  // namespace

QString toQt(std::string_view bytes) {
    return displayText(bytes, true);
}

// For single-line places: a tab or line break shows as U+FFFD here, while toQt leaves it in the
// text.
QString toQtLine(std::string_view bytes) {
    return displayText(bytes, false);
}

std::string fromQt(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Records the text only; the widget itself is not touched. The full bytes are kept, even those
// after a NUL that the shown form drops, so bytesFor can hand them back unchanged.
void setWidgetText(QWidget* w, std::string_view bytes) {
    WidgetInfo* info = infoOf(w);
    if (!info) return;
    info->bytes.assign(bytes.data(), bytes.size());
    info->shown = toQt(bytes);
    info->hasText = true;
}

// Text a widget shows now, as bytes: the bytes it was given when it still shows them.
std::string bytesFor(const QWidget* w, const QString& shown) {
    // Compares displayed forms to detect an edit. A text set as the byte E9 shows as U+00E9 and
    // comes back as E9 while unchanged; once the user edits it, the result is the UTF-8 of the new
    // text.
    const WidgetInfo* info = infoOf(w);
    if (info && info->hasText && info->shown == shown) return info->bytes;
    return fromQt(shown);
}

// Adds a widget to the registry or updates it. A second call for the same widget rewrites kind, id
// and styles but keeps its text and binding.
WidgetInfo& registerWidget(QWidget* w, ControlKind kind, int id, std::uint32_t style, std::uint32_t exStyle) {
    auto [it, fresh] = infos().try_emplace(w);
    it->second.kind = kind;
    it->second.id = id;
    it->second.style = style;
    it->second.exStyle = exStyle;
    // The destroyed signal and the event routing are hooked up on first registration only; doing
    // so again would run them twice per event.
    if (fresh) {
        installAccessibility();
        // The lambda uses w as a map key and does not dereference it, because the widget is
        // already being torn down when the signal arrives.
        QObject::connect(w, &QObject::destroyed, [w] {
            infos().erase(w);
            auto& orphans = orphanWrappers();
            if (auto o = orphans.find(w); o != orphans.end()) {
                o->second.release();  // a pending caller may still hold it; it is detached
                orphans.erase(o);
            }
        });
        routeEvents(w);
    }
    return it->second;
}

WidgetInfo* infoOf(const QWidget* w) {
    if (!w) return nullptr;
    auto it = infos().find(w);
    return it == infos().end() ? nullptr : &it->second;
}

// Maps an inner widget, such as one that holds the focus inside a compound control, to its
// registered control. It looks at w and up to three ancestors; a record with proxyOf answers with
// the control it stands for.
QWidget* controlOf(QWidget* w) {
    for (int depth = 0; w && depth < 4; ++depth, w = w->parentWidget()) {
        WidgetInfo* info = infoOf(w);
        if (!info) continue;
        if (info->proxyOf) return info->proxyOf;
        return w;
    }
    return nullptr;
}

// A handle is the widget's address in another type, so handles compare equal exactly when the
// widgets are the same.
HWND handleOf(const QWidget* w) {
    return reinterpret_cast<HWND>(const_cast<QWidget*>(w));
}

// The address is looked up in the registry before anything reads through it, so a handle whose
// widget has been deleted and unregistered gives null. A widget marked destroyed but not yet
// deleted gives null too.
QWidget* widgetOfHandle(HWND h) {
    auto* w = reinterpret_cast<QWidget*>(h);
    WidgetInfo* info = infoOf(w);
    return info && !info->destroyed ? w : nullptr;
}

// The gate that the CWnd methods go through: null for an object without a widget and for one whose
// window has been destroyed, even while Qt still holds the widget until its deferred deletion.
QWidget* widgetOf(const CWnd* wnd) {
    if (!wnd || !wnd->impl()) return nullptr;
    QWidget* w = wnd->impl()->widget.data();
    WidgetInfo* info = infoOf(w);
    return info && !info->destroyed ? w : nullptr;
}

// Links both directions: the object to its widget and the record to the object. `owns` decides
// whether the object's end also ends the widget.
void attach(CWnd* wnd, QWidget* w, bool owns) {
    wnd->impl()->widget = w;
    wnd->impl()->ownsWidget = owns;
    if (WidgetInfo* info = infoOf(w)) info->bound = wnd;
}

void detach(CWnd* wnd) {
    QWidget* w = wnd->impl()->widget.data();
    // Clears the back link only if it still points here, so detaching an older object does not cut
    // a newer one off from the control.
    if (WidgetInfo* info = infoOf(w); info && info->bound == wnd) info->bound = nullptr;
    wnd->impl()->widget = nullptr;
    wnd->impl()->ownsWidget = false;
}

// The search starts at w itself. Callers that want the enclosing window of a control pass its
// parentWidget().
QWidget* windowWidgetOf(QWidget* w) {
    for (; w; w = w->parentWidget()) {
        WidgetInfo* info = infoOf(w);
        if (info && info->kind == ControlKind::Window) return w;
    }
    return nullptr;
}

// Finds the object for a widget in order of preference: the bound object, a wrapper made earlier,
// a new wrapper. Repeated GetDlgItem calls for one control therefore return the same pointer.
CWnd* wndFor(QWidget* w) {
    WidgetInfo* info = infoOf(w);
    if (!info || info->destroyed) return nullptr;
    if (info->bound) return info->bound;
    QWidget* keeperWidget = windowWidgetOf(w->parentWidget());
    WidgetInfo* keeperInfo = infoOf(keeperWidget);
    // The wrapper lives with the object of the enclosing window and ends with it. Without such an
    // object it goes to the shared orphan map.
    auto& wrappers = keeperInfo && keeperInfo->bound ? keeperInfo->bound->impl()->wrappers : orphanWrappers();
    auto it = wrappers.find(w);
    // The address alone is not enough as a key, since the wrapper under it may have been detached;
    // it is reused only if it still points at this widget.
    if (it != wrappers.end() && it->second->impl()->widget.data() == w) return it->second.get();
    std::unique_ptr<CWnd> wrapper = makeControlWrapper(info->kind);
    // Sets only the forward link. The record's `bound` stays null, so wrappers get no reflected
    // notifications and no WM_DESTROY.
    wrapper->impl()->widget = w;
    CWnd* result = wrapper.get();
    if (it != wrappers.end()) it->second.release();  // detached stale wrapper; a caller may hold it
    wrappers[w] = std::move(wrapper);
    return result;
}

LRESULT sendTo(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return wnd ? wnd->SendMessage(message, wParam, lParam) : 0;
}

// Sends to the nearest enclosing window, and returns 0 when a QuietScope is alive, or the window
// is destroyed or has no bound object. The search begins above the control, so the control never
// notifies itself.
LRESULT notifyParent(QWidget* control, UINT message, WPARAM wParam, LPARAM lParam) {
    if (QuietScope::quiet() || !control) return 0;
    QWidget* parentWindow = windowWidgetOf(control->parentWidget());
    WidgetInfo* info = infoOf(parentWindow);
    if (!info || !info->bound || info->destroyed) return 0;
    return info->bound->SendMessage(message, wParam, lParam);
}

LRESULT sendCommand(QWidget* control, UINT code) {
    WidgetInfo* info = infoOf(control);
    if (!info) return 0;
    // Packs id and code into wParam: id 5 with code 2 gives 0x00020005, which OnCommand takes
    // apart again as low and high word.
    return notifyParent(control, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(info->id), code),
                        reinterpret_cast<LPARAM>(handleOf(control)));
}

QuietScope::QuietScope() {
    ++g_quiet;
}
QuietScope::~QuietScope() {
    --g_quiet;
}
bool QuietScope::quiet() {
    return g_quiet > 0;
}

// Calls what waited for the window's next timer message (or for its end).
void runAfterTimer(CWnd* wnd) {
    std::vector<std::function<void()>> waiting;
    // Swapping empties the list before the first call, so a callback that registers another one
    // neither disturbs this loop nor runs in the same round.
    waiting.swap(wnd->impl()->afterTimer);
    for (auto& fn : waiting) fn();
}

}  // namespace zentrel::ui::detail

using namespace zentrel::ui::detail;

namespace {

// Returns the first match, so with duplicate ids the later control cannot be reached this way.
// Nested windows are skipped themselves, but their controls are searched; proxies are skipped
// because they stand for another control.
QWidget* findChildById(QWidget* root, int id) {
    if (!root) return nullptr;
    // Template order: children in creation order, breadth first over nested windows.
    const auto children = root->findChildren<QWidget*>(Qt::FindChildrenRecursively);
    for (QWidget* c : children) {
        WidgetInfo* info = infoOf(c);
        if (info && !info->destroyed && info->kind != ControlKind::Window && info->id == id && !info->proxyOf)
            return c;
    }
    return nullptr;
}

// Marks the whole subtree as destroyed and collects the bound objects, parents before children. An
// already marked widget adds no object, but its children are still visited.
void destroyTree(QWidget* w, std::vector<CWnd*>& objects) {
    WidgetInfo* info = infoOf(w);
    if (info && !info->destroyed) {
        info->destroyed = true;
        if (info->bound) objects.push_back(info->bound);
    }
    for (QObject* o : w->children())
        if (o->isWidgetType()) destroyTree(static_cast<QWidget*>(o), objects);
}

}  // namespace

CWnd::CWnd() : m_pImpl(std::make_unique<Impl>()) {}

CWnd::~CWnd() {
    // Timers stop first, so no tick can reach an object that is half gone. The ticks are cleared
    // before the waiting callbacks run, so a WhenRefreshed made from one of them runs at once
    // instead of waiting for a timer.
    zentrel::clock::killWindowTimers(this);
    m_pImpl->timerTicks.clear();
    runAfterTimer(this);
    QWidget* w = m_pImpl->widget.data();
    const bool owns = m_pImpl->ownsWidget;
    // Reached when an owning object goes without DestroyWindow, which would have cleared the
    // widget. Child objects lose their timers and their link, but no WM_DESTROY is sent.
    if (w && owns) {
        WidgetInfo* info = infoOf(w);
        if (info && !info->destroyed) {
            std::vector<CWnd*> objects;
            destroyTree(w, objects);
            for (CWnd* o : objects)
                if (o != this) zentrel::clock::killWindowTimers(o);
            for (CWnd* o : objects)
                if (o != this && o->impl()) detach(o);
        }
        w->hide();
        // Deferred to the event loop, since the destructor may be running inside an event of this
        // very widget.
        w->deleteLater();
    }
    detach(this);
    // The wrappers are destroyed with m_pImpl after this body; without a widget their own
    // destructors have nothing left to take down.
    for (auto& [widget, wrapper] : m_pImpl->wrappers)
        if (wrapper) wrapper->impl()->widget = nullptr;
}

HWND CWnd::GetSafeHwnd() const {
    QWidget* w = widgetOf(this);
    return w ? handleOf(w) : nullptr;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    return wndFor(widgetOfHandle(hWnd));
}

int CWnd::GetDlgCtrlID() const {
    WidgetInfo* info = infoOf(widgetOf(this));
    return info ? info->id : 0;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    return wndFor(findChildById(widgetOf(this), nID));
}

CWnd* CWnd::GetParent() const {
    QWidget* w = widgetOf(this);
    if (!w) return nullptr;
    // For a top-level window an owner set by SetOwner comes before the Qt parent. A child ignores
    // the owner here; GetOwner is the call that honours it.
    if (w->isWindow()) return m_pImpl->owner ? m_pImpl->owner : wndFor(windowWidgetOf(w->parentWidget()));
    return wndFor(windowWidgetOf(w->parentWidget()));
}

CWnd* CWnd::GetOwner() const {
    return m_pImpl->owner ? m_pImpl->owner : GetParent();
}
void CWnd::SetOwner(CWnd* pOwner) {
    m_pImpl->owner = pOwner;
}

CWnd* CWnd::GetTopLevelParent() const {
    QWidget* w = widgetOf(this);
    return w ? wndFor(windowWidgetOf(w->window())) : nullptr;
}

void CWnd::SetWindowText(const std::string& text) {
    if (QWidget* w = widgetOf(this)) {
        setControlText(w, text);
    }
}

std::string CWnd::GetWindowText() const {
    QWidget* w = widgetOf(this);
    return w ? widgetText(w) : std::string();
}

int CWnd::GetWindowTextLength() const {
    return static_cast<int>(GetWindowText().size());
}

void CWnd::SetDlgItemText(int nID, const std::string& text) {
    if (CWnd* c = GetDlgItem(nID)) c->SetWindowText(text);
}

std::string CWnd::GetDlgItemText(int nID) const {
    CWnd* c = GetDlgItem(nID);
    return c ? c->GetWindowText() : std::string();
}

void CWnd::SetDlgItemInt(int nID, int value, BOOL bSigned) {
    // The unsigned form reinterprets the bits: -1 is written as 4294967295.
    SetDlgItemText(nID, bSigned ? std::to_string(value) : std::to_string(static_cast<unsigned>(value)));
}

// Accepts blanks, an optional minus when signed, digits, and blanks again. " -12 " gives -12; an
// empty text, "12a" or a missing control gives 0 with *pTranslated FALSE, which is the only way to
// tell failure from a real 0.
int CWnd::GetDlgItemInt(int nID, BOOL* pTranslated, BOOL bSigned) const {
    const std::string text = GetDlgItemText(nID);
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (bSigned && i < text.size() && text[i] == '-') negative = true, ++i;
    long long v = 0;
    std::size_t digits = 0;
    // Stops once v exceeds 32 bits, so v stays far below the limit of long long however many
    // digits follow. Leftover digits then fail the end-of-text check, and an excess on the last
    // digit fails the range check.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v <= 0xFFFFFFFFLL; ++i, ++digits)
        v = v * 10 + (text[i] - '0');
    while (i < text.size() && text[i] == ' ') ++i;
    // The negative limit is one larger: "-2147483648" is accepted, "2147483648" only as unsigned.
    // An unsigned value above 0x7FFFFFFF comes back as a negative int with the same bits,
    // 4294967295 as -1.
    const bool ok = digits > 0 && i == text.size() &&
                    (bSigned ? (negative ? v <= 0x80000000LL : v <= 0x7FFFFFFFLL) : v <= 0xFFFFFFFFLL);
    if (pTranslated) *pTranslated = ok ? TRUE : FALSE;
    if (!ok) return 0;
    return static_cast<int>(negative ? -v : v);
}

void CWnd::CheckDlgButton(int nID, UINT nCheck) {
    if (auto* b = static_cast<CButton*>(GetDlgItem(nID))) b->SetCheck(static_cast<int>(nCheck));
}

UINT CWnd::IsDlgButtonChecked(int nID) const {
    auto* b = static_cast<CButton*>(GetDlgItem(nID));
    return b ? static_cast<UINT>(b->GetCheck()) : 0;
}

void CWnd::CheckRadioButton(int nIDFirst, int nIDLast, int nIDCheck) {
    // Ids in the range without a control are skipped. An nIDCheck outside the range clears the
    // whole group.
    for (int id = nIDFirst; id <= nIDLast; ++id)
        CheckDlgButton(id, id == nIDCheck ? BST_CHECKED : BST_UNCHECKED);
}

int CWnd::GetCheckedRadioButton(int nIDFirst, int nIDLast) const {
    for (int id = nIDFirst; id <= nIDLast; ++id)
        if (IsDlgButtonChecked(id)) return id;
    return 0;
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    QWidget* w = widgetOf(this);
    if (!w) return FALSE;
    // Read before the change, because the result is the previous state, and inverted: TRUE means
    // it was disabled.
    const BOOL wasDisabled = IsWindowEnabled() ? FALSE : TRUE;
    w->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    QWidget* w = widgetOf(this);
    if (!w) return FALSE;
    // Asks for the child's own state relative to its parent, so a control in a disabled dialog
    // still counts as enabled. Plain isEnabled() would report the parent's state as well.
    return (w->isWindow() ? w->isEnabled() : w->isEnabledTo(w->parentWidget())) ? TRUE : FALSE;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    QWidget* w = widgetOf(this);
    if (!w) return FALSE;
    // isHidden() is the widget's own flag; a control whose dialog is not on screen still counts as
    // shown. IsWindowVisible differs: it needs all ancestors visible too.
    const BOOL wasVisible = w->isHidden() ? FALSE : TRUE;
    switch (nCmdShow) {
        case SW_HIDE:
            w->hide();
            break;
        case SW_MINIMIZE:
            w->showMinimized();
            break;
        case SW_RESTORE:
            w->showNormal();
            break;
        default:
            w->show();
            break;
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    QWidget* w = widgetOf(this);
    return w && w->isVisible() ? TRUE : FALSE;
}

DWORD CWnd::GetStyle() const {
    QWidget* w = widgetOf(this);
    WidgetInfo* info = infoOf(w);
    if (!info) return 0;
    namespace s = zentrel::ui::style;
    // The registered style is fixed, so the visible and disabled bits are dropped and taken from
    // the widget's present state.
    DWORD style = info->style & ~(s::WS_VISIBLE | s::WS_DISABLED);
    if (!w->isHidden()) style |= s::WS_VISIBLE;
    if (!IsWindowEnabled()) style |= s::WS_DISABLED;
    return style;
}

DWORD CWnd::GetExStyle() const {
    WidgetInfo* info = infoOf(widgetOf(this));
    return info ? info->exStyle : 0;
}

void CWnd::GetWindowRect(CRect* pRect) const {
    QWidget* w = widgetOf(this);
    if (!pRect) return;
    if (!w) {
        *pRect = CRect();
        return;
    }
    // The right and bottom edges are built from left + width because QRect::right() is one pixel
    // less: left 10 and width 100 give 110 here, where right() would give 109. Without a window
    // the result is a default rectangle.
    QRect r;
    if (w->isWindow()) {
        r = w->frameGeometry();
    } else {
        r = QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    }
    *pRect = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

void CWnd::GetClientRect(CRect* pRect) const {
    QWidget* w = widgetOf(this);
    if (!pRect) return;
    *pRect = w ? CRect(0, 0, w->width(), w->height()) : CRect();
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL) {
    QWidget* w = widgetOf(this);
    if (!w) return;
    nWidth = std::max(0, nWidth), nHeight = std::max(0, nHeight);
    if (w->isWindow()) {
        // Callers give the outer size, Qt wants the client area, so the frame's margins are taken
        // off. With margins of 8 left, right and bottom and 31 on top, a 316 x 239 window at (100,
        // 100) gets a 300 x 200 client area at (108, 131).
        const QRect frame = w->frameGeometry(), client = w->geometry();
        const int ml = client.left() - frame.left(), mt = client.top() - frame.top();
        const int mr = frame.right() - client.right(), mb = frame.bottom() - client.bottom();
        const QSize size(std::max(0, nWidth - ml - mr), std::max(0, nHeight - mt - mb));
        // Equal minimum and maximum mark a fixed-size window. Its limits must move first, or
        // setGeometry would be held to the old size.
        if (w->minimumSize() == w->maximumSize()) w->setFixedSize(size);
        w->setGeometry(QRect(QPoint(x + ml, y + mt), size));
    } else {
        w->setGeometry(x, y, nWidth, nHeight);
    }
}

void CWnd::MoveWindow(const CRect& rect, BOOL bRepaint) {
    MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), bRepaint);
}

void CWnd::ScreenToClient(CPoint* pPoint) const {
    QWidget* w = widgetOf(this);
    if (!w || !pPoint) return;
    const QPoint p = w->mapFromGlobal(QPoint(pPoint->x, pPoint->y));
    *pPoint = CPoint(p.x(), p.y());
}

void CWnd::ScreenToClient(CRect* pRect) const {
    if (!pRect) return;
    // Converts the top-left corner and shifts the rectangle by the difference, so its size is
    // kept. Without a window the corner does not change and the shift is zero.
    CPoint tl = pRect->TopLeft();
    ScreenToClient(&tl);
    pRect->OffsetRect(tl.x - pRect->left, tl.y - pRect->top);
}

void CWnd::ClientToScreen(CPoint* pPoint) const {
    QWidget* w = widgetOf(this);
    if (!w || !pPoint) return;
    const QPoint p = w->mapToGlobal(QPoint(pPoint->x, pPoint->y));
    *pPoint = CPoint(p.x(), p.y());
}

void CWnd::ClientToScreen(CRect* pRect) const {
    if (!pRect) return;
    CPoint tl = pRect->TopLeft();
    ClientToScreen(&tl);
    pRect->OffsetRect(tl.x - pRect->left, tl.y - pRect->top);
}

CSize CWnd::GetTextExtent(const std::string& text) const {
    QWidget* w = widgetOf(this);
    const QFontMetrics fm = w ? w->fontMetrics() : QFontMetrics(QApplication::font());
    // The height is that of the font, whatever the text, so an empty text has width 0 but a full
    // line's height.
    return CSize(fm.horizontalAdvance(toQt(text)), fm.height());
}

void CWnd::SetFocus() {
    if (QWidget* w = widgetOf(this)) w->setFocus(Qt::OtherFocusReason);
}

CWnd* CWnd::GetFocus() {
    return wndFor(controlOf(QApplication::focusWidget()));
}

BOOL CWnd::SetForegroundWindow() {
    QWidget* w = widgetOf(this);
    if (!w) return FALSE;
    // Acts on the top-level window around this one. TRUE means that a window existed, not that the
    // host granted the activation.
    w->window()->raise();
    w->window()->activateWindow();
    return TRUE;
}

void CWnd::BringWindowToTop() {
    if (QWidget* w = widgetOf(this)) w->raise();
}

void CWnd::Invalidate(BOOL) {
    if (QWidget* w = widgetOf(this)) w->update();
}

void CWnd::UpdateWindow() {
    // repaint() paints before it returns, while Invalidate only schedules a paint for the event
    // loop.
    if (QWidget* w = widgetOf(this); w && w->isVisible()) w->repaint();
}

void CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    (bBigIcon ? m_pImpl->bigIcon : m_pImpl->smallIcon) = hIcon;
    QWidget* w = widgetOf(this);
    if (!w || !w->isWindow()) return;
    QIcon icon;
    // Each size falls back to the other, so setting one icon fills both the 16 and the 32 pixel
    // picture. The handles are stored even for a child or an object without a window, and GetIcon
    // returns them.
    if (HICON small = m_pImpl->smallIcon ? m_pImpl->smallIcon : m_pImpl->bigIcon)
        icon.addPixmap(iconPixmap(iconIdOf(small), 16));
    if (HICON big = m_pImpl->bigIcon ? m_pImpl->bigIcon : m_pImpl->smallIcon)
        icon.addPixmap(iconPixmap(iconIdOf(big), 32));
    w->setWindowIcon(icon);
}

HICON CWnd::GetIcon(BOOL bBigIcon) const {
    return bBigIcon ? m_pImpl->bigIcon : m_pImpl->smallIcon;
}

BOOL CWnd::DestroyWindow() {
    QWidget* w = widgetOf(this);
    if (!w) return FALSE;
    // Messages first, while every window still answers: the window, then its children.
    std::vector<CWnd*> objects{this};
    // Collected before any handler runs. Only bound objects are listed, this one first; wrappers
    // get no message.
    for (QWidget* c : w->findChildren<QWidget*>()) {
        WidgetInfo* info = infoOf(c);
        if (info && info->bound && !info->destroyed && info->bound != this) objects.push_back(info->bound);
    }
    std::vector<CWnd*> all;
    // Marks the tree before the first WM_DESTROY, so a handler that calls DestroyWindow again
    // finds no window and gets FALSE instead of starting over.
    destroyTree(w, all);
    for (CWnd* o : objects) {
        zentrel::clock::killWindowTimers(o);
        o->impl()->timerTicks.clear();
        o->SendMessage(WM_DESTROY, 0, 0);
    }
    // Waits until every object has had its WM_DESTROY, then releases callbacks whose timer message
    // will no longer come.
    for (CWnd* o : objects) runAfterTimer(o);
    for (CWnd* o : objects)
        if (o != this) detach(o);
    for (auto& [widget, wrapper] : m_pImpl->wrappers)
        if (wrapper) wrapper->impl()->widget = nullptr;
    // Must be read before detach, which resets the flag. A control that is merely attached is
    // hidden and marked, but its widget is not deleted here.
    const bool owns = m_pImpl->ownsWidget;
    w->hide();
    detach(this);
    if (owns) w->deleteLater();
    // Comes last because an override may delete this object; nothing after it may touch a member.
    PostNcDestroy();
    return TRUE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*) {
    if (!widgetOf(this)) return 0;
    // Restarting an id sets its tick count back to 0, so WhenRefreshed waits for a fresh tick of
    // that timer unless another one has ticked.
    m_pImpl->timerTicks[nIDEvent] = 0;
    zentrel::clock::setWindowTimer(this, static_cast<std::uint32_t>(nIDEvent), nElapse,
                                   [this, alive = std::weak_ptr<char>(m_pImpl->token)](std::uint32_t id) {
                                       if (!widgetOf(this)) return;
                                       SendMessage(WM_TIMER, id, 0);
                                       if (alive.expired()) return;
                                       // The handler may have called KillTimer for this id, so the
                                       // entry is looked up again after the message. Waiting
                                       // callbacks run only after the handler is done and thus see
                                       // its results.
                                       if (auto t = m_pImpl->timerTicks.find(id); t != m_pImpl->timerTicks.end())
                                           ++t->second;
                                       runAfterTimer(this);
                                   });
    ensureClockPump();
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    m_pImpl->timerTicks.erase(nIDEvent);
    return zentrel::clock::killWindowTimer(this, static_cast<std::uint32_t>(nIDEvent)) ? TRUE : FALSE;
}

// Runs `then` at once if the window is gone, has no timers, or any of its timers has ticked since
// it was set; otherwise after the next tick or at the window's end. Counts of 0 and 3 on two
// timers mean at once.
void WhenRefreshed(const CWnd& wnd, std::function<void()> then) {
    CWnd::Impl* impl = wnd.impl();
    bool ticked = impl->timerTicks.empty() || !widgetOf(&wnd);
    for (const auto& [id, ticks] : impl->timerTicks) ticked = ticked || ticks > 0;
    if (ticked) {
        then();
        return;
    }
    impl->afterTimer.push_back(std::move(then));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return dispatchMessage(this, message, wParam, lParam, nullptr);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    QWidget* w = widgetOf(this);
    if (!w) return FALSE;
    QPointer<QWidget> guard(w);
    // TRUE means only that the message was queued. It is dropped if by then this object has let go
    // of the widget or holds another one.
    QTimer::singleShot(0, w, [this, guard, message, wParam, lParam] {
        if (guard && widgetOf(this) == guard.data()) SendMessage(message, wParam, lParam);
    });
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    if (!pParent || widgetOf(this)) return FALSE;
    QWidget* c = findChildById(widgetOf(pParent), static_cast<int>(nID));
    if (!c) return FALSE;
    // Bound without ownership, so the control outlives this object. The binding comes before
    // PreSubclassWindow so that an override can already use the window. An object that has a
    // window is refused.
    attach(this, c, false);
    PreSubclassWindow();
    return TRUE;
}

void CWnd::UnsubclassWindow() {
    // Does nothing for an object that owns its window; releasing it here would leave the widget
    // without an owner.
    if (!m_pImpl->ownsWidget) detach(this);
}

int CWnd::MessageBox(const std::string& text, const std::string& caption, UINT nType) {
    zentrel::ui::MessageBoxRequest req{text, caption.empty() ? AfxGetAppTitle() : caption, nType, this};
    return zentrel::ui::host().messageBox(req);
}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM, LPARAM) {
    // No work is done here beyond a mark on the current frame, which tells the caller of
    // dispatchMessage to let the widget act. A call for a different message leaves the mark alone.
    if (!m_pImpl->frames.empty() && m_pImpl->frames.back().message == message)
        m_pImpl->frames.back().defaulted = true;
    return 0;
}

LRESULT CWnd::Default() {
    if (m_pImpl->frames.empty()) return 0;
    // Repeats the message with its original parameters, so changed arguments in a handler have no
    // effect on it. Outside a message there is no frame and the result is 0.
    const Impl::Frame f = m_pImpl->frames.back();
    return DefWindowProc(f.message, f.wParam, f.lParam);
}

namespace {
// The object bound to a control that sent a notification; wrappers take no reflections.
CWnd* reflectTarget(HWND h) {
    WidgetInfo* info = infoOf(widgetOfHandle(h));
    return info ? info->bound : nullptr;
}
}  // namespace

// Friend of CWnd, through which the free function dispatchMessage and the reflection reach
// protected members.
struct WndAccess {
    // Delivers one message inside its own frame. Handlers may send further messages to the same
    // window; those frames go on top, so Default() in each handler refers to its own message.
    static LRESULT send(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam, bool* defaulted) {
        std::weak_ptr<char> alive = wnd->m_pImpl->token;
        wnd->m_pImpl->frames.push_back({message, wParam, lParam, false});
        const std::size_t depth = wnd->m_pImpl->frames.size();
        const LRESULT result = wnd->WindowProc(message, wParam, lParam);
        // The handler may have deleted the window. The frames went with it, so only the local
        // result may be used, and `defaulted` is reported as false.
        if (alive.expired()) {
            if (defaulted) *defaulted = false;
            return result;
        }
        auto& frames = wnd->m_pImpl->frames;
        if (defaulted) *defaulted = frames.size() >= depth && frames[depth - 1].defaulted;
        // Cuts the stack back to its height before this message: the second nested frame has depth
        // 2 and leaves one frame behind.
        if (frames.size() >= depth) frames.resize(depth - 1);
        return result;
    }
    static BOOL reflect(CWnd* child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
        return child->OnChildNotify(message, wParam, lParam, pResult);
    }
};

LRESULT zentrel::ui::detail::dispatchMessage(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam,
                                             bool* defaulted) {
    return WndAccess::send(wnd, message, wParam, lParam, defaulted);
}

// TRUE means handled; on FALSE WindowProc goes on to DefWindowProc. Messages not listed here
// therefore count as defaulted.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_COMMAND: {
            // The control's own object gets the first chance through OnChildNotify, and its TRUE
            // keeps the parent's OnCommand from running. The test against this avoids reflecting a
            // message to the window that is already handling it.
            CWnd* child = lParam ? reflectTarget(reinterpret_cast<HWND>(lParam)) : nullptr;
            if (child && child != this && WndAccess::reflect(child, message, wParam, lParam, pResult))
                return TRUE;
            return OnCommand(wParam, lParam);
        }
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            CWnd* child = hdr ? reflectTarget(hdr->hwndFrom) : nullptr;
            if (child && child != this && WndAccess::reflect(child, message, wParam, lParam, pResult))
                return TRUE;
            return OnNotify(wParam, lParam, pResult);
        }
        case WM_HSCROLL:
        case WM_VSCROLL: {
            CWnd* child = lParam ? reflectTarget(reinterpret_cast<HWND>(lParam)) : nullptr;
            if (child && child != this && WndAccess::reflect(child, message, wParam, lParam, pResult))
                return TRUE;
            // Handlers get a wrapper if no object is bound, unlike the reflection above. A null
            // bar means that no control was named.
            CWnd* bar = lParam ? FromHandle(reinterpret_cast<HWND>(lParam)) : nullptr;
            if (message == WM_HSCROLL)
                OnHScroll(LOWORD(wParam), HIWORD(wParam), bar);
            else
                OnVScroll(LOWORD(wParam), HIWORD(wParam), bar);
            return TRUE;
        }
        case WM_TIMER:
            OnTimer(wParam);
            return TRUE;
        case WM_CHAR:
            OnChar(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                   HIWORD(static_cast<std::uintptr_t>(lParam)));
            return TRUE;
        case WM_SETFOCUS:
            OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
            return TRUE;
        case WM_KILLFOCUS:
            OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
            return TRUE;
        case WM_PAINT:
            OnPaint();
            return TRUE;
        case WM_CLOSE:
            OnClose();
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CWnd::OnCommand(WPARAM, LPARAM) {
    return FALSE;
}
BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}
BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}
void CWnd::OnTimer(UINT_PTR) {}
// The default handlers from here on call Default(), which marks the frame. An override that leaves
// it out suppresses the widget's own processing, for instance the insertion of a typed character.
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnHScroll(UINT, UINT, CWnd*) {
    Default();
}
void CWnd::OnVScroll(UINT, UINT, CWnd*) {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
void CWnd::OnClose() {
    // The default answer to a close request. An override that does not call this keeps the window
    // open.
    DestroyWindow();
}
void CWnd::OnDestroy() {}
void CWnd::PostNcDestroy() {}
void CWnd::PreSubclassWindow() {}

BOOL IsWindow(HWND hWnd) {
    return widgetOfHandle(hWnd) ? TRUE : FALSE;
}

BOOL GetCursorPos(CPoint* pPoint) {
    if (!pPoint) return FALSE;
    *pPoint = zentrel::ui::host().cursorPos();
    return TRUE;
}

int GetSystemMetrics(int nIndex) {
    QStyle* style = QApplication::style();
    const QScreen* screen = QGuiApplication::primaryScreen();
    switch (nIndex) {
        case SM_CXSCREEN:
            return screen ? screen->geometry().width() : 0;
        case SM_CYSCREEN:
            return screen ? screen->geometry().height() : 0;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            // Both scroll bar metrics use the same thickness from the current Qt style, with 16 as
            // the fallback when there is no style.
            return style ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        default:
            return 0;
    }
}

// With a window this ends in WM_TIMER and lpTimerFunc is not used. Without one, nIDEvent is
// ignored and the clock chooses the id, so the returned value is the one to pass to KillTimer; a
// null callback gives 0.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    if (hWnd) {
        CWnd* wnd = CWnd::FromHandle(hWnd);
        return wnd ? wnd->SetTimer(nIDEvent, uElapse) : 0;
    }
    if (!lpTimerFunc) return 0;
    const auto id = zentrel::clock::setThreadTimer(uElapse, [lpTimerFunc](zentrel::clock::TimerId timer) {
        lpTimerFunc(nullptr, WM_TIMER, timer, static_cast<DWORD>(zentrel::clock::current().now()));
    });
    ensureClockPump();
    return id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    // The handle decides which kind of timer is meant, so a thread timer must be stopped with a
    // null window. A handle whose window is gone gives FALSE.
    if (hWnd) {
        CWnd* wnd = CWnd::FromHandle(hWnd);
        return wnd ? wnd->KillTimer(uIDEvent) : FALSE;
    }
    return zentrel::clock::killThreadTimer(static_cast<zentrel::clock::TimerId>(uIDEvent)) ? TRUE : FALSE;
}

void AfxEnableControlContainer() {}

// Under LeakSanitizer: fontconfig, which Qt's font set-up calls once, keeps a cache it never
// frees. Only that library's allocations are excused; a leak of ours still fails the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
