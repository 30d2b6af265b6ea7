// The standard controls as a user drives them with keys and clicks, and the notifications
// their parent hears.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "TestResources.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/Dialog.h"
#include "platform/toolkit/ImageList.h"
#include "platform/toolkit/ListCtrl.h"
#include "platform/toolkit/WinApp.h"
#include "platform/toolkit/testing/ToolkitTest.h"

namespace zentrel::test {
namespace {

using ui::testing::pressKey;
using ui::testing::typeText;
using ui::testing::widgetOf;

// Swallows 'x' before the edit sees it.
class NoXEdit : public CEdit {
protected:
    // Leaving without calling the base handler drops the character, so typing "axbx" leaves "ab".
    // The test is for the lower-case letter alone; other characters go on to CEdit.
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) override {
        if (nChar == 'x') return;
        CEdit::OnChar(nChar, nRepCnt, nFlags);
    }
};

// Reflected scroll notifications reach the slider before its parent.
class SeeingSlider : public CSliderCtrl {
public:
    std::vector<UINT> codes;

protected:
    // The scroll code sits in the low word of wParam. Returning FALSE leaves the message
    // unhandled, so the dialog's OnHScroll still runs and both sides record the same scroll.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT*) override {
        if (message == WM_HSCROLL) codes.push_back(LOWORD(wParam));
        return FALSE;
    }
};

// Parent that writes down what its controls tell it, so that a test can compare the notifications
// with what it did to the control. The records grow until a test clears them.
class ControlsDlg : public CDialog {
public:
    ControlsDlg() : CDialog(IDD_TEST) {}
    NoXEdit m_edit;
    SeeingSlider m_slider;
    CListCtrl m_list;
    std::vector<std::pair<int, UINT>> commands;  // id, code
    std::vector<std::pair<UINT, int>> scrolls;   // code, position
    std::vector<NMLISTVIEW> notes;
    // No row has index -1, so nothing is refused until a test names a row here.
    int vetoRow = -1;

protected:
    // Ties the members to the template's controls while the dialog is being created. Controls
    // without a member are reached through GetDlgItem by id.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, IDC_NAME, m_edit);
        DDX_Control(pDX, IDC_SLIDER, m_slider);
        DDX_Control(pDX, IDC_LIST, m_list);
    }
    // The low word is the control id and the high word the notification code. The record is made
    // before the base class handles the command, whose result is passed on unchanged.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back({LOWORD(wParam), HIWORD(wParam)});
        return CDialog::OnCommand(wParam, lParam);
    }
    void OnHScroll(UINT code, UINT pos, CWnd*) override { scrolls.push_back({code, static_cast<int>(pos)}); }
    // Every notification starts with an NMHDR, so its code can be read first; lParam is read as
    // the larger NMLISTVIEW just for the three codes that are recorded.
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) override {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr->code == LVN_ITEMCHANGING || hdr->code == LVN_ITEMCHANGED || hdr->code == NM_DBLCLK) {
            const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // A copy is kept because the tests read it after this handler has returned. It is
            // stored before the veto below, so a refused change still leaves its LVN_ITEMCHANGING
            // in the record.
            notes.push_back(*nm);
            // A refusal takes both values: TRUE in *pResult is the answer to the list, and TRUE
            // returned says that the notification was handled.
            if (hdr->code == LVN_ITEMCHANGING && nm->iItem == vetoRow) {
                *pResult = TRUE;
                return TRUE;
            }
        }
        return FALSE;
    }

public:
    // Looks through everything recorded since the last clear. It tells neither how often nor in
    // what order a code arrived.
    bool has(int id, UINT code) const {
        return std::find(commands.begin(), commands.end(), std::make_pair(id, code)) != commands.end();
    }
};

class ControlsTest : public ToolkitTest {
protected:
    // The resources go in before Create, which builds the dialog from the IDD_TEST template. The
    // dialog is then shown, since the tests send it real focus changes, keys and clicks.
    void SetUp() override {
        ToolkitTest::SetUp();
        installTestResources();
        ASSERT_TRUE(dlg_.Create());
        dlg_.ShowWindow(SW_SHOW);
    }
    ControlsDlg dlg_;
};

