#include "platform/toolkit/MessageBox.h"

#include "platform/toolkit/Host.h"
#include "platform/toolkit/WinApp.h"
#include "platform/toolkit/Wnd.h"

int AfxMessageBox(const std::string& text, UINT nType, UINT) {
    zentrel::ui::MessageBoxRequest req{text, AfxGetAppTitle(), nType, CWnd::GetFocus()};
    return zentrel::ui::host().messageBox(req);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    return AfxMessageBox(LoadString(nIDPrompt), nType, nIDHelp);
}

BOOL MessageBeep(UINT uType) {
    zentrel::ui::host().beep(uType);
    return TRUE;
}
