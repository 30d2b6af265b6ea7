// world.json: every problem is reported with the file, the place and what is wrong.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "SimFixture.h"
#include "sim/core/World.h"

namespace zentrel::sim::test {
namespace {

// Feeds JSON worlds to the simulator's parser and checks either the complaint or the parsed
// result. The two helpers take a fresh baseWorld() and change one spot, so the path in the
// expected message points at that spot. The later tests cover clashes between entries, the
// contents of default.json and the two spellings of a WEP key.
nlohmann::json withAdapter(const char* member, nlohmann::json value) {
    auto w = baseWorld();
    w["adapters"][0][member] = std::move(value);
    return w;
}

// The base world must hold no BSS of its own, because the expected messages call the added entry
// bss[0].
nlohmann::json withBss(nlohmann::json b) {
    auto w = baseWorld();
    w["bss"].push_back(std::move(b));
    return w;
}

struct BadWorld {
    const char* name;
    nlohmann::json world;
    const char* error;
};

TEST(WorldTest, ErrorsNameFilePlaceAndProblem) {
    // Starts from an acceptable entry and overwrites or adds the given members, so a case differs
    // from a good BSS only in what it names.
    auto b = [](std::initializer_list<std::pair<const char*, nlohmann::json>> extra) {
        nlohmann::json j = bss("02:00:00:00:00:01", "X", 1);
        for (auto& [k, v] : extra) j[k] = v;
        return j;
    };
    // Several values sit just past a limit: a 33-byte SSID against 32, or a 6-character WEP key
    // where 5 or 13 characters or 10 or 26 hex digits would do. txKey counts from zero, so with a
    // single key given, txKey 1 points at an empty slot.
    const BadWorld cases[] = {
        {"bad mac", withAdapter("mac", "00:5A:17:00:00"),
         "lab.json: adapters[0].mac: '00:5A:17:00:00' is not a MAC address"},
        {"family", withAdapter("family", 6), "lab.json: adapters[0].family: 6 is out of range 0..5"},
        {"typo", withAdapter("famly", 4), "lab.json: adapters[0].famly: unknown member"},
        {"5 GHz mode without the band", withAdapter("phyMode", 2),
         "lab.json: adapters[0].phyMode: 5 GHz modes need aBand: true"},
        {"channel", withBss(b({{"channel", 15}})), "lab.json: bss[0].channel: 15 is not a channel"},
        {"long ssid", withBss(b({{"ssid", std::string(33, 'x')}})),
         "lab.json: bss[0].ssid: longer than 32 bytes"},
        {"wep key", withBss(b({{"security", {{"kind", "wep"}, {"keys", {"12345"}}, {"txKey", 1}}}})),
         "lab.json: bss[0].security.txKey: names an empty key"},
        {"wep key form", withBss(b({{"security", {{"kind", "wep"}, {"keys", {"123456"}}}}})),
         "lab.json: bss[0].security.keys[0]: a WEP key is"},
        {"short passphrase", withBss(b({{"security", {{"kind", "wpa-psk"}, {"passphrase", "short"}}}})),
         "lab.json: bss[0].security.passphrase: 8 to 63 characters"},
        {"wpa-none in infrastructure",
         withBss(b({{"security", {{"kind", "wpa-none"}, {"passphrase", "12345678"}}}})),
         "lab.json: bss[0].security.kind: wpa-none is for ad hoc cells"},
        {"unknown kind", withBss(b({{"security", "wpa3"}})),
         "lab.json: bss[0].security: 'wpa3' is not a security kind"},
        {"rate", withBss(b({{"rates", {1, 3}}})),
         "lab.json: bss[0].rates[1]: 3 Mbit/s is not an 802.11 rate"},
        {"ip", withBss(b({{"ip", {{"address", "10.0.0.300"}}}})),
         "lab.json: bss[0].ip.address: '10.0.0.300' is not an IPv4 address"},
        {"nameless", withBss({{"bssid", "02:00:00:00:00:01"}}), "lab.json: bss[0].ssid: missing"},
        {"tls version", withBss(b({{"security", {{"kind", "wpa2-eap"}, {"tlsMaxVersion", "1.1"}}}})),
         "lab.json: bss[0].security.tlsMaxVersion: \"1.2\" or \"1.3\""},
        {"tls of a network without a server",
         withBss(b({{"security", {{"kind", "wpa2-psk"}, {"passphrase", "12345678"}, {"tlsCache", false}}}})),
         "lab.json: bss[0].security.tlsCache: does not apply to wpa2-psk"},
        {"tls cache", withBss(b({{"security", {{"kind", "wpa-eap"}, {"tlsCache", "no"}}}})),
         "lab.json: bss[0].security.tlsCache: true or false"},
    };
    for (const auto& c : cases) {
        std::string error;
        clock::VirtualClock clock;
        EXPECT_FALSE(Simulator::create(c.world, clock, error, "lab.json")) << c.name;
        // rfind from position 0 can match only at the start: 0 means the message begins with the
        // expected text, which may therefore stop early, as "a WEP key is" does.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    }
}

TEST(WorldTest, DuplicatesAreRefused) {
    auto w = baseWorld();
    // The same address in colon and dash form: BSSIDs are compared as addresses, not as text, and
    // the later entry gets the blame.
    w["bss"] = {bss("02:00:00:00:00:01", "X", 1), bss("02-00-00-00-00-01", "Y", 6)};
    std::string error;
    EXPECT_FALSE(parseWorld(w, "w.json", error));
    EXPECT_EQ(error, "w.json: bss[1].bssid: used by another BSS");
    w = baseWorld();
    w["adapters"].push_back(w["adapters"][0]);
    // The copy gets its own MAC so that the name is the only thing repeated.
    w["adapters"][1]["mac"] = "00:5A:17:00:00:0B";
    EXPECT_FALSE(parseWorld(w, "w.json", error));
    EXPECT_EQ(error, "w.json: adapters[1].name: 'a' is used twice");
}

TEST(WorldTest, DefaultWorldHasTheNetworksTheReadmePromises) {
    std::ifstream f(std::string(ZENTREL_SIM_WORLDS) + "/default.json");
    // parse throws if the file could not be opened, which fails the test before parseWorld is
    // reached.
    const auto j = nlohmann::json::parse(f);
    std::string error;
    auto w = parseWorld(j, "default.json", error);
    ASSERT_TRUE(w) << error;
    int fiveGHz = 0, hidden = 0, adhoc = 0, weak = 0, full = 0;
    std::map<std::string, int> names;
    std::set<SecurityKind> kinds;
    for (const auto& b : w->bss) {
        // Each comparison adds 0 or 1. Channels above 14 count as 5 GHz because the 2.4 GHz band
        // ends at 14.
        fiveGHz += b.channel > 14;
        hidden += b.hidden;
        adhoc += b.adhoc;
        weak += b.rssi <= -85;
        full += b.ssid.size() == 32;
        ++names[b.ssid];
        kinds.insert(b.security.kind);
    }
    EXPECT_GE(w->bss.size(), 10u);
    EXPECT_GE(fiveGHz, 2);
    EXPECT_GE(hidden, 1);
    EXPECT_GE(adhoc, 1);
    EXPECT_GE(weak, 1);
    EXPECT_GE(full, 1);
    // At least one SSID must be shared by two or more BSSes.
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](auto& n) { return n.second >= 2; }));
    EXPECT_EQ(kinds.size(), 9u);  // every security kind
}

TEST(WorldTest, WepKeysInEitherForm) {
    auto w = withBss({{"bssid", "02:00:00:00:00:01"},
                      {"ssid", "W"},
                      {"security", {{"kind", "wep"}, {"keys", {"0102030405", "ABCDEFGHIJKLM"}}}}});
    std::string error;
    auto world = parseWorld(w, "w", error);
    ASSERT_TRUE(world) << error;
    // Ten hex digits become five bytes, while thirteen characters are kept as they are. No byte of
    // the key is 00, so building the expected string from a literal does not cut it short.
    EXPECT_EQ(world->bss[0].security.wepKeys[0], std::string("\x01\x02\x03\x04\x05"));
    EXPECT_EQ(world->bss[0].security.wepKeys[1], "ABCDEFGHIJKLM");
}

}  // namespace
}  // namespace zentrel::sim::test
