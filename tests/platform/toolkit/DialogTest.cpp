// Dialogs from templates: modal runs driven by a script, modeless windows, controls by id,
// geometry in dialog units, timers on the virtual clock, messages and pre-translation.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "TestResources.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/Dialog.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/ModalLoops.h"
#include "platform/toolkit/ResourceTemplates.h"
#include "platform/toolkit/testing/ToolkitTest.h"

namespace zentrel::test {
namespace {

using ui::testing::widgetOf;

// Runs dialogs built from the test templates and checks what they show, return and record. TestDlg
// keeps its initializations, destructions, timers, private messages and pretranslated messages in
// public members, which the tests read afterwards. Modal tests queue a script with
// host_.onNextModal before DoModal, because the script is what ends the run; modeless tests call
// Create and drive the window directly. Timer tests move time with clock_.advance, and a posted
// message needs ui::testing::processEvents before it is delivered.
class TestDlg : public CDialog {
public:
    explicit TestDlg(CWnd* parent = nullptr) : CDialog(IDD_TEST, parent) {}
    std::string m_strName = "initial";
    // Counted per window, not per object: a second Create after DestroyWindow brings m_nInits to
    // 2.
    int m_nInits = 0, m_nDestroys = 0;
    std::vector<UINT_PTR> timers;
    // Each entry is the wParam, narrowed to UINT, and the lParam of one WM_PRIVATE message.
    std::vector<std::pair<UINT, LPARAM>> privateMessages;
    std::vector<MSG> pretranslated;
    static constexpr UINT WM_PRIVATE = WM_USER + 100;

protected:
    // The same calls serve both directions: they fill the edit from m_strName when the dialog
    // opens and read it back on OK. The length check follows the transfer of the field it checks.
    // "initial" and "typed" fit the limit of 8, "much too long" with its 13 characters does not.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_NAME, m_strName);
        DDV_MaxChars(pDX, m_strName, 8);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        ++m_nInits;
        return TRUE;
    }
    void OnTimer(UINT_PTR id) override { timers.push_back(id); }
    void OnDestroy() override {
        ++m_nDestroys;
        CDialog::OnDestroy();
    }
    // Records the message first and still passes it on, so the base handling stays in place.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PRIVATE) privateMessages.push_back({static_cast<UINT>(wParam), lParam});
        return CDialog::DefWindowProc(message, wParam, lParam);
    }

public:
    BOOL PreTranslateMessage(MSG* pMsg) override {
        // Stores a copy of the MSG, so the record does not depend on the caller's pointer later.
        pretranslated.push_back(*pMsg);
        return CDialog::PreTranslateMessage(pMsg);
    }
};

// Adds the test templates to the base fixture, whose host_ and clock_ the tests use in place of a
// person and of real time.
class DialogTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        installTestResources();
    }
};

