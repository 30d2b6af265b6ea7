// A user keeps profiles on the command line: zentrel-sim serving a throw-away machine, zentrel-wcu
// offscreen in the tray, zentrel-cli and zentrel-reg. Real time passes: the test polls with a
// deadline.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../StoryFixture.h"

namespace {

using namespace zentrel::e2e;

constexpr const char* kStationKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}"
    "\\0007\\Profile\\Station";

class ProfileCliStory : public StoryFixture {
protected:
    ProfileCliStory() : StoryFixture("profiles-", "m") { overrides_ = {"QT_QPA_PLATFORM=offscreen"}; }

    void SetUp() override {
        StoryFixture::SetUp();
        ASSERT_EQ(run(ZENTREL_SIM_BIN, {"init"}).exit, 0);
        serve_ = spawnLogged(ZENTREL_SIM_BIN, {"serve"}, base_ / "serve.log");
        ASSERT_TRUE(waitFor([&] { return run(ZENTREL_SIM_BIN, {"ctl", "status"}).exit == 0; }));
        agent_ = spawnLogged(ZENTREL_WCU_BIN, {"-S"}, base_ / "agent.log");
        ASSERT_TRUE(waitFor([&] { return cli({"status"}).exit == 0; })) << slurp(base_ / "agent.log");
    }
    void TearDown() override {
        for (pid_t pid : {agent_, serve_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        StoryFixture::TearDown();
    }
    Result cli(const std::vector<std::string>& args) { return run(ZENTREL_CLI_BIN, args); }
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

    pid_t serve_ = -1, agent_ = -1;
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

}  // namespace
