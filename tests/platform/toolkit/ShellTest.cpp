// What the toolkit asks of the person and the desktop: message boxes, beeps, popup menus,
// the notification area, data exchange messages, pictures of windows, the command line.
#include <QImage>

#include "TestResources.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/Dialog.h"
#include "platform/toolkit/Menu.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/Screenshot.h"
#include "platform/toolkit/TrayIcon.h"
#include "platform/toolkit/WinApp.h"
#include "platform/toolkit/testing/ToolkitTest.h"

namespace zentrel::test {
namespace {

// Checks what the toolkit puts before a person or the desktop and what comes back. ExchangeDlg
// ties a member to each of several kinds of control and logs commands and tray callbacks in one
// list, so a test can look at the last entry or expect none. ShellTest creates that dialog before
// each test. Answers and menu choices are queued on host_ before the call that uses them, and
// host_ records the boxes, beeps, menus and tray calls. The tray input and command line tests call
// plain functions and need no window.
class ExchangeDlg : public CDialog {
public:
    ExchangeDlg() : CDialog(IDD_TEST) {}
    // Starting values that pass the checks: 5 lies within 0 to 10, and "name" has exactly the 4
    // characters allowed.
    int m_nNumber = 5, m_bCheck = 1, m_nRadio = 2, m_nCombo = 1;
    std::string m_strName = "name";
    std::vector<std::pair<UINT, LPARAM>> commands;

protected:
    // The order matters: each check follows the transfer of its own field, and a failed check ends
    // the exchange. The check box comes after both checks, so an unchanged m_bCheck shows that the
    // exchange stopped.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_NAME, m_strName);
        DDV_MaxChars(pDX, m_strName, 4);
        DDX_Text(pDX, IDC_NUMBER, m_nNumber);
        DDV_MinMaxInt(pDX, m_nNumber, 0, 10);
        DDX_Check(pDX, IDC_CHECK, m_bCheck);
        DDX_Radio(pDX, IDC_RADIO_A, m_nRadio);
        DDX_CBIndex(pDX, IDC_LIST_COMBO, m_nCombo);
    }
    BOOL OnInitDialog() override {
        auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_LIST_COMBO));
        // The entries must exist before the base call, whose exchange selects index 1 from
        // m_nCombo.
        for (const char* s : {"x", "y", "z"}) combo->AddString(s);
        return CDialog::OnInitDialog();
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // Keeps the whole wParam, with the command id in the low word and the notification code in
        // the high word.
        commands.push_back({static_cast<UINT>(wParam), lParam});
        return CDialog::OnCommand(wParam, lParam);
    }
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Tray callbacks are logged under the message number instead of a wParam, which tells them
        // apart from commands in the same list.
        if (message == WM_USER + 100) commands.push_back({message, lParam});
        return CDialog::DefWindowProc(message, wParam, lParam);
    }
};

class ShellTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        installTestResources();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // window.
        ASSERT_TRUE(dlg_.Create());
    }
    ExchangeDlg dlg_;
};

TEST_F(ShellTest, ExchangeLoadsAndSavesEveryKindOfControl) {
    EXPECT_EQ(dlg_.GetDlgItemText(IDC_NUMBER), "5");
    EXPECT_EQ(dlg_.IsDlgButtonChecked(IDC_CHECK), 1u);
    // The member counts from the first button of the group: 2 stands for the third, IDC_RADIO_C.
    EXPECT_EQ(dlg_.GetCheckedRadioButton(IDC_RADIO_A, IDC_RADIO_C), IDC_RADIO_C);
    EXPECT_EQ(static_cast<CComboBox*>(dlg_.GetDlgItem(IDC_LIST_COMBO))->GetCurSel(), 1);
    // Blanks around a number are accepted, and " 7 " is read as 7.
    dlg_.SetDlgItemText(IDC_NUMBER, " 7 ");
    dlg_.CheckDlgButton(IDC_CHECK, 0);
    static_cast<CButton*>(dlg_.GetDlgItem(IDC_RADIO_A))->Click();
    // Clears the selection; -1 comes back into the member as it is.
    static_cast<CComboBox*>(dlg_.GetDlgItem(IDC_LIST_COMBO))->SetCurSel(-1);
    EXPECT_TRUE(dlg_.UpdateData(TRUE));
    EXPECT_EQ(dlg_.m_nNumber, 7);
    EXPECT_EQ(dlg_.m_bCheck, 0);
    EXPECT_EQ(dlg_.m_nRadio, 0);
    EXPECT_EQ(dlg_.m_nCombo, -1);
    EXPECT_TRUE(host_.boxes.empty());
}

