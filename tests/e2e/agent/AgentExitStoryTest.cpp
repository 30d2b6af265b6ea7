// How the agent ends when it is not asked through its tray: a signal, the machine directory
// taken away under it, no display to start on, a second start. The real zentrel-sim serving a
// throw-away machine and zentrel-wcu offscreen; real time passes, the tests poll with a deadline.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../AgentStoryFixture.h"

namespace {

using namespace zentrel::e2e;

const std::string kDefaultKey = std::string(kAdapterKey) + "\\Default";

class AgentExit : public AgentStoryFixture {
protected:
    AgentExit() : AgentStoryFixture("agent-exit-") {}

    void SetUp() override {
        AgentStoryFixture::SetUp();
        init();
    }
};

TEST_F(AgentExit, EachEndingSignalRunsTheExitPath) {
    ASSERT_EQ(reg({"set", kAdapterKey, "SSID", "REG_SZ", "Zentrel-Open"}).exit, 0);
    startServing();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        ASSERT_EQ(reg({"set", kDefaultKey, "SSID", "REG_SZ", "stale"}).exit, 0);
        startAgent();
        ASSERT_TRUE(fs::exists(machine_ / "run" / "agent.sock"));
        ASSERT_EQ(::kill(agent_, sig), 0);
        EXPECT_EQ(agentExit(), 0) << slurp(base_ / "agent.log");
        // "Default" holds the adapter's settings again, and the control socket is gone.
        EXPECT_EQ(reg({"get", kDefaultKey, "SSID"}).out, "Zentrel-Open\n");
        EXPECT_FALSE(fs::exists(machine_ / "run" / "agent.sock"));
        EXPECT_NE(slurp(base_ / "agent.log").find("leaving through Exit"), std::string::npos);
    }
}

// Every kind of modal window the agent opens, left open when the agent is asked to end by each
// way there is: the window closes unanswered and the agent leaves through Exit.
TEST_F(AgentExit, WhateverModalWindowIsOpenEachWayOfEndingClosesItAndRunsTheExitPath) {
    ASSERT_EQ(reg({"set", kAdapterKey, "SSID", "REG_SZ", "Zentrel-Open"}).exit, 0);
    ASSERT_EQ(reg({"set", std::string(kAdapterKey) + "\\Profile\\Station\\Office", "SSID", "REG_SZ",
                   "Zentrel-Open"})
                  .exit,
              0);
    startServing();
    constexpr const char* kSheet = "Zentrel Wireless Client Utility";
    using Steps = std::vector<std::vector<std::string>>;
    const struct {
        const char* window;
        Steps steps;        // zentrel-cli ui ... each
        std::string front;  // the class of the window left open
    } windows[] = {
        {"\"No selected item\" over the configuration window",
         {{"tab", kSheet, "Profile"}, {"click", kSheet, "1034"}},
         "message box"},
        {"the profile editor", {{"tab", kSheet, "Profile"}, {"click", kSheet, "1032"}}, "property sheet"},
        {"a validation message of the editor",
         {{"tab", kSheet, "Profile"},
          {"click", kSheet, "1032"},
          {"text", "Add Profile", "1061", ""},
          {"click", "Add Profile", "1"}},
         "message box"},
        {"the 802.1X sheet inside the editor",
         {{"tab", kSheet, "Profile"},
          {"click", kSheet, "1032"},
          {"tab", "Add Profile", "Authentication and Security"},
          {"click", "Add Profile", "1172"},
          {"click", "Add Profile", "1128"}},
         "property sheet"},
        {"the site survey's security dialog",
         {{"tab", kSheet, "Site Survey"},
          {"select-ssid", kSheet, "1002", "Zentrel-WPA2"},
          {"click", kSheet, "1004"}},
         "dialog"},
        {"\"Create another profile?\"",
         {{"tab", kSheet, "Profile"},
          {"select", kSheet, "1059", "0"},
          {"click", kSheet, "1034"},
          {"text", "Edit Profile", "1061", "Office 2"},
          {"click", "Edit Profile", "1"}},
         "message box"},
    };
    const struct {
        const char* how;
        std::function<void()> ask;
    } endings[] = {
        {"SIGTERM", [&] { ASSERT_EQ(::kill(agent_, SIGTERM), 0); }},
        {"zentrel-cli exit", [&] { EXPECT_EQ(cli({"exit"}).exit, 0); }},
        {"the tray's Exit",
         [&] {
             EXPECT_EQ(cli({"ui", "menu", "Exit"}).exit, 0);
         }},
    };
    for (const auto& w : windows)
        for (const auto& e : endings) {
            SCOPED_TRACE(std::string(w.window) + ", ended by " + e.how);
            ASSERT_EQ(reg({"set", kDefaultKey, "SSID", "REG_SZ", "stale"}).exit, 0);
            startAgent();
            ASSERT_EQ(cli({"open"}).exit, 0);
            for (auto step : w.steps) {
                if (step[0] == "select-ssid") {
                    // The row of that network once a scan has listed it.
                    int row = -1;
                    ASSERT_TRUE(waitFor([&] {
                        const nlohmann::json list = control(front(), std::stoi(step[2]));
                        if (!list.is_object()) return false;
                        for (std::size_t i = 0; i < list["rows"].size(); ++i)
                            if (list["rows"][i]["cells"][0] == step[3]) row = static_cast<int>(i);
                        return row >= 0;
                    }));
                    step = {"select", step[1], step[2], std::to_string(row)};
                }
                std::vector<std::string> args{"ui"};
                args.insert(args.end(), step.begin(), step.end());
                const Result r = cli(args);
                ASSERT_EQ(r.exit, 0) << r.err;
            }
            const nlohmann::json open = front();
            ASSERT_EQ(open["class"], w.front) << open.dump();
            ASSERT_EQ(open["modal"], true) << open.dump();
            e.ask();
            EXPECT_EQ(agentExit(), 0) << slurp(base_ / "agent.log");
            EXPECT_EQ(reg({"get", kDefaultKey, "SSID"}).out, "Zentrel-Open\n");
            EXPECT_FALSE(fs::exists(machine_ / "run" / "agent.sock"));
            // Nothing was stored by the windows that went unanswered.
            EXPECT_EQ(reg({"get", std::string(kAdapterKey) + "\\Profile\\Station\\Office 2", "SSID"}).exit,
                      1);
        }
}

