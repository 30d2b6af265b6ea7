// How the agent ends when it is not asked through its tray: a signal, the machine directory
// taken away under it, no display to start on, a second start. The real zentrel-sim serving a
// throw-away machine and zentrel-wcu offscreen; real time passes, the tests poll with a deadline.
#include <filesystem>
#include <fstream>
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
