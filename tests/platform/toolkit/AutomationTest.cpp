// The automation of windows built from templates: the tree (front-most first, tab order, states,
// a masked edit's length only), input as a user gives it (filters and limits apply, the
// program's notifications follow), refusals that change nothing, answers that come while a
// modal loop the input opened is running, and the accessible names and roles of the controls.
// Real Qt windows offscreen (the Qt host); a Qt timer closes what a faulty script left open.
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/toolkit/Automation.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/Dialog.h"
#include "platform/toolkit/ListCtrl.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/PropertySheet.h"
#include "platform/toolkit/ResourceTemplates.h"
#include "platform/toolkit/testing/ToolkitTest.h"

namespace zentrel::test {
namespace {

using nlohmann::json;
using ui::automation::Action;

// kScript writes these ids as plain numbers, since a raw string cannot use the constants; a number
// changed here has to be changed there too.
constexpr int IDD_AUTO = 300, IDD_FIRST = 301, IDD_SECOND = 302;
constexpr int IDC_A_NAME = 2001, IDC_A_CODE = 2002, IDC_A_PASS = 2003, IDC_A_COUNT = 2004, IDC_A_ASK = 2005,
              IDC_A_RADIO_A = 2006, IDC_A_RADIO_B = 2007, IDC_A_MODE = 2008, IDC_A_LEVEL = 2009,
              IDC_A_NETS = 2010, IDC_A_PROGRESS = 2011, IDC_A_HIDDEN = 2012, IDC_A_LATER = 2013,
              IDC_A_SERVER = 2100, IDC_A_ENABLE = 2101;

// The order of the entries is the tab order that the tree test compares. A label stands directly
// before the control it names, so moving one changes accessible names. The hidden edit 2012 and
// the disabled button 2013 give the refusal test its targets.
constexpr const char* kScript = R"rc(
300 DIALOGEX 0, 0, 220, 170
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Automation"
FONT 8, "MS Shell Dlg"
BEGIN
    LTEXT           "&Name:", -1, 7, 7, 40, 8
    EDITTEXT        2001, 50, 5, 95, 12, ES_AUTOHSCROLL
    LTEXT           "Code:", -1, 7, 21, 40, 8
    EDITTEXT        2002, 50, 19, 95, 12, ES_UPPERCASE | ES_AUTOHSCROLL
    LTEXT           "Pass-phrase:", -1, 7, 35, 40, 8
    EDITTEXT        2003, 50, 33, 95, 12, ES_PASSWORD | ES_AUTOHSCROLL
    LTEXT           "Count:", -1, 150, 7, 28, 8
    EDITTEXT        2004, 180, 5, 30, 12, ES_NUMBER
    CONTROL         "Ask first", 2005, "Button", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 49, 60, 10
    CONTROL         "A", 2006, "Button", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 61, 30, 10
    CONTROL         "B", 2007, "Button", BS_AUTORADIOBUTTON, 40, 61, 30, 10
    LTEXT           "Mode:", -1, 7, 75, 30, 8
    COMBOBOX        2008, 40, 73, 100, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
    LTEXT           "Level:", -1, 7, 90, 30, 8
    CONTROL         "", 2009, "msctls_trackbar32", TBS_AUTOTICKS | WS_TABSTOP, 40, 88, 100, 15
    LTEXT           "Networks:", -1, 7, 105, 40, 8
    CONTROL         "", 2010, "SysListView32", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 7, 114, 206, 32
    LTEXT           "Progress:", -1, 150, 90, 28, 8
    CONTROL         "", 2011, "msctls_progress32", WS_BORDER, 180, 90, 30, 8
    EDITTEXT        2012, 150, 20, 40, 12, NOT WS_VISIBLE
    PUSHBUTTON      "Later", 2013, 7, 150, 50, 14, WS_DISABLED
    DEFPUSHBUTTON   "OK", IDOK, 110, 150, 50, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 163, 150, 50, 14
END

301 DIALOGEX 0, 0, 180, 100
STYLE DS_CONTROL | WS_CHILD
CAPTION "First"
FONT 8, "MS Shell Dlg"
BEGIN
    LTEXT           "Server:", -1, 7, 7, 40, 8
    EDITTEXT        2100, 50, 5, 100, 12, ES_AUTOHSCROLL
END

302 DIALOGEX 0, 0, 180, 100
STYLE DS_CONTROL | WS_CHILD
CAPTION "Second"
FONT 8, "MS Shell Dlg"
BEGIN
    CONTROL         "Enable", 2101, "Button", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 7, 60, 10
END
)rc";

// A dialog that records what its controls tell it; checking "Ask first" asks a question.
class AutoDlg : public CDialog {
public:
    AutoDlg() : CDialog(IDD_AUTO) {}
    // Notifications in the order they came, each as a word and a number, such as "change 2001" or
    // "selected 1".
    std::vector<std::string> events;
    // The button that closed the message box; it stays 0 as long as no box was answered.
    int nAnswer = 0;

protected:
    // Gives each control the state that the tests later read back: row 0 in the combo box,
    // position 3 of 0 to 10 on the slider, 40 on the progress bar and no selected row in the list.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // The casts here are unchecked. They hold because the template creates the matching kind
        // of control under each id.
        auto* mode = static_cast<CComboBox*>(GetDlgItem(IDC_A_MODE));
        for (const char* m : {"Auto", "Fast", "Slow"}) mode->AddString(m);
        mode->SetCurSel(0);
        auto* level = static_cast<CSliderCtrl*>(GetDlgItem(IDC_A_LEVEL));
        level->SetRange(0, 10);
        level->SetPos(3);
        static_cast<CProgressCtrl*>(GetDlgItem(IDC_A_PROGRESS))->SetPos(40);
        auto* nets = static_cast<CListCtrl*>(GetDlgItem(IDC_A_NETS));
        nets->InsertColumn(0, "SSID", LVCFMT_LEFT, 100);
        nets->InsertColumn(1, "Channel", LVCFMT_LEFT, 60);
        // The last argument is the image index, which the tree reports as "image" for the row.
        nets->InsertItem(0, "Home", 1);
        nets->SetItemText(0, 1, "6");
        nets->InsertItem(1, "Office", 0);
        nets->SetItemText(1, 1, "11");
        // With this limit, the last two of the ten characters typed by the input test are dropped.
        static_cast<CEdit*>(GetDlgItem(IDC_A_NAME))->SetLimitText(8);
        // Seven characters, which is the length that the tree may tell about this masked edit.
        SetDlgItemText(IDC_A_PASS, "hunter2");
        CheckRadioButton(IDC_A_RADIO_A, IDC_A_RADIO_B, IDC_A_RADIO_A);
        events.clear();  // what the program set is no input
        return TRUE;
    }
    // The low word of wParam is the control and the high word the notification. A message is noted
    // first and then passed on to the base class, which still has to see it so that OK and Cancel
    // close the dialog.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (code == EN_CHANGE) events.push_back("change " + std::to_string(id));
        if (code == CBN_SELCHANGE) events.push_back("selchange " + std::to_string(id));
        // The box has already toggled when it notifies, so this is its new state and clearing it
        // asks nothing. AfxMessageBox runs a modal loop, so this handler does not return until the
        // question is answered.
        if (code == BN_CLICKED && id == IDC_A_ASK && IsDlgButtonChecked(IDC_A_ASK))
            nAnswer = AfxMessageBox("Ask every time?", MB_YESNO | MB_ICONQUESTION);
        return CDialog::OnCommand(wParam, lParam);
    }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
        // The header is the first member of the larger notification structures, so the code is
        // read through it before lParam is cast to the type that belongs to that code.
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        // These codes are negative numbers in an unsigned range; casting both sides makes the
        // comparison independent of the signedness of either.
        if (static_cast<UINT>(hdr->code) == static_cast<UINT>(NM_DBLCLK))
            events.push_back("dblclk " + std::to_string(reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem));
        if (static_cast<UINT>(hdr->code) == static_cast<UINT>(LVN_ITEMCHANGED)) {
            const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // This notification also comes when a row loses its selection. Only a gain is
            // recorded, so going from row 1 to row 0 adds "selected 0" and nothing about row 1.
            if (nm->uNewState & LVIS_SELECTED) events.push_back("selected " + std::to_string(nm->iItem));
        }
        return CDialog::OnNotify(wParam, lParam, pResult);
    }
};

