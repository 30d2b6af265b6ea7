#pragma once
// CWinApp: the application object (InitInstance / ExitInstance around the event loop), and the
// resource look-ups every window uses: strings and icons by id.
#include <string>

#include "platform/toolkit/ToolkitTypes.h"

class CWnd;

class CWinApp {
public:
    // `appName` is the caption of message boxes without one of their own.
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // TRUE runs the event loop (Run); FALSE ends the program at once. ExitInstance follows in
    // both cases; its result is the exit code.
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual int Run();

    HICON LoadIcon(UINT nID) const;

    CWnd* m_pMainWnd = nullptr;
    // The command line after the program name, as the host presents it (see AfxWinMain).
    std::string m_lpCmdLine;
    std::string m_pszAppName;
};

// The application object, or null before one exists.
CWinApp* AfxGetApp();
// Caption for message boxes: the application's name, else "Application".
std::string AfxGetAppTitle();

// Runs `app`: sets up the window system and the real clock's pump, sets m_lpCmdLine from argv
// (CommandLineOf), then InitInstance, Run when it returned TRUE, and ExitInstance.
int AfxWinMain(CWinApp& app, int argc, char** argv);
// The arguments after the program name joined by single blanks, exactly as given (a program
// started without arguments has an empty command line).
std::string CommandLineOf(int argc, char** argv);

// A string of the resource script's string table; empty when absent.
std::string LoadString(UINT nID);
BOOL LoadString(UINT nID, std::string& text);
// An icon of the resource script, or null when there is none with that id.
HICON AfxLoadIcon(UINT nID);
int IconResourceId(HICON hIcon);
