// 802.1X for real: `zentrel-sim serve` with a world whose WPA2-EAP network's access point asks a
// FreeRADIUS it started, and the supplicant library driven by zentrel-aegis-connect as the
// program drives it. One story per method family, sharing the frame: the machine, the world,
// the association, the checks of the port, the keys and the logs.
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "ServedStoryFixture.h"
#include "TestAuthority.h"

namespace {

using namespace zentrel::e2e;

constexpr const char* kMac = "00-5A-17-50-00-0A";  // qb50-0
constexpr const char* kSsid = "Story-Corp";
// Certificates are named by their SHA-1 in lower-case hex, 40 digits for 20 bytes, the form that
// TestAuthority::sha1Hex() also yields for a CA made on the spot. Both constants follow the
// certificates themselves: if the templates are issued anew, these must change with them, and
// kAliceHash is also the expected file name of the imported entry in MY.
constexpr const char* kCaHash = "7c30bc5bf995b22599c981b67fbfcfabc5ab6fcb";     // Example Corp Root CA
constexpr const char* kAliceHash = "c5cbffa817d054d43d49246e66ac1cf9b6b7c3ae";  // alice's certificate
// One value with three uses that must agree: carol's password in the world, the "otp" credential
// of the GTC story, and one of the strings that must not turn up in the logs.
constexpr const char* kOtp = "482913";

// One row of the method table. The test derives from `exit` whether the port must be open and
// whether keys must have been installed. `last` is compared even when `statuses` is given, so a
// failing row states its final status twice, as in {62}, 62.
struct Story {
    const char* name;
    nlohmann::json credentials;
    int exit;                     // of the connector
    std::vector<int> statuses;    // in this order, after 13 and 19; empty: only `last` checked
    int last = 69;
    bool otherCa = false;         // the RADIUS server's certificate is another CA's
    bool noRoots = false;         // the machine's ROOT store is empty
    bool keyless = false;         // MY holds Alice's certificate without its key
};

// A server certificate made for the story by a CA of its own, which the profile names.
struct MadeServer {
    const char* name;
    const char* cn;
    const char* sans;
    const char* eku;
    // The validity window in days from now: -1 and 30 make a certificate valid since yesterday,
    // -60 and -1 one that ended yesterday.
    long fromDays, toDays;
    // Status 69 marks the row that must succeed. The test returns early for it, so its refusal,
    // names and alert are not looked at and stay 0 and empty.
    int status;   // the supplicant's
    int refusal;  // AcServerRefusalEnum
    const char* names;
    const char* alert;  // as FreeRADIUS logs the alert it received
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// its type. Without it a failing parameter would be printed as raw bytes instead of its name.
void PrintTo(const MadeServer& s, std::ostream* os) {
    *os << s.name;
}

void PrintTo(const Story& s, std::ostream* os) {
    *os << s.name;
}

// The outer identity is "anonymous", and the real user name goes in tunnelUser, for use inside the
// tunnel. `inner` picks the inner method: the rows below use 3 for MSCHAPv2, 5 for EAP-TLS and 6
// for GTC.
nlohmann::json peap(int inner, const std::string& user, const std::string& password) {
    return {{"method", "peap"}, {"identity", "anonymous"}, {"innerMethod", inner}, {"tunnelUser", user},
            {"tunnelPassword", password}, {"serverName", "radius.corp.example"}, {"caHash", kCaHash}};
}
// The profile is PEAP's with the method swapped, so server name and CA stay the same in both
// families. The rows use inner 0 for CHAP, 1 for EAP-MD5, 2 for MSCHAP, 3 for MSCHAPv2 and 4 for
// PAP.
nlohmann::json ttls(int inner, const std::string& user, const std::string& password) {
    nlohmann::json j = peap(inner, user, password);
    j["method"] = "ttls";
    return j;
}
// `j` is taken by value, so the caller's profile stays as it was. A merge patch replaces the keys
// it names and keeps the rest; a null in it would remove the key, which is why "no CA named" is
// written as an empty caHash and not as null.
nlohmann::json with(nlohmann::json j, const nlohmann::json& patch) {
    j.merge_patch(patch);
    return j;
}

// What follows 13 and 19 when a story succeeds. The order counts, since the test compares whole
// vectors.
const std::vector<int> kKeysIn{16, 73, 69};

// The association's SSID and modes (little-endian words in hex; WPA2 with AES unless they say
// otherwise) and a static key record (hex) when one is given.
struct Association {
    const char* ssid = kSsid;
    const char* auth = "06000000";
    const char* encryption = "06000000";
    std::string staticKey;
};

// The machine, the world with its WPA2-EAP network, and the connector.
class Dot1xWorld : public ServedStoryFixture {
protected:
    Dot1xWorld() : ServedStoryFixture("dot1x-") {}

    // The connector goes first, while its daemon is still there. The daemon gets SIGTERM, so that
    // it can shut down by itself, before the base fixture's own teardown.
    void TearDown() override {
        end(connect_);
        end(serve_, SIGTERM);
        ServedStoryFixture::TearDown();
    }

    Result oid(const std::vector<std::string>& args) { return run(ZENTREL_OID_BIN, args); }

