// The supplicant library against the real daemon: `zentrel-sim serve` on the default world, the
// association set with `zentrel-oid`, the pre-shared key handed to the library by
// zentrel-aegis-connect, which runs the 4-way handshake over the driver's socket. Real time
// passes here, so the tests poll with deadlines.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ServedStoryFixture.h"
#include "aegis/KeyHandshake.h"

namespace {

using namespace zentrel::e2e;

constexpr const char* kMac = "00-5A-17-50-00-0A";  // qb50-0, the first adapter of the default world

class AegisStory : public ServedStoryFixture {
protected:
    AegisStory() : ServedStoryFixture("aegis-") {}

    void TearDown() override {
        end(connect_);
        ServedStoryFixture::TearDown();
    }

    Result oid(const std::vector<std::string>& args) { return run(ZENTREL_OID_BIN, args); }

    // The default machine, served.
    void serveNewMachine() {
        ASSERT_NO_FATAL_FAILURE(init());
        startServing();
    }

    // The program's order: modes, the supplicant started, then the SSID; returns the connector's
    // exit status and output.
    Result connect(const std::string& passphrase) {
        EXPECT_EQ(oid({"set", "OID_802_11_INFRASTRUCTURE_MODE", "01000000"}).exit, 0);
        EXPECT_EQ(oid({"set", "OID_802_11_AUTHENTICATION_MODE", "07000000"}).exit, 0);  // WPA2-PSK
        EXPECT_EQ(oid({"set", "OID_802_11_ENCRYPTION_STATUS", "06000000"}).exit, 0);    // AES
        const fs::path out = base_ / "connect.out", err = base_ / "connect.err", psk = base_ / "psk";
        std::ofstream(psk) << passphrase;
        fs::permissions(psk, fs::perms::owner_read | fs::perms::owner_write);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        connect_ = spawn(ZENTREL_AEGIS_CONNECT_BIN, {kMac, psk.string(), "Zentrel-WPA2", "30"}, o, e);
        ::close(o);
        ::close(e);
        EXPECT_TRUE(waitFor([&] { return slurp(out).find("started\n") != std::string::npos; }))
            << slurp(out) << slurp(err);
        EXPECT_EQ(oid({"set", "OID_802_11_SSID", ssidPayload("Zentrel-WPA2")}).exit, 0);
        Result r;
        int status = 0;
        EXPECT_TRUE(waitFor([&] { return ::waitpid(connect_, &status, WNOHANG) == connect_; },
                            std::chrono::seconds(40)));
        connect_ = -1;
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    nlohmann::json adapter() { return nlohmann::json::parse(sim({"ctl", "status"}).out)["adapters"][0]; }
    std::string driverLog() {
        // Lines follow the requests within a few tens of milliseconds.
        std::string log;
        waitFor([&] {
            log = slurp(machine_ / "log" / "driver.log");
            return log.find(" Q 0x0D01011B ") != std::string::npos;  // the encryption query of the story
        });
        return log;
    }
    void expectNoSecretIn(const std::string& log, const std::string& passphrase) {
        const auto pmk = *zentrel::aegis::pskFromPassphrase(passphrase, "Zentrel-WPA2");
        EXPECT_EQ(log.find(hexOf(std::string(pmk.begin(), pmk.begin() + 8))), std::string::npos);
        EXPECT_EQ(log.find(hexOf(passphrase.substr(0, 8))), std::string::npos);
        // Every EAPOL frame on the channel is logged with its MIC masked.
        std::istringstream lines(log);
        int frames = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" 0x0DFA0001 ") == std::string::npos &&
                line.find(" 0x0D7A0002 ") == std::string::npos)
                continue;
            ++frames;
            EXPECT_NE(line.find("********************************"), std::string::npos) << line;
        }
        EXPECT_GE(frames, 2);
    }

    pid_t connect_ = -1;
};

TEST_F(AegisStory, RightPassphraseOpensThePortOfTheWpa2Network) {
    serveNewMachine();
    const Result r = connect("zentrel-wpa2-psk");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "started\nstatus 13\nstatus 19\nstatus 16\nstatus 69\n");
    EXPECT_EQ(oid({"--raw", "query", "OID_802_11_ENCRYPTION_STATUS"}).out, "06000000\n");  // AES enabled
    EXPECT_EQ(oid({"--raw", "query", "OID_GEN_MEDIA_CONNECT_STATUS"}).out, "00000000\n");
    const auto a = adapter();
    EXPECT_EQ(a["association"]["ssid"], "Zentrel-WPA2");
    EXPECT_EQ(a["association"]["portOpen"], true);
    EXPECT_EQ(a["association"]["decrypts"], true);
    EXPECT_EQ(a["ip"]["address"], "192.168.31.100");
    const std::string log = driverLog();
    EXPECT_NE(log.find(" S 0x0D81011D "), std::string::npos);  // the keys went in with ADD_KEY
    expectNoSecretIn(log, "zentrel-wpa2-psk");
}

TEST_F(AegisStory, WrongPassphraseFailsAndTheAccessPointDeauthenticates) {
    serveNewMachine();
    const Result r = connect("zentrel-wrong-psk");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("started\nstatus 13\nstatus 19\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("status 68\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("status 69"), std::string::npos) << r.out;
    const auto a = adapter();
    EXPECT_TRUE(a["association"].is_null()) << a.dump();
    EXPECT_EQ(a["lastEvent"], 8);  // 4-way handshake timeout
    EXPECT_TRUE(a["ip"].is_null());
    EXPECT_EQ(oid({"--raw", "query", "OID_802_11_ENCRYPTION_STATUS"}).out, "07000000\n");  // AES key absent
    const std::string log = driverLog();
    EXPECT_EQ(log.find(" S 0x0D81011D "), std::string::npos);  // no key was installed
    expectNoSecretIn(log, "zentrel-wrong-psk");
}

}  // namespace
