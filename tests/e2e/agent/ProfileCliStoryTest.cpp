// A user keeps profiles in the configuration window (driven with zentrel-cli ui) and on the
// command line: zentrel-sim serving a throw-away machine, zentrel-wcu
// offscreen in the tray, zentrel-cli and zentrel-reg. Real time passes: the test polls with a
// deadline.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../AgentStoryFixture.h"

namespace {

using namespace zentrel::e2e;

constexpr const char* kStationKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}"
    "\\0007\\Profile\\Station";

class ProfileCliStory : public AgentStoryFixture {
protected:
    ProfileCliStory() : AgentStoryFixture("profiles-") {}

    void SetUp() override {
        AgentStoryFixture::SetUp();
        start();
    }

    // An action of zentrel-cli ui that must succeed.
    void ui(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ui"};
        all.insert(all.end(), args.begin(), args.end());
        const Result r = cli(all);
        ASSERT_EQ(r.exit, 0) << testing::PrintToString(args) << ": " << r.err;
    }
    std::string write(const std::string& name, const std::string& text) {
        const auto path = base_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    nlohmann::json list() {
        const Result r = cli({"profile", "list"});
        EXPECT_EQ(r.exit, 0) << r.err;
        return nlohmann::json::parse(r.out, nullptr, false);
    }
    std::string tip() {
        const Result r = cli({"status"});
        return r.exit ? std::string() : nlohmann::json::parse(r.out, nullptr, false).value("tooltip", std::string());
    }
};

TEST_F(ProfileCliStory, ExportDeleteImportGivesTheSameProfileAndActivatingAssociates) {
    // A profile written by hand for the default world's WPA2 network.
    const std::string file = write("home.reg", std::string("Windows Registry Editor Version 5.00\n\n[") + kStationKey +
                                                   "\\Home]\n\"SSID\"=\"Zentrel-WPA2\"\n\"NetworkType\"=\"1\"\n"
                                                   "\"AuthenType\"=\"7\"\n\"Encryption\"=\"6\"\n"
                                                   "\"WPAPSK\"=\"zentrel-wpa2-psk\"\n");
    Result r = cli({"profile", "import", file});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "Home\n");
    auto rows = list();
    ASSERT_EQ(rows.size(), 1u) << rows.dump();
    EXPECT_EQ(rows[0]["authentication"], "WPA2-PSK");
    EXPECT_EQ(rows[0]["active"], false);
    // The pass-phrase is stored protected, and a second import of the name is refused.
    r = run(ZENTREL_REG_BIN, {"export", std::string(kStationKey) + "\\Home"});
    EXPECT_NE(r.out.find("\"WPAPSK\"=hex:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("zentrel-wpa2-psk"), std::string::npos);
    r = cli({"profile", "import", file, "--name", "HOME"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("exists"), std::string::npos) << r.err;

    // Export without and with the secret; delete; import again: the same profile.
    r = cli({"profile", "export", "home"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out.find("WPAPSK"), std::string::npos);
    r = cli({"profile", "export", "Home", "--with-secrets"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.err.find("plain text"), std::string::npos) << r.err;
    const std::string exported = r.out;
    EXPECT_NE(exported.find("\"WPAPSK\"=\"zentrel-wpa2-psk\""), std::string::npos) << exported;
    const std::string saved = write("saved.reg", exported);
    ASSERT_EQ(cli({"profile", "delete", "Home"}).exit, 0);
    EXPECT_TRUE(list().empty());
    ASSERT_EQ(cli({"profile", "import", saved}).exit, 0);
    r = cli({"profile", "export", "Home", "--with-secrets"});
    EXPECT_EQ(r.out, exported);

    // Activating it: the tray shows the association.
    EXPECT_EQ(cli({"profile", "activate", "nobody"}).exit, 1);
    ASSERT_EQ(cli({"profile", "activate", "HOME"}).exit, 0);
    EXPECT_TRUE(waitFor([&] { return tip() == "Zentrel Wireless Adapter\nStatus : Good (Zentrel-WPA2)"; })) << tip();
    EXPECT_EQ(list()[0]["active"], true);
    // No log holds the pass-phrase.
    for (const auto& log : {machine_ / "log" / "driver.log", base_ / "agent.log", base_ / "serve.log"})
        EXPECT_EQ(slurp(log).find("zentrel-wpa2-psk"), std::string::npos) << log;
    EXPECT_EQ(cli({"exit"}).exit, 0);
}

TEST_F(ProfileCliStory, AUserAddsAWpa2PskProfileInTheWindowActivatesItAndAWrongKeyDropsTheLink) {
    const std::string kSheet = "Zentrel Wireless Client Utility";
    ASSERT_EQ(cli({"open"}).exit, 0);
    ui({"tab", kSheet, "Profile"});
    ui({"click", kSheet, "1032"});  // Add
    ASSERT_TRUE(waitFor([&] { return front().value("title", std::string()) == "Add Profile"; })) << front().dump();
    ui({"text", "Add Profile", "1062", "Zentrel-WPA2"});
    ui({"tab", "Add Profile", "Authentication and Security"});
    ui({"select", "Add Profile", "1012", "6"});  // WPA2-PSK
    ui({"select", "Add Profile", "1111", "1"});  // AES
    Result r = cliWithInput({"ui", "text", "Add Profile", "1109", "-"}, "zentrel-wpa2-psk\n");
    ASSERT_EQ(r.exit, 0) << r.err;
    ui({"click", "Add Profile", "1"});  // OK
    ASSERT_TRUE(waitFor([&] { return front().value("title", std::string()) == kSheet; })) << front().dump();
    auto rows = list();
    ASSERT_EQ(rows.size(), 1u) << rows.dump();
    EXPECT_EQ(rows[0]["name"], "PROF1");
    EXPECT_EQ(rows[0]["authentication"], "WPA2-PSK");
    EXPECT_EQ(rows[0]["encryption"], "AES");

    ui({"select", kSheet, "1059", "0"});
    ui({"click", kSheet, "1035"});  // Activate
    EXPECT_TRUE(waitFor([&] { return tip() == "Zentrel Wireless Adapter\nStatus : Good (Zentrel-WPA2)"; })) << tip();
    // Stored protected; in no log.
    r = run(ZENTREL_REG_BIN, {"export", std::string(kStationKey) + "\\PROF1"});
    EXPECT_NE(r.out.find("\"WPAPSK\"=hex:"), std::string::npos) << r.out;
    for (const auto& text : {r.out, slurp(machine_ / "log" / "driver.log"), slurp(base_ / "agent.log")})
        EXPECT_EQ(text.find("zentrel-wpa2-psk"), std::string::npos);

    // The active profile edited with a wrong key: OK applies it and the link goes.
    ui({"click", kSheet, "1034"});  // Edit
    ASSERT_TRUE(waitFor([&] { return front().value("title", std::string()) == "Edit Profile"; })) << front().dump();
    ui({"tab", "Edit Profile", "Authentication and Security"});
    r = cliWithInput({"ui", "text", "Edit Profile", "1109", "-"}, "not-the-network-key\n");
    ASSERT_EQ(r.exit, 0) << r.err;
    ui({"click", "Edit Profile", "1"});
    EXPECT_TRUE(waitFor([&] { return tip() == "Zentrel Wireless Adapter\nDisconnected"; })) << tip();
    EXPECT_EQ(cli({"exit"}).exit, 0);
}

}  // namespace

namespace {

// profile activate --wait answers what the user wants to know: the link carries traffic now, or
// why it does not, in the journal's words.
TEST_F(ProfileCliStory, ActivateWaitSucceedsOnceThePortIsOpenAndFailsWithTheJournalsReason) {
    const std::string head =
        "Windows Registry Editor Version 5.00\n\n[" + std::string(kStationKey) +
        "\\NAME]\n"
        "\"SSID\"=\"Zentrel-WPA2\"\n\"NetworkType\"=\"1\"\n\"AuthenType\"=\"7\"\n\"Encryption\"=\"6\"\n";
    auto profile = [&](const std::string& name, const std::string& key) {
        std::string text = head;
        text.replace(text.find("NAME"), 4, name);
        return write(name + ".reg", text + "\"WPAPSK\"=\"" + key + "\"\n");
    };
    ASSERT_EQ(cli({"profile", "import", profile("HOME", "zentrel-wpa2-psk")}).exit, 0);
    ASSERT_EQ(cli({"profile", "import", profile("TYPO", "zentrel-wpa2-pks")}).exit, 0);

    const Result home = cli({"profile", "activate", "HOME", "--wait"});
    ASSERT_EQ(home.exit, 0) << home.err;
    std::string events = cli({"events"}).out;
    EXPECT_GT(events.rfind("Authenticated with Zentrel-WPA2."), events.rfind("The settings for Zentrel-WPA2"))
        << events;

    const Result typo = cli({"profile", "activate", "TYPO", "--wait", "--timeout", "25"});
    EXPECT_EQ(typo.exit, 1);
    EXPECT_NE(typo.err.find("The pass-phrase for Zentrel-WPA2 was refused"), std::string::npos) << typo.err;
    EXPECT_EQ(cli({"profile", "activate", "NOSUCH", "--wait"}).exit, 1);
}

}  // namespace
