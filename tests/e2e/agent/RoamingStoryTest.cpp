// Roaming between the two access points of Zentrel-Corp-WPA through the utility itself, against
// the FreeRADIUS the simulator starts: the first visit to each access point is a full 802.1X
// authentication; coming back to the first, the driver offers the PMKID of the PMKSA the library
// cached, the access point goes straight to the 4-way handshake and FreeRADIUS hears nothing.
// Coming back to the second after its PMKSA expired there, the access point does not know the
// PMKID any more and authenticates in full again. The user moves: the access point left behind
// fades out of range, the profile is activated again.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "../AgentStoryFixture.h"

namespace {

using namespace zentrel::e2e;
using json = nlohmann::json;

constexpr const char* kFirst = "02:5A:00:00:04:02";   // channel 8
constexpr const char* kSecond = "02:5A:00:00:04:03";  // channel 3
constexpr int kSecondLifetime = 4;                    // seconds the second keeps a PMKSA here

class RoamingStory : public AgentStoryFixture {
protected:
    RoamingStory() : AgentStoryFixture("roaming-") {}
    void TearDown() override {
        end(agent_);
        end(serve_, SIGTERM);
        AgentStoryFixture::TearDown();
    }

    json simStatus() {
        const auto s = json::parse(sim({"ctl", "status"}).out, nullptr, false);
        return s.is_object() ? s : json::object();
    }
    std::uint64_t radiusRequests() {
        const json radius = simStatus()["radius"];
        return radius.is_object() ? radius.value("requests", std::uint64_t{0}) : 0;
    }
    bool wpaCapable() {
        const json s = status();
        return s.is_object() && s.value("wpaCapable", false);
    }
    int logins() {
        const std::string log = slurp(machine_ / "log/radius.log");
        int n = 0;
        for (std::size_t at = 0; (at = log.find("Login OK: [alice]", at)) != std::string::npos; ++at) ++n;
        return n;
    }
    void rssi(const char* bssid, int dbm) {
        ASSERT_EQ(sim({"ctl", "bss", "set", bssid, "rssi=" + std::to_string(dbm)}).exit, 0);
    }
    // Out of range of one, in range of the other, the profile activated: the association that
    // follows, once its port is open.
    json moveTo(const char* to, const char* from) {
        rssi(from, -99);
        rssi(to, -70);
        EXPECT_EQ(cli({"profile", "activate", "corp"}).exit, 0);
        json a;
        EXPECT_TRUE(waitFor(
            [&] {
                a = simStatus()["adapters"][0]["association"];
                return a.is_object() && a.value("bssid", "") == to && a.value("portOpen", false) &&
                       a.value("decrypts", false);
            },
            std::chrono::seconds(30)))
            << a.dump() << slurp(machine_ / "log/radius.log");
        return a;
    }
};

TEST_F(RoamingStory, TheReturnToAnAccessPointUsesItsCachedPmksaUntilItExpires) {
    ASSERT_NO_FATAL_FAILURE(init({"--template", "xp-admin"}));
    const fs::path file = machine_ / "world.json";
    auto world = json::parse(slurp(file));
    for (auto& b : world["bss"])
        if (b["bssid"] == kSecond) b["security"]["pmksaLifetime"] = kSecondLifetime;
    std::ofstream(file) << world.dump(1);
    ASSERT_NO_FATAL_FAILURE(startServing());
    agent_ = spawnLogged(ZENTREL_WCU_BIN, {"-S"}, base_ / "agent.log");
    ASSERT_TRUE(waitFor([&] { return wpaCapable(); })) << slurp(base_ / "agent.log");

    // WPA2 with AES on the network's RSN side, PEAP with MS-CHAP-V2, the server checked.
    const std::string text =
        "Windows Registry Editor Version "
        "5.00\n\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\"
        "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0007\\Profile\\Station\\Corp]\n"
        "\"SSID\"=\"Zentrel-Corp-WPA\"\n\"NetworkType\"=\"1\"\n\"AuthenType\"=\"6\"\n\"Encryption\"=\"6\"\n"
        "\"AuthenProtocol\"=\"0\"\n\"TunnelProtocol\"=\"3\"\n\"ID\"=\"anonymous\"\n\"TunnelID\"=\"alice\"\n"
        "\"TunnelPassword\"=\"alice-secret\"\n\"PasswordMode\"=\"1\"\n\"UseServerCert\"=\"1\"\n"
        "\"ServerCertLen\"=\"20\"\n\"ServerCertData\"=\"7c30bc5bf995b22599c981b67fbfcfabc5ab6fcb\"\n"
        "\"ServerName\"=\"radius.corp.example\"\n";
    const fs::path profile = base_ / "corp.reg";
    {
        std::ofstream out(profile);
        out << text;
    }
    fs::permissions(profile, fs::perms::owner_read | fs::perms::owner_write);
    Result r = cli({"profile", "import", profile.string()});
    ASSERT_EQ(r.exit, 0) << r.err;

    // The first access point, in full.
    rssi(kSecond, -99);
    json a = moveTo(kFirst, kSecond);
    EXPECT_EQ(a.value("pmksaCached", true), false);
    EXPECT_EQ(logins() > 0, true);
    // The second, in full: it has never seen this station.
    const std::uint64_t beforeSecond = radiusRequests();
    a = moveTo(kSecond, kFirst);
    const auto secondAuthenticated = std::chrono::steady_clock::now();
    EXPECT_EQ(a.value("pmksaCached", true), false);
    EXPECT_GT(radiusRequests(), beforeSecond);
    // Back to the first: straight to the 4-way handshake, nothing asked of FreeRADIUS.
    const std::uint64_t beforeReturn = radiusRequests();
    const int loginsBeforeReturn = logins();
    a = moveTo(kFirst, kSecond);
    EXPECT_EQ(a.value("pmksaCached", false), true) << a.dump();
    EXPECT_EQ(radiusRequests(), beforeReturn);
    EXPECT_EQ(logins(), loginsBeforeReturn);
    EXPECT_TRUE(waitFor([&] {
        return cli({"events"}).out.find("Authenticated with Zentrel-Corp-WPA.") != std::string::npos;
    })) << cli({"events"}).out;

    // The second's PMKSA runs out there (the station still offers its PMKID): in full again.
    waitFor(
        [&] {
            return std::chrono::steady_clock::now() >
                   secondAuthenticated + std::chrono::seconds(kSecondLifetime + 1);
        },
        std::chrono::seconds(kSecondLifetime + 5));
    a = moveTo(kSecond, kFirst);
    EXPECT_EQ(a.value("pmksaCached", true), false);
    EXPECT_GT(radiusRequests(), beforeReturn);
    EXPECT_GT(logins(), loginsBeforeReturn);

    // The PMKs stay out of every log.
    ASSERT_EQ(cli({"exit"}).exit, 0);
    int st = 0;
    EXPECT_TRUE(waitFor([&] { return ::waitpid(agent_, &st, WNOHANG) == agent_; }));
    agent_ = -1;
    for (const char* log : {"log/driver.log", "log/radius.log", "log/events.jsonl"}) {
        const std::string t = slurp(machine_ / log);
        EXPECT_EQ(t.find("alice-secret"), std::string::npos) << log;
        EXPECT_EQ(t.find(hexOf("alice-secret")), std::string::npos) << log;
    }
}

}  // namespace
