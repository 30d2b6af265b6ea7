// Pictures of the profile page with its marks, the editor's configuration page in both layouts
// and every message of the editor, drawn as a person sees them. Written to
// $ZENTREL_SCREENSHOT_DIR when it is set; the flow is checked either way.
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <cstdlib>

#include "ProfilesFixture.h"
#include "platform/toolkit/Screenshot.h"

namespace zentrel::test {
namespace {

// Walks the agent's profile page and editor through a fixed script and writes a PNG at each stop
// when a picture directory is set. Control is nested: the agent's modal callback opens the profile
// page, and further callbacks, queued before a click, drive the editor which that click opens. The
// drawing host takes the place of the fixture's own host, paints a message box and then hands the
// request on for its answer. Box pictures are named by position, so the name list has to follow
// the order in which the messages come up.
const char* ShotDir() {
    return std::getenv("ZENTREL_SCREENSHOT_DIR");
}

// Answers from the script like the recording host, and draws each message box as the Qt host
// would show it.
class DrawingHost : public ui::testing::RecordingHost {
public:
    std::vector<std::string> names;  // file name of each box, in order; set before it is shown
    int messageBox(const ui::MessageBoxRequest& r) override {
        // The count of boxes recorded so far is the index of the one about to show, so the name is
        // taken before the base class gets the request. With two boxes recorded, the third is
        // drawn as names[2]; a box beyond the list is answered but not drawn.
        if (const char* dir = ShotDir(); dir && boxes.size() < names.size()) {
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            // The icon is a masked field, not a set of flags: the Windows warning icon 0x30 holds
            // the bits of both stop 0x10 and question 0x20, so a bit test would mistake it.
            if ((r.type & MB_ICONMASK) == MB_ICONSTOP) icon = QMessageBox::Critical;
            if ((r.type & MB_ICONMASK) == MB_ICONQUESTION) icon = QMessageBox::Question;
            QMessageBox box(icon, QString::fromUtf8(r.caption.c_str()), QString::fromUtf8(r.text.c_str()),
                            (r.type & MB_TYPEMASK) == MB_OKCANCEL ? QMessageBox::Ok | QMessageBox::Cancel
                                                                  : QMessageBox::Ok);
            box.show();
            QApplication::processEvents();
            box.grab().save(QString::fromUtf8((std::string(dir) + "/" + names[boxes.size()] + ".png").c_str()));
            box.hide();
        }
        return RecordingHost::messageBox(r);
    }
};

class ProfileShotsTest : public ProfilesTest {
protected:
    void SetUp() override {
        ProfilesTest::SetUp();
        // Modal callbacks and answers must be queued on drawing_ from here on. The fixture's
        // OnNextEditor queues on host_, which is not the current host in these tests.
        ui::setHost(&drawing_);
    }
    void TearDown() override {
        for (const auto& p : drawing_.problems) ADD_FAILURE() << p;
        // drawing_ is a member and dies with the fixture, so the host must stop pointing to it
        // first.
        ui::setHost(&host_);
        ProfilesTest::TearDown();
    }
    static void Save(const CWnd& wnd, const std::string& name) {
        if (const char* dir = ShotDir()) {
            EXPECT_TRUE(SaveWindowImage(wnd, std::string(dir) + "/" + name + ".png"));
        }
    }
    DrawingHost drawing_;
};

TEST_F(ProfileShotsTest, ProfilePageEditorLayoutsAndMessages) {
    MakeMachine();
    StoreProfile("HOME", Wpa2Profile());
    StoreProfile("CAFE", {{"SSID", "Zentrel-AdHoc"}, {"NetworkType", "0"}, {"Channel", "11"}, {"AuthenType", "0"},
                          {"Encryption", "1"}});
    StoreProfile("OFFICE", {{"SSID", "Zentrel-Corp"}, {"NetworkType", "1"}, {"AuthenType", "6"}, {"Encryption", "6"}});
    StoreProfile("TRAVEL", OpenProfile("Hotel-Guest"));
    CHideDlg agentDlg;
    agentDlg.m_bShowConfigOnStart = FALSE;
    // Only queued here: the body runs once DoModal at the end of the test starts the agent.
    drawing_.onNextModal([&](CWnd& w) {
        auto& agent = dynamic_cast<CHideDlg&>(w);
        CProfilePage& page = OpenProfilePage(agent);
        CQuPropSheet& window = *agent.m_pPropSheet;
        // Associated with the active profile's network: green.
        Select(page, 1);
        Click(page, IDC_PROFILE_ACTIVATE);
        Ticks(4);
        ASSERT_EQ(page.m_ProfileList.GetItemImage(1), 0);
        Save(window, "profile-page-active-green");
        // A network that is not in range: red.
        Select(page, 3);
        Click(page, IDC_PROFILE_ACTIVATE);
        Ticks(4);
        ASSERT_EQ(page.m_ProfileList.GetItemImage(3), 1);
        Save(window, "profile-page-active-red");

        drawing_.onNextModal([&](CWnd& w) {
            auto& sheet = dynamic_cast<CProfileSheet&>(w);
            CSysConfigPage& c = sheet.m_SysConfigPage;
            SetText(c, IDC_SYSCFG_SSID, "Zentrel-WPA2");
            Save(sheet, "editor-configuration-infrastructure");
            // Row 0 is ad hoc. Choose also sends the selection message, without which the page
            // would keep its infrastructure layout.
            Choose(c, IDC_SYSCFG_NETWORK_TYPE, 0);
            SetText(c, IDC_SYSCFG_SSID, "Zentrel-AdHoc");
            Click(c, IDC_SYSCFG_USE_RTS);
            Save(sheet, "editor-configuration-adhoc");
            sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        Click(page, IDC_PROFILE_ADD);
        // Every message of the checks, each in an editor of its own.
        const std::vector<std::pair<const char*, std::function<void(CProfileSheet&)>>> checks = {
            {"message-enter-profile-name", [](CProfileSheet& s) { SetText(s.m_SysConfigPage, IDC_SYSCFG_NAME, " "); }},
            {"message-backslash", [](CProfileSheet& s) { SetText(s.m_SysConfigPage, IDC_SYSCFG_NAME, "A\\B"); }},
            {"message-enter-ssid", [](CProfileSheet& s) { Choose(s.m_SysConfigPage, IDC_SYSCFG_NETWORK_TYPE, 0); }},
            {"message-invalid-psk",
             [](CProfileSheet& s) {
                 // "short" has 5 characters, under the minimum of 8. Mode 7 is the one the
                 // fixture's WPA2 profile stores beside its WPAPSK.
                 s.m_AuthSecuPage.m_nAuthMode = 7;
                 s.m_AuthSecuPage.m_strWpaPsk = "short";
             }},
            {"message-wep-hex",
             [](CProfileSheet& s) {
                 s.m_AuthSecuPage.m_nAuthMode = 1;
                 s.m_AuthSecuPage.m_strHexKey[0] = "0123";
             }},
            {"message-wep-ascii",
             [](CProfileSheet& s) {
                 s.m_AuthSecuPage.m_nAuthMode = 1;
                 // Format 1 has the key checked as characters: "abc" is 3 long, neither 5 nor 13.
                 s.m_AuthSecuPage.m_nKeyFormat[0] = 1;
                 s.m_AuthSecuPage.m_strAsciiKey[0] = "abc";
             }},
            {"message-leap",
             [](CProfileSheet& s) {
                 s.m_AuthSecuPage.m_bLeap = 1;
                 s.m_AuthSecuPage.m_nAuthIndex = 2;
             }},
            {"message-duplicate", [](CProfileSheet& s) { SetText(s.m_SysConfigPage, IDC_SYSCFG_NAME, "home"); }},
        };
        // Eight checks bring up one box each and the rename a ninth, so nine names must be set in
        // this order before the first of these editors opens.
        for (const auto& [name, edit] : checks) drawing_.names.push_back(name);
        drawing_.names.push_back("message-create-another");
        for (const auto& check : checks) {
            drawing_.onNextModal([&](CWnd& w) {
                auto& sheet = dynamic_cast<CProfileSheet&>(w);
                // A blank SSID is accepted for infrastructure, so it does not disturb the other
                // checks; once a check switches the type to ad hoc, the same blank brings up
                // "Please enter SSID".
                SetText(sheet.m_SysConfigPage, IDC_SYSCFG_SSID, "");
                check.second(sheet);
                sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                // A refused OK must leave the editor open. The Cancel after it ends the modal
                // loop, without which the click on Add would not return.
                EXPECT_TRUE(sheet.IsModalRunning()) << check.first;
                sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            });
            Click(page, IDC_PROFILE_ADD);
        }
        // Editing and renaming asks whether to make another profile.
        drawing_.onNextModal([&](CWnd& w) {
            auto& sheet = dynamic_cast<CProfileSheet&>(w);
            SetText(sheet.m_SysConfigPage, IDC_SYSCFG_NAME, "HOME2");
            // The answer has to be queued before OK, since the question is asked while OK is being
            // handled.
            drawing_.answerNextBox(IDCANCEL);
            sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        Select(page, 1);
        Click(page, IDC_PROFILE_EDIT);
        // "Duplicate profile name" comes from typing "home" while HOME is stored, so names are
        // compared without regard to case.
        EXPECT_EQ(drawing_.boxTexts(),
                  (std::vector<std::string>{"Please enter profile name", "A profile name cannot contain a backslash (\\).",
                                            "Please enter SSID",
                                            "Invalid WPA Pre-Shared key. WPA-PSK used field should use 8-63 ASCII "
                                            "characters or 64 Hex characters.",
                                            "WEP key requires 10 or 26 Hex characters.",
                                            "WEP key requires 5 or 13 characters.(Note: 1 character is 2 hex)",
                                            "ID and Password required for LEAP!", "Duplicate profile name",
                                            "Create another profile?"}));
        // Ends the agent's own modal loop so that DoModal below returns.
        agent.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TRAY_EXIT, 0), 0);
    });
    agentDlg.DoModal();
}

}  // namespace
}  // namespace zentrel::test
