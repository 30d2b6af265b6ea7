#pragma once
// Message boxes and the beep.
#include <string>
#include <vector>

#include "platform/toolkit/ToolkitTypes.h"

// Shows a message box owned by the active window, captioned with the application's name.
// Returns the button pressed (IDOK, IDCANCEL, ...).
int AfxMessageBox(const std::string& text, UINT nType = MB_OK, UINT nIDHelp = 0);
// The same with a string of the string table.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = (UINT)-1);
// The sound for a type (MB_OK, MB_ICONHAND, ...; MB_DEFAULT_BEEP the default one).
BOOL MessageBeep(UINT uType);

// The button a box is answered with when nobody answers it: Cancel where there is one, No
// for a Yes/No question, else OK.
int SafeMessageBoxAnswer(UINT nType);

namespace zentrel::ui {

// While one lives, message boxes are not shown: each is answered with its safe button and its
// text kept. For the editor's checks run on input that came from elsewhere (a file), whose
// messages go back to whoever sent it.
class MessageBoxCapture {
public:
    MessageBoxCapture();
    ~MessageBoxCapture();
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;
    const std::vector<std::string>& texts() const { return m_texts; }

private:
    friend int ::AfxMessageBox(const std::string&, UINT, UINT);
    MessageBoxCapture* m_pOuter;
    std::vector<std::string> m_texts;
};

}  // namespace zentrel::ui
