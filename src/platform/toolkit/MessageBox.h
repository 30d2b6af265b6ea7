#pragma once
// Message boxes and the beep.
#include <string>

#include "platform/toolkit/ToolkitTypes.h"

// Shows a message box owned by the active window, captioned with the application's name.
// Returns the button pressed (IDOK, IDCANCEL, ...).
int AfxMessageBox(const std::string& text, UINT nType = MB_OK, UINT nIDHelp = 0);
// The same with a string of the string table.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = (UINT)-1);
// The sound for a type (MB_OK, MB_ICONHAND, ...; MB_DEFAULT_BEEP the default one).
BOOL MessageBeep(UINT uType);
