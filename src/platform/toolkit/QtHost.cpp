// The host a person uses: Qt message boxes, menus, the system tray, nested event loops, and
// the pump that drives the real clock from the event loop.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <map>
#include <xcb/xcb.h>

#include "platform/clock/Clock.h"
#include "platform/toolkit/Host.h"
#include "platform/toolkit/Menu.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/ModalLoops.h"
#include "platform/toolkit/QtBridge.h"
#include "platform/toolkit/TrayIcon.h"

namespace zentrel::ui {
namespace {

using namespace detail;

// A context menu is a popup menu to the window manager (the X11 window type), not a normal
// window. Qt's own attribute for it does not reach the window, so the type is written before
// the menu is mapped.
void markPopupMenu(QMenu& menu) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        std::free(r);
        return a;
    };
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE"), popup = atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    if (type == XCB_ATOM_NONE || popup == XCB_ATOM_NONE) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(menu.winId()), type, XCB_ATOM_ATOM, 32,
                        1, &popup);
    xcb_flush(c);
}

// What a menu shows and does, as one text: its items' ids, states and texts, popups nested.
QString signatureOf(const CMenu& menu) {
    QString text;
    for (const CMenu::Item& item : menu.items()) {
        text += QString("%1:%2%3%4:").arg(item.id).arg(item.separator).arg(item.grayed).arg(item.checked);
        text += toQt(item.text);
        if (item.popup) text += "(" + signatureOf(*item.popup) + ")";
        text += ";";
    }
    return text;
}

void addItems(QMenu* qmenu, const CMenu& menu, std::map<QAction*, UINT>& ids) {
    for (const CMenu::Item& item : menu.items()) {
        if (item.separator) {
            qmenu->addSeparator();
        } else if (item.popup) {
            addItems(qmenu->addMenu(toQt(item.text)), *item.popup, ids);
        } else {
            QString text = toQt(item.text);
            text.replace('\t', ' ');
            QAction* action = qmenu->addAction(text);
            action->setEnabled(!item.grayed);
            action->setCheckable(item.checked);
            action->setChecked(item.checked);
            ids[action] = item.id;
        }
    }
}

// Whether a StatusNotifierItem host is registered with the session bus's watcher: the test Qt
// makes to choose its tray backend (StatusNotifierItem when true, XEmbed otherwise).
bool statusNotifierHostRegistered() {
    static const char kWatcher[] = "org.kde.StatusNotifierWatcher";
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kWatcher)) return false;
    QDBusInterface watcher(kWatcher, "/StatusNotifierWatcher", kWatcher, bus);
    return watcher.property("IsStatusNotifierHostRegistered").toBool();
}

TrayActivation activationOf(QSystemTrayIcon::ActivationReason why) {
    switch (why) {
        case QSystemTrayIcon::DoubleClick:
            return TrayActivation::kDoubleClick;
        case QSystemTrayIcon::Context:
            return TrayActivation::kContextMenu;
        case QSystemTrayIcon::MiddleClick:
            return TrayActivation::kMiddleClick;
        default:
            return TrayActivation::kClick;
    }
}