TEST_F(ControlsTest, EditsApplyTheirStylesToTypedText) {
    typeText(dlg_.GetDlgItem(IDC_UPPER), "ab1c");
    EXPECT_EQ(dlg_.GetDlgItemText(IDC_UPPER), "AB1C");
    // The number style drops the minus sign as well as the letter: "1a2-3" becomes "123".
    typeText(dlg_.GetDlgItem(IDC_NUMBER), "1a2-3");
    EXPECT_EQ(dlg_.GetDlgItemText(IDC_NUMBER), "123");
    auto* secret = static_cast<CEdit*>(dlg_.GetDlgItem(IDC_SECRET));
    EXPECT_EQ(secret->GetPasswordChar(), '*');
    EXPECT_EQ(qobject_cast<QLineEdit*>(widgetOf(secret))->echoMode(), QLineEdit::Password);
    // Six characters are typed against a limit of three; the first three stay and the rest are
    // ignored.
    secret->SetLimitText(3);
    typeText(secret, "abcdef");
    EXPECT_EQ(secret->GetWindowText(), "abc");
    // The limit is for typing: the program may set a longer text.
    secret->SetWindowText("longer text");
    EXPECT_EQ(secret->GetWindowText(), "longer text");
    auto* edit = static_cast<CEdit*>(dlg_.GetDlgItem(IDC_NUMBER));
    // The field still holds "123" from the typing above, so an unchanged text shows that the 9 was
    // refused.
    edit->SetReadOnly(TRUE);
    typeText(edit, "9");
    EXPECT_EQ(edit->GetWindowText(), "123");
}

TEST_F(ControlsTest, AnEditSetToALongTextShowsItsStart) {
    // A read-only field too narrow for its text: the first characters stay in sight.
    auto* edit = static_cast<CEdit*>(dlg_.GetDlgItem(IDC_NUMBER));
    edit->SetReadOnly(TRUE);
    const std::string text = "PCI\\VEN_5A17&DEV_0500&SUBSYS_00015A17&REV_01 and more";
    edit->SetWindowText(text);
    auto* line = qobject_cast<QLineEdit*>(widgetOf(edit));
    // Guards the checks below: if the whole text fitted, its start would be visible whatever the
    // cursor position was.
    ASSERT_LT(line->width(), line->fontMetrics().horizontalAdvance(line->text()));
    // QLineEdit puts the cursor at the end after setText and scrolls to it, so position 0 has to
    // be set on purpose. The cursor's rectangle near the left edge then shows that the view has
    // scrolled back too.
    EXPECT_EQ(line->cursorPosition(), 0);
    EXPECT_LT(line->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), 8);
    EXPECT_EQ(edit->GetWindowText(), text);
}

TEST_F(ControlsTest, TypedCharactersReachTheEditObjectFirst) {
    typeText(&dlg_.m_edit, "axbx");
    EXPECT_EQ(dlg_.m_edit.GetWindowText(), "ab");
    pressKey(&dlg_.m_edit, Qt::Key_Backspace);
    EXPECT_EQ(dlg_.m_edit.GetWindowText(), "a");
    EXPECT_TRUE(dlg_.has(IDC_NAME, EN_CHANGE));
    EXPECT_EQ(dlg_.GetDlgItem(IDC_NAME), &dlg_.m_edit);  // the bound object answers for the id
}

TEST_F(ControlsTest, LossOfFocusIsNotified) {
    ui::testing::moveFocus(&dlg_.m_edit);
    // Forgets what the first focus move caused. The single move that follows must produce both the
    // loss for the old control and the gain for the new one.
    dlg_.commands.clear();
    ui::testing::moveFocus(dlg_.GetDlgItem(IDC_UPPER));
    EXPECT_TRUE(dlg_.has(IDC_NAME, EN_KILLFOCUS));
    EXPECT_TRUE(dlg_.has(IDC_UPPER, EN_SETFOCUS));
}