    // The default machine, with a WPA2-EAP network on a channel the b/g adapter hears.
    void prepare(bool otherCa, bool noRoots, bool keyless = false, const std::function<void()>& before = {},
                 const nlohmann::json& security = {}, bool secondAccessPoint = false) {
        // init() writes world.json and the certificate stores, and the daemon is started at the
        // very end, so every edit in between is in place when it starts. An ASSERT leaves just
        // this method, which is why callers test HasFatalFailure() after it.
        ASSERT_NO_FATAL_FAILURE(init());
        const fs::path worldFile = machine_ / "world.json";
        auto world = nlohmann::json::parse(slurp(worldFile));
        // A braced list whose items are all pairs starting with a string becomes a JSON object,
        // otherwise an array. The extra braces around the users therefore matter: they make an
        // array of two objects, one for alice and one for carol.
        world["bss"].push_back({{"bssid", "02:5A:00:00:0C:01"},
                                {"ssid", kSsid},
                                {"channel", 6},
                                {"rssi", -50},
                                {"security",
                                 {{"kind", "wpa2-eap"},
                                  {"users",
                                   {{{"name", "alice"}, {"password", "alice-secret"}},
                                    {{"name", "carol"}, {"password", kOtp}}}}}},
                                {"ip", {{"address", "10.40.0.100"}, {"mask", "255.255.0.0"}, {"gateway", "10.40.0.1"}}}});
        // The default {} is a null value, and merging a null patch would replace the whole
        // security object with null. A real patch such as {"tlsMaxVersion": "1.2"} adds its key
        // and leaves kind and users alone.
        if (!security.is_null()) world["bss"].back()["security"].merge_patch(security);
        // The copy is made after the patch, so both access points share SSID, users and TLS limits
        // and differ in BSSID and signal, -60 against -50. It is a value and not a reference,
        // because push_back may move the array's elements.
        if (secondAccessPoint) {
            nlohmann::json other = world["bss"].back();
            other["bssid"] = "02:5A:00:00:0C:02";
            other["rssi"] = -60;
            world["bss"].push_back(other);
        }
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the daemon is started.
        std::ofstream(worldFile) << world.dump(1);
        if (noRoots)
            for (const auto& e : fs::directory_iterator(machine_ / "certs/ROOT")) fs::remove(e.path());
        if (keyless) {
            for (const auto& e : fs::directory_iterator(machine_ / "certs/MY")) fs::remove(e.path());
            // copy_file throws when the target exists, so MY has to be emptied first. That also
            // leaves this certificate as the sole entry of the store.
            fs::copy_file(ZENTREL_E2E_DATA "/../../../sim/templates/certs/alice.pem", machine_ / "certs/MY/alice.pem");
        }
        // Certificate and key are replaced together, since a server cannot use a certificate with
        // the key of another. These two targets already exist, hence overwrite_existing.
        if (otherCa) {
            fs::copy_file(ZENTREL_E2E_DATA "/other-server.pem", machine_ / "certs/radius/server.pem",
                          fs::copy_options::overwrite_existing);
            fs::copy_file(ZENTREL_E2E_DATA "/other-server.key", machine_ / "certs/radius/server.key",
                          fs::copy_options::overwrite_existing);
        }
        // The hook runs after the other edits, so what it writes wins, and before the daemon
        // starts. An ASSERT inside the hook returns from the hook alone; the daemon is still
        // started, and the caller learns of the failure through HasFatalFailure().
        if (before) before();
        startServing();
    }

