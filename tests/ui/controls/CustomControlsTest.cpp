// The custom controls of the pages: filtered edits, the edit and slider kept in step, the
// combo box whose list fits its widest item, and the survey list's icons. Typed with QTest.
#include <QAbstractItemView>
#include <QComboBox>
#include <QSlider>
#include <QTest>

#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/Dialog.h"
#include "platform/toolkit/ResourceTemplates.h"
#include "platform/toolkit/testing/ToolkitTest.h"
#include "res/BuiltinResources.h"
#include "ui/AutoWidthCombo.h"
#include "ui/BuddySlider.h"
#include "ui/FilterEdit.h"
#include "ui/SurveyListCtrl.h"

namespace zentrel::test {
namespace {

using ui::testing::moveFocus;
using ui::testing::pressKey;
using ui::testing::typeText;

// Shows a dialog built from a script in this file, sends keys, focus changes and slider actions to
// its controls, and checks the texts, positions and beeps that result. The dialog object first
// binds its members to the controls and then joins two edits to two sliders with fixed ranges, and
// the tests rely on those starting values. The template has to be installed before the dialog is
// created, and its numbers have to match the constants here. Beeps collect in host_, so a test
// that counts them repeatedly empties the list in between.
constexpr int IDD_CONTROLS = 900, IDC_HEX = 901, IDC_RANGE = 902, IDC_RANGE_SLIDER = 903, IDC_OTHER = 904,
              IDC_COMBO = 905, IDC_SURVEY = 906, IDC_VERT = 907, IDC_VERT_EDIT = 908;

// The script uses bare numbers, so a control renumbered here must be renumbered in the constants
// as well.
constexpr const char* kScript = R"rc(
900 DIALOGEX 0, 0, 260, 160
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Controls"
FONT 8, "MS Shell Dlg"
BEGIN
    EDITTEXT        901, 7, 7, 80, 12, ES_AUTOHSCROLL
    EDITTEXT        902, 7, 24, 40, 12, ES_AUTOHSCROLL
    CONTROL         "", 903, "msctls_trackbar32", WS_TABSTOP, 50, 22, 120, 15
    EDITTEXT        904, 7, 41, 80, 12, ES_AUTOHSCROLL
    COMBOBOX        905, 7, 58, 40, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
    CONTROL         "", 906, "SysListView32", LVS_REPORT | LVS_SINGLESEL | WS_BORDER, 7, 76, 200, 60
    CONTROL         "", 907, "msctls_trackbar32", 0x2 | WS_TABSTOP, 220, 7, 15, 100
    EDITTEXT        908, 220, 110, 30, 12, ES_AUTOHSCROLL
END
)rc";

class ControlsDlg : public CDialog {
public:
    ControlsDlg() : CDialog(IDD_CONTROLS) {}
    CFilterEdit m_hex, m_range, m_vertEdit;
    CBuddySlider m_slider, m_vert;
    CAutoWidthCombo m_combo;
    CSurveyListCtrl m_survey;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, IDC_HEX, m_hex);
        DDX_Control(pDX, IDC_RANGE_SLIDER, m_slider);
        DDX_Control(pDX, IDC_RANGE, m_range);
        DDX_Control(pDX, IDC_COMBO, m_combo);
        DDX_Control(pDX, IDC_SURVEY, m_survey);
        DDX_Control(pDX, IDC_VERT, m_vert);
        DDX_Control(pDX, IDC_VERT_EDIT, m_vertEdit);
    }
    BOOL OnInitDialog() override {
        // The base call runs the data exchange that binds the members, so it has to come before
        // the first use of any of them.
        CDialog::OnInitDialog();
        m_hex.SetCharClass(FILTER_HEX);
        // The slider is attached before the range is set because SetRange also configures it: 32
        // becomes its line size and 256 its page size.
        m_range.AttachSlider(this, IDC_RANGE_SLIDER);
        m_range.SetRange(256, 2346, 32, 256);
        // Position and text are set separately because SetValue does not move the slider. Both
        // start at the maximum, 2346.
        m_slider.SetPos(2346);
        m_range.SetValue(2346);
        m_vertEdit.AttachSlider(this, IDC_VERT);
        // With a range of 0 to 100 a mirrored position is simply 100 minus the position that was
        // set.
        m_vertEdit.SetRange(0, 100, 1, 10);
        return TRUE;
    }
};

class CustomControlsTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        installResources();
        // Create needs the template for dialog 900, so installResources must have run by now.
        ASSERT_TRUE(dlg_.Create());
        dlg_.ShowWindow(SW_SHOW);
    }
    // The program's resources plus the test dialog.
    static void installResources() {
        std::string error;
        ASSERT_TRUE(res::installBuiltinResources(&error)) << error;
        // Works on a copy of the installed set, adds the test dialog to it and installs the result
        // in place of the old set. The file contents are passed separately, so they are collected
        // again below.
        ui::ResourceSet set = ui::resources();
        std::map<std::string, std::string> files;
        // The map is keyed by file name, so a file used under several ids is stored once. Building
        // a std::string copies the bytes, which keeps them independent of the set about to be
        // replaced.
        for (const auto& [id, file] : set.icons) files[file] = std::string(ui::resourceFile(file));
        for (const auto& [id, file] : set.bitmaps) files[file] = std::string(ui::resourceFile(file));
        auto extra = ui::parseResourceScript(kScript, "controls.rc", error);
        ASSERT_TRUE(extra) << error;
        // Assignment through the index replaces a program dialog that has the same id, so the
        // test's number 900 would win over it.
        for (auto& [id, tpl] : extra->dialogs) set.dialogs[id] = tpl;
        ui::installResources(std::move(set), std::move(files));
    }
    // Types into the range edit and leaves it.
    void enterRange(const std::string& text) {
        // The edit must hold the focus first, because the range check runs when the focus leaves
        // it.
        moveFocus(&dlg_.m_range);
        // Clears the old text so that the typed characters are the whole new value; with an empty
        // argument the edit is left blank.
        dlg_.m_range.SetWindowText("");
        typeText(&dlg_.m_range, text);
        moveFocus(dlg_.GetDlgItem(IDC_OTHER));
    }
    // Gives access to the Qt slider behind m_slider, for a thumb drag that key presses cannot
    // produce.
    QSlider* slider() { return qobject_cast<QSlider*>(ui::testing::widgetOf(&dlg_.m_slider)); }
    ControlsDlg dlg_;
};

TEST_F(CustomControlsTest, CharacterClassesOfTypedCharacters) {
    // One bit stands for one class, and a character carries the bits of all its classes. 'E' is
    // 0x46 and 'A' is 0x42; the extra 0x04 is shared with the digits, '-' and '.'. Backspace has
    // all sixteen bits, so every nonzero 16-bit mask lets it through.
    struct Case {
        UINT ch;
        int bits;
    } cases[] = {{0x08, 0xFFFF}, {'0', 0x55}, {'9', 0x55}, {'E', 0x46},  {'e', 0x46}, {'A', 0x42},
                 {'f', 0x42},    {'G', 0x02}, {'z', 0x02}, {0xE9, 0x02}, {'-', 0x14}, {'.', 0x04},
                 {'_', 0x28},    {' ', 0x08}, {'+', 0x08}, {0xD7, 0x08}};
    for (const auto& c : cases) EXPECT_EQ(CFilterEdit::CharClass(c.ch), c.bits) << c.ch;
    // The masks of the pages.
    auto admits = [](int mask, UINT ch) { return (CFilterEdit::CharClass(ch) & mask) != 0; };
    EXPECT_TRUE(admits(FILTER_HEX, 'e') && admits(FILTER_HEX, 'F') && !admits(FILTER_HEX, 'g'));
    EXPECT_TRUE(admits(FILTER_UNSIGNED, '7') && !admits(FILTER_UNSIGNED, '-'));
    // '.' has just the bit 0x04 and is refused, so the signed mask cannot contain that bit. '-' is
    // 0x14 and therefore gets in through 0x10.
    EXPECT_TRUE(admits(FILTER_SIGNED, '-') && !admits(FILTER_SIGNED, 'a') && !admits(FILTER_SIGNED, '.'));
}