// The defaults mean "not used by this kind of action": id 0 for a tab or an answer, row -1 where
// no row is meant.
Action Act(Action::Kind kind, std::string window, int id = 0, std::string text = {}, int row = -1) {
    Action a;
    a.kind = kind;
    a.window = std::move(window);
    a.id = id;
    a.text = std::move(text);
    a.row = row;
    return a;
}

// Act does not set the wanted state, so it is added here; false asks for the control to be
// cleared.
Action Check(std::string window, int id, bool check = true) {
    Action a = Act(Action::kCheck, std::move(window), id);
    a.check = check;
    return a;
}

class AutomationTest : public ToolkitTest {
protected:
    // Installs the templates for each test and takes away the host that the base class uses, so
    // that DoModal and AfxMessageBox run real loops on real windows.
    void SetUp() override {
        ToolkitTest::SetUp();
        std::string error;
        auto set = ui::parseResourceScript(kScript, "automation.rc", error);
        // A fatal failure here keeps the test body from running, and it has to come before the set
        // is dereferenced and moved from.
        ASSERT_TRUE(set) << error;
        ui::installResources(std::move(*set), {});
        ui::setHost(nullptr);  // real message boxes and modal loops
    }
    void TearDown() override {
        // The host goes back before the base class cleans up, in the reverse order of SetUp.
        ui::setHost(&host_);
        ToolkitTest::TearDown();
    }

