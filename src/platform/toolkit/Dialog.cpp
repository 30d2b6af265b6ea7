/*
 * Carries a dialog from its template to a result. DoModal and Create both build the window through
 * CreateFromTemplate and then call OnInitDialog. A clicked button arrives in OnCommand, which
 * calls OnOK or OnCancel, and these lead to EndDialog. In a modal run the outcome travels through
 * the state in m_pModal: EndDialog, or OnDestroy if the window goes first, marks it ended and
 * calls quit, and DoModal then reads the result and destroys the window. Without that state
 * EndDialog records the result and hides the window.
 */
#include "platform/toolkit/Dialog.h"

#include <QLineEdit>
#include <QWidget>

#include "platform/toolkit/Host.h"
#include "platform/toolkit/ModalLoops.h"
#include "platform/toolkit/QtBridge.h"

using namespace zentrel::ui::detail;

struct CDialog::Modal {
    zentrel::ui::ModalState state;
};

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
    if (GetSafeHwnd()) DestroyWindow();
}

// Returns FALSE with nothing built when this object already has a window or the template id is
// unknown; DoModal turns that into -1.
BOOL CDialog::CreateFromTemplate(CWnd* pParentWnd, bool child, void* parentWidget) {
    if (GetSafeHwnd()) return FALSE;
    const auto& dialogs = zentrel::ui::resources().dialogs;
    auto it = dialogs.find(static_cast<int>(m_nIDTemplate));
    if (it == dialogs.end()) return FALSE;
    QWidget* parent = child ? static_cast<QWidget*>(parentWidget) : widgetOf(pParentWnd);
    QWidget* w = buildDialog(it->second, parent, child);
    attach(this, w, true);
    if (!child) SetOwner(pParentWnd);
    return TRUE;
}

int CDialog::DoModal() {
    if (!CreateFromTemplate(m_pParentWnd, false, nullptr)) return -1;
    m_pModal = std::make_unique<Modal>();
    zentrel::ui::ModalLoop loop([this] {
        if (m_pModal && !m_pModal->state.ended) EndDialog(IDCANCEL);
    });
    QWidget* w = widgetOf(this);
    w->setWindowModality(Qt::ApplicationModal);
    OnInitDialog();
    // OnInitDialog may already have ended the dialog or destroyed its window; then nothing is
    // shown and no loop is entered.
    if (!m_pModal->state.ended && GetSafeHwnd()) {
        widgetOf(this)->show();
        zentrel::ui::host().runModal(*this, m_pModal->state);
    }
    // A loop that returns without an EndDialog counts as cancelled. The result is read out before
    // reset() frees the state.
    const int result = m_pModal->state.ended ? m_pModal->state.result : IDCANCEL;
    m_nModalResult = result;
    m_pModal.reset();
    if (GetSafeHwnd()) DestroyWindow();
    return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    if (nIDTemplate) m_nIDTemplate = nIDTemplate;
    if (pParentWnd) m_pParentWnd = pParentWnd;
    if (!CreateFromTemplate(m_pParentWnd, false, nullptr)) return FALSE;
    OnInitDialog();
    const auto& tpl = zentrel::ui::resources().dialogs.at(static_cast<int>(m_nIDTemplate));
    if (GetSafeHwnd() && (tpl.style & zentrel::ui::style::WS_VISIBLE)) widgetOf(this)->show();
    return GetSafeHwnd() ? TRUE : FALSE;
}

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    if (m_pModal) {
        // The first call decides the run: after EndDialog(IDOK) a later EndDialog(IDCANCEL) leaves
        // state.result at IDOK, and DoModal copies that back into m_nModalResult.
        if (m_pModal->state.ended) return;
        m_pModal->state.ended = true;
        m_pModal->state.result = nResult;
        if (m_pModal->state.quit) m_pModal->state.quit();
        return;
    }
    ShowWindow(SW_HIDE);
}

BOOL CDialog::IsModalRunning() const {
    return m_pModal && !m_pModal->state.ended ? TRUE : FALSE;
}
int CDialog::GetModalResult() const {
    return m_nModalResult;
}

void CDialog::MapDialogRect(CRect* pRect) const {
    if (!pRect) return;
    QWidget* w = widgetOf(this);
    // Without a window there is no font to ask, so the default 8 point dialog font supplies the
    // units.
    const BaseUnits bu = baseUnits(w ? w->font() : dialogFont("MS Shell Dlg", 8));
    const QRect r = dluToPixels(bu, pRect->left, pRect->top, pRect->Width(), pRect->Height());
    *pRect = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
    if (!pWndCtrl) return;
    pWndCtrl->SetFocus();
    // An edit reached this way has its text selected, ready to be typed over.
    if (auto* edit = qobject_cast<QLineEdit*>(widgetOf(pWndCtrl))) edit->selectAll();
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // When UpdateData(TRUE) fails the dialog stays open, since EndDialog is not reached.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
    }
    return CWnd::OnCommand(wParam, lParam);
}

void CDialog::OnClose() {
    // The close box is the Cancel button of a dialog.
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void CDialog::OnDestroy() {
    // A modal dialog destroyed while it runs ends its loop.
    if (m_pModal && !m_pModal->state.ended) {
        m_pModal->state.ended = true;
        m_pModal->state.result = IDCANCEL;
        if (m_pModal->state.quit) m_pModal->state.quit();
    }
    CWnd::OnDestroy();
}