TEST_F(ControlsTest, ComboFindsByPrefixWithoutCaseAndNotifiesOnlyUserChanges) {
    auto* combo = static_cast<CComboBox*>(dlg_.GetDlgItem(IDC_LIST_COMBO));
    // The items keep the order in which they were added: Alpha 0, beta 1, Alphabet 2, gamma 3. The
    // indexes below rely on this.
    for (const char* s : {"Alpha", "beta", "Alphabet", "gamma"}) combo->AddString(s);
    EXPECT_EQ(combo->GetCount(), 4);
    EXPECT_EQ(combo->GetCurSel(), CB_ERR);  // a drop-down list starts without a selection
    // The search begins after the given index, so -1 starts at item 0. Starting from 0 skips Alpha
    // and finds Alphabet at 2.
    EXPECT_EQ(combo->FindString(-1, "ALPHA"), 0);
    EXPECT_EQ(combo->FindString(0, "alpha"), 2);
    EXPECT_EQ(combo->FindString(2, "alpha"), 0);  // the search wraps
    EXPECT_EQ(combo->FindStringExact(-1, "ALPHABET"), 2);
    EXPECT_EQ(combo->FindString(-1, "delta"), CB_ERR);
    // Selects the first item with the prefix, here beta. When nothing matches, as with "zzz"
    // below, the old selection stays.
    EXPECT_EQ(combo->SelectString(-1, "B"), 1);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(combo->SelectString(-1, "zzz"), CB_ERR);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(combo->GetWindowText(), "beta");
    EXPECT_EQ(combo->SetCurSel(7), CB_ERR);
    combo->SetCurSel(0);
    // Must stand before the key press: up to here the selection was changed by calls alone, and
    // none of them may have been announced.
    EXPECT_FALSE(dlg_.has(IDC_LIST_COMBO, CBN_SELCHANGE));
    pressKey(combo, Qt::Key_Down);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_TRUE(dlg_.has(IDC_LIST_COMBO, CBN_SELCHANGE));
    // The result is the number of items left, and the later items move down by one, so beta goes
    // from 1 to 0.
    EXPECT_EQ(combo->DeleteString(0), 3);
    EXPECT_EQ(combo->GetLBText(0), "beta");
}

TEST_F(ControlsTest, ComboTellsItsParentBeforeDroppingDown) {
    auto* combo = static_cast<CComboBox*>(dlg_.GetDlgItem(IDC_EDIT_COMBO));
    combo->AddString("one");
    int widthAtDropDown = -1;
    combo->SetDroppedWidth(400);
    combo->ShowDropDown(TRUE);
    EXPECT_TRUE(dlg_.has(IDC_EDIT_COMBO, CBN_DROPDOWN));
    EXPECT_TRUE(combo->GetDroppedState());
    // The width is read from Qt's popup view while the list is open. It may be wider than asked
    // for, so the check is for at least 400.
    widthAtDropDown = qobject_cast<QComboBox*>(widgetOf(combo))->view()->width();
    EXPECT_GE(widthAtDropDown, 400);
    combo->ShowDropDown(FALSE);
    EXPECT_EQ(combo->GetDroppedWidth(), 400);
    // An editable box: typed text is its text, not a selection.
    typeText(combo, "on");
    // "on" is a prefix of the item "one" and must not be completed to it.
    EXPECT_EQ(combo->GetWindowText(), "on");
    EXPECT_TRUE(dlg_.has(IDC_EDIT_COMBO, CBN_EDITCHANGE));
}

TEST_F(ControlsTest, SliderKeysSendScrollCodesAfterMoving) {
    dlg_.m_slider.SetRange(0, 2347);
    dlg_.m_slider.SetLineSize(32);
    dlg_.m_slider.SetPageSize(256);
    dlg_.m_slider.SetPos(1000);
    EXPECT_TRUE(dlg_.scrolls.empty());  // the program's own moves are not notified
    // The cases run in order, each from the position the last one left: 1000 + 32 = 1032, back to
    // 1000, + 256 = 1256, back to 1000, then the two ends. The final Left at 0 cannot move the
    // slider, yet it is still notified.
    struct Case {
        int key;
        UINT code;
        int pos;
    } cases[] = {{Qt::Key_Right, TB_LINEDOWN, 1032},    {Qt::Key_Left, TB_LINEUP, 1000},
                 {Qt::Key_PageDown, TB_PAGEDOWN, 1256}, {Qt::Key_PageUp, TB_PAGEUP, 1000},
                 {Qt::Key_End, TB_BOTTOM, 2347},        {Qt::Key_Home, TB_TOP, 0},
                 {Qt::Key_Left, TB_LINEUP, 0}};
    for (const auto& c : cases) {
        dlg_.scrolls.clear();
        pressKey(&dlg_.m_slider, c.key);
        // One key press gives the move and then TB_ENDTRACK. The size is asserted because the next
        // lines index both entries.
        ASSERT_EQ(dlg_.scrolls.size(), 2u);
        EXPECT_EQ(dlg_.scrolls[0], std::make_pair(c.code, c.pos)) << c.key;
        EXPECT_EQ(dlg_.scrolls[1].first, TB_ENDTRACK);
        EXPECT_EQ(dlg_.m_slider.GetPos(), c.pos);
    }
    // The slider's own record is not cleared in the loop, so seven keys leave 14 codes.
    EXPECT_EQ(dlg_.m_slider.codes.size(), 2u * std::size(cases));  // reflected first
    dlg_.m_slider.SetPos(99999);
    EXPECT_EQ(dlg_.m_slider.GetPos(), 2347);
}