    // An empty name asks for all shown windows. A failure is recorded with EXPECT, because ASSERT
    // cannot be used in a function that returns a value.
    static json Tree(const std::string& window = {}) {
        json tree;
        std::string error;
        EXPECT_TRUE(ui::automation::tree(window, tree, error)) << error;
        return tree;
    }
    // Returns the first control with this id, or a JSON null that callers compare with nullptr.
    // The labels share -1, so that id gives the first label only.
    static json Control(const json& window, int id) {
        for (const auto& c : window["controls"])
            if (c["id"] == id) return c;
        return nullptr;
    }

    // One step of a script: an action, and what to look at once it is answered.
    struct Step {
        Action action;
        // Gets an empty text when the action was done and the reason otherwise. It may be left
        // empty when nothing has to be looked at.
        std::function<void(const std::string& answer)> then;
    };
    // Runs `opener` (which may open a modal loop) and the steps one after the other from the
    // event loop, each once the one before was answered. Refused actions answer "refused: ...".
    void Drive(const std::function<void()>& opener, std::vector<Step> steps) {
        bool finished = false, rescued = false;
        std::size_t next = 0;
        // Does one action and queues itself again once that is answered. Going through a zero
        // timer, and not a direct call, lets the next step run from whichever event loop is
        // innermost by then, such as that of a message box the action opened.
        std::function<void()> step = [&] {
            if (next == steps.size()) {
                finished = true;
                return;
            }
            // Advanced before the action starts, so the next run takes the next step. The callback
            // keeps its own copy of i, since it can run after this call has ended.
            const std::size_t i = next++;
            const std::string refused = ui::automation::perform(steps[i].action, [&, i](const std::string& e) {
                if (steps[i].then) steps[i].then(e);
                QTimer::singleShot(0, qApp, step);
            });
            // A refusal comes as the return value, so the script has to be carried on from here
            // and not from the callback.
            if (!refused.empty()) {
                if (steps[i].then) steps[i].then("refused: " + refused);
                QTimer::singleShot(0, qApp, step);
            }
        };
        // An event loop that a modal window opened keeps processEvents from returning, so the time
        // limit below could not end a hang by itself. After 10 seconds this timer closes the modal
        // windows, which leaves 2 seconds for the script to finish.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] {
            rescued = true;
            while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        rescue.start(10000);
        // The opener is queued ahead of the first step. When it blocks in DoModal, the steps run
        // from the dialog's own loop.
        if (opener) QTimer::singleShot(0, qApp, opener);
        QTimer::singleShot(0, qApp, step);
        QElapsedTimer t;
        t.start();
        while (!finished && t.elapsed() < 12000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(finished);
        EXPECT_FALSE(rescued) << "a modal window was left open";
        // Lets remaining events run while the caller's objects, which the steps refer to, still
        // exist.
        ui::testing::processEvents();
    }
};

TEST_F(AutomationTest, TheTreeShowsEachControlInTabOrderWithItsStateAndNeverAMaskedText) {
    AutoDlg dlg;
    // Created without a modal loop, so the test can go on at once and the tree reports the window
    // as not modal.
    ASSERT_TRUE(dlg.Create(IDD_AUTO));
    dlg.ShowWindow(SW_SHOW);
    const json tree = Tree();
    ASSERT_EQ(tree["windows"].size(), 1u);
    const json& w = tree["windows"][0];
    EXPECT_EQ(w["title"], "Automation");
    EXPECT_EQ(w["id"], IDD_AUTO);
    EXPECT_EQ(w["class"], "dialog");
    EXPECT_EQ(w["modal"], false);
    std::vector<int> ids;
    for (const auto& c : w["controls"]) ids.push_back(c["id"]);
    // Each label counts as a control with id -1, and hidden and disabled controls are listed in
    // their places too.
    const std::vector<int> order = {-1, IDC_A_NAME, -1, IDC_A_CODE, -1, IDC_A_PASS, -1, IDC_A_COUNT, IDC_A_ASK,
                                    IDC_A_RADIO_A, IDC_A_RADIO_B, -1, IDC_A_MODE, -1, IDC_A_LEVEL, -1, IDC_A_NETS,
                                    -1, IDC_A_PROGRESS, IDC_A_HIDDEN, IDC_A_LATER, IDOK, IDCANCEL};
    EXPECT_EQ(ids, order);
    // The ampersand marks the access key and is not part of the text.
    EXPECT_EQ(w["controls"][0]["text"], "Name:");
    const json name = Control(w, IDC_A_NAME);
    EXPECT_EQ(name["class"], "edit");
    // For an edit, "name" comes from the label before it, while "text" is its content, still empty
    // here.
    EXPECT_EQ(name["name"], "Name:");
    EXPECT_EQ(name["text"], "");
    const json pass = Control(w, IDC_A_PASS);
    EXPECT_EQ(pass["masked"], true);
    EXPECT_EQ(pass["length"], 7);
    EXPECT_FALSE(pass.contains("text"));
    // The whole tree is searched, so the masked text cannot turn up under some other key either.
    EXPECT_EQ(tree.dump().find("hunter2"), std::string::npos);
    EXPECT_EQ(Control(w, IDC_A_ASK)["class"], "check box");
    EXPECT_EQ(Control(w, IDC_A_ASK)["checked"], false);
    EXPECT_EQ(Control(w, IDC_A_RADIO_A)["class"], "radio");
    const json mode = Control(w, IDC_A_MODE);
    EXPECT_EQ(mode["rows"], json({"Auto", "Fast", "Slow"}));
    EXPECT_EQ(mode["selected"], 0);
    EXPECT_EQ(mode["name"], "Mode:");
    const json level = Control(w, IDC_A_LEVEL);
    EXPECT_EQ(level["min"], 0);
    EXPECT_EQ(level["max"], 10);
    EXPECT_EQ(level["position"], 3);
    const json nets = Control(w, IDC_A_NETS);
    EXPECT_EQ(nets["class"], "list view");
    EXPECT_EQ(nets["columns"], json({"SSID", "Channel"}));
    ASSERT_EQ(nets["rows"].size(), 2u);
    EXPECT_EQ(nets["rows"][0]["cells"], json({"Home", "6"}));
    EXPECT_EQ(nets["rows"][0]["image"], 1);
    // -1 stands for no selected row.
    EXPECT_EQ(nets["selected"], -1);
    EXPECT_EQ(Control(w, IDC_A_PROGRESS)["value"], 40);
    EXPECT_EQ(Control(w, IDC_A_HIDDEN)["visible"], false);
    EXPECT_EQ(Control(w, IDC_A_LATER)["enabled"], false);
    EXPECT_EQ(Control(w, IDOK)["default"], true);

    // One window by title or by id; a window that is not shown is no window.
    EXPECT_EQ(Tree("Automation")["windows"].size(), 1u);
    EXPECT_EQ(Tree("300")["windows"].size(), 1u);
    json none;
    std::string error;
    // Called directly, because the helper would count the expected failure as an error of the
    // test. The message lists the shown windows by title and id.
    EXPECT_FALSE(ui::automation::tree("Elsewhere", none, error));
    EXPECT_NE(error.find("\"Automation\" (300)"), std::string::npos) << error;
    dlg.ShowWindow(SW_HIDE);
    EXPECT_TRUE(Tree()["windows"].empty());
    dlg.DestroyWindow();
}

TEST_F(AutomationTest, InputIsTypedAndClickedAsAUserGivesItAndTheDialogHearsOfIt) {
    AutoDlg dlg;
    int result = 0;
    // Taken in the step before the last, because Return closes the dialog and its controls can no
    // longer be read.
    json seen;
    const std::string kWin = "Automation";
    Drive([&] { result = dlg.DoModal(); },
          {
              // Each edit's own rules apply: its limit, its case, digits only.
              {Act(Action::kText, kWin, IDC_A_NAME, "abcdefghij"), {}},
              {Act(Action::kText, kWin, IDC_A_CODE, "zx-9"), {}},
              {Act(Action::kText, kWin, IDC_A_COUNT, "4a2"), {}},
              {Check(kWin, IDC_A_RADIO_B), {}},
              {Act(Action::kSelect, kWin, IDC_A_MODE, {}, 2), {}},
              {Act(Action::kSelect, kWin, IDC_A_NETS, {}, 1), {}},
              {Act(Action::kDblClick, kWin, IDC_A_NETS, {}, 0), {}},
              {Act(Action::kText, kWin, IDC_A_NAME, ""), [&](const std::string&) { seen = Tree(kWin)["windows"][0]; }},
              {Act(Action::kKey, kWin, IDC_A_CODE, "Return"), {}},
          });
    EXPECT_EQ(result, IDOK);  // Return in an edit is the default button
    EXPECT_EQ(dlg.GetModalResult(), IDOK);
    EXPECT_EQ(Control(seen, IDC_A_NAME)["text"], "");
    EXPECT_EQ(Control(seen, IDC_A_CODE)["text"], "ZX-9");
    // The letter in "4a2" is dropped by ES_NUMBER, and the digits on both sides of it stay.
    EXPECT_EQ(Control(seen, IDC_A_COUNT)["text"], "42");
    EXPECT_EQ(Control(seen, IDC_A_RADIO_B)["checked"], true);
    EXPECT_EQ(Control(seen, IDC_A_RADIO_A)["checked"], false);
    EXPECT_EQ(Control(seen, IDC_A_MODE)["selected"], 2);
    // Row 1 was selected first; the double click then moved the selection to row 0.
    EXPECT_EQ(Control(seen, IDC_A_NETS)["selected"], 0);
    auto count = [&](const std::string& e) { return std::count(dlg.events.begin(), dlg.events.end(), e); };
    // The text goes in character by character: eight of the ten pass the limit and notify once
    // each, and the emptying adds one more, 8 + 1 = 9.
    EXPECT_EQ(count("change " + std::to_string(IDC_A_NAME)), 9);  // eight typed, then cleared
    EXPECT_EQ(count("selchange " + std::to_string(IDC_A_MODE)), 1);
    EXPECT_EQ(count("selected 1"), 1);
    EXPECT_EQ(count("selected 0"), 1);
    EXPECT_EQ(count("dblclk 0"), 1);
}

TEST_F(AutomationTest, AnActionThatCannotBeDoneIsRefusedClearlyAndChangesNothing) {
    AutoDlg dlg;
    const std::string kWin = "Automation";
    // says is a fragment that the refusal must contain. A row breaks one rule, such as asking for
    // row 3 of a combo box whose rows are 0 to 2.
    struct Case {
        Action action;
        const char* says;
    };
    Action masked = Act(Action::kText, kWin, IDC_A_PASS, "typed-in-the-open");
    Action clear = Check(kWin, IDC_A_RADIO_A, false);
    const Case cases[] = {
        {Act(Action::kClick, "Nowhere", IDOK), "no shown window \"Nowhere\" (shown: \"Automation\" (300))"},
        {Act(Action::kClick, kWin, 4242), "\"Automation\" has no control 4242"},
        {Act(Action::kText, kWin, IDC_A_HIDDEN, "x"), "control 2012 of \"Automation\" is hidden"},
        {Act(Action::kClick, kWin, IDC_A_LATER), "control 2013 of \"Automation\" is disabled"},
        {Act(Action::kSelect, kWin, IDC_A_NAME, {}, 0), "is a edit, not a combo box or list view"},
        {Act(Action::kSelect, kWin, IDC_A_MODE, {}, 3), "row 3 is out of range: control 2008 of \"Automation\" has 3 rows"},
        {Act(Action::kDblClick, kWin, IDC_A_NETS, {}, -1), "row -1 is out of range"},
        {masked, "is masked: its text is read from standard input"},
        {clear, "it is cleared by checking another of its group"},
        {Act(Action::kKey, kWin, IDC_A_NAME, "Hyper"), "unknown key \"Hyper\""},
        {Act(Action::kTab, kWin, 0, "First"), "\"Automation\" is not a property sheet"},
        {Act(Action::kAnswer, {}, 0, "OK"), "no message box is open"},
    };
    std::vector<Step> steps;
    std::vector<std::string> answers;
    for (const Case& c : cases) steps.push_back({c.action, [&](const std::string& a) { answers.push_back(a); }});
    // The last step also looks at the dialog while it is still open and then ends it. Without
    // EndDialog, DoModal would go on until the rescue timer closes the window.
    steps.back().then = [&](const std::string& a) {
        answers.push_back(a);
        // Nothing of it reached the dialog.
        EXPECT_EQ(dlg.GetDlgItemText(IDC_A_PASS), "hunter2");
        EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_A_RADIO_A), 1u);
        EXPECT_TRUE(dlg.events.empty());
        dlg.EndDialog(IDCANCEL);
    };
    Drive([&] { dlg.DoModal(); }, steps);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // Drive puts this prefix before a reason that came back as the return value, so it tells a
        // refusal from an action that was started.
        EXPECT_EQ(answers[i].rfind("refused: ", 0), 0u) << i << answers[i];
        EXPECT_NE(answers[i].find(cases[i].says), std::string::npos) << answers[i];
    }
    // Row 7 is the masked edit, whose refusal must not repeat the text it was given. The index has
    // to follow if rows are added before it.
    EXPECT_EQ(std::string(answers[7]).find("typed-in-the-open"), std::string::npos);
}

