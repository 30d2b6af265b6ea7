// Start-up: one instance per machine, the "-S" rule on the whole command line, and the hidden
// agent that stays hidden and ends with Exit.
#include <QWidget>

#include "app/App.h"
#include "app/HideDlg.h"
#include "platform/system/NamedMutex.h"
#include "platform/toolkit/TrayIcon.h"
#include "platform/toolkit/testing/ToolkitTest.h"
#include "res/BuiltinResources.h"
#include "res/Resource.h"

namespace zentrel::test {
namespace {

class AppTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        std::string error;
        // The agent's dialog, menus and texts come from these resources, so a failed installation
        // stops the test here.
        ASSERT_TRUE(res::installBuiltinResources(&error)) << error;
    }
    // Runs InitInstance with a command line; the agent ends at once through Exit.
    CHideDlg* runAgent(const std::string& cmdLine, std::function<void(CHideDlg&)> whileRunning = {}) {
        // InitInstance returns only when the agent's modal run is over, so whatever a test wants
        // to see of the running agent goes into whileRunning. Exit is sent after it, so
        // whileRunning should leave the agent running. The returned pointer is for a null check
        // only.
        app_.m_lpCmdLine = cmdLine;
        CHideDlg* seen = nullptr;
        host_.onNextModal([&](CWnd& w) {
            seen = dynamic_cast<CHideDlg*>(&w);
            ASSERT_NE(seen, nullptr);
            showConfig_ = seen->m_bShowConfigOnStart;
            EXPECT_EQ(app_.m_pMainWnd, &w);
            if (whileRunning) whileRunning(*seen);
            seen->SendMessage(WM_COMMAND, MAKEWPARAM(ID_TRAY_EXIT, 0), 0);
        });
        // False is the normal result, for a finished agent as for a refused start: no message loop
        // is to follow.
        EXPECT_FALSE(app_.InitInstance());
        return seen;
    }
    CApp app_;
    // -1 is neither TRUE nor FALSE, so a run that never reached the agent cannot pass for either.
    BOOL showConfig_ = -1;
};

TEST_F(AppTest, OnlyTheWholeCommandLineMinusSStartsInTheTray) {
    // Case does not matter but everything else does: a space before or after, a second switch, a
    // further letter or a slash all make the window open.
    struct Case {
        const char* cmdLine;
        BOOL showConfig;
    } cases[] = {{"-S", FALSE},   {"-s", FALSE}, {"", TRUE},   {" -s", TRUE}, {"-s ", TRUE},
                 {"-S -s", TRUE}, {"-Sx", TRUE}, {"/s", TRUE}, {"S", TRUE}};
    for (const auto& c : cases) {
        showConfig_ = -1;
        ASSERT_NE(runAgent(c.cmdLine), nullptr);
        EXPECT_EQ(showConfig_, c.showConfig) << '"' << c.cmdLine << '"';
        app_.ExitInstance();
        // If the name were still held, the next round would be refused as a second instance.
        app_.m_hMutex.close();  // the process would end here
    }
    // No round met the already-running message.
    EXPECT_TRUE(host_.boxes.empty());
}

TEST_F(AppTest, ASecondInstanceSaysSoAndCreatesNoWindow) {
    // Stands in for the first instance by holding the same mutex name that InitInstance asks for.
    sys::NamedMutex first;
    ASSERT_EQ(sys::createMutex("QB50", first), sys::kOk);
    app_.m_lpCmdLine = "";
    EXPECT_FALSE(app_.InitInstance());
    ASSERT_EQ(host_.boxes.size(), 1u);
    EXPECT_EQ(host_.boxes[0].request.text, "Zentrel Wireless Client Utility is already running");
    EXPECT_EQ(host_.boxes[0].request.type, MB_OK);
    EXPECT_EQ(host_.boxes[0].request.caption, "Zentrel Wireless Client Utility");
    EXPECT_TRUE(host_.modalTitles.empty());
    // The refused start keeps no handle, so it cannot hold the name on after the first instance
    // has gone.
    EXPECT_FALSE(app_.m_hMutex.isOpen());
    EXPECT_EQ(app_.ExitInstance(), 1);  // a refused start is no success
    EXPECT_TRUE(first.holdsName());  // the first instance is untouched
}