TEST_F(CustomControlsTest, HexEditTakesHexDigitsAndBeepsAtTheRest) {
    typeText(&dlg_.m_hex, "09afAF");
    EXPECT_EQ(dlg_.m_hex.GetWindowText(), "09afAF");
    EXPECT_TRUE(host_.beeps.empty());
    // Backspace is no hex digit but still edits the text, because its class bits match the mask.
    pressKey(&dlg_.m_hex, Qt::Key_Backspace);
    EXPECT_EQ(dlg_.m_hex.GetWindowText(), "09afA");
    typeText(&dlg_.m_hex, "G -");
    EXPECT_EQ(dlg_.m_hex.GetWindowText(), "09afA");
    // Three refused characters give three beeps. The parentheses matter: they build three copies
    // of the value, where braces would build a list of two elements.
    EXPECT_EQ(host_.beeps, (std::vector<UINT>(3, MB_DEFAULT_BEEP)));
}

TEST_F(CustomControlsTest, RangeEditClampsWithABeepAndMovesTheSlider) {
    // Empty text counts as below the minimum. The last value does not fit in 32 bits and still has
    // to end at the maximum.
    struct Case {
        const char* typed;
        const char* shown;
        int slider;
        std::size_t beeps;
    } cases[] = {{"100", "256", 256, 1},
                 {"3000", "2346", 2346, 1},
                 {"1000", "1000", 1000, 0},
                 {"", "256", 256, 1},
                 {"99999999999", "2346", 2346, 1}};
    for (const auto& c : cases) {
        host_.beeps.clear();
        enterRange(c.typed);
        EXPECT_EQ(dlg_.m_range.GetWindowText(), c.shown) << c.typed;
        EXPECT_EQ(dlg_.m_slider.GetPos(), c.slider) << c.typed;
        EXPECT_EQ(host_.beeps.size(), c.beeps) << c.typed;
    }
    // The range edit takes digits only (mask 1: the minimum is not negative).
    EXPECT_EQ(dlg_.m_range.GetCharClass(), FILTER_UNSIGNED);
    host_.beeps.clear();
    typeText(&dlg_.m_range, "-");
    // The filter beeps while typing, without waiting for the focus to leave.
    EXPECT_EQ(host_.beeps.size(), 1u);
}

TEST_F(CustomControlsTest, SliderMovesAreWrittenIntoTheEditAtOnce) {
    dlg_.m_slider.SetPos(1000);
    EXPECT_EQ(dlg_.m_slider.GetLineSize(), 32);
    EXPECT_EQ(dlg_.m_slider.GetPageSize(), 256);
    pressKey(&dlg_.m_slider, Qt::Key_Right);
    EXPECT_EQ(dlg_.m_range.GetWindowText(), "1032");
    // Page Up lowers the position by one page: 1032 - 256 = 776.
    pressKey(&dlg_.m_slider, Qt::Key_PageUp);
    EXPECT_EQ(dlg_.m_range.GetWindowText(), "776");
    // Home and End move the slider and leave the edit.
    pressKey(&dlg_.m_slider, Qt::Key_End);
    EXPECT_EQ(dlg_.m_slider.GetPos(), 2346);
    EXPECT_EQ(dlg_.m_range.GetWindowText(), "776");
    pressKey(&dlg_.m_slider, Qt::Key_Home);
    EXPECT_EQ(dlg_.m_range.GetWindowText(), "776");
    // Dragging the thumb: each tracking step is written.
    slider()->setSliderDown(true);
    // 1500 is not a whole number of 32-steps above 256, so this also shows that a dragged position
    // is not rounded to the line size.
    slider()->setSliderPosition(1500);
    slider()->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_EQ(dlg_.m_range.GetWindowText(), "1500");
    slider()->setSliderDown(false);  // thumb released: no change
    EXPECT_EQ(dlg_.m_range.GetWindowText(), "1500");
}

