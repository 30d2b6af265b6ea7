/*
 * Answers a message box request in one of three ways, tried in this order: a live capture keeps
 * the text, a program ending its modal loops gets no box, and otherwise the host shows it. The
 * first two return the safe button.
 */
#include "platform/toolkit/MessageBox.h"

#include "platform/toolkit/Host.h"
#include "platform/toolkit/ModalLoops.h"
#include "platform/toolkit/WinApp.h"
#include "platform/toolkit/Wnd.h"

namespace {
zentrel::ui::MessageBoxCapture* g_pCapture = nullptr;
}

zentrel::ui::MessageBoxCapture::MessageBoxCapture() : m_pOuter(g_pCapture) {
    g_pCapture = this;
}

zentrel::ui::MessageBoxCapture::~MessageBoxCapture() {
    // Captures nest, so they must be destroyed in the reverse order of their creation.
    g_pCapture = m_pOuter;
}

int SafeMessageBoxAnswer(UINT nType) {
    // The mask drops icon and default-button flags: MB_YESNO | MB_ICONQUESTION still answers IDNO.
    switch (nType & MB_TYPEMASK) {
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
            return IDCANCEL;
        case MB_YESNO:
            return IDNO;
        default:
            return IDOK;
    }
}

int AfxMessageBox(const std::string& text, UINT nType, UINT) {
    if (g_pCapture) {
        g_pCapture->m_texts.push_back(text);
        return SafeMessageBoxAnswer(nType);
    }
    // The program is ending: nobody is there to answer.
    if (zentrel::ui::endingModalLoops()) return SafeMessageBoxAnswer(nType);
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
