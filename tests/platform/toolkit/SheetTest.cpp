// Property sheets: pages created on first activation, the OK sequence over the created pages,
// pages added and removed while open, modal and modeless runs.
#include "TestResources.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/PropertySheet.h"
#include "platform/toolkit/WinApp.h"
#include "platform/toolkit/testing/ToolkitTest.h"

namespace zentrel::test {
namespace {

// Checks the order in which a property sheet calls its pages and which pages have a window at each
// point. LogPage appends its name and the step to this shared list, so the calls of several pages
// stand in one sequence. Two flags on a page let a test make it refuse to be left or applied. The
// list is global and outlives a test, so SetUp empties it.
std::vector<std::string> g_log;

class LogPage : public CPropertyPage {
public:
    // With caption 0 the page shows the caption of its template; otherwise the string with that id
    // is used.
    LogPage(const char* name, UINT tpl, UINT caption = 0) : CPropertyPage(tpl, caption), m_name(name) {}
    std::string m_name;
    // Answers the page gives when the sheet applies it or wants to leave it; both agree by
    // default.
    BOOL m_bApplyResult = TRUE, m_bLeave = TRUE;
    std::string m_strText;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        if (m_nTemplate() != IDD_PAGE_C) DDX_Text(pDX, IDC_PAGE_EDIT, m_strText);
    }
    BOOL OnInitDialog() override {
        g_log.push_back(m_name + ":init");
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override {
        g_log.push_back(m_name + ":set");
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override {
        g_log.push_back(m_name + ":kill");
        // The call is logged even when the page refuses. With m_bLeave FALSE the base class is not
        // asked at all.
        return m_bLeave && CPropertyPage::OnKillActive();
    }
    BOOL OnApply() override {
        g_log.push_back(m_name + ":apply");
        // The flag alone decides; the base class is not called.
        return m_bApplyResult;
    }

private:
    UINT m_nTemplate() const { return GetTemplateId(); }
};

class SheetTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        installTestResources();
        g_log.clear();
    }
    // Sheets are given pointers to these pages. As fixture members they outlive the sheets, which
    // are locals of the test bodies.
    LogPage a_{"A", IDD_PAGE_A}, b_{"B", IDD_PAGE_B, IDS_PAGE_B}, c_{"C", IDD_PAGE_C};
};

TEST_F(SheetTest, OkAppliesTheCreatedPagesInOrder) {
    CPropertySheet sheet("Sheet");
    sheet.AddPage(&a_);
    sheet.AddPage(&b_);
    sheet.AddPage(&c_);
    host_.onNextModal([&](CWnd& w) {
        EXPECT_EQ(g_log, (std::vector<std::string>{"A:init", "A:set"}));
        EXPECT_FALSE(b_.GetSafeHwnd());  // not yet activated
        // Jumps from page 0 straight to page 2, so page B never gets a window and is missing from
        // the OK sequence below.
        EXPECT_TRUE(sheet.SetActivePage(2));
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        // Drops the entries of the switch itself, leaving only what OK causes.
        g_log.clear();
        static_cast<CButton*>(w.GetDlgItem(IDOK))->Click();
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    // The active page is asked to let go first, then the created pages are applied in sheet order,
    // not in order of activation.
    EXPECT_EQ(g_log, (std::vector<std::string>{"C:kill", "A:apply", "C:apply"}));
    EXPECT_FALSE(sheet.GetSafeHwnd());
    EXPECT_EQ(host_.modalTitles, std::vector<std::string>{"Sheet"});
}

TEST_F(SheetTest, AFalseApplyKeepsTheSheetOpen) {
    CPropertySheet sheet("Sheet");
    sheet.AddPage(&a_);
    sheet.AddPage(&b_);
    b_.m_bApplyResult = FALSE;
    host_.onNextModal([&](CWnd& w) {
        // Page B has to be created first, since OK applies only created pages and would not meet
        // its refusal otherwise.
        sheet.SetActivePage(1);
        w.GetDlgItem(IDOK)->SendMessage(WM_NULL);
        w.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_TRUE(sheet.IsModalRunning());
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        // Cancel closes the sheet although page B would still refuse an apply.
        w.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(SheetTest, AFalseKillActiveKeepsThePage) {
    CPropertySheet sheet("Sheet");
    sheet.AddPage(&a_);
    sheet.AddPage(&b_);
    a_.m_bLeave = FALSE;
    host_.onNextModal([&](CWnd& w) {
        EXPECT_FALSE(sheet.SetActivePage(1));
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        // The old page is asked before the new one is created, so a refusal leaves page B without
        // a window.
        EXPECT_FALSE(b_.GetSafeHwnd());
        a_.m_bLeave = TRUE;
        static_cast<CButton*>(w.GetDlgItem(IDCANCEL))->Click();
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(SheetTest, StandardButtonsCaptionsAndDataOfPages) {
    CPropertySheet sheet(IDS_HELLO);
    // The flag tells the sheet to use hIcon; both are set before Create so that the window starts
    // with the icon.
    sheet.m_psh.dwFlags |= PSH_USEHICON;
    sheet.m_psh.hIcon = AfxLoadIcon(IDI_ONE);
    sheet.AddPage(&a_);
    sheet.AddPage(&b_);
    a_.m_strText = "from member";
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(sheet.GetWindowText(), "Hello");
    EXPECT_EQ(sheet.GetIcon(FALSE), AfxLoadIcon(IDI_ONE));
    EXPECT_EQ(b_.GetCaption(), "Page B");  // string id
    EXPECT_EQ(a_.GetCaption(), "Page A");  // template caption
    for (int id : {IDOK, IDCANCEL, ID_APPLY_NOW}) EXPECT_NE(sheet.GetDlgItem(id), nullptr) << id;
    EXPECT_FALSE(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled());
    // Apply stays disabled until a page reports a change, and a successful apply disables it
    // again.
    a_.SetModified();
    EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled());
    EXPECT_EQ(a_.GetDlgItemText(IDC_PAGE_EDIT), "from member");
    a_.SetDlgItemText(IDC_PAGE_EDIT, "typed");
    static_cast<CButton*>(sheet.GetDlgItem(ID_APPLY_NOW))->Click();
    EXPECT_EQ(a_.m_strText, "typed");  // the active page saved on apply
    EXPECT_FALSE(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled());
    EXPECT_TRUE(sheet.GetSafeHwnd());  // Apply does not close
    // A page window lives inside the sheet.
    EXPECT_EQ(a_.GetParent(), &sheet);
}

TEST_F(SheetTest, PagesAddedAndRemovedWhileTheModelessSheetIsOpen) {
    CPropertySheet sheet("Sheet");
    sheet.AddPage(&a_);
    sheet.AddPage(&b_);
    ASSERT_TRUE(sheet.Create());
    EXPECT_TRUE(sheet.IsModeless());
    EXPECT_TRUE(sheet.IsWindowVisible());
    sheet.SetActivePage(1);
    // Added at the end; created only when activated; the visible page stays.
    sheet.AddPage(&c_);
    EXPECT_EQ(sheet.GetPageCount(), 3);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_FALSE(c_.GetSafeHwnd());
    sheet.SetActivePage(&c_);
    EXPECT_TRUE(c_.GetSafeHwnd());
    // Page B is active at index 1 with page A before it, the position the next removal shifts.
    sheet.SetActivePage(1);
    // Removing a page before the active one keeps the active page.
    sheet.RemovePage(&a_);
    EXPECT_EQ(sheet.GetActivePage(), &b_);
    // The same page stays active while its index drops from 1 to 0.
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_FALSE(a_.GetSafeHwnd());
    // Removing the active page activates the one that takes its place.
    sheet.RemovePage(&b_);
    EXPECT_EQ(sheet.GetActivePage(), &c_);
    EXPECT_TRUE(c_.IsWindowVisible());
    sheet.AddPage(&a_);
    // Page A comes back behind page C: the list is now C, A. Its removal destroyed only its
    // window, so the object can be added again.
    EXPECT_EQ(sheet.GetPageIndex(&a_), 1);
    // OK closes a modeless sheet; the object stays.
    static_cast<CButton*>(sheet.GetDlgItem(IDOK))->Click();
    EXPECT_FALSE(sheet.GetSafeHwnd());
    EXPECT_FALSE(c_.GetSafeHwnd());
    // Closing destroys the windows but keeps the list of pages.
    EXPECT_EQ(sheet.GetPageCount(), 2);
}

}  // namespace
}  // namespace zentrel::test
