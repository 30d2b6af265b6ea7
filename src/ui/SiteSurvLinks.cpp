// What the site survey page asks of the profile page and of the security dialog.
//
// SEAM (to be replaced when the profile page and the security dialog twin are merged in): the
// profile page (CProfilePage: its window, m_strCurProfile, m_strCurSsid, AddProfile) and
// CAuthSecuDlg are written on other branches. Until they arrive the page sees no profile page
// and a protected network cannot be joined from the list (the dialog answers Cancel).
// G_bProfileConnect belongs to the profile page; it is defined here only until then.
#include "ui/SiteSurvPage.h"
#include "ui/SurveyJoin.h"

int G_bProfileConnect = 0;

SurveyProfileView SurveyProfilePage(const CSiteSurvPage&) {
    return {};
}

int SurveyAddProfile(CSiteSurvPage&, const std::string&, int, int, int, int) {
    return 0;
}

BOOL RunSurveySecurityDialog(CSiteSurvPage&, SurveySecurityAnswer&) {
    return FALSE;
}