// The script runs while DoModal is still on the stack, and its click on IDOK is what lets DoModal
// return. "initial" goes out to the edit and "typed" comes back into the member.
TEST_F(DialogTest, ModalRunIsDrivenByItsScriptAndExchangesData) {
    TestDlg dlg;
    bool visibleDuringRun = false;
    std::string loaded;
    host_.onNextModal([&](CWnd& w) {
        // A fatal assertion leaves only the lambda, so a mismatch here skips the rest of the
        // script, the click included.
        ASSERT_EQ(&w, &dlg);
        EXPECT_EQ(dlg.m_nInits, 1);
        visibleDuringRun = w.IsWindowVisible();
        loaded = w.GetDlgItemText(IDC_NAME);
        w.SetDlgItemText(IDC_NAME, "typed");
        static_cast<CButton*>(w.GetDlgItem(IDOK))->Click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(visibleDuringRun);
    EXPECT_EQ(loaded, "initial");  // OnInitDialog's exchange filled the edit
    EXPECT_EQ(dlg.m_strName, "typed");
    // The window is gone once the run returns, but the object and its exchanged data remain
    // readable.
    EXPECT_FALSE(dlg.IsWindow());
    EXPECT_EQ(dlg.m_nDestroys, 1);
    EXPECT_EQ(host_.modalTitles, std::vector<std::string>{"Test dialog"});
}

TEST_F(DialogTest, EndingTheModalLoopsClosesEveryOneAboveTheKeptUnanswered) {
    TestDlg outer, inner, later;
    int innerResult = 0, laterResult = 0, boxAnswer = 0, boxAfter = 0;
    // outer (kept) > inner > a message box, open when the loops are ended.
    host_.onNextModal([&](CWnd&) {
        EXPECT_EQ(ui::modalLoopDepth(), 1u);
        // Queued from within outer's script so that it serves inner, the next dialog to run.
        host_.onNextModal([&](CWnd&) {
            host_.duringNextBox([&] {
                EXPECT_EQ(ui::modalLoopDepth(), 3u);
                // The argument is the number of outermost loops to keep. Of the three open, 1
                // leaves outer running and ends inner and the box. Inner stops counting as running
                // at once, although its DoModal has not returned yet.
                ui::endModalLoops(1);
                EXPECT_FALSE(inner.IsModalRunning());
                EXPECT_TRUE(outer.IsModalRunning());
            });
            // The box is ended without an answer, which for MB_OKCANCEL gives IDCANCEL. The
            // MB_YESNO box below has no Cancel button and gives IDNO.
            boxAnswer = AfxMessageBox("Create another profile?", MB_OKCANCEL);
            // A box or dialog asked for while the loops end is answered at once, unshown.
            boxAfter = AfxMessageBox("Please enter SSID", MB_YESNO);
            // No script is queued for this dialog: it must return IDCANCEL without entering a
            // loop.
            laterResult = later.DoModal();
        });
        innerResult = inner.DoModal();
        EXPECT_TRUE(outer.IsModalRunning());  // the kept loop goes on
        // Leaves the state in which new boxes and dialogs are answered unshown, before outer goes
        // on to its own OK.
        ui::stopEndingModalLoops();
        static_cast<CButton*>(outer.GetDlgItem(IDOK))->Click();
    });
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_EQ(boxAnswer, IDCANCEL);
    EXPECT_EQ(boxAfter, IDNO);
    EXPECT_EQ(innerResult, IDCANCEL);
    EXPECT_EQ(laterResult, IDCANCEL);
    EXPECT_EQ(host_.modalTitles.size(), 2u);  // the later dialog never ran its loop
    ASSERT_EQ(host_.boxes.size(), 1u);        // the box asked for while ending was never shown
    EXPECT_EQ(ui::modalLoopDepth(), 0u);
    EXPECT_FALSE(ui::endingModalLoops());
}

TEST_F(DialogTest, OkWithTooLongTextShowsTheStandardMessageAndStaysOpen) {
    TestDlg dlg;
    host_.onNextModal([&](CWnd& w) {
        w.SetDlgItemText(IDC_NAME, "much too long");
        // SendMessage returns after the command is handled, so the next line already sees the
        // outcome of the refused OK.
        w.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_TRUE(dlg.IsModalRunning());
        // Cancel does not check the data: the text is still too long, yet no second box appears.
        w.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(host_.boxTexts(), std::vector<std::string>{"Please enter no more than 8 characters."});
    ASSERT_EQ(host_.boxes.size(), 1u);
    // The type holds button and icon bits together, so the mask picks out the icon.
    EXPECT_EQ(host_.boxes[0].request.type & MB_ICONMASK, MB_ICONEXCLAMATION);
}

// Feeds Qt key and close events instead of WM_COMMAND, so the way from the input to the button's
// result is covered too. The keys go to the edit, not to a button, and must still end the dialog.
TEST_F(DialogTest, EscapeCloseBoxAndEnterEndTheDialogAsTheirButtons) {
    struct Case {
        const char* name;
        std::function<void(CWnd&)> act;
        int result;
    } cases[] = {
        {"Escape", [](CWnd& w) { QTest::keyClick(widgetOf(w.GetDlgItem(IDC_NAME)), Qt::Key_Escape); },
         IDCANCEL},
        {"close box", [](CWnd& w) { widgetOf(&w)->close(); }, IDCANCEL},
        {"Enter in an edit",
         [](CWnd& w) { QTest::keyClick(widgetOf(w.GetDlgItem(IDC_NAME)), Qt::Key_Return); }, IDOK},
    };
    for (const auto& c : cases) {
        // A queued script serves one run, so each case gets its own dialog and its own script.
        TestDlg dlg;
        host_.onNextModal(c.act);
        EXPECT_EQ(dlg.DoModal(), c.result) << c.name;
    }
}

TEST_F(DialogTest, MissingTemplateFailsTheRun) {
    CDialog dlg(4242);
    // DoModal reports a missing template as -1, apart from the button ids, while Create returns
    // FALSE. The empty title list shows that no modal run began.
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_FALSE(dlg.Create());
    EXPECT_TRUE(host_.modalTitles.empty());
}

TEST_F(DialogTest, ModelessWindowLivesUntilDestroyed) {
    TestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // Kept in a local because the dialog gives up its handle on destruction, and the old value is
    // needed to show that it no longer maps to a window.
    const HWND hwnd = dlg.GetSafeHwnd();
    CWnd* edit = dlg.GetDlgItem(IDC_NAME);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(dlg.GetDlgItem(IDC_NAME), edit);  // one object per control
    EXPECT_NE(dynamic_cast<CEdit*>(edit), nullptr);
    EXPECT_NE(dynamic_cast<CComboBox*>(dlg.GetDlgItem(IDC_LIST_COMBO)), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(9999), nullptr);
    EXPECT_EQ(edit->GetParent(), &dlg);
    EXPECT_EQ(CWnd::FromHandle(hwnd), &dlg);
    EXPECT_TRUE(::IsWindow(edit->GetSafeHwnd()));

    EXPECT_TRUE(dlg.DestroyWindow());
    EXPECT_EQ(dlg.m_nDestroys, 1);
    EXPECT_FALSE(dlg.IsWindow());
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(CWnd::FromHandle(hwnd), nullptr);
    EXPECT_FALSE(dlg.DestroyWindow());
    // Handles events still queued after the destruction before the same object gets a new window.
    ui::testing::processEvents();
    // A second window of the same object is a new one.
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.m_nInits, 2);
}

TEST_F(DialogTest, VisibleStyleEnableAndTextOfControls) {
    TestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    CWnd* hidden = dlg.GetDlgItem(IDC_HIDDEN);
    EXPECT_FALSE(hidden->GetStyle() & ui::style::WS_VISIBLE);
    // ShowWindow returns the earlier visibility, not success: FALSE because the control was
    // hidden, then TRUE when it is hidden again.
    EXPECT_FALSE(hidden->ShowWindow(SW_SHOW));
    EXPECT_TRUE(hidden->GetStyle() & ui::style::WS_VISIBLE);
    EXPECT_TRUE(hidden->ShowWindow(SW_HIDE));

    CWnd* edit = dlg.GetDlgItem(IDC_NAME);
    EXPECT_TRUE(edit->IsWindowEnabled());
    // EnableWindow returns whether the control was disabled before the call, so disabling an
    // enabled one gives FALSE.
    EXPECT_FALSE(edit->EnableWindow(FALSE));  // was enabled
    EXPECT_TRUE(edit->GetStyle() & ui::style::WS_DISABLED);
    EXPECT_TRUE(edit->EnableWindow(TRUE));  // was disabled

    dlg.SetDlgItemInt(IDC_NUMBER, -42);
    BOOL ok = FALSE;
    EXPECT_EQ(dlg.GetDlgItemInt(IDC_NUMBER, &ok), -42);
    EXPECT_TRUE(ok);
    dlg.SetDlgItemText(IDC_NUMBER, "12x");
    // Leading digits are not enough: "12x" is refused as a whole. ok is still TRUE from the read
    // above, so the call has to write FALSE itself.
    dlg.GetDlgItemInt(IDC_NUMBER, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(DialogTest, EightBitTextShowsAsUtf8OrLatin1AndReadsBackByteForByte) {
    TestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    CWnd* edit = dlg.GetDlgItem(IDC_NAME);
    auto* line = qobject_cast<QLineEdit*>(widgetOf(edit));
    // The first string is valid UTF-8, the second has a lone E9 byte that is not, and the third
    // mixes a control byte with FF.
    for (const std::string bytes :
         {std::string("caf\xC3\xA9"), std::string("caf\xE9"), std::string("a\x01\xFF", 3)}) {
        edit->SetWindowText(bytes);
        EXPECT_EQ(edit->GetWindowText(), bytes);
    }
    edit->SetWindowText("caf\xE9");
    // Both spellings show the same text, so the widget's text alone cannot tell which bytes were
    // set; reading back byte for byte needs more than that.
    EXPECT_EQ(line->text(), QString::fromUtf8("caf\xC3\xA9"));
    edit->SetWindowText("caf\xC3\xA9");
    EXPECT_EQ(line->text(), QString::fromUtf8("caf\xC3\xA9"));
    // Text the user typed comes back as UTF-8.
    line->setText(QString::fromUtf8("\xC3\xBC"));
    // The text was changed behind SetWindowText, so the bytes set earlier must not be returned any
    // more.
    EXPECT_EQ(edit->GetWindowText(), "\xC3\xBC");
}

TEST_F(DialogTest, GeometryFollowsDialogUnitsOfTheFont) {
    TestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    CRect r(50, 5, 145, 17);  // the name edit of the template
    // Converts the rectangle in place from dialog units to pixels.
    dlg.MapDialogRect(&r);
    CRect edit;
    dlg.GetDlgItem(IDC_NAME)->GetWindowRect(&edit);
    // GetWindowRect gives screen coordinates, while template positions are relative to the client
    // area; without this step the two could not be compared.
    dlg.ScreenToClient(&edit);
    EXPECT_EQ(edit, r);
    CRect client;
    dlg.GetClientRect(&client);
    CRect whole(0, 0, 200, 150);
    dlg.MapDialogRect(&whole);
    EXPECT_EQ(client.Width(), whole.Width());
    EXPECT_EQ(client.Height(), whole.Height());
    // 4 horizontal units are one average character, 8 vertical units one line.
    CRect unit(0, 0, 4, 8);
    dlg.MapDialogRect(&unit);
    // Only lower bounds are checked, because the exact pixels depend on the font.
    EXPECT_GT(unit.Width(), 3);
    EXPECT_GT(unit.Height(), 8);

    CWnd* ok = dlg.GetDlgItem(IDOK);
    // MoveWindow takes a position and a size, CRect takes edges: 10 + 30 = 40 and 20 + 40 = 60.
    ok->MoveWindow(10, 20, 30, 40);
    CRect moved;
    ok->GetWindowRect(&moved);
    dlg.ScreenToClient(&moved);
    EXPECT_EQ(moved, CRect(10, 20, 40, 60));
}

TEST_F(DialogTest, WindowTimersRunOnTheVirtualClockAndStopWithTheWindow) {
    TestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.SetTimer(1, 2000), 1u);
    EXPECT_EQ(dlg.SetTimer(2, 500), 2u);
    // One unit short of 2000: timer 2 has fired at 500, 1000 and 1500, timer 1 not yet.
    clock_.advance(1999);
    EXPECT_EQ(dlg.timers, (std::vector<UINT_PTR>{2, 2, 2}));
    dlg.timers.clear();
    clock_.advance(1);
    EXPECT_EQ(dlg.timers, (std::vector<UINT_PTR>{1, 2}));  // both due: in start order
    EXPECT_TRUE(dlg.KillTimer(2));
    EXPECT_FALSE(dlg.KillTimer(2));
    dlg.timers.clear();
    // Runs from 2000 to 4000, where timer 1 is due once more; timer 2 is killed and stays silent.
    clock_.advance(2000);
    EXPECT_EQ(dlg.timers, std::vector<UINT_PTR>{1});
    // Timer 1 is still running here and is not killed by hand, so the destruction has to stop it.
    dlg.DestroyWindow();
    dlg.timers.clear();
    clock_.advance(10000);
    EXPECT_TRUE(dlg.timers.empty());
    EXPECT_EQ(clock_.activeTimers(), 0u);
    EXPECT_EQ(dlg.SetTimer(3, 100), 0u);  // no window, no timer
}

TEST_F(DialogTest, ThreadTimersCallTheirProcedure) {
    // Static because the callback is a plain function pointer: a lambda that captured a local
    // could not convert to one. It is cleared below since it outlives a single run of the test.
    static std::vector<UINT_PTR> fired;
    fired.clear();
    // Without a window the id to use is the one returned, not the 0 passed in; the callback
    // receives that same id.
    const UINT_PTR id = ::SetTimer(nullptr, 0, 500, [](HWND, UINT msg, UINT_PTR idEvent, DWORD) {
        EXPECT_EQ(msg, WM_TIMER);
        fired.push_back(idEvent);
    });
    ASSERT_NE(id, 0u);
    clock_.advance(1000);
    EXPECT_EQ(fired, (std::vector<UINT_PTR>{id, id}));
    EXPECT_TRUE(::KillTimer(nullptr, id));
    clock_.advance(1000);
    EXPECT_EQ(fired.size(), 2u);
}

TEST_F(DialogTest, PrivateMessagesReachTheOverriddenDefaultProcedure) {
    TestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.SendMessage(TestDlg::WM_PRIVATE, 161, WM_RBUTTONDOWN);
    // Posting only queues the message, while the send above was handled before it returned. Hence
    // one entry until the events are processed, then both in that order.
    EXPECT_TRUE(dlg.PostMessage(TestDlg::WM_PRIVATE, 161, WM_LBUTTONDBLCLK));
    EXPECT_EQ(dlg.privateMessages.size(), 1u);  // posted: not yet
    ui::testing::processEvents();
    EXPECT_EQ(dlg.privateMessages,
              (std::vector<std::pair<UINT, LPARAM>>{{161, WM_RBUTTONDOWN}, {161, WM_LBUTTONDBLCLK}}));
}

TEST_F(DialogTest, MouseMessagesArePretranslatedWithTheirTargetWindow) {
    TestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(SW_SHOW);
    CWnd* ok = dlg.GetDlgItem(IDOK);
    // The release goes to the button's widget, yet the dialog records it: a parent pretranslates
    // its children's messages, and hwnd still names the child.
    QTest::mouseRelease(widgetOf(ok), Qt::LeftButton);
    auto it = std::find_if(dlg.pretranslated.begin(), dlg.pretranslated.end(),
                           [](const MSG& m) { return m.message == WM_LBUTTONUP; });
    // Must be fatal, since the next line dereferences the iterator.
    ASSERT_NE(it, dlg.pretranslated.end());
    EXPECT_EQ(it->hwnd, ok->GetSafeHwnd());
}

}  // namespace
}  // namespace zentrel::test