TEST_F(AutomationTest, AClickThatOpensAMessageBoxIsAnsweredWhileTheBoxIsOpen) {
    AutoDlg dlg;
    json whileOpen;
    std::string blocked;
    UINT stillChecked = 0;
    Drive([&] { dlg.DoModal(); },
          {
              {Check("Automation", IDC_A_ASK), [&](const std::string& a) {
                   // The action is reported as done although the dialog's handler is still waiting
                   // in AfxMessageBox.
                   EXPECT_EQ(a, "");
                   whileOpen = Tree();
               }},
              {Act(Action::kClick, "Automation", IDOK), [&](const std::string& a) { blocked = a; }},
              {Act(Action::kAnswer, {}, 0, "No"), [&](const std::string&) { stillChecked = dlg.IsDlgButtonChecked(IDC_A_ASK); }},
              {Act(Action::kClick, "300", IDCANCEL), {}},
          });
    // The box is in front, modal, and keeps the dialog behind it from any input.
    ASSERT_EQ(whileOpen["windows"].size(), 2u);
    // Windows are listed front-most first, so the box comes before the dialog that opened it.
    const json& box = whileOpen["windows"][0];
    EXPECT_EQ(box["class"], "message box");
    EXPECT_EQ(box["modal"], true);
    // The message is a control of the box like its buttons, with this id.
    EXPECT_EQ(Control(box, 0xFFFF)["text"], "Ask every time?");
    EXPECT_EQ(Control(box, IDYES)["text"], "Yes");
    EXPECT_NE(Control(box, IDNO), nullptr);
    EXPECT_EQ(whileOpen["windows"][1]["blocked"], true);
    EXPECT_NE(blocked.find("\"Automation\" is blocked by the modal window"), std::string::npos) << blocked;
    EXPECT_EQ(dlg.nAnswer, IDNO);
    // The click on OK was refused while the box was open, so the dialog ended through the later
    // Cancel.
    EXPECT_EQ(dlg.GetModalResult(), IDCANCEL);
    // Read after the box was closed: answering No does not take back the check mark.
    EXPECT_EQ(stillChecked, 1u);
}

