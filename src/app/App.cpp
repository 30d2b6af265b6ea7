#include "app/App.h"

#include <cstdio>

#include "app/HideDlg.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/StopRequests.h"
#include "platform/toolkit/Wnd.h"
#include "res/Resource.h"
#include "settings/ProfileSecrets.h"

namespace {
constexpr const char* kMutexName = "QB50";
}

CApp theApp;

CApp::CApp() = default;

bool IsTrayOnlyCommandLine(const std::string& cmdLine) {
    return cmdLine == "-S" || cmdLine == "-s";
}

BOOL CApp::InitInstance() {
    AfxEnableControlContainer();
    // The trace never carries a secret value, whoever writes to it.
    RegisterSecretValueNames();
    if (m_pszAppName.empty()) m_pszAppName = LoadString(IDS_APP_TITLE);

    // Another instance holds the name: say so once and leave it alone.
    if (zentrel::sys::createMutex(kMutexName, m_hMutex) == zentrel::sys::kAlreadyExists) {
        m_hMutex.close();
        AfxMessageBox(IDS_ALREADY_RUNNING, MB_OK);
        m_nExitCode = 1;
        return FALSE;
    }

    CHideDlg dlg;
    if (IsTrayOnlyCommandLine(m_lpCmdLine)) dlg.m_bShowConfigOnStart = FALSE;
    m_pMainWnd = &dlg;
    // A signal to end, or the machine directory taken away under the agent (then a second agent
    // could start beside it): leave through Exit, as the tray menu does, so that "Default" is
    // saved and the control socket goes. A dialog of the agent's own is ended and waited for.
    zentrel::ui::StopRequests stop([&dlg](const std::string& why) {
        if (!dlg.OnStopRequest()) return false;
        std::fprintf(stderr, "zentrel-wcu: %s: leaving through Exit\n", why.c_str());
        return true;
    });
    stop.watchLock(m_hMutex);
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

int CApp::ExitInstance() {
    // Ownership ends here; the name goes when the handle closes with the process.
    if (m_hMutex.isOpen()) m_hMutex.release();
    const int nCode = CWinApp::ExitInstance();
    return m_nExitCode ? m_nExitCode : nCode;
}