    // `moved`: run when the connector waits between rounds (and then told to go on).
    Result connect(const nlohmann::json& credentials, const std::function<void()>& moved = {}) {
        return connect(credentials, base_ / "connect.out", 30, moved);
    }
    // `out` receives the connector's lines as they come; it runs `seconds` at most.
    Result connect(const nlohmann::json& credentials, const fs::path& out, int seconds,
                   const std::function<void()>& moved = {}, const Association& as = {}) {
        // The order matters: modes and static key first, then the connector, and the SSID last,
        // once the connector has printed "started". The supplicant is then already running when
        // the association begins and sees its first events. These are EXPECTs, so a failure is
        // recorded and the method still goes on to collect the connector's output.
        EXPECT_EQ(oid({"set", "OID_802_11_INFRASTRUCTURE_MODE", "01000000"}).exit, 0);
        EXPECT_EQ(oid({"set", "OID_802_11_AUTHENTICATION_MODE", as.auth}).exit, 0);
        EXPECT_EQ(oid({"set", "OID_802_11_ENCRYPTION_STATUS", as.encryption}).exit, 0);
        if (!as.staticKey.empty()) EXPECT_EQ(oid({"set", "OID_802_11_ADD_KEY", as.staticKey}).exit, 0);
        const fs::path err = base_ / "connect.err", file = base_ / "credentials";
        {
            // The inner block closes the stream, which flushes the profile to disk before the
            // connector is started to read it.
            std::ofstream f(file);
            f << credentials.dump();
        }
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        // O_TRUNC empties what an earlier connect() left, so that the wait for "started" cannot be
        // met by old lines. O_CLOEXEC keeps these descriptors from leaking into the other programs
        // the test runs while the connector is alive.
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        connect_ =
            spawn(ZENTREL_AEGIS_CONNECT_BIN, {kMac, file.string(), as.ssid, std::to_string(seconds)}, o, e);
        ::close(o);
        ::close(e);
        EXPECT_TRUE(waitFor([&] { return slurp(out).find("started\n") != std::string::npos; }))
            << slurp(out) << slurp(err);
        EXPECT_EQ(oid({"set", "OID_802_11_SSID", ssidPayload(as.ssid)}).exit, 0);
        // The handshake between rounds: the connector prints "waiting", `moved` changes the
        // association, and the file "next" then lets the connector go on. The file must be written
        // after `moved`, or the next round could begin before the change. Its path has to equal
        // the nextFile entry of the credentials.
        if (moved) {
            EXPECT_TRUE(waitFor([&] { return slurp(out).find("waiting\n") != std::string::npos; },
                                std::chrono::seconds(30)))
                << slurp(out);
            moved();
            std::ofstream(base_ / "next") << "go\n";
        }
        int status = 0;
        // WNOHANG makes waitpid return 0 while the connector runs and its pid once it has ended,
        // so it can be polled. The deadline is 10 seconds beyond the limit given to the connector,
        // 40 for 30, so that the connector's own limit comes first and its output can tell what
        // happened.
        EXPECT_TRUE(waitFor([&] { return ::waitpid(connect_, &status, WNOHANG) == connect_; },
                            std::chrono::seconds(seconds + 10)));
        // The process has been reaped and its pid may be given to another one, so TearDown must
        // not signal it.
        connect_ = -1;
        Result r;
        // A connector ended by a signal has no exit status; -1 differs from both the 0 and the 1
        // that the stories expect.
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    nlohmann::json status() { return nlohmann::json::parse(sim({"ctl", "status"}).out); }

    pid_t connect_ = -1;
};

// The fixture is a plain one and gets its parameter from WithParamInterface. The WEP test below
// uses the same class through TEST_F: it runs once, without a parameter, and so must not call
// GetParam().
class Dot1xStory : public Dot1xWorld, public ::testing::WithParamInterface<Story> {};

// Picks the numbers out of the connector's lines, in order: "started\nstatus 13\nstatus 19\n"
// gives {13, 19}. Lines of other kinds, such as "tls" and "refusal", are skipped. The prefix
// "status " is 7 characters long, hence substr(7).
std::vector<int> statusesOf(const std::string& out) {
    std::vector<int> s;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("status ", 0) == 0) s.push_back(std::stoi(line.substr(7)));
    return s;
}

TEST_P(Dot1xStory, AgainstFreeRadius) {
    const Story& story = GetParam();
    prepare(story.otherCa, story.noRoots, story.keyless);
    // An ASSERT that fails in prepare() ends prepare() and not this test; without this check the
    // connector would be run against a machine that was not set up.
    if (HasFatalFailure()) return;
    const Result r = connect(story.credentials);
    EXPECT_EQ(r.exit, story.exit) << r.out << r.err << slurp(machine_ / "log/radius.log");
    const auto seen = statusesOf(r.out);
    // Guards the indexing below: seen[0], seen[1], begin() + 2 and back() all need at least two
    // statuses.
    ASSERT_GE(seen.size(), 2u) << r.out;
    EXPECT_EQ(seen[0], 13);
    EXPECT_EQ(seen[1], 19);
    // For PeapMsChapV2 the connector reports 13, 19, 16, 73, 69; the tail after the first two is
    // {16, 73, 69}, which is kKeysIn.
    if (!story.statuses.empty()) {
        EXPECT_EQ(std::vector<int>(seen.begin() + 2, seen.end()), story.statuses) << r.out;
    }
    EXPECT_EQ(seen.back(), story.last) << r.out;

    const auto a = status()["adapters"][0];
    const bool in = story.exit == 0;
    if (in) {
        ASSERT_TRUE(a["association"].is_object()) << a.dump();
        EXPECT_EQ(a["association"]["ssid"], kSsid);
        EXPECT_EQ(a["association"]["portOpen"], true);
        EXPECT_EQ(a["association"]["decrypts"], true);
        EXPECT_EQ(a["ip"]["address"], "10.40.0.100");
    } else {
        // A refused station may have been dropped or may still be associated with its port closed;
        // both are accepted. The null test comes first because value() throws on anything but an
        // object.
        EXPECT_TRUE(a["association"].is_null() || a["association"].value("portOpen", false) == false) << a.dump();
    }

    // No password, one-time password or key reaches either log; key material is masked.
    std::string driverLog;
    // The log may lag behind the requests, so it is polled. The key line is waited for in
    // successful stories alone, as a refused one would otherwise use up the whole deadline. The
    // result is ignored: on a timeout the checks below run on what was read, and a story without
    // its key line fails at keys > 0.
    waitFor([&] {
        driverLog = slurp(machine_ / "log/driver.log");
        return driverLog.find(" 0x0DFA0001 ") != std::string::npos &&
               (!in || driverLog.find(" S 0x0D81011D ") != std::string::npos);
    });
    std::string radiusLog = slurp(machine_ / "log/radius.log");
    // A password could show up as text or as a hex dump, so both spellings are searched: 482913 is
    // also looked for as 343832393133, two lower-case digits for each character.
    for (const std::string secret : {"alice-secret", kOtp, "wrong-secret"}) {
        const std::string hexSecret = [&] {
            static const char d[] = "0123456789abcdef";
            std::string h;
            for (unsigned char c : secret) h += std::string{d[c >> 4], d[c & 15]};
            return h;
        }();
        for (const std::string* log : {&driverLog, &radiusLog}) {
            EXPECT_EQ(log->find(secret), std::string::npos) << secret;
            EXPECT_EQ(log->find(hexSecret), std::string::npos) << secret;
        }
    }
    // 32 hex digits in a row are 16 bytes, the size of a key or a hash. The rule is broad on
    // purpose of catching unmasked material whatever its label, so a new log line that prints a
    // digest of that length would trip it too. The MPPE attributes are those in which RADIUS hands
    // session keys to an access point.
    EXPECT_FALSE(std::regex_search(radiusLog, std::regex("[0-9a-fA-F]{32}"))) << radiusLog;
    EXPECT_EQ(radiusLog.find("MPPE"), std::string::npos);
    std::istringstream lines(driverLog);
    int keys = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" S 0x0D81011D ") != std::string::npos) {  // OID_802_11_ADD_KEY
            ++keys;
            EXPECT_NE(line.find("********************************"), std::string::npos) << line;
        }
    // Holds in both directions: a successful story must have installed a key, and a refused one
    // must not have installed any.
    EXPECT_EQ(keys > 0, in);
    if (story.otherCa) {
        // Refused before anything of the user's went out: the server never saw an inner identity.
        EXPECT_EQ(radiusLog.find("TLS tunnel"), std::string::npos) << radiusLog;
        EXPECT_EQ(radiusLog.find("Login OK"), std::string::npos) << radiusLog;
    }
}