TEST_F(AutomationTest, ASheetShowsItsCurrentPageAndChangesPageByItsTab) {
    CPropertySheet sheet("Settings");
    // The sheet is given the addresses of the pages, so they have to live for as long as it is
    // shown.
    CPropertyPage first(IDD_FIRST), second(IDD_SECOND);
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    json before, after;
    Drive([&] { sheet.DoModal(); },
          {
              {Act(Action::kText, "Settings", IDC_A_SERVER, "radius.example"), [&](const std::string&) {
                   before = Tree("Settings")["windows"][0];
               }},
              {Act(Action::kTab, "Settings", 0, "Second"), {}},
              {Check("Settings", IDC_A_ENABLE), [&](const std::string&) {
                   after = Tree("Settings")["windows"][0];
               }},
              {Act(Action::kTab, "Settings", 0, "Third"), [&](const std::string& a) {
                   // The refusal names the tabs that exist, so a wrong name can be corrected from
                   // the message alone.
                   EXPECT_NE(a.find("has no tab \"Third\" (it has \"First\", \"Second\")"), std::string::npos) << a;
               }},
              {Act(Action::kClick, "Settings", IDOK), {}},
          });
    EXPECT_EQ(before["class"], "property sheet");
    // A sheet is built from a title and not from a dialog template, so it has no id and is
    // addressed by its title.
    EXPECT_EQ(before["id"], nullptr);
    EXPECT_EQ(before["tab"], "First");
    EXPECT_EQ(before["tabs"], json({"First", "Second"}));
    std::vector<int> ids;
    for (const auto& c : before["controls"]) ids.push_back(c["id"]);
    // The controls of the current page are listed as the sheet's own, between the tab control and
    // the sheet's buttons. That is why the steps above reach them through "Settings".
    const std::vector<int> order = {AFX_IDC_TAB_CONTROL, -1, IDC_A_SERVER, IDOK, IDCANCEL, ID_APPLY_NOW};
    EXPECT_EQ(ids, order);
    EXPECT_EQ(Control(before, IDC_A_SERVER)["text"], "radius.example");
    EXPECT_EQ(after["tab"], "Second");
    EXPECT_EQ(Control(after, IDC_A_SERVER), nullptr);  // the page not shown has no controls
    EXPECT_EQ(Control(after, IDC_A_ENABLE)["checked"], true);
}