class QtHost : public Host {
public:
    int messageBox(const MessageBoxRequest& r) override {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (r.type & MB_ICONMASK) {
            case MB_ICONSTOP:
                icon = QMessageBox::Critical;
                break;
            case MB_ICONQUESTION:
                icon = QMessageBox::Question;
                break;
            case MB_ICONEXCLAMATION:
                icon = QMessageBox::Warning;
                break;
            case MB_ICONINFORMATION:
                icon = QMessageBox::Information;
                break;
            default:
                break;
        }
        QWidget* parent = widgetOf(r.owner);
        if (parent) parent = parent->window();
        QMessageBox box(icon, toQt(r.caption), toQt(r.text), QMessageBox::NoButton, parent);
        std::map<QAbstractButton*, int> results;
        auto add = [&](QMessageBox::StandardButton b, int result) {
            auto* button = static_cast<QAbstractButton*>(box.addButton(b));
            button->setProperty("zentrel.id", result);  // the control id the host's box gives it
            results[button] = result;
        };
        switch (r.type & MB_TYPEMASK) {
            case MB_OKCANCEL:
                add(QMessageBox::Ok, IDOK), add(QMessageBox::Cancel, IDCANCEL);
                break;
            case MB_YESNO:
                add(QMessageBox::Yes, IDYES), add(QMessageBox::No, IDNO);
                break;
            case MB_YESNOCANCEL:
                add(QMessageBox::Yes, IDYES), add(QMessageBox::No, IDNO), add(QMessageBox::Cancel, IDCANCEL);
                break;
            default:
                add(QMessageBox::Ok, IDOK);
                break;
        }
        markFront(&box);
        ModalLoop loop([&box] { box.reject(); });
        if (loop.endedUnanswered()) return SafeMessageBoxAnswer(r.type);
        box.exec();
        if (loop.endedUnanswered()) return SafeMessageBoxAnswer(r.type);
        auto it = results.find(box.clickedButton());
        if (it != results.end()) return it->second;
        return (r.type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    }

    void beep(UINT) override { QApplication::beep(); }

    void runModal(CWnd&, ModalState& state) override {
        if (state.ended) return;
        QEventLoop loop;
        state.quit = [&loop] { loop.quit(); };
        loop.exec(QEventLoop::DialogExec);
        state.quit = nullptr;
    }

    UINT trackPopupMenu(const CMenu& menu, UINT, CPoint pt, CWnd* owner) override {
        if (exporting_) {
            exportItems(*exporting_, menu, owner);
            return 0;
        }
        QMenu qmenu;
        markPopupMenu(qmenu);
        std::map<QAction*, UINT> ids;
        addItems(&qmenu, menu, ids);
        QAction* chosen = qmenu.exec(QPoint(pt.x, pt.y));
        auto it = ids.find(chosen);
        return it == ids.end() ? 0 : it->second;
    }

    void trayChanged(DWORD op, const TrayIcon& icon) override {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return;  // the table is the recorder
        // Qt decides its backend once, when it first looks for a tray; so does this.
        static const bool activationsOnly = statusNotifierHostRegistered();
        const auto key = std::make_pair(icon.owner, icon.id);
        if (op == NIM_DELETE) {
            if (auto it = icons_.find(key); it != icons_.end()) {
                delete it->second;
                icons_.erase(it);
            }
            return;
        }
        QSystemTrayIcon*& tray = icons_[key];
        if (!tray) {
            tray = new QSystemTrayIcon();
            const HWND owner = icon.owner;
            const UINT id = icon.id;
            QObject::connect(tray, &QSystemTrayIcon::activated, tray,
                             [owner, id](QSystemTrayIcon::ActivationReason why) {
                                 if (const UINT message = trayMouseMessage(activationOf(why), activationsOnly))
                                     trayMouse(owner, id, message);
                             });
            if (activationsOnly) {
                // A StatusNotifierItem host shows the item's menu itself (over D-Bus) on a right
                // click instead of asking the item to show one. The menu the owner would show at
                // that moment is handed over when the host is about to show it.
                auto* menu = new QMenu();
                QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
                QObject::connect(menu, &QMenu::aboutToShow, menu, [this, owner, id, menu] { exportMenu(owner, id, menu); });
                tray->setContextMenu(menu);
                exportMenu(owner, id, menu);
            }
        }
        QIcon qicon;
        for (int size : {16, 22, 24, 32}) qicon.addPixmap(iconPixmap(icon.iconResource, size));
        tray->setIcon(qicon);
        tray->setToolTip(toQt(icon.tip));
        tray->show();
    }

    CPoint cursorPos() override {
        const QPoint p = QCursor::pos();
        return CPoint(p.x(), p.y());
    }

private:
    // Asks the icon's owner for its menu as a right click would, and takes the menu it tracks
    // as the items of `menu` instead of showing it.
    void exportMenu(HWND owner, UINT id, QMenu* menu) {
        exporting_ = menu;
        trayMouse(owner, id, WM_RBUTTONDOWN);
        exporting_ = nullptr;
    }
    // The items of `menu`; choosing one sends its command to `owner`, as a tracked menu does.
    // Unchanged items are left alone: a host rebuilds a menu that changes while it shows it.
    static void exportItems(QMenu& into, const CMenu& menu, CWnd* owner) {
        const HWND target = owner ? owner->GetSafeHwnd() : nullptr;
        const QString signature = QString::number(reinterpret_cast<quintptr>(target)) + signatureOf(menu);
        if (into.property("zentrel.items").toString() == signature) return;
        into.setProperty("zentrel.items", signature);
        into.clear();
        std::map<QAction*, UINT> ids;
        addItems(&into, menu, ids);
        for (const auto& [action, command] : ids)
            QObject::connect(action, &QAction::triggered, action, [target, command = command] {
                if (CWnd* w = IsWindow(target) ? CWnd::FromHandle(target) : nullptr)
                    w->SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0);
            });
    }

    std::map<std::pair<HWND, UINT>, QSystemTrayIcon*> icons_;
    QMenu* exporting_ = nullptr;
};

Host* g_host = nullptr;

QtHost& qtHost() {
    static QtHost* h = new QtHost;  // outlives every window
    return *h;
}

}  // namespace

Host& host() {
    return g_host ? *g_host : qtHost();
}
void setHost(Host* h) {
    g_host = h;
}

namespace detail {

// The real clock fires its timers from the event loop: a single-shot Qt timer set to the next
// due time. Every event loop, the main one and each modal loop (dialogs, message boxes, menus),
// sets it again whenever it is about to wait, so a timer started anywhere is seen before the loop
// sleeps, and a callback that runs a modal loop of its own leaves the other timers alive. Nothing
// wakes the process but a due timer.
void ensureClockPump() {
    auto* real = dynamic_cast<zentrel::clock::RealClock*>(&zentrel::clock::current());
    if (!real || !QCoreApplication::instance()) return;
    static QTimer* pump = nullptr;
    if (!pump) {
        pump = new QTimer(QCoreApplication::instance());
        pump->setSingleShot(true);
        pump->setTimerType(Qt::PreciseTimer);
        QObject::connect(pump, &QTimer::timeout, [] {
            if (auto* clock = dynamic_cast<zentrel::clock::RealClock*>(&zentrel::clock::current()))
                clock->runDue();
            ensureClockPump();
        });
        if (QAbstractEventDispatcher* dispatcher = QCoreApplication::instance()->eventDispatcher())
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, pump, [] { ensureClockPump(); });
    }
    const zentrel::clock::Millis due = real->nextDue();
    if (due < 0) {
        pump->stop();
        return;
    }
    constexpr zentrel::clock::Millis kLongest = 24LL * 3600 * 1000;  // a day; the pump looks again then
    const zentrel::clock::Millis wait = std::clamp<zentrel::clock::Millis>(due - real->now(), 0, kLongest);
    if (!pump->isActive() || pump->remainingTime() > wait) pump->start(static_cast<int>(wait));
}

}  // namespace detail
}  // namespace zentrel::ui
