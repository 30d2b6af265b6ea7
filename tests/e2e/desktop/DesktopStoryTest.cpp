// The agent on a real X server (Xvfb) as a desktop user meets it: its icon embedded in a system
// tray (trayer, an XEmbed tray host), the tooltip on hover, the context menu on a right click and
// the configuration window on a double click, all done with the X server's own input tool
// (xdotool); and its item in a StatusNotifierItem host (LXQt's panel on a session bus of its
// own), which sends one activation for a click. Without a tray host the agent still runs and
// answers. Real time passes: the stories poll with a deadline.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <fstream>
#include <nlohmann/json.hpp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../AgentStoryFixture.h"

namespace {

using namespace zentrel::e2e;

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

class DesktopStory : public AgentStoryFixture {
protected:
    DesktopStory() : AgentStoryFixture("desktop-") {}

    void SetUp() override {
        AgentStoryFixture::SetUp();
        if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool") || !fs::exists("/usr/bin/trayer") ||
            !fs::exists("/usr/bin/xprop"))
            GTEST_SKIP() << "Xvfb, xdotool, trayer and xprop are installed by scripts/install-deps";
        ASSERT_NO_FATAL_FAILURE(init());
        ASSERT_NO_FATAL_FAILURE(StartX());
        startServing();
    }
    void TearDown() override {
        end(agent_);
        end(tray_);
        end(serve_);
        end(bus_);
        end(x_);
        AgentStoryFixture::TearDown();
    }

    // Xvfb picks a free display and writes its number to the pipe it is given.
    void StartX() {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        overrides_ = {};
        x_ = spawn("/usr/bin/Xvfb", {"-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten",
                                     "tcp"},
                   -1, -1);
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        overrides_ = {"DISPLAY=:" + number, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + (base_ / "xdg").string()};
        fs::create_directories(base_ / "xdg");
        fs::permissions(base_ / "xdg", fs::perms::owner_all);
    }
    void StartTray() {
        tray_ = spawnLogged("/usr/bin/trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel",
                                                "--width", "200", "--height", "32", "--SetDockType", "true"},
                            base_ / "trayer.log");
        ASSERT_TRUE(waitFor([&] { return !Windows({"--name", "panel"}).empty(); })) << slurp(base_ / "trayer.log");
    }
    // A session bus of the test's own, and LXQt's panel with only its status notifier on it, at
    // the top of the screen; the panel is the bus's StatusNotifierWatcher and its host.
    void StartStatusNotifierHost() {
        const std::string address = "unix:path=" + (base_ / "bus").string();
        bus_ = spawnLogged("/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=" + address},
                           base_ / "bus.log");
        overrides_.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
        ASSERT_TRUE(waitFor([&] { return fs::exists(base_ / "bus"); })) << slurp(base_ / "bus.log");
        fs::create_directories(base_ / "config/lxqt");
        std::ofstream(base_ / "config/lxqt/panel.conf")
            << "panels=panel1\n[panel1]\nplugins=statusnotifier\nposition=Top\npanelSize=32\n"
               "[statusnotifier]\ntype=statusnotifier\nalignment=Left\n";
        overrides_.push_back("XDG_CONFIG_HOME=" + (base_ / "config").string());
        tray_ = spawnLogged("/usr/bin/lxqt-panel", {}, base_ / "panel.log");
        ASSERT_TRUE(waitFor([&] {
            return Bus({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                        "string:org.kde.StatusNotifierWatcher"})
                       .out.find("boolean true") != std::string::npos;
        })) << slurp(base_ / "panel.log");
    }
    Result Bus(std::vector<std::string> args) {
        args.insert(args.begin(), {"--session", "--print-reply"});
        return run("/usr/bin/dbus-send", args);
    }
    // A property of the agent's item, as the host reads it.
    std::string ItemProperty(const std::string& service, const std::string& name) {
        return Bus({"--dest=" + service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                    "string:org.kde.StatusNotifierItem", "string:" + name})
            .out;
    }
    Result Xdo(const std::vector<std::string>& args) { return run("/usr/bin/xdotool", args); }
    std::vector<std::string> Windows(std::vector<std::string> query) {
        query.insert(query.begin(), "search");
        std::istringstream lines(Xdo(query).out);
        std::vector<std::string> ids;
        for (std::string id; std::getline(lines, id);)
            if (!id.empty()) ids.push_back(id);
        return ids;
    }
    std::optional<Geometry> GeometryOf(const std::string& id) {
        const Result r = Xdo({"getwindowgeometry", "--shell", id});
        Geometry g;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") g.x = value;
            if (key == "Y") g.y = value;
            if (key == "WIDTH") g.w = value;
            if (key == "HEIGHT") g.h = value;
        }
        if (r.exit != 0) return std::nullopt;
        return g;
    }
    // The agent's windows that are shown now.
    std::set<std::string> ShownAgentWindows() {
        const auto ids = Windows({"--onlyvisible", "--classname", "zentrel-wcu"});
        return {ids.begin(), ids.end()};
    }
    // The icon the tray embedded: the agent's small shown window inside the panel at the top right.
    std::optional<Geometry> TrayIcon() {
        for (const auto& id : ShownAgentWindows()) {
            const auto g = GeometryOf(id);
            if (g && g->w > 0 && g->w <= 48 && g->h <= 48 && g->y < 32 && g->x >= 600) return g;
        }
        return std::nullopt;
    }
    // A property of a window as xprop prints it ("" when missing).
    std::string Property(const std::string& id, const std::string& name) {
        const Result r = run("/usr/bin/xprop", {"-id", id, name});
        return r.exit == 0 && r.out.find("not found") == std::string::npos ? r.out : "";
    }
    void Screenshot(const std::string& name) {
        const fs::path shots = fs::path(ZENTREL_SHOT_DIR);
        fs::create_directories(shots);
        EXPECT_EQ(run("/usr/bin/import", {"-window", "root", (shots / name).string()}).exit, 0);
    }

    pid_t x_ = -1, tray_ = -1, bus_ = -1;
};

