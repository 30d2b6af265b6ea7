#pragma once
// The parsed form of the resource script: string table, dialog templates, menus, icons and
// bitmaps. The parser (ResourceScript.cpp) fills it; the toolkit builds windows from it.
// Geometry is in dialog units; styles are the host's style bits, resolved by name when parsed.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrel::ui {

// Style bits by their host names (values of the host's published constants).
namespace style {
inline constexpr std::uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                               WS_BORDER = 0x00800000, WS_CAPTION = 0x00C00000, WS_SYSMENU = 0x00080000,
                               WS_TABSTOP = 0x00010000, WS_GROUP = 0x00020000, WS_VSCROLL = 0x00200000,
                               WS_HSCROLL = 0x00100000, WS_POPUP = 0x80000000, WS_THICKFRAME = 0x00040000,
                               WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000;
inline constexpr std::uint32_t WS_EX_CLIENTEDGE = 0x00000200, WS_EX_STATICEDGE = 0x00020000,
                               WS_EX_TOOLWINDOW = 0x00000080, WS_EX_APPWINDOW = 0x00040000;
inline constexpr std::uint32_t DS_MODALFRAME = 0x80, DS_SETFONT = 0x40, DS_CENTER = 0x0800, DS_CONTROL = 0x0400,
                               DS_3DLOOK = 0x0004, DS_FIXEDSYS = 0x0008;
inline constexpr std::uint32_t ES_LEFT = 0x0000, ES_CENTER = 0x0001, ES_RIGHT = 0x0002, ES_MULTILINE = 0x0004,
                               ES_UPPERCASE = 0x0008, ES_LOWERCASE = 0x0010, ES_PASSWORD = 0x0020,
                               ES_AUTOHSCROLL = 0x0080, ES_READONLY = 0x0800, ES_NUMBER = 0x2000;
inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2,
                               BS_AUTOCHECKBOX = 0x3, BS_RADIOBUTTON = 0x4, BS_GROUPBOX = 0x7,
                               BS_AUTORADIOBUTTON = 0x9, BS_BITMAP = 0x80, BS_ICON = 0x40, BS_TYPEMASK = 0xF;
inline constexpr std::uint32_t SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_ICON = 0x3, SS_BITMAP = 0xE,
                               SS_ETCHEDHORZ = 0x10, SS_SUNKEN = 0x1000, SS_CENTERIMAGE = 0x200,
                               SS_NOTIFY = 0x100, SS_TYPEMASK = 0x1F;
inline constexpr std::uint32_t CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3, CBS_SORT = 0x100,
                               CBS_AUTOHSCROLL = 0x40;
inline constexpr std::uint32_t LVS_REPORT = 0x1, LVS_SINGLESEL = 0x4, LVS_SHOWSELALWAYS = 0x8,
                               LVS_NOSORTHEADER = 0x8000;
inline constexpr std::uint32_t TBS_HORZ = 0x0, TBS_AUTOTICKS = 0x1, TBS_BOTH = 0x8, TBS_NOTICKS = 0x10;
inline constexpr std::uint32_t PBS_SMOOTH = 0x1;
}  // namespace style

struct ControlTemplate {
    std::string statement;  // "PUSHBUTTON", "LTEXT", "EDITTEXT", "CONTROL", ... as written
    std::string className;  // window class: "Button", "Static", "Edit", "ComboBox", "SysListView32",
                            // "msctls_trackbar32", "msctls_progress32", "SysTabControl32"
    std::string text;       // caption or image resource name/number as written
    int id = -1;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::uint32_t style = 0;           // including the statement's implied bits
    std::uint32_t exStyle = 0;
    int line = 0;  // source line, for messages
};

struct DialogTemplate {
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::string caption;
    std::string fontName = "MS Shell Dlg";
    int fontSize = 8;
    std::vector<ControlTemplate> controls;
    int line = 0;
};

struct MenuItem {
    std::string text;  // with '&' mnemonics and "\t" accelerators as written
    int id = 0;        // 0 for a popup or a separator
    bool separator = false;
    bool grayed = false;
    bool checked = false;
    std::vector<MenuItem> children;  // a POPUP's items
};

struct MenuTemplate {
    int id = 0;
    std::vector<MenuItem> items;
};

struct ResourceSet {
    std::map<int, std::string> strings;      // STRINGTABLE: id -> 8-bit text
    std::map<int, DialogTemplate> dialogs;   // DIALOGEX
    std::map<int, MenuTemplate> menus;       // MENU
    std::map<int, std::string> icons;        // ICON: id -> image file (relative to src/res)
    std::map<int, std::string> bitmaps;      // BITMAP: id -> image file
    std::map<std::string, int> symbols;      // #define NAME number seen by the parser
};

// Parses a resource script; on error returns nullopt with `error` = "FILE:LINE: what is wrong".
// This form knows no include files: an #include "..." line is an error (<...> lines are skipped).
std::optional<ResourceSet> parseResourceScript(std::string_view text, std::string_view fileName, std::string& error);
// The same with the texts of the files that #include "NAME" lines may name (e.g. "Resource.h" ->
// its text); their #define lines give the symbols. Errors inside them name that file and line.
// Built-in names: the style names above, IDOK 1, IDCANCEL 2, IDABORT 3, IDRETRY 4, IDIGNORE 5,
// IDYES 6, IDNO 7, IDHELP 9, IDC_STATIC -1. ICON controls and CONTROLs whose text is a number or symbol
// carry the resolved number as decimal text.
std::optional<ResourceSet> parseResourceScript(std::string_view text, std::string_view fileName,
                                               const std::map<std::string, std::string, std::less<>>& includes,
                                               std::string& error);

// The resources that windows, menus, icons and strings come from. The program installs its
// built-in script once at start-up (src/res: zentrel::res::installBuiltinResources()); tests may
// install their own. `files` maps image file names (as ICON/BITMAP name them) to their contents.
void installResources(ResourceSet set, std::map<std::string, std::string> files);
const ResourceSet& resources();
// Image file contents (SVG) of an ICON or BITMAP by its file name; empty when absent.
std::string_view resourceFile(std::string_view fileName);

}  // namespace zentrel::ui
