/*
 * Runs a sheet of tabbed pages: builds its Qt window, creates each page's window on first
 * activation, and carries OK, Cancel and Apply to the pages. DoModal and Create share
 * CreateSheetWindow; afterwards tab changes and SetActivePage meet in ActivatePage, and the
 * buttons' commands in OnCommand. Sheet and pages hold plain pointers to each other, so whichever
 * is destroyed first unlinks itself from the other. While the sheet moves the tab bar itself, a
 * flag keeps the tab handler from activating a page again.
 */
#include "platform/toolkit/PropertySheet.h"

#include <QFrame>
#include <QPushButton>
#include <QTabBar>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "platform/toolkit/Host.h"
#include "platform/toolkit/ModalLoops.h"
#include "platform/toolkit/QtBridge.h"
#include "platform/toolkit/WinApp.h"

using namespace zentrel::ui::detail;
namespace st = zentrel::ui::style;

// --- CPropertyPage

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption)
    : CDialog(nIDTemplate), m_nIDCaption(nIDCaption) {}

// A page may die before its sheet. RemovePage then destroys its window and activates a neighbour
// without calling OnKillActive on the dying page.
CPropertyPage::~CPropertyPage() {
    if (m_pSheet) m_pSheet->RemovePage(this);
}

std::string CPropertyPage::GetCaption() const {
    // A caption in m_strCaption wins over the string id, and that over the template's caption.
    if (!m_strCaption.empty()) return m_strCaption;
    if (m_nIDCaption) return LoadString(m_nIDCaption);
    const auto& dialogs = zentrel::ui::resources().dialogs;
    auto it = dialogs.find(static_cast<int>(m_nIDTemplate));
    return it == dialogs.end() ? std::string() : it->second.caption;
}

void CPropertyPage::SetModified(BOOL bChanged) {
    m_bModified = bChanged != FALSE;
    // The button depends on all pages, so clearing the flag here leaves Apply enabled while
    // another page is modified.
    if (m_pSheet) m_pSheet->UpdateApplyButton();
}

BOOL CPropertyPage::OnSetActive() {
    // The flag is set again when the sheet's window is destroyed or the page is removed, so a page
    // opened anew keeps what its OnInitDialog loaded.
    if (m_bFirstSetActive)
        m_bFirstSetActive = false;
    else
        UpdateData(FALSE);
    return TRUE;
}

BOOL CPropertyPage::OnKillActive() {
    return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}

BOOL CPropertyPage::OnQueryCancel() {
    return TRUE;
}
void CPropertyPage::OnReset() {
    OnCancel();
}
// Empty overrides, so that CDialog's own handling does not run when a page is applied or reset.
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

// --- CPropertySheet

struct CPropertySheet::State {
    std::string caption;
    CWnd* parent = nullptr;
    // Not owned; the order is that of the tabs, so one index serves both.
    std::vector<CPropertyPage*> pages;
    // Index into pages, or -1 while no page is active.
    int active = -1;
    bool modeless = false;
    // QPointer turns null when Qt deletes the widget, so testing it tells whether the window's
    // parts still exist.
    QPointer<QTabBar> tabs;
    QPointer<QWidget> pageArea;
    // Set only while DoModal runs. Its presence makes EndDialog record a result instead of
    // destroying the window.
    std::unique_ptr<zentrel::ui::ModalState> modal;
    // True while the sheet itself changes the tab bar; the currentChanged handler then returns at
    // once.
    bool switching = false;
};

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(LoadString(nIDCaption), pParentWnd, iSelectPage) {}

CPropertySheet::CPropertySheet(const std::string& caption, CWnd* pParentWnd, UINT iSelectPage)
    : m_pState(std::make_unique<State>()) {
    m_pState->caption = caption;
    m_pState->parent = pParentWnd;
    m_psh.nStartPage = iSelectPage;
}

CPropertySheet::~CPropertySheet() {
    // The window goes first, because OnDestroy still walks the pages. Then the back pointers are
    // cleared, so that a page outliving the sheet does not call into it.
    if (GetSafeHwnd()) DestroyWindow();
    for (CPropertyPage* page : m_pState->pages) page->m_pSheet = nullptr;
}