TEST_F(DesktopStory, TheTrayShowsTheIconItsTooltipItsMenuAndOpensTheWindowOnADoubleClick) {
    StartTray();
    startAgent();
    std::optional<Geometry> icon;
    ASSERT_TRUE(waitFor([&] { return (icon = TrayIcon()).has_value(); })) << slurp(base_ / "agent.log");
    const std::string cx = std::to_string(icon->x + icon->w / 2), cy = std::to_string(icon->y + icon->h / 2);

    // The icon tells the link: the agent joins the default world's open network.
    ASSERT_TRUE(waitFor([&] {
        const auto s = nlohmann::json::parse(run(ZENTREL_CLI_BIN, {"status"}).out, nullptr, false);
        return s.is_object() && s.value("ssid", "") != "";
    }));
    const auto status = nlohmann::json::parse(run(ZENTREL_CLI_BIN, {"status"}).out);
    EXPECT_NE(status["tooltip"].get<std::string>().find("Status : Good"), std::string::npos) << status.dump();

    // Hovering shows the tooltip: a new window of the agent just below the icon.
    const auto before = ShownAgentWindows();
    ASSERT_EQ(Xdo({"mousemove", cx, cy}).exit, 0);
    std::string tip;
    ASSERT_TRUE(waitFor([&] {
        for (const auto& id : ShownAgentWindows())
            if (!before.count(id)) {
                const auto g = GeometryOf(id);
                if (g && g->y >= icon->y + icon->h - 4 && g->w > 100) tip = id;
            }
        return !tip.empty();
    }, std::chrono::seconds(10)));
    Screenshot("tray-tooltip.png");

    // A right click opens the context menu; Escape closes it again.
    ASSERT_EQ(Xdo({"click", "3"}).exit, 0);
    std::string menu;
    ASSERT_TRUE(waitFor([&] {
        for (const auto& id : ShownAgentWindows()) {
            const auto g = GeometryOf(id);
            if (id != tip && !before.count(id) && g && g->h >= 60) menu = id;
        }
        return !menu.empty();
    }));
    Screenshot("tray-menu.png");
    // The window manager is told it is a popup menu, not a normal window.
    EXPECT_NE(Property(menu, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_POPUP_MENU"), std::string::npos)
        << Property(menu, "_NET_WM_WINDOW_TYPE");
    QImage shot(QString::fromStdString((fs::path(ZENTREL_SHOT_DIR) / "tray-menu.png").string()));
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(Xdo({"key", "Escape"}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return !ShownAgentWindows().count(menu); }));

    // A double click opens the configuration window.
    EXPECT_TRUE(Windows({"--onlyvisible", "--name", "Zentrel Wireless Client Utility"}).empty());
    ASSERT_EQ(Xdo({"mousemove", cx, cy, "click", "--repeat", "2", "--delay", "80", "1"}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return !Windows({"--onlyvisible", "--name", "Zentrel Wireless Client Utility"}).empty(); }))
        << slurp(base_ / "agent.log");
    Screenshot("tray-config-window.png");

    // A fixed-size modal dialog (the profile editor) asks for a title, a system menu and a close
    // button only: no minimize or maximize button or function in its Motif hints, one size.
    ASSERT_EQ(run(ZENTREL_CLI_BIN, {"ui", "tab", "Zentrel Wireless Client Utility", "Profile"}).exit, 0);
    ASSERT_EQ(run(ZENTREL_CLI_BIN, {"ui", "click", "Zentrel Wireless Client Utility", "1032"}).exit, 0);
    std::vector<std::string> editor;
    ASSERT_TRUE(waitFor([&] { return !(editor = Windows({"--onlyvisible", "--name", "Add Profile"})).empty(); }));
    EXPECT_NE(Property(editor[0], "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
    EXPECT_NE(Property(editor[0], "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos);
    const std::string motif = Property(editor[0], "_MOTIF_WM_HINTS");
    unsigned flags = 0, functions = 0, decorations = 0;
    ASSERT_EQ(std::sscanf(motif.c_str() + motif.find('=') + 1, " %x, %x, %x", &flags, &functions, &decorations), 3)
        << motif;
    EXPECT_EQ(functions & 0x18u, 0u) << motif;     // MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE
    EXPECT_EQ(decorations & 0x60u, 0u) << motif;   // MWM_DECOR_MINIMIZE, MWM_DECOR_MAXIMIZE
    const std::string size = Property(editor[0], "WM_NORMAL_HINTS");
    const auto at = [&](const char* what) {
        const auto p = size.find(what);
        return p == std::string::npos ? std::string() : size.substr(p + std::strlen(what), size.find('\n', p) - p - std::strlen(what));
    };
    EXPECT_FALSE(at("minimum size:").empty()) << size;
    EXPECT_EQ(at("minimum size:"), at("maximum size:")) << size;
    ASSERT_EQ(run(ZENTREL_CLI_BIN, {"ui", "click", "Add Profile", "2"}).exit, 0);
}

TEST_F(DesktopStory, AStatusNotifierHostShowsTheItemItsStatesAndMenuAndAClickOpensTheWindow) {
    if (!fs::exists("/usr/bin/lxqt-panel") || !fs::exists("/usr/bin/dbus-daemon") || !fs::exists("/usr/bin/dbus-send"))
        GTEST_SKIP() << "lxqt-panel and dbus are installed by scripts/install-deps";
    ASSERT_NO_FATAL_FAILURE(StartStatusNotifierHost());
    startAgent();

    // The item registers with the watcher; its service is the agent's bus name.
    std::string service;
    ASSERT_TRUE(waitFor([&] {
        const std::string items = Bus({"--dest=org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                       "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierWatcher",
                                       "string:RegisteredStatusNotifierItems"})
                                      .out;
        const auto at = items.find("string \"");
        if (at == std::string::npos) return false;
        service = items.substr(at + 8, items.find('/', at) - at - 8);
        return !service.empty();
    })) << slurp(base_ / "agent.log") << slurp(base_ / "panel.log");

    // The tooltip the host shows follows the link: good once associated, not-exist unplugged.
    ASSERT_TRUE(waitFor([&] { return ItemProperty(service, "ToolTip").find("Status : Good") != std::string::npos; }))
        << ItemProperty(service, "ToolTip");
    Screenshot("sni-good.png");
    ASSERT_EQ(run(ZENTREL_SIM_BIN, {"ctl", "unplug", "qb50-0"}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return ItemProperty(service, "ToolTip").find("Not exist") != std::string::npos; }))
        << ItemProperty(service, "ToolTip");
    Screenshot("sni-not-exist.png");
    ASSERT_EQ(run(ZENTREL_SIM_BIN, {"ctl", "plug", "qb50-0"}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return ItemProperty(service, "ToolTip").find("Status : Good") != std::string::npos; }));

    // The host shows the item's own menu on a right click: the agent's tray menu, exported over
    // D-Bus. Escape closes it.
    const std::string menuPath = ItemProperty(service, "Menu");
    ASSERT_NE(menuPath.find("/MenuBar"), std::string::npos) << menuPath;
    const std::string layout =
        Bus({"--dest=" + service, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "int32:0", "int32:-1", "array:string:"})
            .out;
    for (const char* item : {"Launch Config Utilities ", "Switch to AP Mode", "Exit"})
        EXPECT_NE(layout.find(std::string("string \"") + item + "\""), std::string::npos) << item << layout;
    const auto panelWindows = [&] {
        const auto ids = Windows({"--onlyvisible", "--class", "lxqt-panel"});
        return std::set<std::string>(ids.begin(), ids.end());
    };
    const auto before = panelWindows();
    auto openMenu = [&] {
        std::string menu;
        EXPECT_EQ(Xdo({"mousemove", "16", "16", "click", "3"}).exit, 0);
        EXPECT_TRUE(waitFor([&] {
            for (const auto& id : panelWindows()) {
                const auto g = GeometryOf(id);
                if (!before.count(id) && g && g->h >= 60) menu = id;
            }
            return !menu.empty();
        })) << slurp(base_ / "panel.log");
        return menu;
    };
    std::string menu = openMenu();
    ASSERT_FALSE(menu.empty());
    Screenshot("sni-menu.png");
    ASSERT_EQ(Xdo({"key", "Escape"}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return !panelWindows().count(menu); }));

    // One click on the item opens the configuration window: the host sends a single activation.
    EXPECT_TRUE(Windows({"--onlyvisible", "--name", "Zentrel Wireless Client Utility"}).empty());
    ASSERT_EQ(Xdo({"mousemove", "16", "16", "click", "1"}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return !Windows({"--onlyvisible", "--name", "Zentrel Wireless Client Utility"}).empty(); }))
        << slurp(base_ / "agent.log");
    Screenshot("sni-config-window.png");

    // Exit, the menu's last item, ends the agent as the tray menu's Exit does. Without a window
    // manager the window opened at the top left, over the panel: it is moved out of the way.
    for (const auto& id : Windows({"--onlyvisible", "--name", "Zentrel Wireless Client Utility"}))
        Xdo({"windowmove", id, "100", "100"});
    menu = openMenu();
    ASSERT_FALSE(menu.empty());
    ASSERT_EQ(Xdo({"key", "Up", "Return"}).exit, 0);
    EXPECT_EQ(exitOf(agent_), 0) << slurp(base_ / "agent.log");
}