TEST_F(AutomationTest, EveryControlCarriesTheNameAndRoleAScreenReaderAnnounces) {
    AutoDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_AUTO));
    dlg.ShowWindow(SW_SHOW);
    // Looked up anew for each use. Qt keeps the returned interface in its cache and owns it, so it
    // must not be deleted here.
    auto iface = [&](int id) {
        return QAccessible::queryAccessibleInterface(ui::testing::widgetOf(dlg.GetDlgItem(id)));
    };
    // Edits, lists and the like take their name from the label before them; check boxes, radio
    // buttons and push buttons take it from their own caption.
    struct Case {
        int id;
        QAccessible::Role role;
        const char* name;
    } cases[] = {
        {IDC_A_NAME, QAccessible::EditableText, "Name:"},   {IDC_A_PASS, QAccessible::EditableText, "Pass-phrase:"},
        {IDC_A_COUNT, QAccessible::EditableText, "Count:"}, {IDC_A_ASK, QAccessible::CheckBox, "Ask first"},
        {IDC_A_RADIO_B, QAccessible::RadioButton, "B"},     {IDC_A_MODE, QAccessible::ComboBox, "Mode:"},
        {IDC_A_LEVEL, QAccessible::Slider, "Level:"},       {IDC_A_NETS, QAccessible::Table, "Networks:"},
        {IDC_A_PROGRESS, QAccessible::ProgressBar, "Progress:"}, {IDOK, QAccessible::Button, "OK"},
    };
    for (const Case& c : cases) {
        QAccessibleInterface* a = iface(c.id);
        ASSERT_NE(a, nullptr) << c.id;
        EXPECT_EQ(a->role(), c.role) << c.id;
        EXPECT_EQ(a->text(QAccessible::Name).toStdString(), c.name) << c.id;
    }
    // What a reader says of a masked edit is not its text; a combo box's value is its row.
    EXPECT_EQ(iface(IDC_A_PASS)->text(QAccessible::Value).toStdString().find("hunter2"), std::string::npos);
    EXPECT_EQ(iface(IDC_A_MODE)->text(QAccessible::Value).toStdString(), "Auto");
    // The list's headers are its column headers.
    QAccessibleTableInterface* table = iface(IDC_A_NETS)->tableInterface();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columnCount(), 2);
    // Asks the second cell of the first row for its column header. value(0) gives null on an empty
    // list, so a missing header ends in the check below and not in a bad read.
    QAccessibleInterface* header = table->cellAt(0, 1) ? table->cellAt(0, 1)->tableCellInterface()->columnHeaderCells().value(0)
                                                        : nullptr;
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(QAccessible::Name).toStdString(), "Channel");
    // Qt hands a header cell to its caller unregistered; the cache is the one that may free it.
    QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(header));
    // A label whose text changes renames its control.
    dlg.GetDlgItem(-1)->SetWindowText("&User:");
    // The lookup of -1 finds the first label, which is the one before this edit.
    EXPECT_EQ(iface(IDC_A_NAME)->text(QAccessible::Name).toStdString(), "User:");
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(ui::testing::widgetOf(&dlg));
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    EXPECT_EQ(window->text(QAccessible::Name).toStdString(), "Automation");
    dlg.DestroyWindow();

    CPropertySheet sheet("Settings");
    CPropertyPage first(IDD_FIRST), second(IDD_SECOND);
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    ASSERT_TRUE(sheet.Create());
    QAccessibleInterface* page = QAccessible::queryAccessibleInterface(ui::testing::widgetOf(&first));
    EXPECT_EQ(page->role(), QAccessible::PropertyPage);
    // The page takes its name from the caption in its template, the same text that its tab shows.
    EXPECT_EQ(page->text(QAccessible::Name).toStdString(), "First");
    QAccessibleInterface* server =
        QAccessible::queryAccessibleInterface(ui::testing::widgetOf(first.GetDlgItem(IDC_A_SERVER)));
    EXPECT_EQ(server->text(QAccessible::Name).toStdString(), "Server:");
    // Locals are destroyed in reverse order, the pages before the sheet, so the windows are taken
    // down here while all three objects still exist.
    sheet.DestroyWindow();
}

}  // namespace
}  // namespace zentrel::test
