#pragma once
// CDialog: a window built from a dialog template of the resource script, run modally
// (DoModal / EndDialog) or created modeless (Create).
#include <memory>

#include "platform/toolkit/Wnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate = 0, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window, runs OnInitDialog and the modal loop until EndDialog; destroys the
    // window and returns the result. -1 when the template does not exist.
    virtual int DoModal();
    // Creates the window modeless (shown when the template has the visible style).
    virtual BOOL Create(UINT nIDTemplate = 0, CWnd* pParentWnd = nullptr);
    // Ends a modal run with the result; a modeless dialog is hidden.
    void EndDialog(int nResult);
    BOOL IsModalRunning() const;
    // The result given to EndDialog by the last run.
    int GetModalResult() const;

    UINT GetTemplateId() const { return m_nIDTemplate; }
    // Dialog units to pixels by this dialog's font.
    void MapDialogRect(CRect* pRect) const;
    void GotoDlgCtrl(CWnd* pWndCtrl);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;
    void OnDestroy() override;
    // Builds this dialog's window from the template (as a child of `parentWidget` for pages).
    BOOL CreateFromTemplate(CWnd* pParentWnd, bool child, void* parentWidget);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    struct Modal;
    std::unique_ptr<Modal> m_pModal;
    int m_nModalResult = 0;
    friend class CPropertySheet;
};
