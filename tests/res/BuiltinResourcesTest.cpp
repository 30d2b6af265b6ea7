// The built-in resources: the tray menus, the dialogs made so far, and the images.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <set>
#include <string>
#include <vector>

#include "platform/toolkit/ResourceTemplates.h"
#include "res/BuiltinResources.h"
#include "res/Resource.h"

namespace {

using namespace zentrel::ui;
namespace st = zentrel::ui::style;

// Shares one installed resource set among the tests of a suite. The set is global to the program,
// and set() asks for it afresh on each call, so a later installResources call would change what
// these tests see.
class BuiltinResourcesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(zentrel::res::installBuiltinResources(&error)) << error;
        EXPECT_TRUE(error.empty());
    }
    static const ResourceSet& set() { return resources(); }
};

TEST_F(BuiltinResourcesTest, TrayMenusOfferTheirCommandsInOrder) {
    // The trailing space belongs to the menu text and is compared with the rest.
    const std::string launch = "Launch Config Utilities ";
    const std::string zeroConfig = "Use Windows XP Zero Configuration as Configuration utility";
    const std::string utility = "Use Zentrel Wireless Client Utility";
    const std::string apMode = "Switch to AP Mode";
    const std::string exitText = "Exit";
    using Items = std::vector<std::pair<std::string, int>>;
    // Maps each menu id to its (text, command id) pairs. The pairs are held in a vector, so a
    // changed order fails just as a changed text does.
    const std::map<int, Items> expected{
        {228, {{launch, 32774}, {exitText, 32776}}},
        {223, {{launch, 32774}, {zeroConfig, 32777}, {exitText, 32776}}},
        {224, {{launch, 32774}, {utility, 32780}, {exitText, 32776}}},
        {231, {{launch, 32774}, {apMode, 32781}, {exitText, 32776}}},
        {232, {{launch, 32774}, {zeroConfig, 32777}, {apMode, 32781}, {exitText, 32776}}},
        {230, {{launch, 32774}, {utility, 32780}, {apMode, 32781}, {exitText, 32776}}},
    };
    // The loop below visits only the expected ids; the size check is what makes an additional menu
    // fail.
    EXPECT_EQ(set().menus.size(), expected.size());
    for (const auto& [id, items] : expected) {
        SCOPED_TRACE("menu " + std::to_string(id));
        ASSERT_EQ(set().menus.count(id), 1u);
        const MenuTemplate& menu = set().menus.at(id);
        ASSERT_FALSE(menu.items.empty());
        const MenuItem& popup = menu.items.front();  // the agent shows the first popup
        Items actual;
        for (const MenuItem& item : popup.children) {
            // Each entry must be a plain command, so a separator, a mark or a submenu fails here
            // even before the lists are compared.
            EXPECT_FALSE(item.separator || item.grayed || item.checked || !item.children.empty());
            actual.emplace_back(item.text, item.id);
        }
        EXPECT_EQ(actual, items);
    }
    // The table above uses bare numbers. These checks tie the header's names to them, so
    // renumbering a command on one side alone is noticed.
    EXPECT_EQ(ID_TRAY_LAUNCH, 32774);
    EXPECT_EQ(ID_TRAY_EXIT, 32776);
    EXPECT_EQ(ID_TRAY_USE_ZERO_CONFIG, 32777);
    EXPECT_EQ(ID_TRAY_USE_THIS_UTILITY, 32780);
    EXPECT_EQ(ID_TRAY_SWITCH_TO_AP, 32781);
}

