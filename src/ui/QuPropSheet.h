#pragma once
// CQuPropSheet: the configuration window. A modeless tabbed sheet whose pages are its members;
// it decides which pages are in the tab row, where it starts and how it closes, and keeps the
// page set in step with who controls the adapter and with the user's rights.
#include <string>

#include "platform/toolkit/PropertySheet.h"
#include "settings/ProfilePage.h"
#include "settings/SysConfigPage.h"
#include "ui/AboutPage.h"
#include "ui/AdvancePage.h"
#include "ui/LinkStatusPage.h"
#include "ui/RegSetPage.h"
#include "ui/SiteSurvPage.h"
#include "ui/StatisticPage.h"

// Who configures the adapter: 2 while Windows Zero Configuration has it. Refreshed by the
// tray agent's monitor tick.
extern int G_enumConfigTool;
inline constexpr int CONFIG_TOOL_ZERO_CONFIG = 2;

// Set to "1" to show the engineers' register page as the last tab.
inline constexpr const char* kRegisterPageEnvironment = "ZENTREL_REGISTER_PAGE";

class CQuPropSheet : public CPropertySheet {
public:
    CQuPropSheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    CQuPropSheet(const std::string& caption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CQuPropSheet() override;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Called by the monitor tick while the window exists: the profile page is in the tab row
    // only for an administrator while this utility controls the adapter.
    void RefreshPageSet();

    // The pages that exist so far; null where a page is still to come.
    CPropertyPage* ProfilePage() const { return m_pProfilePage; }
    CPropertyPage* SiteSurveyPage() const { return m_pSiteSurveyPage; }
    // The site survey page when it is this sheet's own (not a test's stand-in).
    CSiteSurvPage* SiteSurvPage() const { return dynamic_cast<CSiteSurvPage*>(m_pSiteSurveyPage); }

    // Members in construction order. The system configuration page is constructed only.
    CProfilePage m_ProfilePage;
    CSiteSurvPage m_SiteSurvPage;
    CAboutPage m_AboutPage;
    CLinkStatusPage m_LinkStatusPage;
    CStatisticPage m_StatisticPage;
    CSysConfigPage m_SysConfigPage;  // constructed only, never in the tab row
    CRegSetPage m_RegSetPage;
    CAdvancePage m_AdvancePage;

protected:
    // Stand-ins for the pages still to come (tests); the public constructors pass null.
    CQuPropSheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage, CPropertyPage* pProfilePage,
                 CPropertyPage* pSiteSurveyPage);

    CPropertyPage* m_pProfilePage = nullptr;
    CPropertyPage* m_pSiteSurveyPage = nullptr;

private:
    void AddPages();
    static BOOL ProfilePageAllowed();
};