TEST_F(DesktopStory, WithoutATrayHostTheAgentStillRunsAndAnswers) {
    startAgent();
    ASSERT_TRUE(waitFor([&] {
        const auto s = nlohmann::json::parse(run(ZENTREL_CLI_BIN, {"status"}).out, nullptr, false);
        return s.is_object() && s.value("device", false);
    }));
    EXPECT_FALSE(TrayIcon().has_value());
    EXPECT_EQ(::kill(agent_, 0), 0) << slurp(base_ / "agent.log");
}

}  // namespace

namespace {

// The journal told as sentences after a wrong pass-phrase, with the real programs offscreen.
class JournalStory : public AgentStoryFixture {
protected:
    JournalStory() : AgentStoryFixture("journal-") {}
};

TEST_F(JournalStory, AWrongPassPhraseIsToldInPlainWordsAndNeverWritten) {
    ASSERT_NO_FATAL_FAILURE(init());
    for (const auto& [name, data] : {std::pair{"SSID", "Zentrel-WPA2"}, std::pair{"AuthenType", "7"},
                                     std::pair{"Encryption", "6"}, std::pair{"WPAPSK", "not-the-pass-phrase"}})
        ASSERT_NO_FATAL_FAILURE(seed(name, data));
    ASSERT_NO_FATAL_FAILURE(startServing());
    agent_ = spawnLogged(ZENTREL_WCU_BIN, {"-S"}, base_ / "agent.log");

    const std::string refused =
        "The pass-phrase for Zentrel-WPA2 was refused by the access point (the key handshake did not complete).";
    Result events;
    ASSERT_TRUE(waitFor([&] {
        events = run(ZENTREL_CLI_BIN, {"events"});
        return events.out.find(refused) != std::string::npos;
    }, std::chrono::seconds(30))) << events.out << events.err;
    EXPECT_NE(events.out.find("The settings for Zentrel-WPA2 were applied (WPA2-PSK, infrastructure)."),
              std::string::npos);
    EXPECT_NE(events.out.find("Authenticating with Zentrel-WPA2."), std::string::npos);
    // Each line starts with its local time.
    EXPECT_EQ(events.out[2], ':');
    EXPECT_EQ(events.out[5], ':');

    const Result json = run(ZENTREL_CLI_BIN, {"events", "--json", "--since", "1h"});
    ASSERT_EQ(json.exit, 0);
    const auto first = nlohmann::json::parse(json.out.substr(0, json.out.find('\n')), nullptr, false);
    EXPECT_TRUE(first.is_object() && first.contains("time") && first.contains("event")) << json.out;
    EXPECT_EQ(run(ZENTREL_CLI_BIN, {"events", "--since", "yesterday"}).exit, 2);
    // Nothing of the story is newer than a time that has not come yet.
    const Result later = run(ZENTREL_CLI_BIN, {"events", "--since", "0s"});
    EXPECT_LT(later.out.size(), events.out.size());
    EXPECT_EQ(slurp(machine_ / "log" / "events.jsonl").find("not-the-pass-phrase"), std::string::npos);
}

}  // namespace