TEST_F(BuiltinResourcesTest, AdapterChooserHasItsControlsAndOnlyOk) {
    ASSERT_EQ(set().dialogs.count(177), 1u);
    const DialogTemplate& d = set().dialogs.at(177);
    EXPECT_EQ(d.caption, "Select wireless lan card");
    EXPECT_TRUE(d.style & st::WS_CAPTION);
    EXPECT_TRUE(d.style & st::WS_POPUP);

    std::vector<std::string> labels;
    std::map<int, const ControlTemplate*> byId;
    for (const ControlTemplate& c : d.controls) {
        // Labels share the id -1 and so cannot be keys in byId; they are collected in script order
        // and compared as a list.
        if (c.id == -1) {
            EXPECT_EQ(c.className, "Static");
            labels.push_back(c.text);
        } else {
            byId[c.id] = &c;
        }
        // Every control lies inside the dialog.
        EXPECT_GE(c.x, 0);
        EXPECT_GE(c.y, 0);
        EXPECT_LE(c.x + c.cx, d.cx) << c.id;
        // A combo box's height includes its dropped-down list, so only 12 units are counted for
        // the closed field. A box at y 20 with height 80 counts as ending at 32, not 100.
        EXPECT_LE(c.y + (c.className == "ComboBox" ? 12 : c.cy), d.cy) << c.id;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Friendly Name :", "Device Description : ", "Hardware ID : ",
                                                "Location Infoamation : ", "Manufactory : "}));
    // The six ids are 1094, the four edit fields below and the OK button, which leaves no room for
    // another control with an id of its own.
    EXPECT_EQ(byId.size(), 6u);
    ASSERT_TRUE(byId.count(1094));
    EXPECT_EQ(byId[1094]->className, "ComboBox");
    // The low two bits hold the combo box kind as a number, not as separate flags: CBS_DROPDOWN is
    // 2 and CBS_DROPDOWNLIST is 3. Testing with a plain & would accept both, since 2 & 3 is not
    // zero; hence the mask and the comparison.
    EXPECT_EQ(byId[1094]->style & 0x3u, st::CBS_DROPDOWNLIST);
    for (int id : {1095, 1097, 1098, 1099}) {
        ASSERT_TRUE(byId.count(id)) << id;
        EXPECT_EQ(byId[id]->className, "Edit") << id;
        EXPECT_TRUE(byId[id]->style & st::ES_READONLY) << id;
    }
    constexpr int kOk = 1, kCancel = 2;
    ASSERT_TRUE(byId.count(kOk));
    EXPECT_EQ(byId[kOk]->text, "OK");
    EXPECT_EQ(byId[kOk]->statement, "DEFPUSHBUTTON");
    EXPECT_FALSE(byId.count(kCancel));
}

TEST_F(BuiltinResourcesTest, AgentDialogIsNineByNineWithoutCaption) {
    ASSERT_EQ(set().dialogs.count(149), 1u);
    const DialogTemplate& d = set().dialogs.at(149);
    EXPECT_EQ(d.cx, 9);
    EXPECT_EQ(d.cy, 9);
    EXPECT_TRUE(d.caption.empty());
    // WS_CAPTION includes the WS_BORDER bit, so this also demands a dialog without a border. The
    // parser's default style has WS_BORDER, so the script has to give this dialog a style of its
    // own.
    EXPECT_FALSE(d.style & st::WS_CAPTION);
    EXPECT_TRUE(d.controls.empty());
}

// Images, as the toolkit will draw them.
class ImageTest : public BuiltinResourcesTest {
protected:
    // This hides the base class's function of the same name, and GoogleTest calls only this one
    // for the suite, so the base version has to be called by hand to install the resources.
    static void SetUpTestSuite() {
        BuiltinResourcesTest::SetUpTestSuite();
        if (!QGuiApplication::instance()) {
            // Must be set before the application object is created, which reads it to choose the
            // platform plugin; "offscreen" needs no display.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            // QGuiApplication keeps references to argc and argv, so they have to live as long as
            // it does. All are static, and the application stays for the rest of the program.
            static int argc = 1;
            static char name[] = "res_test";
            static char* argv[] = {name, nullptr};
            static QGuiApplication app(argc, argv);
        }
    }

    // Draws the image stretched over a square of the given size. The white ground makes
    // transparent parts count as bright when pixels are measured later.
    static QImage render(const std::string& file, int size) {
        const std::string_view svg = resourceFile(file);
        QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    }
};

