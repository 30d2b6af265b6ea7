// The resource script reader: what it makes of good scripts, and the FILE:LINE it names for bad ones.
#include <gtest/gtest.h>

#include <string>

#include "platform/toolkit/ResourceTemplates.h"

namespace {

using namespace zentrel::ui;
namespace st = zentrel::ui::style;

constexpr const char* kHeader =
    "#pragma once\n"
    "// ids\n"
    "#define IDS_FIRST 10\n"
    "#define IDD_SAMPLE 100\n"
    "#define IDC_NAME 1001\n"
    "#define IDI_SIGNAL 161\n"
    "#define NOT_A_NUMBER \"text\"\n"
    "#define IDM_TRAY 228\n"
    "#define ID_LAUNCH 32774\n";

// Parses a script under the name t.rc with one include file, Resource.h, available to it. These
// two names are the ones that appear in the expected messages.
std::optional<ResourceSet> parse(std::string_view script, std::string* error, const char* header = kHeader) {
    const std::map<std::string, std::string, std::less<>> includes{{"Resource.h", header}};
    std::string message;
    auto set = parseResourceScript(script, "t.rc", includes, message);
    // Copied on success as well, so text left over from an earlier call is replaced.
    if (error) *error = message;
    return set;
}

// Reports a failed parse and returns an empty set, because ASSERT macros cannot be used in a
// function that returns a value. The test then goes on, and its first at() for a missing entry
// throws, which GoogleTest also reports as a failure.
ResourceSet parseOk(std::string_view script) {
    std::string error;
    auto set = parse(script, &error);
    EXPECT_TRUE(set.has_value()) << error;
    return set ? *set : ResourceSet{};
}

TEST(ResourceScriptTest, StringTextsKeepEveryByte) {
    // Two layers of escaping apply: the C++ compiler removes one, the script reader the other. The
    // reader sees \351, \xE9 and a raw byte in string 11, and all three must give the same byte,
    // since octal 351 is 233, or hex E9. Its id comes from IDS_FIRST+1, that is 10 + 1. A doubled
    // quote inside a string stands for one quote.
    const ResourceSet set = parseOk(
        "#include \"Resource.h\"\n"
        "STRINGTABLE\n"
        "BEGIN\n"
        "    1           \"a\\\"b\\\\c\\n\\td\"\n"
        "    2           \"say \"\"hi\"\"\"\n"
        "    3           \" \"\n"
        "    4,          \"comma form\"\n"
        "    IDS_FIRST   \"trailing  \"\n"
        "    IDS_FIRST+1 \"caf\\351 \\xE9 \xE9\"\n"
        "    12          \"\"\n"
        "END\n");
    const std::map<int, std::string> expected{
        {1, "a\"b\\c\n\td"}, {2, "say \"hi\""},         {3, " "}, {4, "comma form"},
        {10, "trailing  "},  {11, "caf\xE9 \xE9 \xE9"}, {12, ""},
    };
    // Comparing whole maps also proves that the empty string 12 is kept as an entry and that no
    // other string appears.
    EXPECT_EQ(set.strings, expected);
    EXPECT_EQ(set.symbols.at("IDD_SAMPLE"), 100);
    // A define with a non-numeric value is accepted but left out of the symbols; only using it
    // where a number is needed is an error.
    EXPECT_EQ(set.symbols.count("NOT_A_NUMBER"), 0u);
}

TEST(ResourceScriptTest, DialogStylesFollowTheStatementsAndNot) {
    const ResourceSet set = parseOk(
        "#include \"Resource.h\"\n"
        "IDD_SAMPLE DIALOGEX 0, 0, 200, 100\n"
        "STYLE DS_MODALFRAME | WS_POPUP\n"
        "EXSTYLE WS_EX_TOOLWINDOW\n"
        "CAPTION \"Sample\"\n"
        "FONT 9, \"MS Shell Dlg\", 400, 0, 0x1\n"
        "BEGIN\n"
        "    LTEXT \"Name :\", IDC_STATIC, 7, 8, 40, 8\n"
        "    EDITTEXT IDC_NAME, 50, 6, 100, 12, ES_READONLY | NOT WS_TABSTOP\n"
        "    COMBOBOX 1002, 50, 20, 100, 80, CBS_DROPDOWNLIST | WS_VSCROLL\n"
        "    AUTOCHECKBOX \"Check\", 1003, 7, 40, 50, 10, NOT WS_VISIBLE\n"
        "    GROUPBOX \"Group\", 1004, 7, 50, 100, 40\n"
        "    CONTROL \"\", 1005, \"sysListView32\", LVS_REPORT | WS_BORDER, 7, 60, 180, 30, "
        "WS_EX_CLIENTEDGE\n"
        "    ICON IDI_SIGNAL, 1006, 160, 6\n"
        "    CONTROL 246, 1007, \"Static\", SS_BITMAP, 160, 30, 20, 20\n"
        "    DEFPUSHBUTTON \"OK\", IDOK, 143, 80, 50, 14\n"
        "END\n");
    ASSERT_EQ(set.dialogs.count(100), 1u);
    const DialogTemplate& d = set.dialogs.at(100);
    EXPECT_EQ(d.line, 2);
    EXPECT_EQ(d.cx, 200);
    EXPECT_EQ(d.cy, 100);
    EXPECT_EQ(d.caption, "Sample");
    EXPECT_EQ(d.fontName, "MS Shell Dlg");
    EXPECT_EQ(d.fontSize, 9);
    // STYLE names only the first two flags. The CAPTION statement adds WS_CAPTION and the FONT
    // statement adds DS_SETFONT.
    EXPECT_EQ(d.style, st::DS_MODALFRAME | st::WS_POPUP | st::WS_CAPTION | st::DS_SETFONT);
    EXPECT_EQ(d.exStyle, st::WS_EX_TOOLWINDOW);
    // Has to be fatal: the loop below indexes expected by the position of the control, and that
    // table has nine rows.
    ASSERT_EQ(d.controls.size(), 9u);

    // The base style that controls start with. Most statements add their own defaults, such as
    // WS_BORDER for EDITTEXT, while CONTROL adds nothing. NOT takes a bit away again, which is why
    // the AUTOCHECKBOX row has WS_CHILD without WS_VISIBLE.
    const std::uint32_t shown = st::WS_CHILD | st::WS_VISIBLE;
    const struct {
        const char* statement;
        const char* className;
        const char* text;
        int id;
        std::uint32_t style;
        int line;
    } expected[] = {
        {"LTEXT", "Static", "Name :", -1, shown | st::SS_LEFT | st::WS_GROUP, 8},
        {"EDITTEXT", "Edit", "", 1001, shown | st::ES_LEFT | st::WS_BORDER | st::ES_READONLY, 9},
        {"COMBOBOX", "ComboBox", "", 1002, shown | st::WS_TABSTOP | st::CBS_DROPDOWNLIST | st::WS_VSCROLL,
         10},
        {"AUTOCHECKBOX", "Button", "Check", 1003, st::WS_CHILD | st::BS_AUTOCHECKBOX | st::WS_TABSTOP, 11},
        {"GROUPBOX", "Button", "Group", 1004, shown | st::BS_GROUPBOX, 12},
        {"CONTROL", "SysListView32", "", 1005, shown | st::LVS_REPORT | st::WS_BORDER, 13},
        {"ICON", "Static", "161", 1006, shown | st::SS_ICON, 14},
        {"CONTROL", "Static", "246", 1007, shown | st::SS_BITMAP, 15},
        {"DEFPUSHBUTTON", "Button", "OK", 1, shown | st::BS_DEFPUSHBUTTON | st::WS_TABSTOP, 16},
    };
    for (std::size_t i = 0; i < d.controls.size(); ++i) {
        const ControlTemplate& c = d.controls[i];
        SCOPED_TRACE(expected[i].statement);
        EXPECT_EQ(c.statement, expected[i].statement);
        // Class names are matched without regard to case and stored in their standard spelling:
        // the script writes sysListView32, the result says SysListView32.
        EXPECT_EQ(c.className, expected[i].className);
        // An image given by number is kept as decimal text, so IDI_SIGNAL becomes "161".
        EXPECT_EQ(c.text, expected[i].text);
        // IDC_STATIC gives -1 and IDOK gives 1, although the header defines neither; the reader
        // knows these names itself.
        EXPECT_EQ(c.id, expected[i].id);
        EXPECT_EQ(c.style, expected[i].style);
        EXPECT_EQ(c.line, expected[i].line);
    }
    EXPECT_EQ(d.controls[1].x, 50);
    EXPECT_EQ(d.controls[1].y, 6);
    EXPECT_EQ(d.controls[1].cx, 100);
    EXPECT_EQ(d.controls[1].cy, 12);
    // The extended style is the optional last value of a CONTROL statement, after the four numbers
    // for position and size.
    EXPECT_EQ(d.controls[5].exStyle, st::WS_EX_CLIENTEDGE);
}

TEST(ResourceScriptTest, DialogWithoutStyleGetsTheDefault) {
    // Braces are accepted in place of BEGIN and END.
    const ResourceSet set = parseOk("149 DIALOGEX 0, 0, 9, 9\n{\n}\n");
    const DialogTemplate& d = set.dialogs.at(149);
    // No FONT or CAPTION statement is present, so DS_SETFONT and WS_CAPTION are not added to the
    // default.
    EXPECT_EQ(d.style, st::WS_POPUP | st::WS_BORDER | st::WS_SYSMENU);
    EXPECT_TRUE(d.caption.empty());
    EXPECT_TRUE(d.controls.empty());
}

TEST(ResourceScriptTest, MenusKeepOrderOptionsAndNesting) {
    const ResourceSet set = parseOk(
        "#include \"Resource.h\"\n"
        "IDM_TRAY MENU DISCARDABLE\n"
        "BEGIN\n"
        "    POPUP \"Tray\"\n"
        "    BEGIN\n"
        "        MENUITEM \"Launch Config Utilities \", ID_LAUNCH\n"
        "        MENUITEM \"&Checked\", 2, CHECKED\n"
        "        MENUITEM \"Both\", 3, CHECKED GRAYED\n"
        "        MENUITEM SEPARATOR\n"
        "        POPUP \"More\", GRAYED\n"
        "        BEGIN\n"
        "            MENUITEM \"Inner\\tCtrl+I\", 4\n"
        "        END\n"
        "    END\n"
        "END\n");
    const MenuTemplate& m = set.menus.at(228);
    ASSERT_EQ(m.items.size(), 1u);
    const MenuItem& popup = m.items[0];
    EXPECT_EQ(popup.text, "Tray");
    // The nested popup counts as one child here; its own entry is found only in its children.
    ASSERT_EQ(popup.children.size(), 5u);
    EXPECT_EQ(popup.children[0].text, "Launch Config Utilities ");
    EXPECT_EQ(popup.children[0].id, 32774);
    EXPECT_FALSE(popup.children[0].checked || popup.children[0].grayed);
    EXPECT_TRUE(popup.children[1].checked);
    EXPECT_FALSE(popup.children[1].grayed);
    // Options may follow one another with just a space between them, as in CHECKED GRAYED.
    EXPECT_TRUE(popup.children[2].checked && popup.children[2].grayed);
    EXPECT_TRUE(popup.children[3].separator);
    // Zero cannot be mistaken for a command, because the reader refuses it as a command id (see
    // "command id zero" below).
    EXPECT_EQ(popup.children[3].id, 0);
    EXPECT_TRUE(popup.children[4].grayed);
    ASSERT_EQ(popup.children[4].children.size(), 1u);
    EXPECT_EQ(popup.children[4].children[0].text, "Inner\tCtrl+I");
}

TEST(ResourceScriptTest, ImagesConditionalsAndHeaderCode) {
    const char* header =
        "#ifndef SAMPLE_RESOURCE_H\n"
        "#define SAMPLE_RESOURCE_H\n"
        "namespace ids { constexpr const char* kNote = \"#define /* not a comment\"; }\n"
        "#define IDI_APP 128 /* a comment\n"
        "   over two lines */\n"
        "#define IDB_LOGO (IDI_APP + \\\n"
        "   118)\n"
        "#endif\n";
    std::string error;
    // The include is found although its case differs from Resource.h, and the one in angle
    // brackets is passed over although no such file is supplied. Inside the skipped part neither
    // the stray characters nor #error may be reported, yet the nested #ifdef must still be
    // counted; otherwise its #endif would end the skipping too early.
    auto set = parse(
        "// images\n"
        "#include \"resource.h\"\n"
        "#include <winres.h>\n"
        "LANGUAGE 9, 1\n"
        "#ifdef IDI_APP\n"
        "IDI_APP ICON \"icons/app.svg\"\n"
        "#else\n"
        "IDI_APP ICON \"icons/other.svg\"\n"
        "#endif\n"
        "#ifdef NOT_DEFINED\n"
        "this part is not read @@@\n"
        "#ifdef IDI_APP\n"
        "#error nested and skipped\n"
        "#endif\n"
        "#endif\n"
        "IDB_LOGO BITMAP MOVEABLE PURE \"bitmaps/logo.svg\"\n",
        &error, header);
    ASSERT_TRUE(set) << error;
    // Just one icon, from the #ifdef branch, shows that the #else branch was left out.
    EXPECT_EQ(set->icons, (std::map<int, std::string>{{128, "icons/app.svg"}}));
    EXPECT_EQ(set->bitmaps, (std::map<int, std::string>{{246, "bitmaps/logo.svg"}}));
}

// One script that must be refused. The name only labels a failure; error is the whole expected
// message, compared exactly.
struct BadCase {
    const char* name;
    const char* script;
    const char* error;
};

const BadCase kBadCases[] = {
    {"unterminated string", "STRINGTABLE\nBEGIN\n  1 \"abc\nEND\n", "t.rc:3: unterminated string"},
    {"duplicate string", "STRINGTABLE\nBEGIN\n  1 \"a\"\n  1 \"b\"\nEND\n",
     "t.rc:4: string 1 defined twice (first at t.rc:3)"},
    {"unknown symbol", "#include \"Resource.h\"\nSTRINGTABLE\nBEGIN\n  IDS_NOPE \"x\"\nEND\n",
     "t.rc:4: unknown symbol IDS_NOPE"},
    {"missing END", "STRINGTABLE\nBEGIN\n  1 \"x\"\n", "t.rc:3: missing END of STRINGTABLE"},
    {"text without quotes", "STRINGTABLE\nBEGIN\n  1 hello\nEND\n",
     "t.rc:3: expected the text of string 1 in quotes, found hello"},
    {"unknown escape", "STRINGTABLE\nBEGIN\n  1 \"a\\qb\"\nEND\n", "t.rc:3: unknown escape sequence \\q"},
    {"unterminated comment", "// fine\n/* not closed\nSTRINGTABLE\n", "t.rc:2: unterminated /* comment"},
    {"missing include", "\n#include \"Other.h\"\n", "t.rc:2: cannot open include file \"Other.h\""},
    {"symbol without number", "#include \"Resource.h\"\nNOT_A_NUMBER ICON \"a.svg\"\n",
     "t.rc:2: NOT_A_NUMBER has no numeric value (defined at Resource.h:7)"},
    {"unknown control", "1 DIALOGEX 0, 0, 10, 10\nBEGIN\n  BUTTON \"x\", 1, 0, 0, 1, 1\nEND\n",
     "t.rc:3: unknown control statement BUTTON in dialog 1"},
    {"missing comma", "1 DIALOGEX 0, 0, 10, 10\nBEGIN\n  LTEXT \"x\" 5, 0, 0, 1, 1\nEND\n",
     "t.rc:3: expected ',' after the control's text, found 5"},
    {"short control", "1 DIALOGEX 0, 0, 10, 10\nBEGIN\n  PUSHBUTTON \"x\", 5, 0, 0\nEND\n",
     "t.rc:4: expected ',' after the control's y, found END"},
    {"unknown class", "1 DIALOGEX 0, 0, 10, 10\nBEGIN\n  CONTROL \"\", 5, \"Buton\", 0, 0, 0, 1, 1\nEND\n",
     "t.rc:3: unknown window class \"Buton\""},
    {"duplicate control id",
     "1 DIALOGEX 0, 0, 10, 10\nBEGIN\n  EDITTEXT 5, 0, 0, 1, 1\n  LTEXT \"a\", -1, 0, 0, 1, 1\n"
     "  LTEXT \"b\", -1, 0, 0, 1, 1\n  EDITTEXT 5, 0, 0, 1, 1\nEND\n",
     "t.rc:6: control id 5 used twice in dialog 1 (first at t.rc:3)"},
    {"unknown dialog statement", "1 DIALOGEX 0, 0, 10, 10\nSTYLE WS_POPUP\nMENU 5\nBEGIN\nEND\n",
     "t.rc:3: unknown dialog statement MENU in dialog 1"},
    {"negative width", "1 DIALOGEX 0, 0, -10, 10\nBEGIN\nEND\n",
     "t.rc:1: dialog width -10 is out of range 0-32767"},
    {"duplicate dialog", "1 DIALOGEX 0, 0, 1, 1\nBEGIN\nEND\n\n1 DIALOG 0, 0, 1, 1\nBEGIN\nEND\n",
     "t.rc:5: dialog 1 defined twice (first at t.rc:1)"},
    {"id out of range", "70000 ICON \"a.svg\"\n", "t.rc:1: resource id 70000 is out of range 0-65535"},
    {"image outside the folder", "1 ICON \"../secret.svg\"\n",
     "t.rc:1: image file name \"../secret.svg\" must be a relative path inside the resource folder"},
    {"absolute image", "1 BITMAP \"/etc/passwd\"\n",
     "t.rc:1: image file name \"/etc/passwd\" must be a relative path inside the resource folder"},
    {"unknown resource type", "1 ACCELERATORS\n",
     "t.rc:1: expected DIALOGEX, MENU, ICON or BITMAP after resource id 1, found ACCELERATORS"},
    {"unknown menu option",
     "1 MENU\nBEGIN\n  POPUP \"p\"\n  BEGIN\n    MENUITEM \"x\", 5, BOLD\n  END\nEND\n",
     "t.rc:5: unknown menu option BOLD (GRAYED or CHECKED)"},
    {"command id zero", "1 MENU\nBEGIN\n  MENUITEM \"x\", 0\nEND\n",
     "t.rc:3: command id 0 is out of range 1-65535"},
    {"menu without END", "1 MENU\nBEGIN\n  POPUP \"p\"\n  BEGIN\n  END\n", "t.rc:5: missing END of menu 1"},
    {"#if", "#if 1\n#endif\n", "t.rc:1: #if is not supported; use #ifdef"},
    {"#ifdef without #endif", "\n#ifdef WS_CHILD\n1 ICON \"a.svg\"\n", "t.rc:2: #ifdef without #endif"},
    {"stray #endif", "#endif\n", "t.rc:1: #endif without #ifdef"},
    {"#error", "#ifndef IDD_X\n#error IDD_X is needed\n#endif\n", "t.rc:2: #error IDD_X is needed"},
    {"built-in redefined", "#define WS_CHILD 1\n",
     "t.rc:1: WS_CHILD is a built-in name and cannot be redefined"},
    {"function-like macro", "#define F(x) x\n", "t.rc:1: function-like macros are not supported: F"},
    {"unexpected character", "STRINGTABLE\nBEGIN\n  1 @ \"x\"\nEND\n", "t.rc:3: unexpected character '@'"},
    {"unexpected byte", "\xE9 ICON \"a.svg\"\n", "t.rc:1: unexpected byte 0xE9"},
    {"number too large", "0x100000000 ICON \"a.svg\"\n", "t.rc:1: number too large: 0x100000000"},
    {"malformed number", "12ab ICON \"a.svg\"\n", "t.rc:1: malformed number 12ab"},
    {"nested too deeply",
     "((((((((((((((((((((((((((((((((((((((((1)))))))))))))))))))))))))))))))))))))))) ICON \"a\"\n",
     "t.rc:1: expression nested too deeply"},
    {"missing )", "(1 ICON \"a.svg\"\n", "t.rc:1: missing ) in expression"},
    {"stray string", "\"hello\"\n", "t.rc:1: expected a resource statement, found a string"},
};

TEST(ResourceScriptTest, BadScriptsNameFileAndLine) {
    // The checks are not fatal, so one wrong message does not hide the results of the remaining
    // cases.
    for (const BadCase& c : kBadCases) {
        std::string error;
        EXPECT_FALSE(parse(c.script, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(ResourceScriptTest, ErrorsInsideAHeaderNameTheHeader) {
    const struct {
        const char* header;
        const char* error;
    } cases[] = {
        {"#define A 1\n#define A 2\n", "Resource.h:2: A redefined (first defined at Resource.h:1)"},
        {"#define A 1\n#define A 1\n#define B\n#bogus\n", "Resource.h:4: unknown directive #bogus"},
        {"#ifdef A\n", "Resource.h:1: #ifdef without #endif"},
        {"#include \"Resource.h\"\n", "Resource.h:1: #include nested too deeply"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse("#include \"Resource.h\"\n", &error, c.header)) << c.header;
        EXPECT_EQ(error, c.error) << c.header;
    }
    // An #endif in a header cannot close the script's #ifdef.
    std::string error;
    // WS_CHILD is a built-in name, so the branch is active and the include inside it is really
    // read.
    EXPECT_FALSE(parse("#ifdef WS_CHILD\n#include \"Resource.h\"\n#endif\n", &error, "#endif\n"));
    EXPECT_EQ(error, "Resource.h:1: #endif without #ifdef");
}

TEST(ResourceScriptTest, FormWithoutIncludesRefusesQuotedIncludes) {
    std::string error;
    // This form takes no table of include files, so any quoted include fails, while one in angle
    // brackets is still passed over.
    EXPECT_FALSE(parseResourceScript("#include \"Resource.h\"\n", "a.rc", error));
    EXPECT_EQ(error, "a.rc:1: cannot open include file \"Resource.h\"");
    auto set = parseResourceScript("#include <windows.h>\n5 ICON \"x.svg\"\n", "a.rc", error);
    ASSERT_TRUE(set) << error;
    // The string still held the message of the failed call above, so this shows that a successful
    // parse clears it.
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(set->icons.at(5), "x.svg");
}

TEST(ResourceScriptTest, InstalledResourcesAndFiles) {
    ResourceSet set;
    set.strings[1] = "one";
    // Images are looked up by the exact name given here, and a name that was not installed gives
    // an empty view.
    installResources(set, {{"icons/a.svg", "<svg/>"}});
    EXPECT_EQ(resources().strings.at(1), "one");
    EXPECT_EQ(resourceFile("icons/a.svg"), "<svg/>");
    EXPECT_TRUE(resourceFile("icons/b.svg").empty());
    // A new installation replaces the previous strings and files as a whole and does not merge
    // with them. It also leaves the global set empty for tests that run afterwards.
    installResources(ResourceSet{}, {});
    EXPECT_TRUE(resources().strings.empty());
    EXPECT_TRUE(resourceFile("icons/a.svg").empty());
}

}  // namespace