// Open authentication with a static WEP key and 802.1X on top: the access point opens its port
// once FreeRADIUS accepts, although no frame of the station follows the EAP-Success.
TEST_F(Dot1xStory, StaticWepOpensThePortOnceFreeRadiusAccepts) {
    // This test edits the world itself instead of calling prepare(), which would add the WPA2-EAP
    // network. Here the network is WEP with open authentication, and its users are what make it an
    // 802.1X network as well.
    ASSERT_NO_FATAL_FAILURE(init());
    const fs::path worldFile = machine_ / "world.json";
    auto world = nlohmann::json::parse(slurp(worldFile));
    world["bss"].push_back(
        {{"bssid", "02:5A:00:00:0C:02"},
         {"ssid", "Story-WEP-1X"},
         {"channel", 6},
         {"rssi", -50},
         {"security",
          {{"kind", "wep"}, {"keys", {"0123456789"}}, {"auth", "open"},
           {"users", {{{"name", "alice"}, {"password", "alice-secret"}}}}}},
         {"ip", {{"address", "10.41.0.100"}, {"mask", "255.255.0.0"}, {"gateway", "10.41.0.1"}}}});
    std::ofstream(worldFile) << world.dump(1);
    startServing();
    // Key 1, the sending key: Length 44, index 0x80000000, 5 bytes, broadcast, then the material.
    const std::string key = "2c000000" "00000080" "05000000" "ffffffffffff" + std::string(28, '0') + "0123456789" +
                            std::string(14, '0');
    // The key record adds up to its stated length: 4 + 4 + 4 + 6 bytes of header, 14 zero bytes
    // that bring the material to offset 32, 5 bytes of key and 7 of padding, 44 or 0x2c in all.
    // The key is the one the network lists, and "wpa" is set to 0 to match the open and WEP modes.
    const Result r = connect(with(peap(3, "alice", "alice-secret"), {{"wpa", 0}}), base_ / "connect.out", 30, {},
                             {"Story-WEP-1X", "00000000" /* open */, "00000000" /* WEP */, key});
    EXPECT_EQ(r.exit, 0) << r.out << r.err << slurp(machine_ / "log/radius.log");
    nlohmann::json a;
    // The connector can end before the access point has opened its port, so the state is polled.
    // `a` is captured by reference and keeps the last status read, which the address check then
    // uses.
    EXPECT_TRUE(waitFor([&] {
        a = status()["adapters"][0];
        return a["association"].is_object() && a["association"].value("portOpen", false);
    })) << a.dump() << slurp(machine_ / "log/radius.log");
    EXPECT_EQ(a["ip"]["address"], "10.41.0.100");
}

// The trailing values of a row are last, otherCa, noRoots and keyless, so "69, false, true" means
// a final 69 with an empty ROOT store. The two server name rows go together: "corp.example"
// accepts the server radius.corp.example as a host of that domain, while "radius.other.example" is
// refused with 66. The lambda turns the row's name into the test's name, so names must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Methods, Dot1xStory,
    ::testing::Values(
        Story{"PeapMsChapV2", peap(3, "alice", "alice-secret"), 0, kKeysIn},
        Story{"PeapMsChapV2WrongPassword", peap(3, "alice", "wrong-secret"), 1, {62}, 62},
        Story{"PeapGtcOneTimePassword", with(peap(6, "carol", ""), {{"otp", kOtp}}), 0, kKeysIn},
        Story{"PeapInnerEapTls",
              with(peap(5, "alice", ""), {{"clientHash", kAliceHash}, {"pkcs12Password", "test"}}), 0, kKeysIn},
        Story{"TtlsPap", ttls(4, "alice", "alice-secret"), 0, kKeysIn},
        Story{"TtlsChap", ttls(0, "alice", "alice-secret"), 0, kKeysIn},
        Story{"TtlsMsChap", ttls(2, "alice", "alice-secret"), 0, kKeysIn},
        Story{"TtlsMsChapV2", ttls(3, "alice", "alice-secret"), 0, kKeysIn},
        Story{"TtlsEapMd5", ttls(1, "alice", "alice-secret"), 0, kKeysIn},
        Story{"TtlsPapWrongPassword", ttls(4, "alice", "wrong-secret"), 1, {62}, 62},
        Story{"EapTlsWithAlicesCertificate",
              {{"method", "tls"}, {"identity", "alice"}, {"clientHash", kAliceHash}, {"pkcs12Password", "test"},
               {"serverName", "radius.corp.example"}, {"caHash", kCaHash}},
              0, kKeysIn},
        Story{"EapTlsWithoutTheCertificatesKey",
              {{"method", "tls"}, {"identity", "alice"}, {"clientHash", kAliceHash}, {"pkcs12Password", "nope"},
               {"serverName", "radius.corp.example"}, {"caHash", kCaHash}},
              1, {70}, 70, false, false, true},
        Story{"ServerOfAnotherCaIsRefusedBeforeThePassword", peap(3, "alice", "alice-secret"), 1, {64}, 64, true},
        Story{"DomainNameRule", with(peap(3, "alice", "alice-secret"), {{"serverName", "corp.example"}}), 0,
              kKeysIn},
        Story{"ServerNameNotTheDomain",
              with(peap(3, "alice", "alice-secret"), {{"serverName", "radius.other.example"}}), 1, {66}, 66},
        Story{"AnyTrustedRoot", with(peap(3, "alice", "alice-secret"), {{"caHash", ""}}), 0, kKeysIn},
        // The server sends the CA with its certificate: the one the profile names is found there.
        Story{"NamedCaFromTheServersChain", peap(3, "alice", "alice-secret"), 0, kKeysIn, 69, false, true},
        Story{"AnyTrustedRootWithoutRoots", with(peap(3, "alice", "alice-secret"), {{"caHash", ""}}), 1, {64}, 64,
              false, true}),
    [](const auto& i) { return std::string(i.param.name); });

class ServerCertificateStory : public Dot1xWorld, public ::testing::WithParamInterface<MadeServer> {};
class Dot1xRecoveryStory : public Dot1xWorld {};