void CPropertySheet::AddPage(CPropertyPage* pPage) {
    if (!pPage || GetPageIndex(pPage) >= 0) return;
    m_pState->pages.push_back(pPage);
    pPage->m_pSheet = this;
    // On an open sheet only the tab is added; the page's window waits for its first activation. Qt
    // makes the first tab of an empty bar current by itself, hence the flag.
    if (m_pState->tabs) {
        QuietScope quiet;
        m_pState->switching = true;
        m_pState->tabs->addTab(toQt(pPage->GetCaption()));
        m_pState->tabs->setCurrentIndex(m_pState->active);
        m_pState->switching = false;
    }
}

void CPropertySheet::RemovePage(CPropertyPage* pPage) {
    const int index = GetPageIndex(pPage);
    if (index >= 0) RemovePage(index);
}

// Activates a neighbour while the indices still hold, then destroys the page's window, unlinks the
// page and closes the gap. The page is not asked whether it may be left.
void CPropertySheet::RemovePage(int nPage) {
    State& s = *m_pState;
    if (nPage < 0 || nPage >= static_cast<int>(s.pages.size())) return;
    CPropertyPage* page = s.pages[static_cast<std::size_t>(nPage)];
    const bool wasActive = s.active == nPage;
    if (GetSafeHwnd() && wasActive && s.pages.size() > 1) {
        // The page that takes its place, or the one before the last.
        const int next = nPage + 1 < static_cast<int>(s.pages.size()) ? nPage + 1 : nPage - 1;
        ActivatePage(next, false);
    }
    if (page->GetSafeHwnd()) page->DestroyWindow();
    page->m_pSheet = nullptr;
    page->m_bFirstSetActive = true;
    s.pages.erase(s.pages.begin() + nPage);
    // With pages 0 to 2 and page 1 active, page 2 was activated above; after the erase it sits at
    // index 1. Removing the last page activated the one before it, whose index stays.
    if (s.active > nPage)
        --s.active;
    else if (s.active == nPage)
        s.active = -1;  // the only page went
    if (s.tabs) {
        // The page is already out of the vector, so a tab change reported by removeTab must not
        // reach ActivatePage.
        s.switching = true;
        s.tabs->removeTab(nPage);
        if (s.active >= 0) s.tabs->setCurrentIndex(s.active);
        s.switching = false;
    }
    UpdateApplyButton();
}

