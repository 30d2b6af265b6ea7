#include "app/App.h"

#include "app/HideDlg.h"
#include "platform/toolkit/MessageBox.h"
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
        return FALSE;
    }

    CHideDlg dlg;
    if (IsTrayOnlyCommandLine(m_lpCmdLine)) dlg.m_bShowConfigOnStart = FALSE;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

int CApp::ExitInstance() {
    // Ownership ends here; the name goes when the handle closes with the process.
    if (m_hMutex.isOpen()) m_hMutex.release();
    return CWinApp::ExitInstance();
}
