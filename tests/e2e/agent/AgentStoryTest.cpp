// Stories of the tray agent as a user lives them: the real zentrel-sim serving a throw-away
// machine, zentrel-wcu running offscreen in the tray, a profile seeded with zentrel-reg, and what
// the tray shows read with zentrel-cli. Real time passes here: the tests poll with a deadline.
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../AgentStoryFixture.h"

namespace {

using namespace zentrel::e2e;
using SteadyClock = std::chrono::steady_clock;

class AgentStory : public AgentStoryFixture {
protected:
    AgentStory() : AgentStoryFixture("agent-") {}

    void SetUp() override {
        AgentStoryFixture::SetUp();
        init();  // the default machine and world
    }

    bool tipIs(const std::string& tip) { return status().value("tooltip", std::string()) == tip; }
    int stopAgent() {
        EXPECT_EQ(cli({"exit"}).exit, 0);
        return agentExit();
    }
};

TEST_F(AgentStory, AWpa2PskProfileAssociatesAndShowsAGoodSignal) {
    // The agent hands the key to the supplicant library, which runs the 4-way handshake with the
    // served access point through the driver's private EAPOL channel.
    seed("SSID", "Zentrel-WPA2");
    seed("AuthenType", "7");
    seed("Encryption", "6");
    seed("WPAPSK", "zentrel-wpa2-psk");
    startServing();
    startAgent();
    EXPECT_TRUE(waitFor([&] { return tipIs("Zentrel Wireless Adapter\nStatus : Good (Zentrel-WPA2)"); }))
        << status().dump();
    EXPECT_EQ(status()["icon"], 161);
    // The profile's sets in their order, then the join. The first start may apply the stored
    // settings once early (the first-run tool choice) before the driver's NDIS version is known,
    // without the stay-awake set; card initialisation applies them whole after its scan. The
    // daemon writes its log a moment after it answers, so wait for a whole application.
    const std::vector<std::string> order = {
        "0x0D810115", "0x0D81011C", "0x0D810108", "0x0DF10101", "0x0D81020A", "0x0D810209",
        "0x0D810118", "0x0D81011B", "0x0DF10118", "0x0DF1011C", "0x0D810216", "0x0DF10104",
        "0x0DF1010C", "0x0DF10111", "0x0D810210", "0x0DF10127", "0x0DF1011E", "0x0D810102"};
    std::string log;
    auto wholeApplication = [&] {
        std::size_t at = 0;
        for (const auto& oid : order) {
            at = log.find(" S " + oid, at);
            if (at == std::string::npos) return false;
        }
        return true;
    };
    EXPECT_TRUE(waitFor([&] {
        log = slurp(machine_ / "log" / "driver.log");
        return wholeApplication();
    })) << log;
    EXPECT_EQ(log.find("zentrel-wpa2-psk"), std::string::npos);
    EXPECT_EQ(stopAgent(), 0);
}

TEST_F(AgentStory, TheAdapterUnpluggedAndPluggedBackIsFollowedWithoutARestart) {
    seed("SSID", "Zentrel-Open");
    startServing();
    startAgent();
    ASSERT_TRUE(waitFor([&] { return tipIs("Zentrel Wireless Adapter\nStatus : Good (Zentrel-Open)"); }))
        << status().dump();
    ASSERT_EQ(sim({"ctl", "unplug", "qb50-0"}).exit, 0);
    EXPECT_TRUE(waitFor([&] { return tipIs("Zentrel Wireless Adapter\nNot exist"); })) << status().dump();
    EXPECT_EQ(status()["device"], false);
    ASSERT_EQ(sim({"ctl", "plug", "qb50-0"}).exit, 0);
    // Disconnected first, then the stored profile again.
    std::vector<std::string> seen;
    EXPECT_TRUE(waitFor([&] {
        const std::string tip = status().value("tooltip", std::string());
        if (seen.empty() || seen.back() != tip) seen.push_back(tip);
        return tip == "Zentrel Wireless Adapter\nStatus : Good (Zentrel-Open)";
    }));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], "Zentrel Wireless Adapter\nDisconnected");
    EXPECT_EQ(stopAgent(), 0);
}

TEST_F(AgentStory, AWepProfileWithTheWrongKeyShowsTheWepErrorAfterTheCheck) {
    seed("SSID", "Zentrel-WEP");
    seed("AuthenType", "0");
    seed("Encryption", "0");
    seed("WEPKeyUse", "1");
    seed("WEPKey1", "0123456780");
    startServing();
    startAgent();
    const auto start = SteadyClock::now();
    EXPECT_TRUE(waitFor([&] { return tipIs("Zentrel Wireless Adapter\nStatus : WEP Error"); },
                        std::chrono::seconds(30)))
        << status().dump();
    EXPECT_GE(SteadyClock::now() - start, std::chrono::seconds(8));  // not before the 10-second check
    EXPECT_EQ(status()["icon"], 204);
    const Result r = cli({"status"});
    EXPECT_EQ(r.out.find("0123456780"), std::string::npos);
    EXPECT_EQ(stopAgent(), 0);
}