// Adds three rows, two columns and two images to the dialog's list.
class ListTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        images_.Create(16, 16, ILC_COLOR4 | ILC_MASK, 1, 1);
        ASSERT_EQ(images_.Add(AfxLoadIcon(IDI_ONE)), 0);
        ASSERT_EQ(images_.Add(AfxLoadIcon(IDI_TWO)), 1);
        // An icon id without a resource adds nothing and gives -1, so the images in use stay 0 and
        // 1.
        EXPECT_EQ(images_.Add(AfxLoadIcon(999)), -1);
        list().SetImageList(&images_, LVSIL_SMALL);
        list().SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
        list().InsertColumn(0, "SSID", LVCFMT_LEFT, 120);
        list().InsertColumn(1, "Channel", LVCFMT_LEFT, 60);
        for (int i = 0; i < 3; ++i) {
            // Row i holds "net" plus i, and its channel is i + 1, so row 2 reads "net2" and "3".
            list().InsertItem(i, "net" + std::to_string(i));
            list().SetItemText(i, 1, std::to_string(i + 1));
        }
        // Drops whatever filling the list announced, so that a test sees the notes of its own
        // steps.
        dlg_.notes.clear();
    }
    CListCtrl& list() { return dlg_.m_list; }
    // The Qt widget behind the list, for what the control's own interface does not tell: drawing,
    // palette, focus and cell positions.
    QTableWidget* table() { return qobject_cast<QTableWidget*>(widgetOf(&list())); }
    CImageList images_;
};

TEST_F(ListTest, ItemsSubItemsAndImages) {
    EXPECT_EQ(list().GetItemCount(), 3);
    EXPECT_EQ(list().GetColumnCount(), 2);
    EXPECT_EQ(list().GetColumnWidth(0), 120);
    EXPECT_EQ(list().GetItemText(2, 1), "3");
    EXPECT_EQ(list().InsertItem(99, "last"), 3);  // clamped to the end
    EXPECT_TRUE(list().DeleteItem(3));
    EXPECT_EQ(list().GetItemImage(0), -1);
    // The mask names the image alone, so the null text and zero states are not applied.
    list().SetItem(1, 0, LVIF_IMAGE, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(list().GetItemImage(1), 0);
    // A row without an image keeps the image's room (a transparent one), as rows with one have.
    auto drawn = [&](int row) {
        const QImage img = table()->item(row, 0)->icon().pixmap(table()->iconSize()).toImage();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y).alpha() != 0) return true;
        return false;
    };
    EXPECT_TRUE(drawn(1));
    EXPECT_FALSE(table()->item(0, 0)->icon().isNull());
    EXPECT_FALSE(drawn(0));
    list().SetItem(1, 0, LVIF_IMAGE, nullptr, -1, 0, 0, 0);
    EXPECT_FALSE(drawn(1));
    EXPECT_TRUE(table()->showGrid());
    // A row that does not exist is answered with FALSE on writing and an empty text on reading.
    EXPECT_FALSE(list().SetItemText(7, 0, "x"));
    EXPECT_EQ(list().GetItemText(7, 0), "");
}

