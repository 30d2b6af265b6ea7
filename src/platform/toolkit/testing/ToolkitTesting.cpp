/*
 * Plays the user's part in tests: input helpers send key and focus events to Qt widgets, and the
 * recording host answers the toolkit's requests at once. Tests fill its queues before the code
 * under test runs, since a request takes the front entry at the moment it arrives and falls back
 * to a default when the queue is empty. What was asked is appended to the record vectors for later
 * checks. The application must exist before widgets do, so HostScope creates it before installing
 * its host.
 */
#include "platform/toolkit/testing/ToolkitTesting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFocusEvent>
#include <QTest>
#include <cstdlib>
#include <string>

#include "platform/toolkit/Menu.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/ModalLoops.h"
#include "platform/toolkit/QtBridge.h"
#include "platform/toolkit/TrayIcon.h"

namespace zentrel::ui::testing {

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    // Qt picks its platform plugin while QApplication is constructed, so this must come first; the
    // 1 overrides a value inherited from the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt wants a private runtime directory; a test process gets one of its own.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        static std::string dir = "/tmp/zentrel-qt-" + std::to_string(getuid());
        mkdir(dir.c_str(), 0700);
        chmod(dir.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 0);
    }
    // QApplication keeps references to argc and argv for its whole life, hence the static storage.
    static int argc = 1;
    static char name[] = "zentrel-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives until the process ends
    QApplication::setQuitOnLastWindowClosed(false);
}

void processEvents() {
    if (!QCoreApplication::instance()) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents() leaves deleteLater() requests pending when no event loop runs, so they are
    // delivered by hand; the second pass handles what those destructors posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QWidget* widgetOf(const CWnd* wnd) {
    return detail::widgetOf(wnd);
}

void typeText(CWnd* control, const std::string& text) {
    QWidget* w = widgetOf(control);
    if (!w) return;
    if (QWidget* proxy = w->focusProxy()) w = proxy;
    // Each byte becomes one Latin-1 character, so a UTF-8 "é" (two bytes) would be typed as two
    // characters.
    QTest::keyClicks(w, QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void pressKey(CWnd* control, int qtKey) {
    QWidget* w = widgetOf(control);
    if (!w) return;
    if (QWidget* proxy = w->focusProxy()) w = proxy;
    QTest::keyClick(w, static_cast<Qt::Key>(qtKey));
}

void moveFocus(CWnd* to) {
    QWidget* target = widgetOf(to);
    if (!target) return;
    if (QWidget* proxy = target->focusProxy()) target = proxy;
    // Read before setFocus(), which may change it; the old widget is needed below for the FocusOut
    // event.
    QWidget* old = QApplication::focusWidget();
    if (QWidget* window = target->window(); window->isVisible()) {
        QApplication::setActiveWindow(window);
    }
    target->setFocus(Qt::TabFocusReason);
    // If Qt moved the focus itself it has already sent both events, and a second pair would run
    // the handlers twice.
    if (QApplication::focusWidget() == target || !old) return;
    // Offscreen without an active window Qt keeps the focus where it was; tell both sides.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(old, &out);
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(target, &in);
}

int RecordingHost::messageBox(const MessageBoxRequest& request) {
    int answer;
    if (!boxHooks.empty()) {
        // Taken off the queue before it runs, so a box opened from inside the hook gets the next
        // hook, not this one again.
        const std::function<void()> hook = std::move(boxHooks.front());
        boxHooks.pop_front();
        ModalLoop loop(nullptr);
        if (!loop.endedUnanswered()) hook();
        // A box ended this way leaves the queued answers untouched for the next box.
        if (loop.endedUnanswered()) {
            answer = SafeMessageBoxAnswer(request.type);
            boxes.push_back({request, answer});
            return answer;
        }
    }
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    } else {
        switch (request.type & MB_TYPEMASK) {
            case MB_YESNO:
            case MB_YESNOCANCEL:
                answer = IDYES;
                break;
            default:
                answer = IDOK;
                break;
        }
    }
    // Recorded after the hook has run, so a box opened inside the hook stands before this one in
    // the list.
    boxes.push_back({request, answer});
    return answer;
}

void RecordingHost::beep(UINT type) {
    beeps.push_back(type);
}

void RecordingHost::runModal(CWnd& window, ModalState& state) {
    // Read up front because the script may change the caption.
    const std::string title = window.GetWindowText();
    modalTitles.push_back(title);
    if (modalScripts.empty()) {
        problems.push_back("a modal window without a script: \"" + title + "\"");
    } else {
        ModalScript script = std::move(modalScripts.front());
        modalScripts.pop_front();
        script(window);
        if (!state.ended) problems.push_back("the script did not end the modal window \"" + title + "\"");
    }
    // Without a script, or with one that left the window open, the run still ends as cancelled, so
    // the test can go on and report the problem.
    if (!state.ended) {
        state.ended = true;
        state.result = IDCANCEL;
    }
}

UINT RecordingHost::trackPopupMenu(const CMenu& menu, UINT, CPoint pt, CWnd* owner) {
    Menu shown{0, {}, {}, pt, owner};
    // The popup's resource is that of its parent menu; the owner tells which popup.
    for (const auto& item : menu.items()) {
        shown.texts.push_back(item.separator ? std::string() : item.text);
        shown.ids.push_back(item.popup ? 0 : item.id);
    }
    shown.resource = menu.GetResourceId();
    menus.push_back(shown);
    if (menuAnswers.empty()) return 0;
    const UINT id = menuAnswers.front();
    menuAnswers.pop_front();
    return id;
}

void RecordingHost::trayChanged(DWORD op, const TrayIcon& icon) {
    trayHistory.push_back({op, icon});
}

std::vector<std::string> RecordingHost::boxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : boxes) texts.push_back(b.request.text);
    return texts;
}

HostScope::HostScope() {
    ensureApplication();
    setHost(&host);
}

HostScope::~HostScope() {
    // Pending events run while the host is still installed, so their handlers can reach it.
    processEvents();
    setHost(nullptr);
}

}  // namespace zentrel::ui::testing