int CPropertySheet::GetPageCount() const {
    return static_cast<int>(m_pState->pages.size());
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const {
    if (nPage < 0 || nPage >= GetPageCount()) return nullptr;
    return m_pState->pages[static_cast<std::size_t>(nPage)];
}

int CPropertySheet::GetPageIndex(const CPropertyPage* pPage) const {
    const auto& pages = m_pState->pages;
    auto it = std::find(pages.begin(), pages.end(), pPage);
    return it == pages.end() ? -1 : static_cast<int>(it - pages.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return GetPage(GetActiveIndex());
}

int CPropertySheet::GetActiveIndex() const {
    // Before the window exists the start page stands in for the active one; it is not checked
    // against the page count here.
    return GetSafeHwnd() ? m_pState->active : static_cast<int>(m_psh.nStartPage);
}

BOOL CPropertySheet::SetActivePage(int nPage) {
    if (nPage < 0 || nPage >= GetPageCount()) return FALSE;
    if (!GetSafeHwnd()) {
        m_psh.nStartPage = static_cast<UINT>(nPage);
        return TRUE;
    }
    return ActivatePage(nPage, true);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) {
    // A page not in this sheet gives index -1, which the other overload refuses.
    return SetActivePage(GetPageIndex(pPage));
}

void CPropertySheet::SetTitle(const std::string& title) {
    m_pState->caption = title;
    if (GetSafeHwnd()) SetWindowText(title);
}

std::string CPropertySheet::GetTitle() const {
    return m_pState->caption;
}

// Leaves the active page, creates the window of the new one if it has none, and shows it.
// checkLeave is false for the first page and for a removal, where OnKillActive must not hold
// things up. FALSE also when the sheet has no window.
BOOL CPropertySheet::ActivatePage(int nPage, bool checkLeave) {
    State& s = *m_pState;
    if (nPage < 0 || nPage >= GetPageCount() || !s.pageArea) return FALSE;
    if (nPage == s.active) return TRUE;
    if (s.active >= 0) {
        CPropertyPage* old = s.pages[static_cast<std::size_t>(s.active)];
        if (checkLeave && old->GetSafeHwnd() && !old->OnKillActive()) {
            // After a click the tab bar already shows the new tab, so a refusal has to put it back
            // on the page that stays.
            s.switching = true;
            if (s.tabs) s.tabs->setCurrentIndex(s.active);
            s.switching = false;
            return FALSE;
        }
        if (old->GetSafeHwnd()) old->ShowWindow(SW_HIDE);
    }
    CPropertyPage* page = s.pages[static_cast<std::size_t>(nPage)];
    if (!page->GetSafeHwnd()) {
        if (!page->CreateFromTemplate(this, true, s.pageArea.data())) return FALSE;
        widgetOf(page)->setAccessibleName(toQt(page->GetCaption()));  // what its tab says
        page->OnInitDialog();
        // OnInitDialog may have destroyed the window, so it is tested again before the page is
        // made active.
        if (!page->GetSafeHwnd()) return FALSE;
    }
    // Set before OnSetActive runs, so a handler asking for the active page gets the new one.
    s.active = nPage;
    if (s.tabs) {
        s.switching = true;
        s.tabs->setCurrentIndex(nPage);
        s.switching = false;
    }
    page->ShowWindow(SW_SHOW);
    page->OnSetActive();
    return TRUE;
}

// Builds the window with tabs, page area and buttons, then opens the start page. FALSE when a
// window exists already, there are no pages, no page's template gives a width, or the start page
// fails. A null parent keeps the one given to the constructor.
BOOL CPropertySheet::CreateSheetWindow(CWnd* pParentWnd, bool modeless) {
    State& s = *m_pState;
    if (GetSafeHwnd() || s.pages.empty()) return FALSE;
    if (pParentWnd) s.parent = pParentWnd;
    s.modeless = modeless;
    const QFont font = dialogFont("MS Shell Dlg", 8);
    const BaseUnits bu = baseUnits(font);
    // The page area fits the largest page.
    int cx = 0, cy = 0;
    const auto& dialogs = zentrel::ui::resources().dialogs;
    // No page window exists yet, so the sizes come from the templates. They are in dialog units
    // and are converted once the largest width and height are known.
    for (CPropertyPage* page : s.pages) {
        auto it = dialogs.find(static_cast<int>(page->GetTemplateId()));
        if (it == dialogs.end()) continue;
        cx = std::max(cx, it->second.cx), cy = std::max(cy, it->second.cy);
    }
    if (cx == 0) return FALSE;
    const QRect pagePx = dluToPixels(bu, 0, 0, cx, cy);
    const QRect margin = dluToPixels(bu, 0, 0, 7, 7), button = dluToPixels(bu, 0, 0, 50, 14),
                gap = dluToPixels(bu, 0, 0, 4, 4);

    QWidget* parentWidget = widgetOf(s.parent);
    // CustomizeWindowHint turns off Qt's default title bar hints, so only the ones listed here
    // appear.
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::Dialog | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    auto* w = new QWidget(parentWidget ? parentWidget->window() : nullptr, flags);
    w->setFont(font);
    registerWidget(w, ControlKind::Window, 0, st::WS_POPUP | st::WS_CAPTION | st::WS_SYSMENU, 0);
    attach(this, w, true);
    SetOwner(s.parent);

    auto* tabs = new QTabBar(w);
    registerWidget(tabs, ControlKind::Tab, AFX_IDC_TAB_CONTROL,
                   st::WS_CHILD | st::WS_VISIBLE | st::WS_TABSTOP, 0);
    tabs->setDrawBase(false);
    tabs->setExpanding(false);
    for (CPropertyPage* page : s.pages) tabs->addTab(toQt(page->GetCaption()));
    const int tabHeight = tabs->sizeHint().height();
    tabs->setGeometry(margin.width(), margin.height(), pagePx.width(), tabHeight);
    auto* frame = new QFrame(w);
    frame->setFrameShape(QFrame::StyledPanel);
    // One pixel larger than the page area on each side, so the border stays visible around it. The
    // area is created after the frame and therefore lies above it.
    frame->setGeometry(margin.width() - 1, margin.height() + tabHeight - 1, pagePx.width() + 2,
                       pagePx.height() + 2);
    auto* area = new QWidget(w);
    area->setGeometry(margin.width(), margin.height() + tabHeight, pagePx.width(), pagePx.height());
    s.tabs = tabs;
    s.pageArea = area;
    // Connected after the tabs were added, so filling the bar activates nothing. Qt reports index
    // -1 when the last tab goes.
    QObject::connect(tabs, &QTabBar::currentChanged, tabs, [this](int index) {
        if (m_pState->switching || index < 0) return;
        ActivatePage(index, true);
    });

    const int buttonsTop = margin.height() + tabHeight + pagePx.height() + margin.height();
    const bool apply = !(m_psh.dwFlags & PSH_NOAPPLYNOW);
    struct ButtonDef {
        int id;
        const char* text;
        std::uint32_t style;
    };
    std::vector<ButtonDef> buttons{{IDOK, "OK", st::BS_DEFPUSHBUTTON}, {IDCANCEL, "Cancel", st::BS_PUSHBUTTON}};
    if (apply) buttons.push_back({ID_APPLY_NOW, "&Apply", st::BS_PUSHBUTTON});
    // Starts the row so that its last button ends at the page area's right edge. With margin 11,
    // page width 400 and three buttons 75 wide and 6 apart, x is 11 + 400 - 225 - 12 = 174, and
    // the row ends at 174 + 237 = 411.
    int x = margin.width() + pagePx.width() - static_cast<int>(buttons.size()) * button.width() -
            static_cast<int>(buttons.size() - 1) * gap.width();
    for (const ButtonDef& def : buttons) {
        auto* b = new QPushButton(w);
        b->setAutoDefault(false);
        b->setDefault(def.id == IDOK);
        registerWidget(b, ControlKind::PushButton, def.id,
                       st::WS_CHILD | st::WS_VISIBLE | st::WS_TABSTOP | def.style, 0);
        setControlText(b, def.text);
        b->setGeometry(x, buttonsTop, button.width(), button.height());
        x += button.width() + gap.width();
        QObject::connect(b, &QAbstractButton::clicked, b, [b] {
            if (!QuietScope::quiet()) sendCommand(b, BN_CLICKED);
        });
        // Nothing is modified yet; UpdateApplyButton enables it once a page calls SetModified.
        if (def.id == ID_APPLY_NOW) b->setEnabled(false);
    }
    w->setFixedSize(2 * margin.width() + pagePx.width(), buttonsTop + button.height() + margin.height());
    SetWindowText(s.caption);
    if (m_psh.dwFlags & PSH_USEHICON) {
        SetIcon(m_psh.hIcon, FALSE);
        SetIcon(m_psh.hIcon, TRUE);
    }
    if (QWidget* owner = parentWidget ? parentWidget->window() : nullptr; owner && owner->isVisible())
        w->move(owner->frameGeometry().center() - QPoint(w->width() / 2, w->height() / 2));

    // A start page beyond the end opens the last one: 5 with three pages gives 2.
    const int start = std::clamp(static_cast<int>(m_psh.nStartPage), 0, GetPageCount() - 1);
    // With -1, ActivatePage neither takes the start page for already active nor tries to leave an
    // old one.
    s.active = -1;
    if (!ActivatePage(start, false)) {
        DestroyWindow();
        return FALSE;
    }
    OnInitDialog();
    // OnInitDialog may have closed the sheet, which counts as a failure to open.
    return GetSafeHwnd() ? TRUE : FALSE;
}

int CPropertySheet::DoModal() {
    if (!CreateSheetWindow(m_pState->parent, false)) return -1;
    // Made only after the window is up: an EndDialog during creation destroys the window directly,
    // and DoModal returns -1.
    m_pState->modal = std::make_unique<zentrel::ui::ModalState>();
    zentrel::ui::ModalState& state = *m_pState->modal;
    // Ended unanswered as by its Cancel button: the pages are not asked.
    zentrel::ui::ModalLoop loop([&state] {
        if (state.ended) return;
        state.ended = true;
        state.result = IDCANCEL;
        if (state.quit) state.quit();
    });
    // The loop's constructor runs the callback at once when loops are being ended already. The
    // sheet is then never shown and returns IDCANCEL.
    if (QWidget* w = state.ended ? nullptr : widgetOf(this)) {
        w->setWindowModality(Qt::ApplicationModal);
        w->show();
        zentrel::ui::host().runModal(*this, state);
    }
    // A run that came back without an answer counts as Cancel. The result is copied first because
    // the reset below frees the object that state refers to.
    const int result = state.ended ? state.result : IDCANCEL;
    // Reset before the window is destroyed, so OnDestroy finds no modal run to end.
    m_pState->modal.reset();
    if (GetSafeHwnd()) DestroyWindow();
    return result;
}

BOOL CPropertySheet::Create(CWnd* pParentWnd, DWORD, DWORD) {
    m_psh.dwFlags |= PSH_MODELESS;
    if (!CreateSheetWindow(pParentWnd, true)) return FALSE;
    if (QWidget* w = widgetOf(this)) w->show();
    return TRUE;
}

void CPropertySheet::EndDialog(int nEndID) {
    // In a modal run only the first call counts. The window stays until the loop has returned and
    // DoModal destroys it, so a handler still running keeps its window. A modeless sheet is
    // destroyed at once.
    if (auto& modal = m_pState->modal) {
        if (modal->ended) return;
        modal->ended = true;
        modal->result = nEndID;
        if (modal->quit) modal->quit();
        return;
    }
    DestroyWindow();
}

BOOL CPropertySheet::IsModeless() const {
    return m_pState->modeless ? TRUE : FALSE;
}
BOOL CPropertySheet::IsModalRunning() const {
    return m_pState->modal && !m_pState->modal->ended ? TRUE : FALSE;
}

BOOL CPropertySheet::OnInitDialog() {
    return TRUE;
}

// The active page must first agree to be left, which saves its controls; then each page with a
// window gets OnApply. The first refusal stops the round: pages before it have been applied, but
// the modified flags all stay set.
bool CPropertySheet::ApplyPages() {
    State& s = *m_pState;
    if (CPropertyPage* active = GetActivePage(); active && active->GetSafeHwnd() && !active->OnKillActive())
        return false;
    // A copy: a page's handler may add or remove pages.
    const std::vector<CPropertyPage*> pages = s.pages;
    for (CPropertyPage* page : pages) {
        // Skips pages that an earlier handler removed and pages that were never opened.
        if (GetPageIndex(page) < 0 || !page->GetSafeHwnd()) continue;
        if (!page->OnApply()) return false;
        // A handler may have closed the sheet, and then there is nothing left to go on with.
        if (!GetSafeHwnd()) return false;
    }
    for (CPropertyPage* page : s.pages) page->m_bModified = false;
    UpdateApplyButton();
    return true;
}

// Only the active page can refuse; after that, every page that has a window is reset.
bool CPropertySheet::CancelPages() {
    if (CPropertyPage* active = GetActivePage(); active && active->GetSafeHwnd() && !active->OnQueryCancel())
        return false;
    const std::vector<CPropertyPage*> pages = m_pState->pages;
    for (CPropertyPage* page : pages)
        if (GetPageIndex(page) >= 0 && page->GetSafeHwnd()) page->OnReset();
    return true;
}

void CPropertySheet::UpdateApplyButton() {
    if (!GetSafeHwnd()) return;
    bool modified = false;
    for (CPropertyPage* page : m_pState->pages) modified = modified || page->m_bModified;
    // Null when the sheet was built with PSH_NOAPPLYNOW.
    if (CWnd* apply = GetDlgItem(ID_APPLY_NOW)) apply->EnableWindow(modified ? TRUE : FALSE);
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) != BN_CLICKED) return CWnd::OnCommand(wParam, lParam);
    switch (LOWORD(wParam)) {
        case IDOK:
            // The window is tested again because a page's handler may have closed the sheet
            // meanwhile.
            if (ApplyPages() && GetSafeHwnd()) EndDialog(IDOK);
            return TRUE;
        case IDCANCEL:
            if (CancelPages() && GetSafeHwnd()) EndDialog(IDCANCEL);
            return TRUE;
        case ID_APPLY_NOW:
            ApplyPages();
            return TRUE;
        default:
            return CWnd::OnCommand(wParam, lParam);
    }
}

void CPropertySheet::OnClose() {
    // The close box takes the path of the Cancel button, so the active page's OnQueryCancel can
    // keep the sheet open.
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void CPropertySheet::OnDestroy() {
    State& s = *m_pState;
    // Prepares the pages for the sheet to be opened again.
    for (CPropertyPage* page : s.pages) page->m_bFirstSetActive = true;
    s.active = -1;
    // The window went while its modal loop was still running: the loop is ended as by Cancel. A
    // result already recorded is left as it is.
    if (s.modal && !s.modal->ended) {
        s.modal->ended = true;
        s.modal->result = IDCANCEL;
        if (s.modal->quit) s.modal->quit();
    }
    CWnd::OnDestroy();
}