TEST_F(ImageTest, EveryImageIsBuiltInAndValidSvg) {
    std::set<int> icons, bitmaps;
    std::vector<std::string> files;
    for (const auto& [id, file] : set().icons) {
        icons.insert(id);
        files.push_back(file);
    }
    for (const auto& [id, file] : set().bitmaps) {
        bitmaps.insert(id);
        files.push_back(file);
    }
    // Whole sets are compared, so adding or removing an icon or bitmap needs an edit here too.
    EXPECT_EQ(icons, (std::set<int>{128, 156, 159, 161, 163, 173, 174, 179, 185, 204, 237, 238}));
    EXPECT_EQ(bitmaps, (std::set<int>{188, 189, 246}));
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string_view svg = resourceFile(file);
        ASSERT_FALSE(svg.empty());
        QXmlStreamReader xml(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
        bool sawRoot = false;
        // atEnd() also turns true after a parse error, so a broken file cannot keep the loop
        // running; hasError() below tells the two endings apart.
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && !sawRoot) {
                sawRoot = true;
                EXPECT_EQ(xml.name().toString(), "svg");
                EXPECT_EQ(xml.namespaceUri().toString(), "http://www.w3.org/2000/svg");
            }
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_TRUE(sawRoot);
        // Well-formed XML is not enough: Qt's SVG renderer must accept the file as well.
        QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
        EXPECT_TRUE(renderer.isValid());
    }
}

// The six tray states must be told apart at tray sizes by shape and brightness alone.
TEST_F(ImageTest, TrayStatesDifferWithoutColour) {
    const int states[] = {161, 156, 159, 163, 179, 204};
    for (int size : {16, 22}) {
        std::vector<QImage> grey;
        for (int id : states) {
            // Greyscale removes hue, so two icons that differ only in colour come out nearly equal
            // and fail the comparison below.
            QImage image = render(set().icons.at(id), size).convertToFormat(QImage::Format_Grayscale8);
            int inked = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) inked += qGray(image.pixel(x, y)) < 160;
            }
            // Guards against blank pictures. At 16 px the limit is 256 / 10 = 25, so at least 26
            // pixels must be darker than 160; at 22 px it is 48, so at least 49.
            EXPECT_GT(inked, size * size / 10) << "icon " << id << " at " << size << " px is nearly empty";
            grey.push_back(image);
        }
        // Starting b at a + 1 compares each pair once: 15 pairs for six icons at each size.
        for (std::size_t a = 0; a < grey.size(); ++a) {
            for (std::size_t b = a + 1; b < grey.size(); ++b) {
                int differing = 0;
                for (int y = 0; y < size; ++y) {
                    for (int x = 0; x < size; ++x) {
                        // Only a gap of more than 48 grey levels counts, so faint differences
                        // along smoothed edges do not make two icons pass as distinct.
                        differing += std::abs(qGray(grey[a].pixel(x, y)) - qGray(grey[b].pixel(x, y))) > 48;
                    }
                }
                // More than one row's worth of pixels must differ, for example at least 17 of the
                // 256 at 16 px.
                EXPECT_GT(differing, size)
                    << "icons " << states[a] << " and " << states[b] << " at " << size << " px look alike";
            }
        }
    }
}

// Reads the files by name without the fixture, so nothing has to be installed first. An unknown
// name gives an empty view, not an error.
TEST(BuiltinFilesTest, ScriptAndHeaderAreBuiltIn) {
    EXPECT_NE(zentrel::res::builtinFile("zentrel.rc").find("STRINGTABLE"), std::string_view::npos);
    EXPECT_NE(zentrel::res::builtinFile("Resource.h").find("#define IDS_ALREADY_RUNNING"),
              std::string_view::npos);
    EXPECT_TRUE(zentrel::res::builtinFile("nothing.svg").empty());
}

}  // namespace
