#pragma once
// The application: one instance per machine (the mutex "QB50"), the tray agent as its only
// modal loop.
#include "platform/system/NamedMutex.h"
#include "platform/toolkit/WinApp.h"

class CApp : public CWinApp {
public:
    CApp();
    // Always FALSE: after the agent's loop (or the "already running" message) the program ends.
    BOOL InitInstance() override;
    int ExitInstance() override;

    // The single-instance mutex; not open when another instance was found.
    zentrel::sys::NamedMutex m_hMutex;
    // What ExitInstance gives as the program's exit code: 1 after the "already running" refusal.
    int m_nExitCode = 0;
};

// The start-up switch: the whole command line is "-S" or "-s" (no blanks, nothing more).
bool IsTrayOnlyCommandLine(const std::string& cmdLine);

extern CApp theApp;