// RFC 6125 and the server purpose against FreeRADIUS: a certificate of the CA the profile names,
// with the right common name but other DNS names, or made for clients, or expired, is refused
// with the alert that fits, before the user's credentials go out.
TEST_P(ServerCertificateStory, IsRefusedWithItsCauseBeforeThePassword) {
    const MadeServer& m = GetParam();
    // The CA is made for this test and its hash is put into the profile below, so the issuer is
    // the one the profile asks for. What is left to cause a refusal is the server certificate
    // itself: its names, its purpose or its dates.
    zentrel::test::TestAuthority ca("Story Corp Root CA");
    const auto server = ca.issue(m.cn, m.sans, m.eku, m.fromDays, m.toDays);
    prepare(false, false, false, [&] { serveCertificate(server.chain, server.key); });
    if (HasFatalFailure()) return;
    const Result r = connect(with(peap(3, "alice", "alice-secret"), {{"caHash", ca.sha1Hex()}}));
    const std::string radiusLog = slurp(machine_ / "log/radius.log");
    const auto seen = statusesOf(r.out);
    ASSERT_FALSE(seen.empty()) << r.out;
    EXPECT_EQ(seen.back(), m.status) << r.out << r.err;
    if (m.status == 69) {
        EXPECT_EQ(r.exit, 0) << r.out << radiusLog;
        EXPECT_NE(radiusLog.find("Login OK: [alice]"), std::string::npos) << radiusLog;
        return;
    }
    EXPECT_EQ(r.exit, 1) << r.out;
    // The connector's line holds the refusal number and the names found in the certificate, for
    // example "refusal 4 radius.evil.example". The DNS name is reported there although the common
    // name is the expected one.
    EXPECT_NE(r.out.find("refusal " + std::to_string(m.refusal) + " " + m.names + "\n"), std::string::npos)
        << r.out;
    // The alert is written by the server on its own time, so the log is read afresh until it
    // appears instead of using the copy taken above.
    EXPECT_TRUE(waitFor([&] {
        return slurp(machine_ / "log/radius.log").find(m.alert) != std::string::npos;
    })) << slurp(machine_ / "log/radius.log");
    EXPECT_EQ(radiusLog.find("TLS tunnel"), std::string::npos) << radiusLog;
    EXPECT_EQ(radiusLog.find("Login OK"), std::string::npos) << radiusLog;
    EXPECT_FALSE(status()["adapters"][0]["association"].value("portOpen", false));
}

INSTANTIATE_TEST_SUITE_P(
    Made, ServerCertificateStory,
    ::testing::Values(MadeServer{"RightDnsName", "radius.corp.example", "DNS:radius.corp.example",
                                 "serverAuth", -1, 30, 69, 0, "", ""},
                      MadeServer{"RightCommonNameOtherDnsNames", "radius.corp.example",
                                 "DNS:radius.evil.example", "serverAuth", -1, 30, 66, 4,
                                 "radius.evil.example", "bad certificate"},
                      MadeServer{"ClientCertificateOfTheSameCa", "radius.corp.example",
                                 "DNS:radius.corp.example", "clientAuth", -1, 30, 64, 5,
                                 "radius.corp.example", "unsupported certificate"},
                      MadeServer{"Expired", "radius.corp.example", "DNS:radius.corp.example", "serverAuth",
                                 -60, -1, 64, 2, "radius.corp.example", "certificate expired"}),
    [](const auto& i) { return std::string(i.param.name); });

#ifdef ZENTREL_CERT_BIN
// Alice's certificate as users bring it, imported with zentrel-cert into MY, then EAP-TLS with it.
struct BroughtCertificate {
    const char* name;
    std::vector<std::string> exportOptions;  // of `openssl pkcs12 -export`; empty: the PEM chain itself
};

void PrintTo(const BroughtCertificate& b, std::ostream* os) {
    *os << b.name;
}

class BroughtCertificateStory : public Dot1xWorld,
                                public ::testing::WithParamInterface<BroughtCertificate> {};

TEST_P(BroughtCertificateStory, IsImportedAsOneEntryAndAuthenticates) {
    const BroughtCertificate& b = GetParam();
    std::string file;
    // The hook needs the machine's directories but not the daemon. MY is emptied so that the
    // single entry counted later can come from nothing but the import. `file` is captured by
    // reference and ends up naming the PEM file or the bundle made from it.
    prepare(false, false, false, [&] {
        for (const auto& e : fs::directory_iterator(machine_ / "certs/MY")) fs::remove(e.path());
        // Made by OpenSSL's own tool, as an exporter would: the PEM chain with its key, or a bundle.
        const fs::path passwords = base_ / "passwords", all = base_ / "alice-all.pem",
                       p12 = base_ / "alice.p12";
        { std::ofstream(passwords) << "test\n"; }
        fs::permissions(passwords, fs::perms::owner_read | fs::perms::owner_write);
        const std::string alice = ZENTREL_E2E_DATA "/../../../sim/templates/certs/alice.p12";
        // With -nodes the key is written unencrypted, so the PEM file holds certificates and key
        // together. The export below relies on this: it names no separate key file, and openssl
        // then takes the key from the input.
        ASSERT_EQ(run("/usr/bin/openssl", {"pkcs12", "-in", alice, "-passin", "file:" + passwords.string(),
                                           "-nodes", "-out", all.string()})
                      .exit,
                  0);
        file = all.string();
        if (b.exportOptions.empty()) return;
        std::vector<std::string> args{"pkcs12",     "-export",   "-in",
                                      all.string(), "-passout",  "file:" + passwords.string(),
                                      "-out",       p12.string()};
        args.insert(args.end(), b.exportOptions.begin(), b.exportOptions.end());
        ASSERT_EQ(run("/usr/bin/openssl", args).exit, 0);
        file = p12.string();
    });
    if (HasFatalFailure()) return;
    const Result imported = run(ZENTREL_CERT_BIN, {"import", file}, std::string("test\n"));
    ASSERT_EQ(imported.exit, 0) << imported.out << imported.err;
    // One entry, which keeps the CA as its chain: nothing else to choose as a client certificate.
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(machine_ / "certs/MY")) entries.push_back(e.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].filename(), std::string(kAliceHash) + ".json");
    // Unlike the other EAP-TLS profiles this one carries no pkcs12Password: the password was given
    // to the import on its standard input, and the key must be usable from the store without it.
    const Result r = connect({{"method", "tls"},
                              {"identity", "alice"},
                              {"clientHash", kAliceHash},
                              {"serverName", "radius.corp.example"},
                              {"caHash", kCaHash}});
    EXPECT_EQ(r.exit, 0) << r.out << r.err << slurp(machine_ / "log/radius.log");
    // The closing bracket is left out, so the match also holds when the log adds something after
    // the name.
    EXPECT_NE(slurp(machine_ / "log/radius.log").find("Login OK: [alice"), std::string::npos)
        << slurp(machine_ / "log/radius.log");
}

