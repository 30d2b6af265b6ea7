#pragma once
// A small resource script for the toolkit's tests: a dialog with one control of each kind,
// three pages, a menu, strings and icons.
namespace zentrel::test {

inline constexpr int IDD_TEST = 100, IDD_PAGE_A = 101, IDD_PAGE_B = 102, IDD_PAGE_C = 103, IDM_TEST = 200;
inline constexpr int IDC_NAME = 1001, IDC_UPPER = 1002, IDC_SECRET = 1003, IDC_CHECK = 1004,
                     IDC_RADIO_A = 1005, IDC_RADIO_B = 1006, IDC_RADIO_C = 1007, IDC_LIST_COMBO = 1008,
                     IDC_EDIT_COMBO = 1009, IDC_SLIDER = 1010, IDC_LIST = 1011, IDC_PROGRESS = 1012,
                     IDC_NUMBER = 1013, IDC_HIDDEN = 1014, IDC_PAGE_EDIT = 1100;
inline constexpr int ID_CMD_ONE = 32001, ID_CMD_TWO = 32002;
inline constexpr int IDS_HELLO = 1, IDS_PAGE_B = 2, IDI_ONE = 128, IDI_TWO = 129;

// Parses and installs the script (fails the test on a parse error).
void installTestResources();

}  // namespace zentrel::test