TEST_F(AgentStory, ASecondAgentSaysItIsAlreadyRunningAndLeavesTheFirstAlone) {
    seed("SSID", "Zentrel-Open");
    startServing();
    startAgent();
    ASSERT_TRUE(waitFor([&] { return tipIs("Zentrel Wireless Adapter\nStatus : Good (Zentrel-Open)"); }));
    const Result second = run(ZENTREL_WCU_BIN, {"-S"});
    EXPECT_EQ(second.exit, 1);  // refused: it did not run
    EXPECT_NE(second.err.find("Zentrel Wireless Client Utility is already running"), std::string::npos)
        << second.err;
    // The first one still answers, unchanged, and still owns its socket.
    EXPECT_EQ(status()["tooltip"], "Zentrel Wireless Adapter\nStatus : Good (Zentrel-Open)");
    // It also shows its configuration window to whoever asks for a picture.
    const fs::path png = base_ / "link.png";
    ASSERT_EQ(cli({"screenshot", png.string(), "--page", "Link Status"}).exit, 0);
    EXPECT_EQ(slurp(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_NE(cli({"screenshot", png.string(), "--page", "No Such Page"}).exit, 0);
    EXPECT_EQ(stopAgent(), 0);
}

TEST_F(AgentStory, WithoutAMachineDirectoryTheAgentSaysWhatToRun) {
    machine_ = base_ / "nowhere";
    const Result r = run(ZENTREL_WCU_BIN, {"-S"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("zentrel-sim init"), std::string::npos) << r.err;
    EXPECT_NE(cli({"status"}).exit, 0);
}

// A mistyped ZENTREL_MACHINE is named as what it is, by every program, and nothing is made: not
// an agent that does not run, an empty journal or a simulator that is not serving.
TEST_F(AgentStory, WithoutAMachineDirectoryEveryProgramSaysItIsMissingAndMakesNothing) {
    machine_ = base_ / "typo";
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {ZENTREL_CLI_BIN, {"events"}},
        {ZENTREL_CLI_BIN, {"events", "--follow"}},
        {ZENTREL_CLI_BIN, {"status"}},
        {ZENTREL_CLI_BIN, {"survey"}},
        {ZENTREL_CLI_BIN, {"profile", "list"}},
        {ZENTREL_CLI_BIN, {"join", "Zentrel-Open", "--wait"}},
        {ZENTREL_CLI_BIN, {"launch"}},
        {ZENTREL_SIM_BIN, {"serve"}},
        {ZENTREL_SIM_BIN, {"ctl", "status"}},
        {ZENTREL_REG_BIN, {"get", kAdapterKey, "SSID"}},
        {ZENTREL_WCU_BIN, {"-S"}},
    };
    for (const auto& [bin, args] : cases) {
        SCOPED_TRACE(bin + " " + args[0]);
        const Result r = run(bin, args);
        EXPECT_EQ(r.exit, 1) << r.err;
        EXPECT_NE(r.err.find(machine_.string() + " does not exist"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("zentrel-sim init"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(machine_));
    }
    // Help needs no machine.
    EXPECT_EQ(cli({"events", "--help"}).exit, 0);
}

}  // namespace

// Following the journal starts as journalctl -f does: the last ten entries, then each new one.
TEST_F(AgentStory, EventsFollowStartsWithTheLastTenEntriesThenTellsEachNewOne) {
    fs::create_directories(machine_ / "log");
    {
        std::ofstream out(machine_ / "log" / "events.jsonl");
        for (int i = 1; i <= 15; ++i)
            out << nlohmann::json{{"event", "scan"},
                                  {"networks", i},
                                  {"time", "2026-12-18T10:42:" + std::to_string(10 + i) + ".000Z"}}
                       .dump()
                << "\n";
    }
    pid_t follower = spawnLogged(ZENTREL_CLI_BIN, {"events", "--follow"}, base_ / "follow.txt");
    auto lines = [&] {
        std::vector<std::string> out;
        std::istringstream in(slurp(base_ / "follow.txt"));
        for (std::string l; std::getline(in, l);) out.push_back(l.substr(l.find(' ') + 1));
        return out;
    };
    ASSERT_TRUE(waitFor([&] { return lines().size() >= 10; })) << slurp(base_ / "follow.txt");
    EXPECT_EQ(lines().front(), "A scan found 6 networks.");
    EXPECT_EQ(lines().back(), "A scan found 15 networks.");
    std::ofstream(machine_ / "log" / "events.jsonl", std::ios::app)
        << nlohmann::json{{"event", "scan"}, {"networks", 16}, {"time", "2026-12-18T10:43:00.000Z"}}.dump()
        << "\n";
    EXPECT_TRUE(waitFor([&] { return !lines().empty() && lines().back() == "A scan found 16 networks."; }))
        << slurp(base_ / "follow.txt");
    EXPECT_EQ(lines().size(), 11u);
    end(follower);
}

// What an engineer does to look at the configuration window without a display: one picture per
// page, each showing the page's own filled-in fields.
TEST_F(AgentStory, EveryPageOfTheDefaultMachineCanBePictured) {
    seed("SSID", "Zentrel-Open");
    startServing();
    startAgent();
    ASSERT_TRUE(waitFor([&] { return tipIs("Zentrel Wireless Adapter\nStatus : Good (Zentrel-Open)"); }));
    std::vector<QImage> pictures;
    for (const char* caption : {"Link Status", "Statistics", "About"}) {
        const fs::path png = base_ / (std::string(caption) + ".png");
        ASSERT_EQ(cli({"screenshot", png.string(), "--page", caption}).exit, 0) << caption;
        QImage image(QString::fromStdString(png.string()));
        ASSERT_FALSE(image.isNull()) << caption;
        EXPECT_GT(image.width(), 300) << caption;
        EXPECT_GT(image.height(), 200) << caption;
        // Not blank: text, frames and bars give many distinct colours.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 20u) << caption;
        for (const QImage& earlier : pictures) EXPECT_NE(image, earlier) << caption;
        pictures.push_back(image);
    }
    EXPECT_EQ(stopAgent(), 0);
}