TEST_F(ListTest, SelectionChangesAreAnnouncedAndCanBeRefused) {
    list().SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Two states changed in one call make one pair of notes, not one pair for each state.
    ASSERT_EQ(dlg_.notes.size(), 2u);
    EXPECT_EQ(dlg_.notes[0].hdr.code, LVN_ITEMCHANGING);
    EXPECT_EQ(dlg_.notes[1].hdr.code, LVN_ITEMCHANGED);
    EXPECT_EQ(dlg_.notes[1].iItem, 1);
    EXPECT_EQ(dlg_.notes[1].uOldState, 0u);
    EXPECT_EQ(dlg_.notes[1].uNewState, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(list().GetNextItem(-1, LVNI_SELECTED), 1);

    // A click on row 2: row 1 loses its states first, then row 2 gains them.
    dlg_.notes.clear();
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
    // table itself.
    const QRect row2 = table()->visualRect(table()->model()->index(2, 0));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, row2.center());
    std::vector<std::pair<int, int>> seen;
    for (const auto& n : dlg_.notes) seen.push_back({n.hdr.code, n.iItem});
    EXPECT_EQ(seen,
              (std::vector<std::pair<int, int>>{
                  {LVN_ITEMCHANGING, 1}, {LVN_ITEMCHANGED, 1}, {LVN_ITEMCHANGING, 2}, {LVN_ITEMCHANGED, 2}}));
    EXPECT_EQ(list().GetItemState(2, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(list().GetSelectedCount(), 1u);

    // The parent refuses row 0: the old row has let go already, as the host does it.
    dlg_.vetoRow = 0;
    dlg_.notes.clear();
    list().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // Row 2 was selected by the click and has lost its selection before row 0 is asked about. With
    // row 0 refused, no row is selected, and no LVN_ITEMCHANGED follows the refusal.
    EXPECT_EQ(list().GetItemState(0, LVIS_SELECTED), 0u);
    EXPECT_EQ(list().GetNextItem(-1, LVNI_SELECTED), -1);
    EXPECT_EQ(dlg_.notes.back().hdr.code, LVN_ITEMCHANGING);

    // Double click names its row.
    dlg_.notes.clear();
    const QRect row1 = table()->visualRect(table()->model()->index(1, 1));
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, row1.center());
    // The clicks also change the selection and leave notes of their own, so the double click is
    // searched for, not expected at a fixed place.
    auto dbl = std::find_if(dlg_.notes.begin(), dlg_.notes.end(),
                            [](const auto& n) { return n.hdr.code == NM_DBLCLK; });
    ASSERT_NE(dbl, dlg_.notes.end());
    EXPECT_EQ(dbl->iItem, 1);
    EXPECT_EQ(dbl->iSubItem, 1);
}

TEST_F(ListTest, ArrowKeysMoveTheSelection) {
    list().SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Three presses from row 0 reach rows 1 and 2, and the third stays on the last row without
    // wrapping.
    pressKey(&list(), Qt::Key_Down);
    pressKey(&list(), Qt::Key_Down);
    pressKey(&list(), Qt::Key_Down);
    EXPECT_EQ(list().GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(list().GetNextItem(-1, LVNI_FOCUSED), 2);
    pressKey(&list(), Qt::Key_Home);
    EXPECT_EQ(list().GetNextItem(-1, LVNI_SELECTED), 0);
}

TEST_F(ListTest, KeyboardFocusAloneFocusesNoRow) {
    table()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // Without real focus the next two checks would pass for the wrong reason.
    ASSERT_TRUE(table()->hasFocus());
    EXPECT_EQ(list().GetNextItem(-1, LVNI_FOCUSED), -1);
    EXPECT_EQ(list().GetNextItem(-1, LVNI_SELECTED), -1);
    // The first arrow key then focuses and selects the first row.
    pressKey(&list(), Qt::Key_Down);
    EXPECT_EQ(list().GetNextItem(-1, LVNI_FOCUSED), 0);
    // Focus that comes back keeps the row the user chose.
    pressKey(&list(), Qt::Key_Down);
    dlg_.GetDlgItem(IDC_NAME)->SetFocus();
    table()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(list().GetNextItem(-1, LVNI_FOCUSED), 1);
}

TEST_F(ListTest, TheSelectedRowIsDrawnAsSelectedWithoutFocus) {
    list().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    // Qt takes colours from the Inactive group when the window is not active. Equal colours in
    // both groups keep the selected row looking the same.
    const QPalette p = table()->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        EXPECT_EQ(p.color(QPalette::Inactive, role), p.color(QPalette::Active, role)) << role;
}

// Cells show SSID bytes as the 8-bit text of the platform would: up to the first NUL, the code
// page's characters where the bytes are not UTF-8, and never a control character; the bytes
// themselves read back unchanged.
TEST_F(ListTest, CellsShowBytesAsEightBitTextWithoutControlCharacters) {
    // U+FFFD, shown in place of a control character or a byte that has no character.
    const QString mark(QChar(0xFFFD));
    // Strings with a NUL inside are built with an explicit length, as a plain literal would end
    // there. "a\x01" and "b" are separate literals because the b would otherwise be read as
    // another hex digit. The bytes C2 85 are valid UTF-8 for a control character and give a mark,
    // so UTF-8 is tried before the code page, where 85 is a printable character.
    const struct {
        const char* what;
        std::string bytes;
        QString shown;
    } cases[] = {
        {"zero-filled", std::string(13, '\0'), ""},
        {"cut at the first NUL", std::string("ab\0cd", 5), "ab"},
        {"control character", std::string("a\x01" "b"), "a" + mark + "b"},
        {"line break and tab", "a\nb\tc", "a" + mark + "b" + mark + "c"},
        {"delete", "a\x7F", "a" + mark},
        {"UTF-8", "caf\xC3\xA9", QString::fromUtf8("caf\xC3\xA9")},
        {"UTF-8 control (NEL)", "a\xC2\x85", "a" + mark},
        {"code page", "\x80 \x93x\x94 \xE9", QString::fromUtf8("\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D \xC3\xA9")},
        {"no character in the code page", "a\x81\x9D", "a" + mark + mark},
    };
    for (const auto& c : cases) {
        list().SetItemText(0, 0, c.bytes);
        EXPECT_EQ(table()->item(0, 0)->text(), c.shown) << c.what;
        // The 13 NUL bytes must come back too, although the cell shows nothing, so the bytes
        // cannot be rebuilt from the shown text.
        EXPECT_EQ(list().GetItemText(0, 0), c.bytes) << c.what;
    }
}

TEST_F(ControlsTest, RadioGroupsFollowTheTemplateGroupMarks) {
    auto* a = static_cast<CButton*>(dlg_.GetDlgItem(IDC_RADIO_A));
    auto* b = static_cast<CButton*>(dlg_.GetDlgItem(IDC_RADIO_B));
    auto* check = static_cast<CButton*>(dlg_.GetDlgItem(IDC_CHECK));
    a->Click();
    b->Click();
    EXPECT_EQ(a->GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(b->GetCheck(), BST_CHECKED);
    EXPECT_TRUE(dlg_.has(IDC_RADIO_B, BN_CLICKED));
    b->SetCheck(BST_UNCHECKED);  // a program may leave a group without a check
    // 0 means that no button in the range is checked.
    EXPECT_EQ(dlg_.GetCheckedRadioButton(IDC_RADIO_A, IDC_RADIO_C), 0);
    check->Click();
    EXPECT_EQ(check->GetCheck(), BST_CHECKED);
    EXPECT_EQ(dlg_.GetCheckedRadioButton(IDC_RADIO_A, IDC_RADIO_C), 0);  // not in the group
    // The group has no check at this point, so C staying unchecked shows that a click on a
    // disabled button does nothing.
    dlg_.GetDlgItem(IDC_RADIO_C)->EnableWindow(FALSE);
    static_cast<CButton*>(dlg_.GetDlgItem(IDC_RADIO_C))->Click();
    EXPECT_EQ(dlg_.IsDlgButtonChecked(IDC_RADIO_C), 0u);
}

TEST_F(ControlsTest, ProgressBarKeepsItsRange) {
    auto* bar = static_cast<CProgressCtrl*>(dlg_.GetDlgItem(IDC_PROGRESS));
    // The starting values lie outside the expected range, so 0 and 100 must come from GetRange.
    int lo = -1, hi = -1;
    bar->GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    bar->SetPos(40);
    // SetPos returns the position before the call, 40, while the new one is cut from 250 to the
    // upper end, 100.
    EXPECT_EQ(bar->SetPos(250), 40);
    EXPECT_EQ(bar->GetPos(), 100);
}

}  // namespace
}  // namespace zentrel::test