// Each row breaks one rule. "-1" is a number and fails the range, while "4a", the empty text and
// 99999999999, which does not fit an int, fail as no integer before the range is looked at.
TEST_F(ShellTest, AFailedCheckShowsItsMessageAndStopsTheExchange) {
    struct Case {
        const char* name;
        const char* number;
        const char* message;
    } cases[] = {
        {"name", "3", "Please enter no more than 4 characters."},
        {"", "11", "Please enter an integer between 0 and 10."},
        {"", "-1", "Please enter an integer between 0 and 10."},
        {"", "4a", "Please enter an integer."},
        {"", "", "Please enter an integer."},
        {"", "99999999999", "Please enter an integer."},
    };
    for (const auto& c : cases) {
        host_.boxes.clear();
        // The member is set to 1 and the control to 0, so an exchange that ran on past the failure
        // would overwrite the 1.
        dlg_.m_bCheck = 1;
        // A non-empty name column only selects the overlong text: "toolong" has 7 characters
        // against a limit of 4.
        dlg_.SetDlgItemText(IDC_NAME, *c.name ? "toolong" : "ok");
        dlg_.SetDlgItemText(IDC_NUMBER, c.number);
        dlg_.CheckDlgButton(IDC_CHECK, 0);
        EXPECT_FALSE(dlg_.UpdateData(TRUE)) << c.number;
        EXPECT_EQ(host_.boxTexts(), std::vector<std::string>{c.message}) << c.number;
        EXPECT_EQ(dlg_.m_bCheck, 1) << "the exchange went on after the failure";
    }
}

TEST_F(ShellTest, MessageBoxesAreAnsweredAndRecorded) {
    // While this object exists, its name is the caption of boxes that are given none.
    CWinApp app("Zentrel Test");
    // Answers the next box only; the two boxes after it are answered with IDOK.
    host_.answerNextBox(IDCANCEL);
    EXPECT_EQ(AfxMessageBox("Really?", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
    EXPECT_EQ(AfxMessageBox(IDS_HELLO), IDOK);
    EXPECT_EQ(dlg_.MessageBox("Own", "Caption"), IDOK);
    ASSERT_EQ(host_.boxes.size(), 3u);
    EXPECT_EQ(host_.boxes[0].request.caption, "Zentrel Test");
    EXPECT_EQ(host_.boxes[0].request.type, MB_OKCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(host_.boxes[1].request.text, "Hello");
    EXPECT_EQ(host_.boxes[2].request.caption, "Caption");
    EXPECT_EQ(host_.boxes[2].request.owner, &dlg_);
    MessageBeep(MB_DEFAULT_BEEP);
    MessageBeep(MB_DEFAULT_BEEP);
    EXPECT_EQ(host_.beeps, (std::vector<UINT>{MB_DEFAULT_BEEP, MB_DEFAULT_BEEP}));
}

TEST_F(ShellTest, PopupMenuSendsTheChosenCommandToItsOwner) {
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDM_TEST));
    EXPECT_FALSE(CMenu().LoadMenu(4242));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    // The separator counts as an item, so the second command is at index 2, and it shows as id 0
    // in the recorded menu.
    EXPECT_EQ(popup->GetMenuItemCount(), 3);
    EXPECT_EQ(popup->GetMenuItemID(2), static_cast<UINT>(ID_CMD_TWO));
    EXPECT_EQ(popup->GetMenuString(ID_CMD_ONE, MF_BYCOMMAND), "One ");
    host_.chooseInNextMenu(ID_CMD_TWO);
    CPoint pt;
    GetCursorPos(&pt);
    EXPECT_TRUE(popup->TrackPopupMenu(TPM_RIGHTBUTTON, pt.x, pt.y, &dlg_));
    // A menu command has 0 in the high word, where a control would put its notification code.
    EXPECT_EQ(dlg_.commands.back().first, MAKEWPARAM(ID_CMD_TWO, 0));
    ASSERT_EQ(host_.menus.size(), 1u);
    EXPECT_EQ(host_.menus[0].ids, (std::vector<UINT>{ID_CMD_ONE, 0, ID_CMD_TWO}));
    EXPECT_EQ(host_.menus[0].at, host_.cursor);
    // Dismissed: nothing is sent.
    dlg_.commands.clear();
    // No choice is queued, so the menu counts as dismissed and the call returns FALSE.
    EXPECT_FALSE(popup->TrackPopupMenu(TPM_RIGHTBUTTON, 0, 0, &dlg_));
    EXPECT_TRUE(dlg_.commands.empty());
    host_.chooseInNextMenu(ID_CMD_ONE);
    // With TPM_RETURNCMD the chosen id is the return value and the owner is sent nothing.
    EXPECT_EQ(popup->TrackPopupMenu(TPM_RETURNCMD, 0, 0, &dlg_), ID_CMD_ONE);
    EXPECT_TRUE(dlg_.commands.empty());
}

TEST_F(ShellTest, NotificationIconIsAddedModifiedAndDeleted) {
    NOTIFYICONDATA nid;
    nid.hWnd = dlg_.GetSafeHwnd();
    nid.uID = 161;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_USER + 100;
    nid.hIcon = AfxLoadIcon(IDI_ONE);
    std::snprintf(nid.szTip, sizeof nid.szTip, "%s", "Disconnected");
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &nid));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &nid));  // once per window and id
    ASSERT_EQ(ui::trayIcons().size(), 1u);
    EXPECT_EQ(ui::trayIcons()[0].tip, "Disconnected");
    EXPECT_EQ(ui::trayIcons()[0].iconResource, IDI_ONE);

    // A tip fills the 128-byte field without its terminator: 127 bytes are shown.
    nid.uFlags = NIF_ICON | NIF_TIP;
    nid.hIcon = AfxLoadIcon(IDI_TWO);
    std::memset(nid.szTip, 'x', sizeof nid.szTip);
    EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &nid));
    EXPECT_EQ(ui::trayIcons()[0].tip, std::string(127, 'x'));
    EXPECT_EQ(ui::trayIcons()[0].iconResource, IDI_TWO);

    EXPECT_TRUE(ui::trayMouse(dlg_.GetSafeHwnd(), 161, WM_LBUTTONDBLCLK));
    EXPECT_EQ(dlg_.commands.back(), (std::pair<UINT, LPARAM>{WM_USER + 100, WM_LBUTTONDBLCLK}));

    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &nid));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &nid));
    EXPECT_TRUE(ui::trayIcons().empty());
    // Three of the five calls were accepted: add, modify and delete. The repeated add and the
    // modify after the delete leave no entry.
    EXPECT_EQ(host_.trayHistory.size(), 3u);
}