TEST_F(AppTest, TheRunningInstanceHoldsTheMutex) {
    runAgent("-s", [](CHideDlg&) {
        sys::NamedMutex second;
        // Tried from inside the agent's run, when a real second start would come.
        EXPECT_EQ(sys::createMutex("QB50", second), sys::kAlreadyExists);
    });
    // The name outlives the agent's window and is given up only when the handle is closed, after
    // which it can be created afresh.
    EXPECT_TRUE(app_.m_hMutex.holdsName());
    app_.ExitInstance();
    app_.m_hMutex.close();
    sys::NamedMutex next;
    EXPECT_EQ(sys::createMutex("QB50", next), sys::kOk);
}

TEST_F(AppTest, TheAgentStaysHiddenAndShowsOnlyItsTrayIcon) {
    runAgent("-S", [&](CHideDlg& agent) {
        EXPECT_EQ(G_pHideDlg, &agent);
        // Nine dialog units each way, mapped to pixels by the agent itself, so the size check
        // holds whatever the font.
        CRect client, nine(0, 0, 9, 9);
        agent.GetClientRect(&client);
        agent.MapDialogRect(&nine);
        EXPECT_EQ(client.Width(), nine.Width());
        EXPECT_EQ(client.Height(), nine.Height());
        // Shown means painted: it hides again.
        agent.ShowWindow(SW_SHOW);
        // The hiding happens on paint, so the pending events have to be handled before the
        // window's state is read.
        ui::testing::processEvents();
        EXPECT_FALSE(agent.IsWindowVisible());
        ASSERT_EQ(ui::trayIcons().size(), 1u);
        EXPECT_EQ(ui::trayIcons()[0].iconResource, IDI_TRAY_DISCONNECTED);
        EXPECT_EQ(ui::trayIcons()[0].tip, "Zentrel Wireless Adapter\nDisconnected");
        EXPECT_TRUE(agent.m_bTrayIconAdded);
        // A right click shows the tray menu; dismissing it changes nothing.
        EXPECT_TRUE(ui::trayMouse(agent.GetSafeHwnd(), kTrayIconId, WM_RBUTTONDOWN));
        ASSERT_EQ(host_.menus.size(), 1u);
        EXPECT_EQ(host_.menus[0].ids, (std::vector<UINT>{ID_TRAY_LAUNCH, ID_TRAY_EXIT}));
        // The space at the end belongs to the menu text.
        EXPECT_EQ(host_.menus[0].texts[0], "Launch Config Utilities ");
        EXPECT_TRUE(agent.IsModalRunning());
    });
    EXPECT_TRUE(ui::trayIcons().empty());  // Exit removed the icon
    app_.ExitInstance();
}

TEST_F(AppTest, ExitFromTheTrayMenuEndsTheAgent) {
    app_.m_lpCmdLine = "-s";
    int result = -1;
    host_.onNextModal([&](CWnd& w) {
        auto& agent = dynamic_cast<CHideDlg&>(w);
        // The choice has to be queued before the click, because the menu opens and is answered
        // within trayMouse.
        host_.chooseInNextMenu(ID_TRAY_EXIT);
        ui::trayMouse(agent.GetSafeHwnd(), kTrayIconId, WM_RBUTTONDOWN);
        EXPECT_FALSE(agent.IsModalRunning());
        // Read inside the hook, while the agent is certain to exist. The starting value -1 shows
        // up if the hook never runs.
        result = agent.GetModalResult();
    });
    EXPECT_FALSE(app_.InitInstance());
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(ui::trayIcons().empty());
    app_.ExitInstance();
}

}  // namespace
}  // namespace zentrel::test
