// 802.1X through the utility itself: zentrel-sim serving a throw-away machine with the default
// world, whose enterprise access points ask the FreeRADIUS the simulator starts; zentrel-wcu
// offscreen in the tray with its trace on; the profile imported and activated with zentrel-cli,
// a one-time password typed into the agent's prompt with zentrel-cli ui. One story per method,
// sharing the frame: the tray shows the network, the access point's port is open with keys in
// use, the journal tells it, and no password reaches a log, the trace or the registry in the clear.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../AgentStoryFixture.h"
#include "TestAuthority.h"

namespace {

using namespace zentrel::e2e;
using json = nlohmann::json;
using Values = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kCaHash = "7c30bc5bf995b22599c981b67fbfcfabc5ab6fcb";     // Example Corp Root CA, in ROOT
constexpr const char* kAliceHash = "c5cbffa817d054d43d49246e66ac1cf9b6b7c3ae";  // Alice's certificate, in MY
constexpr const char* kOtp = "482913";  // carol's token code, known to the RADIUS server only

struct Story {
    const char* name;
    const char* machineTemplate;  // dual-band hears the 5 GHz Zentrel-Corp; xp-admin is what scripts/run makes
    const char* ssid;
    Values values;             // of the profile file
    std::string user;          // whom FreeRADIUS lets in
    bool oneTimePassword = false;
};

void PrintTo(const Story& s, std::ostream* os) {
    *os << s.name;
}

// The server check every story asks for: the world's CA and the server's name.
Values Checked(Values v) {
    v.insert(v.end(), {{"UseServerCert", "1"},
                       {"ServerCertLen", "20"},
                       {"ServerCertData", kCaHash},
                       {"ServerName", "radius.corp.example"}});
    return v;
}
const Values kWpa2{{"NetworkType", "1"}, {"AuthenType", "6"}, {"Encryption", "6"}};
const Values kWpa{{"NetworkType", "1"}, {"AuthenType", "3"}, {"Encryption", "4"}};
Values Join(Values a, const Values& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const Values kPeapMsChapV2{{"AuthenProtocol", "0"}, {"TunnelProtocol", "3"}, {"ID", "anonymous"},
                           {"TunnelID", "alice"},   {"TunnelPassword", "alice-secret"}, {"PasswordMode", "1"}};

class Dot1xAgentFrame : public AgentStoryFixture {
protected:
    Dot1xAgentFrame() : AgentStoryFixture("dot1x-agent-") { overrides_.push_back("ZENTREL_TRACE=1"); }
    void TearDown() override {
        end(agent_);
        end(serve_, SIGTERM);  // the daemon takes FreeRADIUS with it
        AgentStoryFixture::TearDown();
    }

    // An object even when the agent does not answer, so its fields can be asked for.
    json status() {
        const json s = AgentStoryFixture::status();
        return s.is_object() ? s : json::object();
    }
    json association() {
        const auto s = json::parse(sim({"ctl", "status"}).out, nullptr, false);
        return s.is_object() ? s["adapters"][0]["association"] : json();
    }

    // The machine of the story, serving, with the agent in the tray; `before` changes the machine
    // before it is served.
    void start(const Story& story, const std::function<void()>& before = {}) {
        ASSERT_NO_FATAL_FAILURE(init({"--template", story.machineTemplate}));
        if (before) before();
        if (story.oneTimePassword) {
            // A token user of the corporate network: the server knows the code, nobody else.
            const fs::path file = machine_ / "world.json";
            auto world = json::parse(slurp(file));
            for (auto& b : world["bss"])
                if (b["ssid"] == story.ssid) b["security"]["users"].push_back({{"name", "carol"}, {"password", kOtp}});
            std::ofstream(file) << world.dump(1);
        }
        ASSERT_NO_FATAL_FAILURE(startServing());
        ASSERT_TRUE(json::parse(sim({"ctl", "status"}).out)["radius"].is_object());
        agent_ = spawnLogged(ZENTREL_WCU_BIN, {"-S"}, base_ / "agent.log");
        ASSERT_TRUE(waitFor([&] { return status().value("wpaCapable", false); })) << slurp(base_ / "agent.log");
    }
    // The profile as a file of the user's own (mode 0600: it holds a password).
    std::string profileFile(const Story& story) {
        // As another machine exported it: only the name of the key counts, the agent keeps the
        // profile under its own adapter.
        std::string text =
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\"
            "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0007\\Profile\\Station\\Corp]\n";
        for (const auto& [name, value] : Join({{"SSID", story.ssid}}, story.values))
            text += "\"" + name + "\"=\"" + value + "\"\n";
        const fs::path path = base_ / "corp.reg";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
        return path.string();
    }
};

class Dot1xAgentStory : public Dot1xAgentFrame, public ::testing::WithParamInterface<Story> {};

TEST_P(Dot1xAgentStory, TheProfileAuthenticatesAgainstFreeRadiusAndThePortOpens) {
    const Story& story = GetParam();
    start(story);
    if (HasFatalFailure()) return;
    Result r = cli({"profile", "import", profileFile(story)});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_EQ(cli({"profile", "activate", "corp"}).exit, 0);

    if (story.oneTimePassword) {
        // The agent asks; the user types the token's code into the prompt.
        json otp;
        ASSERT_TRUE(waitFor([&] {
            otp = front();
            return otp.is_object() && otp.value("id", 0) == 236;
        })) << otp.dump();
        EXPECT_EQ(otp["title"], "Peap Setting - One Time Password");
        EXPECT_EQ(control(otp, 1135)["text"], "carol");
        EXPECT_EQ(control(otp, 1136)["masked"], true);
        r = cliWithInput({"ui", "text", "236", "1136", "-"}, std::string(kOtp) + "\n");
        ASSERT_EQ(r.exit, 0) << r.err;
        ASSERT_EQ(cli({"ui", "click", "236", "1"}).exit, 0);
    }

    // The tray shows the network; the access point let the station's traffic through, encrypted.
    const std::string tipEnd = std::string(" (") + story.ssid + ")";
    std::string tip;
    EXPECT_TRUE(waitFor(
        [&] {
            tip = status().value("tooltip", std::string());
            return tip.size() > tipEnd.size() && tip.compare(tip.size() - tipEnd.size(), tipEnd.size(), tipEnd) == 0;
        },
        std::chrono::seconds(30)))
        << tip << slurp(machine_ / "log/radius.log");
    EXPECT_EQ(tip.rfind("Zentrel Wireless Adapter\n", 0), 0u) << tip;
    json a;
    EXPECT_TRUE(waitFor([&] {
        a = association();
        return a.is_object() && a.value("portOpen", false) && a.value("decrypts", false);
    })) << a.dump();
    EXPECT_EQ(a["ssid"], story.ssid);
    EXPECT_TRUE(waitFor([&] { return cli({"events"}).out.find(std::string("Authenticated with ") + story.ssid + ".") != std::string::npos; }))
        << cli({"events"}).out;
    // The journal's entry names what TLS the server agreed to.
    const std::string events = cli({"events", "--json"}).out;
    bool named = false;
    std::istringstream lines(events);
    for (std::string line; std::getline(lines, line);) {
        const json e = json::parse(line, nullptr, false);
        if (e.is_object() && e.value("status", "") == "authenticated")
            named = e.value("tlsVersion", "") == "TLSv1.3" && e.value("tlsCipherSuite", "").rfind("TLS_AES_", 0) == 0 &&
                    e.value("tlsResumed", true) == false;
    }
    EXPECT_TRUE(named) << events;
    EXPECT_NE(slurp(machine_ / "log/radius.log").find("Login OK: [" + story.user + "]"), std::string::npos)
        << slurp(machine_ / "log/radius.log");
    if (story.oneTimePassword) {
        EXPECT_TRUE(front().is_null()) << front().dump();  // asked once
    }

    // The stored profile keeps its password protected (the adapter's own key, which the driver
    // reads, holds the active profile's values as plain text, as it always has).
    r = run(ZENTREL_REG_BIN, {"export"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::size_t at = r.out.find("\\Profile\\Station\\Corp]");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string profileKey = r.out.substr(at, r.out.find("\n[", at) - at);
    for (const auto& value : story.values)
        if (value.first == "TunnelPassword") {
            EXPECT_NE(profileKey.find("\"TunnelPassword\"=hex:"), std::string::npos) << profileKey;
        }
    ASSERT_EQ(cli({"exit"}).exit, 0);
    int st = 0;
    EXPECT_TRUE(waitFor([&] { return ::waitpid(agent_, &st, WNOHANG) == agent_; }));
    agent_ = -1;
    const std::vector<std::pair<std::string, std::string>> texts{
        {"driver.log", slurp(machine_ / "log/driver.log")},   {"radius.log", slurp(machine_ / "log/radius.log")},
        {"trace.log", slurp(machine_ / "log/trace.log")},     {"events.jsonl", slurp(machine_ / "log/events.jsonl")},
        {"agent output", slurp(base_ / "agent.log")},         {"simulator output", slurp(base_ / "serve.log")},
        {"the profile's key", profileKey}};
    EXPECT_FALSE(texts[2].second.empty());  // the trace was on
    for (const std::string secret : {"alice-secret", kOtp})
        for (const auto& [what, text] : texts) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << what;
            EXPECT_EQ(text.find(hexOf(secret)), std::string::npos) << secret << " as hex in " << what;
        }
}

INSTANTIATE_TEST_SUITE_P(
    DefaultWorld, Dot1xAgentStory,
    ::testing::Values(
        Story{"PeapMsChapV2ToZentrelCorp", "dual-band", "Zentrel-Corp", Checked(Join(kWpa2, kPeapMsChapV2)), "alice"},
        // The machine scripts/run makes: its 802.11b/g adapter hears the WPA network of the two.
        Story{"PeapMsChapV2ToZentrelCorpWpaOnTheDefaultMachine", "xp-admin", "Zentrel-Corp-WPA",
              Checked(Join(kWpa, kPeapMsChapV2)), "alice"},
        Story{"EapTlsWithAlicesCertificateFromMy", "dual-band", "Zentrel-Corp",
              Checked(Join(kWpa2, {{"AuthenProtocol", "1"},
                                   {"ID", "alice"},
                                   {"UseClientCert", "1"},
                                   {"ClientCertLen", "20"},
                                   {"ClientCertData", kAliceHash}})),
              "alice"},
        Story{"PeapGtcWithAOneTimePasswordTypedIntoThePrompt", "dual-band", "Zentrel-Corp",
              Checked(Join(kWpa2, {{"AuthenProtocol", "0"},
                                   {"TunnelProtocol", "6"},
                                   {"ID", "anonymous"},
                                   {"TunnelID", "carol"},
                                   {"PasswordMode", "0"}})),
              "carol", true}),
    [](const auto& i) { return std::string(i.param.name); });

// A server certificate of the CA the profile names, refused: the journal says why in words.
struct RefusedServer {
    const char* name;
    const char* sans;
    long fromDays, toDays;
    const char* sentence;
};

void PrintTo(const RefusedServer& r, std::ostream* os) {
    *os << r.name;
}

class RefusedServerAgentStory : public Dot1xAgentFrame,
                                public ::testing::WithParamInterface<RefusedServer> {};

TEST_P(RefusedServerAgentStory, TheJournalSaysWhyTheServerWasRefused) {
    const RefusedServer& refused = GetParam();
    zentrel::test::TestAuthority ca("Story Corp Root CA");
    const auto server =
        ca.issue("radius.corp.example", refused.sans, "serverAuth", refused.fromDays, refused.toDays);
    Values values = Join(kWpa2, kPeapMsChapV2);
    values.insert(values.end(), {{"UseServerCert", "1"},
                                 {"ServerCertLen", "20"},
                                 {"ServerCertData", ca.sha1Hex()},
                                 {"ServerName", "radius.corp.example"}});
    const Story story{refused.name, "dual-band", "Zentrel-Corp", values, "alice"};
    start(story, [&] { serveCertificate(server.chain, server.key); });
    if (HasFatalFailure()) return;
    ASSERT_EQ(cli({"profile", "import", profileFile(story)}).exit, 0);
    ASSERT_EQ(cli({"profile", "activate", "corp"}).exit, 0);
    EXPECT_TRUE(waitFor([&] { return cli({"events"}).out.find(refused.sentence) != std::string::npos; },
                        std::chrono::seconds(30)))
        << cli({"events"}).out;
    EXPECT_EQ(slurp(machine_ / "log/radius.log").find("Login OK"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    DefaultWorld, RefusedServerAgentStory,
    ::testing::Values(RefusedServer{"Expired", "DNS:radius.corp.example", -60, -1,
                                    "The server's certificate for Zentrel-Corp has expired."},
                      RefusedServer{
                          "OtherName", "DNS:radius.evil.example", -1, 30,
                          "The server's certificate for Zentrel-Corp names radius.evil.example, not "
                          "radius.corp.example."}),
    [](const auto& i) { return std::string(i.param.name); });

// The journal's authentications, in order: (TLS version, resumed).
std::vector<std::pair<std::string, bool>> tlsAuthentications(const std::string& events) {
    std::vector<std::pair<std::string, bool>> out;
    std::istringstream lines(events);
    for (std::string line; std::getline(lines, line);) {
        const json e = json::parse(line, nullptr, false);
        if (e.is_object() && e.value("status", "") == "authenticated")
            out.emplace_back(e.value("tlsVersion", ""), e.value("tlsResumed", false));
    }
    return out;
}

class Dot1xAgentResumption : public Dot1xAgentStory {};

// The profile's "Session Resumption" reaches the library: activated again, the profile resumes
// the session of its first authentication ("SameSsid"), or makes a full one ("Disabled").
TEST_P(Dot1xAgentResumption, ASecondActivationResumesAsTheProfileAsks) {
    const Story& story = GetParam();
    start(story);
    if (HasFatalFailure()) return;
    ASSERT_EQ(cli({"profile", "import", profileFile(story)}).exit, 0);
    // Row 3 "SameSsid" allows it for any authentication to the network; row 0 "Disabled" never.
    bool resumes = false;
    for (const auto& [name, value] : story.values)
        if (name == "SessionResumption") resumes = value == "3";
    for (std::size_t n = 1; n <= 2; ++n) {
        ASSERT_EQ(cli({"profile", "activate", "corp"}).exit, 0);
        std::vector<std::pair<std::string, bool>> seen;
        EXPECT_TRUE(waitFor([&] { return (seen = tlsAuthentications(cli({"events", "--json"}).out)).size() >= n; },
                            std::chrono::seconds(30)))
            << cli({"events", "--json"}).out;
        ASSERT_EQ(seen.size(), n);
        EXPECT_EQ(seen.back().first, "TLSv1.3");
        EXPECT_EQ(seen.back().second, n == 2 && resumes) << "activation " << n;
    }
    json a;
    EXPECT_TRUE(waitFor([&] {
        a = association();
        return a.is_object() && a.value("portOpen", false) && a.value("decrypts", false);
    })) << a.dump();
}

INSTANTIATE_TEST_SUITE_P(
    DefaultWorld, Dot1xAgentResumption,
    ::testing::Values(
        // WPA (TKIP): its element carries no PMKID, so every activation is an 802.1X
        // authentication and the TLS session alone decides (under WPA2 the return to the same
        // access point goes through the PMKSA cache instead).
        Story{"SameSsid", "xp-admin", "Zentrel-Corp-WPA",
              Checked(Join(kWpa, Join(kPeapMsChapV2, {{"SessionResumption", "3"}}))), "alice"},
        Story{"Disabled", "xp-admin", "Zentrel-Corp-WPA",
              Checked(Join(kWpa, Join(kPeapMsChapV2, {{"SessionResumption", "0"}}))), "alice"}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