// The desktop's tray hosts report clicks differently: an XEmbed tray passes each click on, so a
// double click comes as one; a StatusNotifierItem host sends a single activation for a left
// click and no double click at all, and that activation has to open the window.
TEST(TrayInput, EachHostsInputStandsForTheMouseMessageTheOwnerExpects) {
    // A message of 0 means that the input is not passed to the owner, as with the middle click.
    // The same kClick gives a button release or a double click depending on activationsOnly.
    const struct {
        ui::TrayActivation input;
        bool activationsOnly;
        UINT message;
    } cases[] = {
        {ui::TrayActivation::kClick, false, WM_LBUTTONUP},
        {ui::TrayActivation::kDoubleClick, false, WM_LBUTTONDBLCLK},
        {ui::TrayActivation::kContextMenu, false, WM_RBUTTONDOWN},
        {ui::TrayActivation::kMiddleClick, false, 0},
        {ui::TrayActivation::kClick, true, WM_LBUTTONDBLCLK},
        {ui::TrayActivation::kContextMenu, true, WM_RBUTTONDOWN},
        {ui::TrayActivation::kMiddleClick, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::trayMouseMessage(c.input, c.activationsOnly), c.message)
            << static_cast<int>(c.input) << " activationsOnly=" << c.activationsOnly;
}

TEST_F(ShellTest, AnyWindowCanBePicturedAsPng) {
    const auto png = WindowImagePng(dlg_);  // not shown
    // Fatal, because the result is dereferenced next.
    ASSERT_TRUE(png);
    QImage image;
    // Naming the format makes the load fail on data that is not PNG.
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()),
                                   "PNG"));
    CRect client;
    dlg_.GetClientRect(&client);
    EXPECT_EQ(image.width(), client.Width());
    EXPECT_EQ(image.height(), client.Height());
    const std::string path = (machine() / "shot.png").string();
    EXPECT_TRUE(SaveWindowImage(*dlg_.GetDlgItem(IDC_LIST), path));
    // Missing directories make the save fail; they are not created for it.
    EXPECT_FALSE(SaveWindowImage(dlg_, (machine() / "no" / "such" / "dir.png").string()));
    dlg_.DestroyWindow();
    // Being hidden does not prevent a picture, but without a window there is nothing to draw.
    EXPECT_FALSE(WindowImagePng(dlg_));
}

TEST(CommandLine, ArgumentsAfterTheProgramJoinedBySingleBlanks) {
    // Writable arrays, because argv has char* elements and string literals are const.
    char prog[] = "zentrel-wcu", s[] = "-S", other[] = "-s", empty[] = "";
    char* none[] = {prog, nullptr};
    char* one[] = {prog, s, nullptr};
    char* two[] = {prog, s, other, nullptr};
    char* blank[] = {prog, empty, s, nullptr};
    EXPECT_EQ(CommandLineOf(1, none), "");
    EXPECT_EQ(CommandLineOf(2, one), "-S");
    EXPECT_EQ(CommandLineOf(3, two), "-S -s");
    // The empty argument still gets its separator: "" + " " + "-S" gives one leading blank.
    EXPECT_EQ(CommandLineOf(3, blank), " -S");
}

}  // namespace
}  // namespace zentrel::test
