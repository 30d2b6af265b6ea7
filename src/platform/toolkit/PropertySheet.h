#pragma once
// Property sheets and their pages. A sheet shows one page at a time under a row of tabs, with
// the buttons OK (1), Cancel (2) and Apply (12321). A page's window is created when the page
// is first activated. OK runs OnKillActive on the active page and then OnApply on every page
// whose window exists, in page order; a FALSE keeps the sheet open.
#include <memory>
#include <string>

#include "platform/toolkit/Dialog.h"

inline constexpr DWORD PSH_USEHICON = 0x2, PSH_NOAPPLYNOW = 0x80, PSH_MODELESS = 0x400;
inline constexpr int AFX_IDC_TAB_CONTROL = 0x3020;

struct PROPSHEETHEADER {
    DWORD dwFlags = 0;
    HICON hIcon = nullptr;
    UINT nStartPage = 0;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    // The tab shows string nIDCaption, or the template's caption when 0.
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
    ~CPropertyPage() override;

    std::string GetCaption() const;
    // Enables the sheet's Apply button while any page is modified.
    void SetModified(BOOL bChanged = TRUE);
    BOOL IsModified() const { return m_bModified ? TRUE : FALSE; }
    CPropertySheet* GetSheet() const { return m_pSheet; }

    // The page becomes the visible one (its window exists). The first time it keeps what
    // OnInitDialog loaded; later it loads the members again.
    virtual BOOL OnSetActive();
    // The page is about to be left: FALSE keeps it. Saves the controls into the members.
    virtual BOOL OnKillActive();
    // OK or Apply: FALSE keeps the sheet open. Calls OnOK.
    virtual BOOL OnApply();
    virtual BOOL OnQueryCancel();
    // Cancel: calls OnCancel.
    virtual void OnReset();
    void OnOK() override;
    void OnCancel() override;

protected:
    std::string m_strCaption;

private:
    friend class CPropertySheet;
    CPropertySheet* m_pSheet = nullptr;
    UINT m_nIDCaption = 0;
    bool m_bModified = false;
    bool m_bFirstSetActive = true;
};

class CPropertySheet : public CWnd {
public:
    CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    CPropertySheet(const std::string& caption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CPropertySheet() override;

    // Pages may be added and removed while the sheet is open; removing the active page
    // activates the one that takes its place (or the one before it, for the last page).
    void AddPage(CPropertyPage* pPage);
    void RemovePage(CPropertyPage* pPage);
    void RemovePage(int nPage);
    int GetPageCount() const;
    CPropertyPage* GetPage(int nPage) const;
    int GetPageIndex(const CPropertyPage* pPage) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    // FALSE when the index is out of range or the page being left refuses (OnKillActive).
    BOOL SetActivePage(int nPage);
    BOOL SetActivePage(CPropertyPage* pPage);
    void SetTitle(const std::string& title);
    std::string GetTitle() const;

    // Modal run until OK or Cancel; IDOK / IDCANCEL, -1 when no page could be created.
    virtual int DoModal();
    // Modeless window; OK, Cancel and the close box destroy it. dwStyle is accepted as the
    // host's default.
    virtual BOOL Create(CWnd* pParentWnd = nullptr, DWORD dwStyle = static_cast<DWORD>(-1),
                        DWORD dwExStyle = 0);
    void EndDialog(int nEndID);
    BOOL IsModeless() const;
    BOOL IsModalRunning() const;

    virtual BOOL OnInitDialog();

    PROPSHEETHEADER m_psh;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;
    void OnDestroy() override;

private:
    struct State;
    std::unique_ptr<State> m_pState;
    BOOL CreateSheetWindow(CWnd* pParentWnd, bool modeless);
    BOOL ActivatePage(int nPage, bool checkLeave);
    bool ApplyPages();
    bool CancelPages();
    void UpdateApplyButton();
    friend class CPropertyPage;
};