INSTANTIATE_TEST_SUITE_P(AsBrought, BroughtCertificateStory,
                         ::testing::Values(BroughtCertificate{"PemChainWithItsKey", {}},
                                           // What Windows XP and older export: RC2-40 and 3DES.
                                           BroughtCertificate{"LegacyPkcs12", {"-legacy"}},
                                           BroughtCertificate{
                                               "CurrentPkcs12",
                                               {"-keypbe", "AES-256-CBC", "-certpbe", "AES-256-CBC"}}),
                         [](const auto& i) { return std::string(i.param.name); });
#endif

// IEEE 802.1X's supplicant timers against a FreeRADIUS that stops answering and comes back: the
// station starts again by itself, and the port opens without anyone activating anything.
TEST_F(Dot1xRecoveryStory, TheLinkComesBackOnItsOwnOnceTheServerAnswersAgain) {
    prepare(false, false);
    if (HasFatalFailure()) return;
    // The kernel lists the children started by the daemon's main thread, whose thread id equals
    // the process id, separated by spaces. The first one is taken to be FreeRADIUS.
    std::istringstream children(
        slurp("/proc/" + std::to_string(serve_) + "/task/" + std::to_string(serve_) + "/children"));
    pid_t radius = -1;
    children >> radius;
    // More than a sanity check: kill() with -1 signals every process the user may signal, so the
    // test must stop here when no child was found.
    ASSERT_GT(radius, 0);
    // FreeRADIUS, our daemon's child, paused until the station has given up once.
    ASSERT_EQ(::kill(radius, SIGSTOP), 0);
    // Wakes the server on every way out of the test, as a stopped process would not act on a
    // SIGTERM until it is continued. A second SIGCONT to a running process does no harm.
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{radius};
    const fs::path out = base_ / "recover.out";
    // connect() blocks until the connector ends, so a second thread watches its output. After the
    // first "status 67", or after 40 seconds without one, it wakes the server. The thread must be
    // joined before the scope is left, since destroying a joinable std::thread ends the program;
    // hence no ASSERT between here and the join.
    std::thread server([&] {
        waitFor([&] { return slurp(out).find("status 67\n") != std::string::npos; },
                std::chrono::seconds(40));
        ::kill(radius, SIGCONT);
    });
    const Result r = connect(with(peap(3, "alice", "alice-secret"), {{"persist", true}}), out, 60);
    server.join();
    EXPECT_EQ(r.exit, 0) << r.out << r.err << slurp(machine_ / "log/radius.log");
    const auto seen = statusesOf(r.out);
    // What comes before the first 67 is not compared. From there on the sequence must match
    // exactly, so a second 67 after the server has been woken would fail the test.
    const auto noServer = std::find(seen.begin(), seen.end(), 67);
    ASSERT_NE(noServer, seen.end()) << r.out;
    EXPECT_EQ(std::vector<int>(noServer, seen.end()), (std::vector<int>{67, 19, 16, 73, 69})) << r.out;
    const auto a = status()["adapters"][0];
    EXPECT_EQ(a["association"].value("portOpen", false), true) << a.dump();
    EXPECT_NE(slurp(machine_ / "log/radius.log").find("Login OK: [alice]"), std::string::npos);
}

// TLS as the server and the profile allow: the version and suite negotiated, and a second
// authentication that resumes the first session (or not) as the resumption mode says.
struct TlsStory {
    const char* name;
    nlohmann::json credentials;
    const char* version;             // negotiated in every round
    nlohmann::json security = {};    // patch of the network's security (the server's TLS)
    int rounds = 1;
    // What the connector does between rounds. The roaming rows need "wait", because connect()
    // looks for the "waiting" line before it runs the change of access point.
    const char* between = "again";
    // 0 means the profile has no resumption entry at all, as the test adds the entry for other
    // values alone.
    int resumption = 0;
    // Applies to the rounds after the first; with a single round it is not looked at.
    const char* second = "full";     // how the second round's handshake went
    bool roam = false;               // a second access point of the network, joined between rounds
};

void PrintTo(const TlsStory& s, std::ostream* os) {
    *os << s.name;
}

const nlohmann::json kEapTls{{"method", "tls"},           {"identity", "alice"},
                             {"clientHash", kAliceHash},  {"pkcs12Password", "test"},
                             {"serverName", "radius.corp.example"}, {"caHash", kCaHash}};
// A patch for the access point's side, merged into the network's security. The connector's profile
// stays the same, so these rows show the supplicant going down to the server's version.
const nlohmann::json kTls12Only{{"tlsMaxVersion", "1.2"}};

class Dot1xTlsStory : public Dot1xWorld, public ::testing::WithParamInterface<TlsStory> {};

// The connector's rounds: the lines after each "round N" (all of them for a single round).
std::vector<std::string> roundsOf(const std::string& out) {
    // "round 1\na\nround 2\nb\n" gives {"a\n", "b\n"}. Output without any header becomes one
    // element. Text before the first header would open an element of its own and count as a round,
    // which the caller's size check would notice.
    std::vector<std::string> r;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("round ", 0) == 0) {
            r.emplace_back();
            continue;
        }
        if (r.empty()) r.emplace_back();
        r.back() += line + "\n";
    }
    return r;
}

