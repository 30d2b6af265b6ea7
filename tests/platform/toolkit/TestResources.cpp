/*
 * Holds a resource script and two small SVG images as text, parses the script, and installs the
 * result with the images so that toolkit tests can use its dialogs, menu, strings and icons by
 * number. The script's ICON statements give only file names; the images are passed under those
 * same names, and that match is what joins an icon id to its picture.
 */
#include "TestResources.h"

#include <gtest/gtest.h>

#include "platform/toolkit/ResourceTemplates.h"

namespace zentrel::test {
namespace {

// The ids are plain numbers that repeat the constants in TestResources.h, so a change to one side
// needs the same change on the other. Dialogs 101 and 102 both use control id 1100, which is
// allowed because ids must be unique only within one dialog.
constexpr const char* kScript = R"rc(
100 DIALOGEX 0, 0, 200, 150
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Test dialog"
FONT 8, "MS Shell Dlg"
BEGIN
    LTEXT           "Name:", -1, 7, 7, 40, 8
    EDITTEXT        1001, 50, 5, 95, 12, ES_AUTOHSCROLL
    EDITTEXT        1002, 50, 20, 95, 12, ES_UPPERCASE | ES_AUTOHSCROLL
    EDITTEXT        1003, 50, 35, 95, 12, ES_PASSWORD | ES_AUTOHSCROLL
    CONTROL         "Check", 1004, "Button", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 50, 60, 10
    CONTROL         "A", 1005, "Button", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 62, 30, 10
    CONTROL         "B", 1006, "Button", BS_AUTORADIOBUTTON, 40, 62, 30, 10
    CONTROL         "C", 1007, "Button", BS_AUTORADIOBUTTON, 73, 62, 30, 10
    COMBOBOX        1008, 7, 75, 100, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_GROUP | WS_TABSTOP
    COMBOBOX        1009, 110, 75, 80, 60, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP
    CONTROL         "", 1010, "msctls_trackbar32", TBS_AUTOTICKS | WS_TABSTOP, 7, 90, 100, 15
    CONTROL         "", 1011, "SysListView32", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 7, 106, 186, 24
    CONTROL         "", 1012, "msctls_progress32", WS_BORDER, 110, 92, 80, 8
    EDITTEXT        1013, 150, 5, 40, 12, ES_RIGHT | ES_NUMBER
    EDITTEXT        1014, 150, 20, 40, 12, NOT WS_VISIBLE
    DEFPUSHBUTTON   "OK", IDOK, 90, 132, 50, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 143, 132, 50, 14
END

101 DIALOGEX 0, 0, 180, 100
STYLE DS_CONTROL | WS_CHILD
CAPTION "Page A"
FONT 8, "MS Shell Dlg"
BEGIN
    EDITTEXT        1100, 7, 7, 100, 12, ES_AUTOHSCROLL
END

102 DIALOGEX 0, 0, 200, 120
STYLE DS_CONTROL | WS_CHILD
CAPTION "Page B template"
FONT 8, "MS Shell Dlg"
BEGIN
    EDITTEXT        1100, 7, 7, 100, 12, ES_AUTOHSCROLL
END

103 DIALOGEX 0, 0, 150, 80
STYLE DS_CONTROL | WS_CHILD
CAPTION "Page C"
FONT 8, "MS Shell Dlg"
BEGIN
    LTEXT           "Nothing here", -1, 7, 7, 100, 8
END

200 MENU
BEGIN
    POPUP "Tray"
    BEGIN
        MENUITEM "One ",   32001
        MENUITEM SEPARATOR
        MENUITEM "Two",    32002
    END
END

STRINGTABLE
BEGIN
    1   "Hello"
    2   "Page B"
END

128 ICON "one.svg"
129 ICON "two.svg"
)rc";

constexpr const char* kSvgOne =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#208020"/></svg>)";
constexpr const char* kSvgTwo =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><circle cx="8" cy="8" r="7" fill="#a02020"/></svg>)";

}  // namespace

// A failed ASSERT_TRUE returns from this function only: the calling test carries on, and whatever
// was installed before stays in place because installResources is not reached.
void installTestResources() {
    std::string error;
    auto set = ui::parseResourceScript(kScript, "test.rc", error);
    ASSERT_TRUE(set) << error;
    // The parsed set is moved out of the optional, so it must not be read afterwards.
    ui::installResources(std::move(*set), {{"one.svg", kSvgOne}, {"two.svg", kSvgTwo}});
}

}  // namespace zentrel::test
