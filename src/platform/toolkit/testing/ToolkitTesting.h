#pragma once
// Test twins of the toolkit: an offscreen application, and a host that records what the
// program asked of a person and answers from a script (message boxes, modal dialogs, popup
// menus, beeps, the notification area). For tests and benchmarks only.
#include <QPoint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit/Host.h"
#include "platform/toolkit/Wnd.h"

class QWidget;

namespace zentrel::ui::testing {

// Makes the one QApplication of the process on the offscreen platform (QT_QPA_PLATFORM is
// forced to "offscreen" before it exists).
void ensureApplication();
// Runs what waits in the event loop now (posted messages, deferred deletions); never waits.
void processEvents();

// The Qt widget of a window, for QTest.
QWidget* widgetOf(const CWnd* wnd);
// Types text into a control with QTest, key by key.
void typeText(CWnd* control, const std::string& text);
void pressKey(CWnd* control, int qtKey);
// Moves the keyboard focus as the user's Tab or click would, so the old control hears of it
// even when the offscreen window is not the active one.
void moveFocus(CWnd* to);

class RecordingHost : public Host {
public:
    struct Box {
        MessageBoxRequest request;
        int answer;
    };
    struct Menu {
        UINT resource;                   // the MENU the popup came from, 0 when built in code
        std::vector<std::string> texts;  // items as written (separators empty)
        std::vector<UINT> ids;
        CPoint at;
        CWnd* owner;
    };
    using ModalScript = std::function<void(CWnd& dialog)>;

    // Answers the next message box; without an answer a box is answered with its first button.
    void answerNextBox(int answer) { answers.push_back(answer); }
    // Runs `whileOpen` while the next message box is open (before it is answered); a box that
    // the program ends meanwhile is answered with its safe button, as a closed box is.
    void duringNextBox(std::function<void()> whileOpen) { boxHooks.push_back(std::move(whileOpen)); }
    // Drives the next modal dialog or sheet: the script sets controls and ends it.
    void onNextModal(ModalScript script) { modalScripts.push_back(std::move(script)); }
    // Chooses a command in the next popup menu (0: dismissed).
    void chooseInNextMenu(UINT id) { menuAnswers.push_back(id); }

    std::vector<Box> boxes;
    std::deque<int> answers;
    std::deque<std::function<void()>> boxHooks;
    std::deque<ModalScript> modalScripts;
    std::deque<UINT> menuAnswers;
    std::vector<Menu> menus;
    std::vector<UINT> beeps;
    std::vector<std::pair<DWORD, TrayIcon>> trayHistory;
    std::vector<std::string> modalTitles;  // caption of every modal run, in order
    // What a test did not prepare for: a modal dialog without a script, a script that did not
    // end its dialog. The fixture fails the test when this is not empty.
    std::vector<std::string> problems;
    CPoint cursor{200, 150};

    int messageBox(const MessageBoxRequest& request) override;
    void beep(UINT type) override;
    void runModal(CWnd& window, ModalState& state) override;
    UINT trackPopupMenu(const CMenu& menu, UINT flags, CPoint pt, CWnd* owner) override;
    void trayChanged(DWORD op, const TrayIcon& icon) override;
    CPoint cursorPos() override { return cursor; }

    std::vector<std::string> boxTexts() const;
};

// Installs a recording host for its lifetime (and the offscreen application).
class HostScope {
public:
    HostScope();
    ~HostScope();
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;
    RecordingHost host;
};

}  // namespace zentrel::ui::testing