TEST_P(Dot1xTlsStory, AgainstFreeRadius) {
    const TlsStory& story = GetParam();
    prepare(false, false, false, {}, story.security, story.roam);
    if (HasFatalFailure()) return;
    nlohmann::json credentials = story.credentials;
    credentials["rounds"] = story.rounds;
    credentials["between"] = story.between;
    // connect() writes this very file when `moved` has run; the two paths must stay the same or
    // the connector would go on waiting.
    credentials["nextFile"] = (base_ / "next").string();
    if (story.resumption) credentials["resumption"] = story.resumption;
    std::function<void()> moved;
    // The value is the second access point's BSSID, 02:5A:00:00:0C:02, without its colons. For
    // other rows `moved` stays empty and connect() skips the wait.
    if (story.roam)
        moved = [&] { EXPECT_EQ(oid({"set", "OID_802_11_BSSID", "025A00000C02"}).exit, 0); };
    const Result r = connect(credentials, moved);
    ASSERT_EQ(r.exit, 0) << r.out << r.err << slurp(machine_ / "log/radius.log");
    const auto rounds = roundsOf(r.out);
    ASSERT_EQ(rounds.size(), static_cast<std::size_t>(story.rounds)) << r.out;
    // Group 1 is the version and group 3 tells full from resumed. The suite in group 2 has to have
    // the right form, but its value is not compared.
    const std::regex tls("tls (\\S+) (TLS_[A-Z0-9_]+) (full|resumed)\n");
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(rounds[i], m, tls)) << rounds[i];
        EXPECT_EQ(m[1], story.version) << "round " << i + 1;
        // There is no session to resume in the first round, so it must be a full handshake
        // whatever the resumption mode.
        EXPECT_EQ(m[3], i == 0 ? "full" : story.second) << "round " << i + 1;
        EXPECT_NE(rounds[i].find("status 69\n"), std::string::npos) << rounds[i];
    }
    const auto a = status()["adapters"][0];
    EXPECT_EQ(a["association"]["portOpen"], true) << a.dump();
    EXPECT_EQ(a["association"]["decrypts"], true) << a.dump();
    if (story.roam) EXPECT_NE(a["association"].dump().find("0C:02"), std::string::npos) << a.dump();
    // The server's kept sessions hold their secrets: for the owner alone.
    for (const auto& e : fs::directory_iterator(machine_ / "run/radius/tlscache"))
        EXPECT_EQ(fs::status(e.path()).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
            << e.path();
}

