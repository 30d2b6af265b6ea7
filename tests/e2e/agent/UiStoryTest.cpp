// Every kind of window the agent shows today, driven from outside with zentrel-cli ui as a user
// drives it: the configuration sheet, the adapter selection dialog of a two-adapter machine
// (before the agent's icon exists), the one-time-password prompt (opened from a timer while the
// monitor goes on) and the message box it shows. Real binaries on the real clock, polled with a
// deadline.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../AgentStoryFixture.h"

namespace {

using namespace zentrel::e2e;
using nlohmann::json;

constexpr const char* kSheet = "Zentrel Wireless Client Utility";

class UiStory : public AgentStoryFixture {
protected:
    UiStory() : AgentStoryFixture("ui-") {}

    bool frontIs(const std::string& title) {
        const json w = front();
        return w.is_object() && w["title"] == title;
    }
};

TEST_F(UiStory, TheConfigurationSheetIsOpenedFromTheTrayMenuReadAndClosed) {
    init();
    seed("SSID", "Zentrel-Open");
    startServing();
    startAgent();
    EXPECT_TRUE(tree()["windows"].empty());
    // The tray menu as a user opens it, an item that is not there first.
    Result r = cli({"ui", "menu", "Reboot"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("no item \"Reboot\" (it has \"Launch Config Utilities\""), std::string::npos) << r.err;
    EXPECT_TRUE(tree()["windows"].empty());
    ASSERT_EQ(cli({"ui", "menu", "Launch Config Utilities"}).exit, 0);
    json sheet = front();
    ASSERT_EQ(sheet["title"], kSheet) << sheet.dump();
    EXPECT_EQ(sheet["class"], "property sheet");
    EXPECT_EQ(sheet["tabs"], json({"Profile", "Link Status", "Site Survey", "Statistics", "Advanced", "About"}));
    EXPECT_EQ(sheet["tab"], "Site Survey");  // the start page
    // The Link Status line fills on the page's first tick, and shows its start.
    ASSERT_EQ(cli({"ui", "tab", kSheet, "Link Status"}).exit, 0);
    ASSERT_TRUE(waitFor([&] {
        sheet = front();
        // Association takes its time on air: the line says "Disconnected" until then.
        return sheet.is_object() && control(sheet, 1041)["text"].get<std::string>().rfind("Zentrel-Open", 0) == 0;
    })) << sheet.dump();
    EXPECT_EQ(control(sheet, 1041)["text"].get<std::string>().rfind("Zentrel-Open <--> 02-5A-", 0), 0u) << sheet.dump();
    ASSERT_EQ(cli({"ui", "tab", kSheet, "About"}).exit, 0);
    EXPECT_EQ(front()["tab"], "About");
    r = cli({"ui", "click", kSheet, "4242"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("has no control 4242"), std::string::npos) << r.err;
    ASSERT_EQ(cli({"ui", "click", kSheet, "1"}).exit, 0);  // OK
    EXPECT_TRUE(tree()["windows"].empty());
    ASSERT_EQ(cli({"ui", "menu", "Exit"}).exit, 0);
    EXPECT_EQ(agentExit(), 0);
}

TEST_F(UiStory, TheAdapterSelectionDialogOfTwoAdaptersIsAnsweredBeforeTheTrayIconExists) {
    init({"--template", "two-adapters"});
    startServing();
    agent_ = spawnLogged(ZENTREL_WCU_BIN, {"-S"}, base_ / "agent.log");
    json dlg;
    ASSERT_TRUE(waitFor([&] {
        dlg = front();
        return dlg.is_object() && dlg["id"] == 177;
    })) << slurp(base_ / "agent.log");
    EXPECT_EQ(dlg["title"], "Select wireless lan card");
    EXPECT_EQ(dlg["modal"], true);
    EXPECT_EQ(status()["icon"], 0);  // the agent answers, and has no icon yet
    const json adapters = control(dlg, 1094);
    ASSERT_EQ(adapters["rows"].size(), 2u);
    EXPECT_EQ(adapters["name"], "Friendly Name :");
    EXPECT_EQ(cli({"ui", "select", "177", "1094", "2"}).exit, 1);
    ASSERT_EQ(cli({"ui", "select", "Select wireless lan card", "1094", "1"}).exit, 0);
    dlg = front();
    EXPECT_EQ(control(dlg, 1094)["selected"], 1);
    EXPECT_EQ(control(dlg, 1097)["text"].get<std::string>().rfind("PCI\\VEN_5A17&DEV_0500", 0), 0u) << dlg.dump();
    ASSERT_EQ(cli({"ui", "click", "177", "1"}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return status().value("device", false) && status().value("icon", 0) != 0; }));
    EXPECT_TRUE(tree()["windows"].empty());
    // The card chosen is the PCI card: its driver is the one asked.
    std::string log;
    EXPECT_TRUE(waitFor([&] {
        log = slurp(machine_ / "log" / "driver.log");
        return log.find("{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50} Q") != std::string::npos;
    })) << log;
    ASSERT_EQ(cli({"exit"}).exit, 0);
    EXPECT_EQ(agentExit(), 0);
}

TEST_F(UiStory, TheOneTimePasswordPromptAndItsMessageBoxAreAnsweredWhileTheMonitorGoesOn) {
    init();
    seed("SSID", "Zentrel-Corp");
    seed("AuthenType", "6");  // WPA2 with 802.1X
    seed("Encryption", "6");
    seed("AuthenProtocol", "0");  // PEAP
    seed("TunnelProtocol", "6");  // the generic token card
    seed("PasswordMode", "0");    // a one-time password, asked for
    seed("TunnelID", "alice");
    startServing();
    startAgent();
    json otp;
    ASSERT_TRUE(waitFor([&] {
        otp = front();
        return otp.is_object() && otp["id"] == 236;
    })) << slurp(base_ / "agent.log");
    EXPECT_EQ(otp["title"], "Peap Setting - One Time Password");
    EXPECT_EQ(control(otp, 1135)["text"], "alice");
    EXPECT_EQ(control(otp, 1136)["masked"], true);
    // The agent is not deaf and its monitor ticks while the prompt runs its own loop.
    const std::size_t logged = slurp(machine_ / "log" / "driver.log").size();
    EXPECT_TRUE(waitFor([&] { return slurp(machine_ / "log" / "driver.log").size() > logged + 200; },
                        std::chrono::seconds(8)));
    EXPECT_TRUE(status().is_object());

    // OK without a password: the prompt says so in a message box, which is answered.
    ASSERT_EQ(cli({"ui", "click", "236", "1"}).exit, 0);
    json box = front();
    ASSERT_EQ(box["class"], "message box") << box.dump();
    EXPECT_EQ(control(box, 0xFFFF)["text"], "Must input Password");
    EXPECT_EQ(tree()["windows"][1]["blocked"], true);
    EXPECT_EQ(cli({"ui", "answer", "Yes"}).exit, 1);  // it has OK only
    ASSERT_EQ(cli({"ui", "answer", "OK"}).exit, 0);
    ASSERT_TRUE(frontIs("Peap Setting - One Time Password"));

    // A one-time password goes in from standard input, never from a command line.
    Result r = cli({"ui", "text", "236", "1136", "314159"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("standard input"), std::string::npos) << r.err;
    r = cliWithInput({"ui", "text", "236", "1136", "-"}, "314159\n");
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    otp = front();
    EXPECT_EQ(control(otp, 1136)["length"], 6);
    EXPECT_EQ(otp.dump().find("314159"), std::string::npos);
    ASSERT_EQ(cli({"ui", "click", "236", "1"}).exit, 0);
    EXPECT_TRUE(waitFor([&] { return tree().contains("windows") && tree()["windows"].empty(); }));
    ASSERT_EQ(cli({"exit"}).exit, 0);
    EXPECT_EQ(agentExit(), 0);
    EXPECT_EQ(slurp(base_ / "agent.log").find("314159"), std::string::npos);
}

TEST_F(UiStory, FiftyClientsAtOnceAreAllAnswered) {
    init();
    startServing();
    startAgent();
    std::vector<pid_t> pids;
    for (int i = 0; i < 50; ++i)
        pids.push_back(spawnLogged(ZENTREL_CLI_BIN, {"status"}, base_ / ("status-" + std::to_string(i) + ".log")));
    int answered = 0;
    for (pid_t pid : pids) {
        int st = 0;
        if (::waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0) ++answered;
    }
    EXPECT_EQ(answered, 50) << slurp(base_ / "status-0.log");
    ASSERT_EQ(cli({"exit"}).exit, 0);
    EXPECT_EQ(agentExit(), 0);
    // Nobody there: the CLI says the agent does not run, not that it did not answer.
    const Result r = cli({"status"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("the agent is not running"), std::string::npos) << r.err;
}

}  // namespace