// The adapter selection dialog runs before the agent's own loop: a signal ends it unanswered and
// the agent leaves through Exit as soon as its start-up is over.
TEST_F(AgentExit, ASignalDuringTheAdapterSelectionDialogEndsItAndTheAgent) {
    init({"--template", "two-adapters", "--force"});
    startServing();
    agent_ = spawnLogged(ZENTREL_WCU_BIN, {"-S"}, base_ / "agent.log");
    ASSERT_TRUE(waitFor([&] {
        const nlohmann::json w = front();
        return w.is_object() && w["id"] == 177;
    })) << slurp(base_ / "agent.log");
    ASSERT_EQ(::kill(agent_, SIGTERM), 0);
    EXPECT_EQ(agentExit(), 0) << slurp(base_ / "agent.log");
    EXPECT_FALSE(fs::exists(machine_ / "run" / "agent.sock"));
}

TEST_F(AgentExit, AnAgentWhoseMachineDirectoryIsRemovedLeaves) {
    startServing();
    startAgent();
    end(serve_);
    fs::remove_all(machine_);
    EXPECT_EQ(agentExit(), 0) << slurp(base_ / "agent.log");
    EXPECT_NE(slurp(base_ / "agent.log").find("the instance lock"), std::string::npos) << slurp(base_ / "agent.log");
    // A new machine of the same name then has a single agent again.
    ASSERT_EQ(sim({"init"}).exit, 0);
    startServing();
    startAgent();
    EXPECT_EQ(cli({"exit"}).exit, 0);
    EXPECT_EQ(agentExit(), 0);
}

TEST_F(AgentExit, WithoutADisplayItSaysHowToRunWithoutOne) {
    for (const char* platform : {"", "xcb", "wayland"}) {
        SCOPED_TRACE(platform);
        overrides_ = {std::string("QT_QPA_PLATFORM=") + platform, "DISPLAY=", "WAYLAND_DISPLAY="};
        const Result r = run(ZENTREL_WCU_BIN, {"-S"});
        EXPECT_EQ(r.exit, 1);
        EXPECT_NE(r.err.find("no display was found"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Reinstalling"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(machine_ / "run" / "agent.sock"));
}

TEST_F(AgentExit, HelpAndVersionPrintWithoutStarting) {
    machine_ = base_ / "nowhere";  // neither needs a machine
    const Result help = run(ZENTREL_WCU_BIN, {"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.out.find("Usage: zentrel-wcu [-S]"), std::string::npos) << help.out;
    const Result version = run(ZENTREL_WCU_BIN, {"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out.rfind("zentrel-wcu (Zentrel Wireless Client Utility) ", 0), 0u) << version.out;
    EXPECT_FALSE(fs::exists(machine_));
}

TEST_F(AgentExit, ADamagedMachineJsonIsRefusedNotReplacedByTheDefaults) {
    {
        std::ofstream(machine_ / "machine.json") << "{\"user\": {\"groups\": [\"S-1-5-32-544\", 7]}}";
    }
    const Result r = run(ZENTREL_WCU_BIN, {"-S"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find((machine_ / "machine.json").string() + ": a group must be"), std::string::npos) << r.err;
    const Result serve = sim({"serve"});
    EXPECT_EQ(serve.exit, 2);
    EXPECT_NE(serve.err.find((machine_ / "machine.json").string()), std::string::npos) << serve.err;
}

TEST_F(AgentExit, AnEmptiedRegistryIsNotTakenForANewOne) {
    { std::ofstream(machine_ / "registry.db", std::ios::trunc); }
    const Result r = run(ZENTREL_WCU_BIN, {"-S"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("the registry hive is empty (0 bytes)"), std::string::npos) << r.err;
    EXPECT_EQ(fs::file_size(machine_ / "registry.db"), 0u);
}

}  // namespace