TEST_F(CustomControlsTest, SetValueOnlyWithinTheRangeAndUpdateValueOnlyOnChange) {
    // 100 lies below the minimum of 256, so the call is refused and the text from OnInitDialog
    // stays.
    EXPECT_FALSE(dlg_.m_range.SetValue(100));
    EXPECT_EQ(dlg_.m_range.GetWindowText(), "2346");
    EXPECT_TRUE(dlg_.m_range.SetValue(300));
    EXPECT_EQ(dlg_.m_slider.GetPos(), 2346);  // SetValue leaves the slider
    // The edit already shows 300, so there is no change to report; 301 differs and is written.
    EXPECT_FALSE(dlg_.m_range.UpdateValue(300));
    EXPECT_TRUE(dlg_.m_range.UpdateValue(301));
    EXPECT_EQ(dlg_.m_range.GetWindowText(), "301");
    // An edit without a slider ignores the loss of focus.
    moveFocus(&dlg_.m_hex);
    // SetWindowText bypasses the character filter, which acts on typed characters, so the edit can
    // hold text that is not hex.
    dlg_.m_hex.SetWindowText("zz");
    moveFocus(dlg_.GetDlgItem(IDC_OTHER));
    EXPECT_EQ(dlg_.m_hex.GetWindowText(), "zz");
    // A slider needs its CBuddySlider object before an edit can attach to it.
    CFilterEdit loose;
    EXPECT_FALSE(loose.AttachSlider(&dlg_, IDC_OTHER));
}

TEST_F(CustomControlsTest, VerticalSliderIsMirrored) {
    EXPECT_TRUE(dlg_.m_vert.IsReversed());
    EXPECT_FALSE(dlg_.m_slider.IsReversed());
    dlg_.m_vert.SetPos(30);
    // Mirroring gives minimum + maximum - position, here 0 + 100 - 30 = 70.
    EXPECT_EQ(dlg_.m_vert.GetPos(), 70);
    // The position goes to the edit as read, mirrored or not.
    pressKey(&dlg_.m_vert, Qt::Key_Down);
    EXPECT_EQ(dlg_.m_vertEdit.GetWindowText(), "71");
}

TEST_F(CustomControlsTest, DropDownListIsAsWideAsTheWidestItem) {
    const std::string item = "A rather long country region name, longer than the box";
    dlg_.m_combo.AddString("short");
    dlg_.m_combo.AddString(item);
    auto* combo = qobject_cast<QComboBox*>(ui::testing::widgetOf(&dlg_.m_combo));
    // The width is the widest text plus room for a vertical scroll bar and the width of one "0" as
    // margin.
    const int expected = dlg_.m_combo.GetTextExtent(item).cx + GetSystemMetrics(SM_CXVSCROLL) +
                         dlg_.m_combo.GetTextExtent("0").cx;
    // Were the box already this wide, the checks below would pass without any widening.
    ASSERT_LT(combo->width(), expected);
    dlg_.m_combo.ShowDropDown(TRUE);
    EXPECT_EQ(dlg_.m_combo.GetDroppedWidth(), expected);
    EXPECT_GE(combo->view()->width(), expected);
    dlg_.m_combo.ShowDropDown(FALSE);
}

TEST_F(CustomControlsTest, SurveyListHasItsIconsAndStyles) {
    // Masking limits the check to the two styles of interest. They are expected before
    // InitImageList has been called.
    EXPECT_EQ(dlg_.m_survey.GetExtendedStyle() & (LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES),
              LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);
    dlg_.m_survey.InitImageList();
    CImageList* images = dlg_.m_survey.GetImageList(LVSIL_SMALL);
    // The control must hand out its own image list, not a copy. The assertion stops the test here
    // because the pointer is dereferenced next.
    ASSERT_EQ(images, &dlg_.m_survey.GetSmallImages());
    EXPECT_EQ(images->GetImageCount(), 3);
    EXPECT_EQ(images->GetImageSize(), CSize(16, 16));
    EXPECT_EQ(images->GetIconResource(0), 173);
    EXPECT_EQ(images->GetIconResource(1), 237);
    EXPECT_EQ(images->GetIconResource(2), 238);
    dlg_.m_survey.InitImageList();  // again: still three
    EXPECT_EQ(images->GetImageCount(), 3);
}

}  // namespace
}  // namespace zentrel::test