// Read together, the rows pin down the modes: 1 gives a full handshake even where the server keeps
// sessions, 2 resumes when authenticating again but not at another access point, 3 resumes there
// too, and 4 resumes after a new start. Mode 5 is run against a server without a session cache,
// where a full handshake must still succeed.
INSTANTIATE_TEST_SUITE_P(
    Sessions, Dot1xTlsStory,
    ::testing::Values(
        TlsStory{"EapTlsOverTls13", kEapTls, "TLSv1.3"},
        TlsStory{"PeapOverTls13", peap(3, "alice", "alice-secret"), "TLSv1.3"},
        TlsStory{"TtlsOverTls13", ttls(4, "alice", "alice-secret"), "TLSv1.3"},
        TlsStory{"EapTlsWithAServerOfTls12", kEapTls, "TLSv1.2", kTls12Only},
        TlsStory{"PeapWithAServerOfTls12", peap(3, "alice", "alice-secret"), "TLSv1.2", kTls12Only},
        TlsStory{"EapTlsReauthenticationResumes", kEapTls, "TLSv1.3", {}, 2, "again", 2, "resumed"},
        TlsStory{"PeapFastReconnect", peap(3, "alice", "alice-secret"), "TLSv1.3", {}, 2, "again", 2, "resumed"},
        TlsStory{"TtlsFastReconnect", ttls(3, "alice", "alice-secret"), "TLSv1.3", {}, 2, "again", 2, "resumed"},
        TlsStory{"EapTls12Resumes", kEapTls, "TLSv1.2", kTls12Only, 2, "again", 2, "resumed"},
        TlsStory{"Peap12FastReconnect", peap(3, "alice", "alice-secret"), "TLSv1.2", kTls12Only, 2, "again", 2,
                 "resumed"},
        TlsStory{"Ttls12FastReconnect", ttls(4, "alice", "alice-secret"), "TLSv1.2", kTls12Only, 2, "again", 2,
                 "resumed"},
        TlsStory{"DisabledMakesAFullHandshake", peap(3, "alice", "alice-secret"), "TLSv1.3", {}, 2, "again", 1,
                 "full"},
        TlsStory{"SameSsidResumesAfterANewStart", peap(3, "alice", "alice-secret"), "TLSv1.3", {}, 2, "restart", 4,
                 "resumed"},
        TlsStory{"DisabledAfterANewStart", kEapTls, "TLSv1.3", {}, 2, "restart", 1, "full"},
        TlsStory{"ServerWithoutTheSessionMakesAFullHandshake", ttls(4, "alice", "alice-secret"), "TLSv1.3",
                 {{"tlsCache", false}}, 2, "again", 5, "full"},
        TlsStory{"RoamingResumesAtAnotherAccessPoint", peap(3, "alice", "alice-secret"), "TLSv1.3", {}, 2, "wait",
                 3, "resumed", true},
        TlsStory{"ReauthenticateDoesNotFollowARoam", kEapTls, "TLSv1.3", {}, 2, "wait", 2, "full", true}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace

namespace {

using namespace zentrel::e2e;

// What `zentrel-sim serve` does with its RADIUS server around the stories.
class RadiusServerStory : public ServedStoryFixture {
protected:
    RadiusServerStory() : ServedStoryFixture("radius-") {}
    // Meant for the time between init, which creates world.json, and startServing(). The stream is
    // a temporary, so the file is closed on return.
    void editWorld(const std::function<void(nlohmann::json&)>& edit) {
        const fs::path f = machine_ / "world.json";
        auto w = nlohmann::json::parse(slurp(f));
        edit(w);
        std::ofstream(f) << w.dump(1);
    }
    // FreeRADIUS, the daemon's child.
    pid_t radiusPid() {
        std::istringstream in(slurp("/proc/" + std::to_string(serve_) + "/task/" + std::to_string(serve_) + "/children"));
        // When the daemon has no child the list is empty, the extraction fails before reading a
        // number, and -1 is returned. The first test below relies on that value.
        pid_t pid = -1;
        in >> pid;
        return pid;
    }
};

// Tells whether a network needs the RADIUS server. A network without security yields null and thus
// false, and a WEP network counts when it has users, since plain WEP with a static key
// authenticates nobody.
bool dot1x(const nlohmann::json& bss) {
    const auto& s = bss.value("security", nlohmann::json());
    if (!s.is_object()) return false;
    const std::string kind = s.value("kind", "");
    return kind == "wpa-eap" || kind == "wpa2-eap" || kind == "wpa-mixed-eap" ||
           (kind == "wep" && s.contains("users"));
}

TEST_F(RadiusServerStory, AWorldWithout8021xNetworksStartsNone) {
    ASSERT_EQ(sim({"init"}).exit, 0);
    editWorld([](nlohmann::json& w) {
        auto& b = w["bss"];
        b.erase(std::remove_if(b.begin(), b.end(), dot1x), b.end());
    });
    startServing();
    EXPECT_TRUE(nlohmann::json::parse(sim({"ctl", "status"}).out)["radius"].is_null());
    EXPECT_EQ(radiusPid(), -1);
    EXPECT_FALSE(fs::exists(machine_ / "run/radius"));
    EXPECT_FALSE(fs::exists(machine_ / "log/radius.log"));
}

TEST_F(RadiusServerStory, AMethodFreeRadiusCannotServeIsNamedWithItsNetwork) {
    ASSERT_EQ(sim({"init"}).exit, 0);
    editWorld([](nlohmann::json& w) {
        for (auto& b : w["bss"])
            if (b["ssid"] == "Zentrel-Corp") b["security"]["methods"] = {"peap", "ikev2"};
    });
    startServing();
    const std::string said = slurp(base_ / "serve.log");
    // The closing quote after the name keeps Zentrel-Corp-WPA from matching here, and lets the
    // next check look for that network separately.
    EXPECT_NE(said.find("network \"Zentrel-Corp\": FreeRADIUS cannot serve the EAP method \"ikev2\""),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Zentrel-Corp-WPA\""), std::string::npos) << said;  // its methods are all served
}

TEST_F(RadiusServerStory, AMachineMadeBeforeGetsTheServersCertificates) {
    ASSERT_EQ(sim({"init"}).exit, 0);
    // Stands for a machine directory that has no RADIUS certificates yet; the daemon has to make
    // them at start instead of running without its server.
    fs::remove_all(machine_ / "certs/radius");
    startServing();
    EXPECT_TRUE(nlohmann::json::parse(sim({"ctl", "status"}).out)["radius"].is_object());
    EXPECT_TRUE(fs::exists(machine_ / "certs/radius/server.key"));
}

TEST_F(RadiusServerStory, TheSecretIsTheMachinesOwnAndFreeRadiusGoesWithTheDaemon) {
    ASSERT_EQ(sim({"init"}).exit, 0);
    startServing();
    const pid_t radius = radiusPid();
    ASSERT_GT(radius, 0);
    const std::string secret = slurp(machine_ / "radius.secret");
    EXPECT_GE(secret.size(), 32u);
    for (const fs::path& p : {machine_ / "radius.secret", machine_ / "run/radius/radiusd.conf",
                              machine_ / "run/radius/users_0", machine_ / "run/radius/certs/server.key"})
        EXPECT_EQ(fs::status(p).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
            << p;
    // Nobody reads it off a command line.
    const std::string cmdline = slurp("/proc/" + std::to_string(radius) + "/cmdline");
    // The first 16 characters are enough to recognise the secret, and they would also reveal a
    // shortened copy or one that lacks a trailing newline.
    EXPECT_EQ(cmdline.find(secret.substr(0, 16)), std::string::npos);
    // The daemon killed outright takes FreeRADIUS with it.
    end(serve_);
    // Signal 0 delivers nothing and just tests whether the process exists. The wait is needed
    // because the child ends, and is reaped, a moment after its parent.
    EXPECT_TRUE(waitFor([&] { return ::kill(radius, 0) != 0; }, std::chrono::seconds(5)));
    // Another machine directory, another secret.
    machine_ = base_ / "other";
    ASSERT_EQ(sim({"init"}).exit, 0);
    startServing();
    const std::string second = slurp(machine_ / "radius.secret");
    EXPECT_GE(second.size(), 32u);
    EXPECT_NE(second, secret);
}

TEST_F(RadiusServerStory, ARadiusLogFoundOpenToOthersIsMadePrivateWhenTheServerStarts) {
    ASSERT_EQ(sim({"init"}).exit, 0);
    // The mode is set explicitly because the umask would trim that of a new file. In the second
    // pass the log exists already, so the text is appended and the mode is widened again to 0666.
    // The old line must survive: the daemon has to restrict the file in place, not replace or
    // empty it.
    for (const fs::perms found : {fs::perms(0644), fs::perms(0666)}) {
        SCOPED_TRACE(static_cast<int>(found));
        fs::create_directories(machine_ / "log");
        std::ofstream(machine_ / "log/radius.log", std::ios::app) << "an older run\n";
        fs::permissions(machine_ / "log/radius.log", found);
        startServing();
        ASSERT_GT(radiusPid(), 0);
        EXPECT_EQ(fs::status(machine_ / "log/radius.log").permissions() & fs::perms::all, fs::perms(0600));
        EXPECT_NE(slurp(machine_ / "log/radius.log").find("an older run"), std::string::npos);
        // Stopped in each pass, because the log is made private when the server starts and the
        // next mode needs a new start.
        end(serve_, SIGTERM);
    }
}

}  // namespace
