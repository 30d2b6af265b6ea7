/*
 * Carries the program from start to exit around one registered application object. Constructing a
 * CWinApp registers it, and AfxWinMain then prepares Qt and the command line before InitInstance
 * can use them. The string lookups read from the installed resources.
 */
#include "platform/toolkit/WinApp.h"

#include <QApplication>

#include "platform/toolkit/QtBridge.h"
#include "platform/toolkit/ResourceTemplates.h"

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(const char* appName) {
    if (appName) m_pszAppName = appName;
    g_app = this;
}

CWinApp::~CWinApp() {
    // If a newer object has registered since, destroying this one leaves that registration alone.
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}
int CWinApp::ExitInstance() {
    return 0;
}

int CWinApp::Run() {
    return QCoreApplication::instance() ? QApplication::exec() : 0;
}

HICON CWinApp::LoadIcon(UINT nID) const {
    return AfxLoadIcon(nID);
}

CWinApp* AfxGetApp() {
    return g_app;
}

std::string AfxGetAppTitle() {
    if (g_app && !g_app->m_pszAppName.empty()) return g_app->m_pszAppName;
    return "Application";
}

// Joins the arguments after the program name with single spaces and adds no quotes: "/x" and "a b"
// become "/x a b".
std::string CommandLineOf(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        if (argv[i]) line += argv[i];
    }
    return line;
}

int AfxWinMain(CWinApp& app, int argc, char** argv) {
    // Static because QApplication keeps references to both for as long as it lives.
    static int qtArgc = 1;
    static char* qtArgv[] = {argc > 0 && argv ? argv[0] : const_cast<char*>("zentrel-wcu"), nullptr};
    // Qt sees only the program name: the system's command line is its own.
    if (!QCoreApplication::instance()) new QApplication(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    zentrel::ui::detail::ensureClockPump();
    app.m_lpCmdLine = CommandLineOf(argc, argv);
    // A false InitInstance skips the event loop, but ExitInstance still runs and gives the exit
    // code.
    if (!app.InitInstance()) return app.ExitInstance();
    app.Run();
    return app.ExitInstance();
}

BOOL LoadString(UINT nID, std::string& text) {
    const auto& strings = zentrel::ui::resources().strings;
    auto it = strings.find(static_cast<int>(nID));
    if (it == strings.end()) {
        text.clear();
        return FALSE;
    }
    text = it->second;
    return TRUE;
}

std::string LoadString(UINT nID) {
    std::string text;
    LoadString(nID, text);
    return text;
}
