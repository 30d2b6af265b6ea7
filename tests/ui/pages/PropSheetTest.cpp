// The configuration window: its tabs by rights and controlling utility, the single OK button,
// the start page, closing on OK's button release, and the page set following the monitor tick.
#include <QTest>
#include <cstdlib>

#include "PagesFixture.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"

namespace zentrel::test {
namespace {

// Stand-ins for the pages that the sheet will hold later.
class StandInPage : public CPropertyPage {
public:
    explicit StandInPage(UINT nCaption) : CPropertyPage(IDD_STATISTIC_PAGE, nCaption) {}
    int m_nSetActive = 0;
    BOOL OnSetActive() override {
        ++m_nSetActive;
        return CPropertyPage::OnSetActive();
    }
};

class TestSheet : public CQuPropSheet {
public:
    TestSheet(CPropertyPage* pProfile, CPropertyPage* pSurvey)
        : CQuPropSheet(IDS_APP_TITLE, nullptr, 0, pProfile, pSurvey) {}
};

class PropSheetTest : public PagesTest {
protected:
    std::vector<std::string> TabsOf(const CPropertySheet& s) const {
        std::vector<std::string> out;
        for (int i = 0; i < s.GetPageCount(); ++i) out.push_back(s.GetPage(i)->GetCaption());
        return out;
    }
    StandInPage profile_{IDS_TAB_PROFILE}, survey_{IDS_TAB_SITE_SURVEY};
    using V = std::vector<std::string>;
};

TEST_F(PropSheetTest, WindowOfTodaysPages) {
    CQuPropSheet& sheet = OpenSheet();
    EXPECT_EQ(sheet.GetWindowText(), "Zentrel Wireless Client Utility");
    EXPECT_EQ(sheet.GetIcon(FALSE), AfxLoadIcon(IDI_APP));
    EXPECT_TRUE(sheet.IsModeless());
    EXPECT_EQ(Tabs(), (V{"Link Status", "Site Survey", "Statistics", "Advanced", "About"}));
    EXPECT_EQ(sheet.GetActivePage(), &sheet.m_SiteSurvPage);  // the start page
    // The register page is built but not shown.
    EXPECT_EQ(sheet.GetPageIndex(&sheet.m_RegSetPage), -1);
}

TEST_F(PropSheetTest, SingleOkButtonWhereApplyWas) {
    CQuPropSheet& sheet = OpenSheet();
    CWnd* ok = sheet.GetDlgItem(IDOK);
    CWnd* apply = sheet.GetDlgItem(ID_APPLY_NOW);
    EXPECT_TRUE(ok->IsWindowVisible());
    EXPECT_TRUE(ok->IsWindowEnabled());
    EXPECT_FALSE(sheet.GetDlgItem(IDCANCEL)->IsWindowVisible());
    EXPECT_FALSE(apply->IsWindowVisible());
    CRect okRect, applyRect, cancelRect;
    ok->GetWindowRect(&okRect);
    apply->GetWindowRect(&applyRect);
    sheet.GetDlgItem(IDCANCEL)->GetWindowRect(&cancelRect);
    EXPECT_EQ(okRect, applyRect);
    EXPECT_GT(okRect.left, cancelRect.left);  // the rightmost place
}

TEST_F(PropSheetTest, ReleasingTheLeftButtonOnOkClosesTheWindowAndKeepsTheObject) {
    CQuPropSheet& sheet = OpenSheet();
    QWidget* ok = ui::testing::widgetOf(sheet.GetDlgItem(IDOK));
    // A release elsewhere does nothing.
    QTest::mouseClick(ui::testing::widgetOf(sheet.GetDlgItem(AFX_IDC_TAB_CONTROL)), Qt::LeftButton);
    ASSERT_TRUE(sheet.GetSafeHwnd());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(sheet.GetSafeHwnd());
    EXPECT_EQ(sheet.GetPageCount(), 5);
    // Its pages stop polling with it.
    driver_->clearRequests();
    Tick(3);
    EXPECT_TRUE(driver_->requests().empty());
}

TEST_F(PropSheetTest, ProfileTabByRightsAndControllingUtility) {
    struct Case {
        int admin, tool;
        bool profile;
    } cases[] = {{1, 0, true},
                 {1, 1, true},
                 {1, CONFIG_TOOL_ZERO_CONFIG, false},
                 {0, 0, false},
                 {0, CONFIG_TOOL_ZERO_CONFIG, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "admin " << c.admin << " tool " << c.tool);
        G_bAdministrator = c.admin;
        G_enumConfigTool = c.tool;
        TestSheet sheet(&profile_, &survey_);
        ASSERT_TRUE(sheet.Create());
        if (c.profile)
            EXPECT_EQ(TabsOf(sheet), (V{"Profile", "Link Status", "Site Survey", "Statistics", "Advanced", "About"}));
        else
            EXPECT_EQ(TabsOf(sheet), (V{"Link Status", "Site Survey", "Statistics", "Advanced", "About"}));
        EXPECT_EQ(sheet.GetActivePage(), &survey_);  // Site Survey is the start page
        sheet.DestroyWindow();
    }
}

TEST_F(PropSheetTest, PageSetFollowsZeroConfigurationWithinOneRefresh) {
    G_bAdministrator = 1;
    TestSheet sheet(&profile_, &survey_);
    ASSERT_TRUE(sheet.Create());
    sheet.SetActivePage(&sheet.m_StatisticPage);
    sheet.RefreshPageSet();  // nothing changed
    EXPECT_EQ(sheet.GetPageCount(), 6);

    G_enumConfigTool = CONFIG_TOOL_ZERO_CONFIG;
    sheet.RefreshPageSet();
    EXPECT_EQ(TabsOf(sheet), (V{"Link Status", "Site Survey", "Statistics", "Advanced", "About"}));
    EXPECT_EQ(sheet.GetActivePage(), &sheet.m_StatisticPage);
    sheet.RefreshPageSet();
    EXPECT_EQ(sheet.GetPageCount(), 5);

    // Back: the profile page returns at the end, its window made, the visible tab unchanged.
    G_enumConfigTool = 0;
    profile_.m_nSetActive = 0;
    sheet.RefreshPageSet();
    EXPECT_EQ(TabsOf(sheet), (V{"Link Status", "Site Survey", "Statistics", "Advanced", "About", "Profile"}));
    EXPECT_EQ(profile_.m_nSetActive, 1);
    EXPECT_TRUE(profile_.GetSafeHwnd());
    EXPECT_EQ(sheet.GetActivePage(), &sheet.m_StatisticPage);

    // Rights lost while open: the same as Zero Configuration.
    G_bAdministrator = 0;
    sheet.RefreshPageSet();
    EXPECT_EQ(sheet.GetPageIndex(&profile_), -1);
}

TEST_F(PropSheetTest, RemovingTheVisibleProfileTabShowsTheNext) {
    G_bAdministrator = 1;
    TestSheet sheet(&profile_, nullptr);
    ASSERT_TRUE(sheet.Create());
    ASSERT_EQ(sheet.GetActivePage(), &profile_);  // no site survey yet: the first tab
    G_enumConfigTool = CONFIG_TOOL_ZERO_CONFIG;
    sheet.RefreshPageSet();
    EXPECT_EQ(sheet.GetActivePage(), &sheet.m_LinkStatusPage);
    EXPECT_TRUE(sheet.m_LinkStatusPage.IsWindowVisible());
}

TEST_F(PropSheetTest, RefreshWithoutAWindowDoesNothing) {
    G_bAdministrator = 1;
    TestSheet sheet(&profile_, &survey_);
    G_enumConfigTool = CONFIG_TOOL_ZERO_CONFIG;
    sheet.RefreshPageSet();
    EXPECT_EQ(sheet.GetPageCount(), 6);
}

TEST_F(PropSheetTest, RegisterPageOnRequestAndTheProfilePageStillFound) {
    setenv(kRegisterPageEnvironment, "1", 1);
    G_bAdministrator = 1;
    TestSheet sheet(&profile_, &survey_);
    unsetenv(kRegisterPageEnvironment);
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(TabsOf(sheet),
              (V{"Profile", "Link Status", "Site Survey", "Statistics", "Advanced", "About", "Setting Register"}));
    // Six pages, one of them the register page: the profile page goes all the same.
    G_enumConfigTool = CONFIG_TOOL_ZERO_CONFIG;
    sheet.RefreshPageSet();
    EXPECT_EQ(TabsOf(sheet), (V{"Link Status", "Site Survey", "Statistics", "Advanced", "About", "Setting Register"}));
    // Any other value of the variable keeps the page out.
    setenv(kRegisterPageEnvironment, "yes", 1);
    CQuPropSheet other(IDS_APP_TITLE);
    unsetenv(kRegisterPageEnvironment);
    EXPECT_EQ(other.GetPageIndex(&other.m_RegSetPage), -1);
}

}  // namespace
}  // namespace zentrel::test
