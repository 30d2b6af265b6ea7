/*
 * Turns a JSON description of simulated adapters and wireless networks into checked records,
 * filling in defaults and refusing what could not exist together. parseWorld walks the top level
 * and hands each entry to the adapter or BSS parser, which read members through small typed
 * getters and pass a growing place text down. The first problem is thrown with that place and
 * caught at the two public entry points, which return nullopt and an error text. Checks within one
 * entry live in its parser; uniqueness across entries is checked in parseWorld. Order matters
 * inside a BSS, as later members are judged by earlier ones.
 */
#include "sim/core/World.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>

#include "platform/crypto/Crypto.h"
#include "sim/core/Channels.h"

namespace zentrel::sim {
namespace {

using nlohmann::json;

// Thrown only inside this file: the first problem ends the parse, and parseWorld turns it into
// the error text.
struct Problem {
    // The finished message, already led by its place unless the problem is at the top level.
    std::string text;
};

// Since it never returns, functions with a result can end in a call to it. A place of
// "bss[0].rssi" gives "bss[0].rssi: not an integer".
[[noreturn]] void fail(const std::string& place, const std::string& what) {
    throw Problem{place.empty() ? what : place + ": " + what};
}

// An empty place is the top level: "seed" stays "seed", while "ssid" under "bss[2]" becomes
// "bss[2].ssid".
std::string sub(const std::string& place, const std::string& key) {
    return place.empty() ? key : place + "." + key;
}
std::string idx(const std::string& place, std::size_t i) {
    return place + "[" + std::to_string(i) + "]";
}

// Members a place may hold; anything else is a typo worth reporting. Names starting with "_"
// are comments.
void onlyKnown(const json& j, const std::string& place, std::initializer_list<const char*> known) {
    // it.key() needs an object, so callers check is_object() before they come here.
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        if (!k.empty() && k[0] == '_') continue;
        if (std::none_of(known.begin(), known.end(), [&](const char* n) { return k == n; }))
            fail(sub(place, k), "unknown member");
    }
}

// Null counts as absent, so a member set to null gets its default. The result points into j and
// holds only as long as j is alive and unchanged.
const json* member(const json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

// The range applies to values that are given; the default is returned without a check, so it is up
// to the caller to pass one that fits.
std::int64_t getInt(const json& j, const char* key, const std::string& place, std::int64_t lo,
                    std::int64_t hi, std::int64_t dflt) {
    const json* v = member(j, key);
    if (!v) return dflt;
    std::int64_t n;
    if (v->is_number_integer()) {
        n = v->get<std::int64_t>();
    } else if (v->is_string()) {  // "0x0700" reads better for words with flag bits
        const std::string s = v->get<std::string>();
        char* end = nullptr;
        // Base 0 lets the prefix choose the base: "0x0700" is 1792, "12" is 12, and a leading zero
        // means octal, so "010" is 8.
        n = std::strtoll(s.c_str(), &end, 0);
        // An empty string needs its own test because end would then sit on the terminator and the
        // value would pass as 0. For "12ab" end stops at the 'a'.
        if (s.empty() || *end) fail(sub(place, key), "not a number");
    } else {
        fail(sub(place, key), "not an integer");
    }
    if (n < lo || n > hi)
        fail(sub(place, key),
             std::to_string(n) + " is out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    return n;
}

bool getBool(const json& j, const char* key, const std::string& place, bool dflt) {
    const json* v = member(j, key);
    if (!v) return dflt;
    if (!v->is_boolean()) fail(sub(place, key), "not true or false");
    return v->get<bool>();
}

std::string getString(const json& j, const char* key, const std::string& place, const std::string& dflt) {
    const json* v = member(j, key);
    if (!v) return dflt;
    if (!v->is_string()) fail(sub(place, key), "not a string");
    return v->get<std::string>();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits make one byte, the high half first: "0aFF" becomes 0x0A 0xFF. An empty text gives an
// empty string rather than nullopt, so callers that need a certain length must test for it.
std::optional<std::string> fromHex(const std::string& s) {
    if (s.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int a = hexDigit(s[i]), b = hexDigit(s[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        out.push_back(static_cast<char>(a * 16 + b));
    }
    return out;
}

std::array<std::uint8_t, 4> parseIp(const std::string& s, const std::string& place) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(s.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255)
        fail(place, "'" + s + "' is not an IPv4 address");
    return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c),
            static_cast<std::uint8_t>(d)};
}

// A WEP key: 10, 26 or 32 hexadecimal digits, or 5, 13 or 16 characters taken as they are.
std::string parseWepKey(const json& v, const std::string& place) {
    if (!v.is_string()) fail(place, "not a string");
    const std::string s = v.get<std::string>();
    // An empty entry leaves its slot without a key, which lets a list fill slot 2 and not slot 1.
    // parseSecurity refuses it for the transmit key.
    if (s.empty()) return s;
    // Ten digits become 5 bytes, 26 become 13 and 32 become 16. Text of these lengths with any
    // other character ends in the error below, since none of them is also a length for plain
    // characters.
    if (s.size() == 10 || s.size() == 26 || s.size() == 32)
        if (auto bytes = fromHex(s)) return *bytes;
    if (s.size() == 5 || s.size() == 13 || s.size() == 16) return s;
    fail(place, "a WEP key is 10, 26 or 32 hexadecimal digits or 5, 13 or 16 characters");
}

std::vector<Cipher> parseCiphers(const std::string& s, const std::string& place) {
    // The order of the result counts: parseSecurity takes the first cipher for group traffic, so
    // TKIP must stay in front when both are given.
    if (s == "tkip") return {Cipher::kTkip};
    if (s == "ccmp" || s == "aes") return {Cipher::kCcmp};
    if (s == "tkip+ccmp" || s == "tkip+aes") return {Cipher::kTkip, Cipher::kCcmp};
    fail(place, "'" + s + "' is not tkip, ccmp or tkip+ccmp");
}

// A name is required while a password may be missing or empty. An empty list is returned as such,
// and the caller decides whether that is acceptable.
std::vector<User> parseUsers(const json& j, const std::string& place) {
    std::vector<User> users;
    if (!j.is_array()) fail(place, "not a list");
    for (std::size_t i = 0; i < j.size(); ++i) {
        const std::string p = idx(place, i);
        if (!j[i].is_object()) fail(p, "not an object");
        onlyKnown(j[i], p, {"name", "password"});
        User u{getString(j[i], "name", p, ""), getString(j[i], "password", p, "")};
        if (u.name.empty() || u.name.size() > 256) fail(sub(p, "name"), "1 to 256 characters");
        if (u.password.size() > 256) fail(sub(p, "password"), "at most 256 characters");
        users.push_back(std::move(u));
    }
    return users;
}

SecurityKind parseKind(const std::string& s, const std::string& place) {
    static const std::pair<const char*, SecurityKind> kinds[] = {
        {"open", SecurityKind::kOpen},
        {"wep", SecurityKind::kWep},
        {"wpa-psk", SecurityKind::kWpaPsk},
        {"wpa2-psk", SecurityKind::kWpa2Psk},
        {"wpa-mixed-psk", SecurityKind::kWpaMixedPsk},
        {"wpa-none", SecurityKind::kWpaNone},
        {"wpa-eap", SecurityKind::kWpaEap},
        {"wpa2-eap", SecurityKind::kWpa2Eap},
        {"wpa-mixed-eap", SecurityKind::kWpaMixedEap},
        {"leap", SecurityKind::kLeap}};
    // Names must match exactly, case included. A new kind needs an entry in the table and a
    // mention in the message below.
    for (auto& [name, kind] : kinds)
        if (s == name) return kind;
    fail(place,
         "'" + s +
             "' is not a security kind (open, wep, wpa-psk, wpa2-psk, wpa-mixed-psk, wpa-none, wpa-eap, "
             "wpa2-eap, wpa-mixed-eap, leap)");
}

// Works in three steps: find the kind, refuse members that do not belong to it, then read the
// values the kind needs. The caller must already know the final SSID, which goes into the key
// derived from a passphrase, and whether the cell is ad hoc.
Security parseSecurity(const json& j, const std::string& place, const std::string& ssid, bool adhoc) {
    Security s;
    if (j.is_string()) {
        // The short form is a bare kind name. Just "open" can use it, as the other kinds have
        // details that need an object.
        s.kind = parseKind(j.get<std::string>(), place);
        if (s.kind != SecurityKind::kOpen)
            fail(place, "'" + j.get<std::string>() + "' needs its keys: use an object");
        return s;
    }
    if (!j.is_object()) fail(place, "not a string or an object");
    onlyKnown(j, place,
              {"kind", "keys", "txKey", "auth", "passphrase", "psk", "cipher", "users", "methods",
               "pmksaLifetime", "tlsMaxVersion", "tlsCache"});
    const json* kind = member(j, "kind");
    if (!kind || !kind->is_string()) fail(sub(place, "kind"), "missing");
    s.kind = parseKind(kind->get<std::string>(), sub(place, "kind"));
    const std::string kindName = kind->get<std::string>();
    // Does nothing when the member is absent or null, so it can be called for each member that
    // does not suit the kind.
    auto refuse = [&](const char* key) {
        if (member(j, key)) fail(sub(place, key), "does not apply to " + kindName);
    };

    if (s.kind != SecurityKind::kWep) {
        refuse("keys");
        refuse("txKey");
        refuse("auth");
    }
    // wpa-none takes a passphrase or psk too, but preShared() does not count it, hence the
    // separate test here and further down.
    if (!s.preShared() && s.kind != SecurityKind::kWpaNone) {
        refuse("passphrase");
        refuse("psk");
    }
    if (s.kind != SecurityKind::kLeap && s.kind != SecurityKind::kWep && !s.eap()) refuse("users");
    // The EAP methods the network's RADIUS server offers, preferred first (the daemon checks
    // which its server can serve).
    if (const json* methods = member(j, "methods")) {
        if (!s.eap() && !(s.kind == SecurityKind::kWep && member(j, "users"))) refuse("methods");
        if (!methods->is_array() || methods->empty()) fail(sub(place, "methods"), "a list of EAP method names");
        for (std::size_t i = 0; i < methods->size(); ++i)
            if (!(*methods)[i].is_string() || (*methods)[i].get<std::string>().empty())
                fail(idx(sub(place, "methods"), i), "not a method name");
    }
    // The RADIUS server's TLS: the highest version it offers, and whether it keeps sessions.
    const bool radius = s.eap() || (s.kind == SecurityKind::kWep && member(j, "users"));
    if (const json* v = member(j, "tlsMaxVersion")) {
        if (!radius) refuse("tlsMaxVersion");
        // The version has to be quoted: the JSON number 1.2 is refused.
        if (!v->is_string() || (*v != "1.2" && *v != "1.3")) fail(sub(place, "tlsMaxVersion"), "\"1.2\" or \"1.3\"");
    }
    if (const json* c = member(j, "tlsCache")) {
        if (!radius) refuse("tlsCache");
        if (!c->is_boolean()) fail(sub(place, "tlsCache"), "true or false");
    }
    // The mixed kinds have set ciphers, assigned below, and open and WEP leave no choice to make.
    if (s.kind == SecurityKind::kOpen || s.kind == SecurityKind::kWep ||
        s.kind == SecurityKind::kWpaMixedPsk || s.kind == SecurityKind::kWpaMixedEap)
        refuse("cipher");
    // A lifetime may be given for the EAP kinds other than wpa-eap, as PMKSA caching came with
    // WPA2. The next line still runs for the rest and stores the default of 43200; the upper limit
    // is ten times that.
    if (!s.eap() || s.kind == SecurityKind::kWpaEap) refuse("pmksaLifetime");
    s.pmksaLifetime = static_cast<int>(getInt(j, "pmksaLifetime", place, 0, 43200 * 10, 43200));

    const bool wantsAdhoc = s.kind == SecurityKind::kWpaNone;
    // Together the two tests keep wpa-none out of infrastructure networks and leave ad hoc cells
    // with open, wep and wpa-none.
    if (wantsAdhoc && !adhoc) fail(sub(place, "kind"), "wpa-none is for ad hoc cells");
    if (adhoc && s.kind != SecurityKind::kOpen && s.kind != SecurityKind::kWep && !wantsAdhoc)
        fail(sub(place, "kind"), kindName + " is not possible in an ad hoc cell");

    switch (s.kind) {
        case SecurityKind::kOpen:
            break;
        case SecurityKind::kWep: {
            const json* keys = member(j, "keys");
            // Four is the number of WEP key indexes, the same 0 to 3 that txKey may name.
            if (!keys || !keys->is_array() || keys->empty() || keys->size() > 4)
                fail(sub(place, "keys"), "a list of 1 to 4 keys");
            for (std::size_t i = 0; i < keys->size(); ++i)
                s.wepKeys[i] = parseWepKey((*keys)[i], idx(sub(place, "keys"), i));
            s.wepTxKey = static_cast<int>(getInt(j, "txKey", place, 0, 3, 0));
            // Slots past the end of the list are empty, so txKey 2 with two keys ends here, and so
            // does the default 0 when the first key is empty.
            if (s.wepKeys[s.wepTxKey].empty()) fail(sub(place, "txKey"), "names an empty key");
            const std::string auth = getString(j, "auth", place, "open");
            if (auth == "open")
                s.wepAuth = WepAuth::kOpen;
            else if (auth == "shared")
                s.wepAuth = WepAuth::kShared;
            else if (auth == "both")
                s.wepAuth = WepAuth::kBoth;
            else
                fail(sub(place, "auth"), "'" + auth + "' is not open, shared or both");
            // The static keys above are still required when users are given. An empty list is
            // refused, because the mere presence of users marks the network as 802.1X.
            if (const json* users = member(j, "users")) {
                if (adhoc) fail(sub(place, "users"), "802.1X is not possible in an ad hoc cell");
                s.users = parseUsers(*users, sub(place, "users"));
                if (s.users.empty()) fail(sub(place, "users"), "an empty list");
            }
            break;
        }
        case SecurityKind::kLeap: {
            // For LEAP the cipher member has its own vocabulary, wep or tkip, and does not go
            // through parseCiphers. Users must be present, though an empty list passes.
            const std::string c = getString(j, "cipher", place, "wep");
            if (c != "wep" && c != "tkip") fail(sub(place, "cipher"), "'" + c + "' is not wep or tkip");
            s.leapTkip = c == "tkip";
            const json* users = member(j, "users");
            if (!users) fail(sub(place, "users"), "missing");
            s.users = parseUsers(*users, sub(place, "users"));
            break;
        }
        default: {
            // When neither a passphrase nor a psk is given, the length test on the empty
            // passphrase reports it.
            if (s.preShared() || s.kind == SecurityKind::kWpaNone) {
                s.passphrase = getString(j, "passphrase", place, "");
                const std::string psk = getString(j, "psk", place, "");
                if (!s.passphrase.empty() && !psk.empty())
                    fail(sub(place, "psk"), "give a passphrase or a psk, not both");
                if (!psk.empty()) {
                    auto bytes = fromHex(psk);
                    // 64 digits are 32 bytes, the same size the derivation below yields, so s.psk
                    // has one length whichever way it was given.
                    if (!bytes || bytes->size() != 32) fail(sub(place, "psk"), "not 64 hexadecimal digits");
                    s.psk = *bytes;
                } else {
                    if (s.passphrase.size() < 8 || s.passphrase.size() > 63)
                        fail(sub(place, "passphrase"), "8 to 63 characters");
                    // The standard WPA mapping: PBKDF2 with SHA-1, the SSID as salt, 4096 rounds
                    // and 32 bytes out. The same passphrase under another SSID gives another key,
                    // so the SSID must be the real one even if the beacon hides it.
                    auto key = crypto::pbkdf2Sha1(
                        s.passphrase,
                        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(ssid.data()), ssid.size()),
                        4096, 32);
                    s.psk.assign(key.begin(), key.end());
                }
            }
            if (s.eap()) {
                // Users are optional here, unlike for LEAP; without them the list stays empty.
                if (const json* users = member(j, "users")) s.users = parseUsers(*users, sub(place, "users"));
            }
            const bool rsn = s.kind == SecurityKind::kWpa2Psk || s.kind == SecurityKind::kWpa2Eap;
            const bool mixed = s.kind == SecurityKind::kWpaMixedPsk || s.kind == SecurityKind::kWpaMixedEap;
            if (mixed) {
                // WPA stations get TKIP and WPA2 stations CCMP. Group frames go to both at once,
                // so they must use the cipher that the older stations can read.
                s.wpaPairwise = {Cipher::kTkip};
                s.rsnPairwise = {Cipher::kCcmp};
                s.group = Cipher::kTkip;
            } else {
                // wpa-none comes through here as well: rsn is false for it, so it defaults to tkip
                // and fills the WPA list.
                auto ciphers =
                    parseCiphers(getString(j, "cipher", place, rsn ? "ccmp" : "tkip"), sub(place, "cipher"));
                (rsn ? s.rsnPairwise : s.wpaPairwise) = ciphers;
                // For "tkip+ccmp" this is TKIP, which stations without CCMP need in order to read
                // group frames.
                s.group = ciphers.front();
            }
        }
    }
    return s;
}

// Converts to the 500 kbit/s units of 802.11: 5.5 becomes 11 and 54 becomes 108. The largest
// result is below 128, which leaves the top bit free for the basic flag that parseRates sets.
std::uint8_t rateUnits(double mbps, const std::string& place) {
    static const double valid[] = {1, 2, 5.5, 6, 9, 11, 12, 18, 22, 24, 33, 36, 48, 54};
    for (double v : valid)
        if (std::fabs(v - mbps) < 1e-6) return static_cast<std::uint8_t>(std::lround(mbps * 2));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", mbps);
    fail(place, std::string(buf) + " Mbit/s is not an 802.11 rate");
}

// These are 1, 2, 5.5 and 11 Mbit/s. It expects units without the basic flag; 0x82 would not be
// recognised as 1 Mbit/s.
bool cck(std::uint8_t units) {
    return units == 2 || units == 4 || units == 11 || units == 22;
}

// Collects the rates in Mbit/s, converts and checks them, works out which are basic and marks
// those last. The order of the input is kept. The channel must be valid already, since it decides
// the default list and whether CCK rates are allowed.
std::vector<std::uint8_t> parseRates(const json& j, const std::string& place, int channel) {
    std::vector<double> mbps;
    std::vector<double> basic;
    if (const json* r = member(j, "rates")) {
        if (!r->is_array() || r->empty() || r->size() > 16)
            fail(sub(place, "rates"), "a list of 1 to 16 rates in Mbit/s");
        for (std::size_t i = 0; i < r->size(); ++i) {
            if (!(*r)[i].is_number()) fail(idx(sub(place, "rates"), i), "not a number");
            mbps.push_back((*r)[i].get<double>());
        }
    } else if (is5GHz(channel)) {
        mbps = {6, 9, 12, 18, 24, 36, 48, 54};
    } else {
        mbps = {1, 2, 5.5, 11, 6, 9, 12, 18, 24, 36, 48, 54};
    }
    std::vector<std::uint8_t> units;
    for (std::size_t i = 0; i < mbps.size(); ++i) {
        const std::uint8_t u = rateUnits(mbps[i], idx(sub(place, "rates"), i));
        if (std::find(units.begin(), units.end(), u) != units.end())
            fail(idx(sub(place, "rates"), i), "given twice");
        if (is5GHz(channel) && cck(u)) fail(idx(sub(place, "rates"), i), "CCK rates do not exist on 5 GHz");
        units.push_back(u);
    }
    std::vector<std::uint8_t> basicUnits;
    // A given list is taken as it is, so an empty one leaves no rate marked as basic; the defaults
    // below apply when the member is absent. Repeats do no harm, because the list is just
    // searched.
    if (const json* b = member(j, "basicRates")) {
        if (!b->is_array()) fail(sub(place, "basicRates"), "not a list");
        for (std::size_t i = 0; i < b->size(); ++i) {
            if (!(*b)[i].is_number()) fail(idx(sub(place, "basicRates"), i), "not a number");
            const std::uint8_t u = rateUnits((*b)[i].get<double>(), idx(sub(place, "basicRates"), i));
            if (std::find(units.begin(), units.end(), u) == units.end())
                fail(idx(sub(place, "basicRates"), i), "not one of the rates");
            basicUnits.push_back(u);
        }
    } else {
        // With any CCK rate present the basic rates are 1 and 2 Mbit/s, otherwise 6, 12 and 24, as
        // far as they are offered. For rates of 5.5 and 11 neither 1 nor 2 is there, so the first
        // one, 5.5, becomes basic.
        const bool anyCck = std::any_of(units.begin(), units.end(), cck);
        for (std::uint8_t u : units)
            if (anyCck ? (u == 2 || u == 4) : (u == 12 || u == 24 || u == 48)) basicUnits.push_back(u);
        if (basicUnits.empty()) basicUnits.push_back(units.front());
    }
    // The flag goes on at the very end because the searches above compare plain units. A basic
    // rate of 1 Mbit/s ends up as 2 | 0x80 = 0x82.
    for (std::uint8_t& u : units)
        if (std::find(basicUnits.begin(), basicUnits.end(), u) != basicUnits.end()) u |= 0x80;
    return units;
}

// Several steps lean on earlier ones: the channel decides which rates are possible, and the
// security needs both the SSID and the ad hoc flag. Keep that order when adding members.
BssSpec parseBssOrThrow(const json& j, const std::string& place) {
    if (!j.is_object()) fail(place, "not an object");
    onlyKnown(j, place,
              {"bssid", "ssid", "ssidHex", "hidden", "channel", "rssi", "noise", "jitter", "beaconInterval",
               "rates", "basicRates", "network", "privacy", "security", "ip", "apIp"});
    BssSpec b;
    b.source = j;
    const json* bssid = member(j, "bssid");
    if (!bssid || !bssid->is_string()) fail(sub(place, "bssid"), "missing");
    auto mac = parseMac(bssid->get<std::string>());
    if (!mac) fail(sub(place, "bssid"), "'" + bssid->get<std::string>() + "' is not a MAC address");
    // The lowest bit of the first octet marks multicast and broadcast addresses, so
    // 01:00:00:00:00:01 is refused here.
    if ((*mac)[0] & 1) fail(sub(place, "bssid"), "a group address cannot be a BSSID");
    if (*mac == Mac{}) fail(sub(place, "bssid"), "all zero is no BSSID");
    b.bssid = *mac;

    if (member(j, "ssid") && member(j, "ssidHex"))
        fail(sub(place, "ssidHex"), "give ssid or ssidHex, not both");
    if (const json* hex = member(j, "ssidHex")) {
        // Anything but a string ends up as nullopt as well and gets the same message. The
        // hexadecimal form can carry name bytes that are not valid text in JSON.
        auto bytes = hex->is_string() ? fromHex(hex->get<std::string>()) : std::nullopt;
        if (!bytes) fail(sub(place, "ssidHex"), "not hexadecimal bytes");
        b.ssid = *bytes;
    } else {
        b.ssid = getString(j, "ssid", place, "");
    }
    // Applies to both forms and counts bytes, not characters: 32 is the longest SSID 802.11
    // allows, and a non-ASCII letter in UTF-8 takes two or more.
    if (b.ssid.size() > 32) fail(sub(place, "ssid"), "longer than 32 bytes");
    if (const json* h = member(j, "hidden"); h && h->is_string()) {
        // How the beacon hides the name: an empty SSID element, or one of zero bytes of its length.
        const std::string form = h->get<std::string>();
        if (form != "empty" && form != "zeros")
            fail(sub(place, "hidden"), "'" + form + "' is not true, false, \"empty\" or \"zeros\"");
        b.hidden = true;
        b.hiddenZeros = form == "zeros";
    } else {
        // With a plain true, hiddenZeros keeps its default.
        b.hidden = getBool(j, "hidden", place, false);
    }
    if (b.ssid.empty() && !b.hidden)
        fail(sub(place, "ssid"), "missing (a network without a name is hidden: true)");

    b.channel = static_cast<int>(getInt(j, "channel", place, 1, 216, 1));
    // The range above is a coarse limit; numbers inside it that have no frequency in the channel
    // table are refused here.
    if (channelFrequency(b.channel) == 0)
        fail(sub(place, "channel"), std::to_string(b.channel) + " is not a channel");
    b.rssi = static_cast<int>(getInt(j, "rssi", place, -120, 0, -60));
    b.noise = static_cast<int>(getInt(j, "noise", place, -120, -30, -95));
    b.jitter = static_cast<int>(getInt(j, "jitter", place, 0, 10, 2));
    b.beaconInterval = static_cast<int>(getInt(j, "beaconInterval", place, 15, 1000, 100));
    b.rates = parseRates(j, place, b.channel);

    const std::string network = getString(j, "network", place, "infrastructure");
    if (network == "adhoc" || network == "ad hoc")
        b.adhoc = true;
    else if (network != "infrastructure")
        fail(sub(place, "network"), "'" + network + "' is not infrastructure or adhoc");
    if (b.adhoc && b.hidden) fail(sub(place, "hidden"), "an ad hoc cell cannot hide its name");

    const json* sec = member(j, "security");
    b.security = sec ? parseSecurity(*sec, sub(place, "security"), b.ssid, b.adhoc) : Security{};
    // The bit follows the security unless it is given. An open network may set it, but a protected
    // one may not clear it.
    b.privacy = getBool(j, "privacy", place, b.security.privacy());
    if (!b.privacy && b.security.privacy())
        fail(sub(place, "privacy"), "a protected network sets the privacy bit");

    if (const json* ip = member(j, "ip")) {
        const std::string p = sub(place, "ip");
        if (!ip->is_object()) fail(p, "not an object");
        onlyKnown(*ip, p, {"address", "mask", "gateway"});
        // The plan keeps the texts; parseIp is called below for its checks and its result dropped.
        // A missing address becomes an empty text and fails there, so address is required, while
        // the mask has a default and the gateway may be left out.
        IpPlan plan{getString(*ip, "address", p, ""), getString(*ip, "mask", p, "255.255.255.0"),
                    getString(*ip, "gateway", p, "")};
        parseIp(plan.address, sub(p, "address"));
        parseIp(plan.mask, sub(p, "mask"));
        if (!plan.gateway.empty()) parseIp(plan.gateway, sub(p, "gateway"));
        b.ip = plan;
    }
    if (const json* ap = member(j, "apIp")) {
        if (!ap->is_string()) fail(sub(place, "apIp"), "not a string");
        b.apIp = parseIp(ap->get<std::string>(), sub(place, "apIp"));
    }
    return b;
}

// Reads family and bus first, since the hardware id, firmware version, bands and PHY mode are
// judged by them. Uniqueness of name, MAC and device name is left to parseWorld, which sees all
// adapters.
AdapterSpec parseAdapter(const json& j, const std::string& place) {
    if (!j.is_object()) fail(place, "not an object");
    onlyKnown(j, place,
              {"name",
               "family",
               "bus",
               "hardwareId",
               "mac",
               "netCfgInstanceId",
               "deviceName",
               "ndisVersion",
               "aBand",
               "secondRx",
               "secondRxOffset",
               "eepromVersion",
               "firmwareVersion",
               "countryRegion",
               "phyMode",
               "present",
               "radio",
               "hardwareRadioOff",
               "adhocChannel",
               "advancedReserved",
               "traffic",
               "friendlyName",
               "driverDesc",
               "manufacturer",
               "location"});
    AdapterSpec a;
    a.name = getString(j, "name", place, "");
    if (a.name.empty() || a.name.size() > 64 || !std::all_of(a.name.begin(), a.name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
        }))
        fail(sub(place, "name"), "1 to 64 letters, digits, '-', '_' or '.'");
    a.family = static_cast<int>(getInt(j, "family", place, 0, 5, 4));
    // Odd families default to USB and even ones to PCI, in step with the table of ids below.
    const std::string bus = getString(j, "bus", place, a.family % 2 ? "usb" : "pci");
    if (bus != "pci" && bus != "usb") fail(sub(place, "bus"), "'" + bus + "' is not pci or usb");
    a.usb = bus == "usb";
    // The first chip of each family the utility knows; families 2 and 3 have none.
    static const char* const kDefaultIds[6] = {"PCI\\VEN_5A17&DEV_0100", "USB\\VID_5A17&PID_1100",
                                               "PCI\\VEN_5A17&DEV_0300", "USB\\VID_5A17&PID_3000",
                                               "PCI\\VEN_5A17&DEV_0500", "USB\\VID_5A17&PID_7000"};
    const char* familyId = kDefaultIds[a.family];
    const bool familyUsb = std::string_view(familyId).starts_with("USB");
    // The family's own id is used when it fits the bus. Family 4 on usb does not fit, as its id
    // begins with PCI, so it gets the general USB id instead.
    a.hardwareId = getString(j, "hardwareId", place,
                             familyUsb == a.usb ? familyId
                                                : (a.usb ? "USB\\VID_5A17&PID_1100" : "PCI\\VEN_5A17&DEV_0500"));
    // The comparison is case-sensitive: an id given as "usb\\..." does not pass.
    const std::string prefix = a.hardwareId.substr(0, 3);
    if ((a.usb && prefix != "USB") || (!a.usb && prefix != "PCI"))
        fail(sub(place, "hardwareId"), "does not match the bus " + bus);
    const json* mac = member(j, "mac");
    if (!mac || !mac->is_string()) fail(sub(place, "mac"), "missing");
    auto m = parseMac(mac->get<std::string>());
    if (!m) fail(sub(place, "mac"), "'" + mac->get<std::string>() + "' is not a MAC address");
    if ((*m)[0] & 1) fail(sub(place, "mac"), "a group address cannot be an adapter's address");
    a.mac = *m;
    a.netCfgInstanceId = getString(j, "netCfgInstanceId", place, "");
    a.deviceName = getString(j, "deviceName", place, "");
    // The device name wins over the instance id, and the error names whichever was used. Slashes,
    // "." and ".." are refused because they would mean something else in a path. Both may be
    // empty; parseWorld then compares by the family's name.
    const std::string dev = a.deviceName.empty() ? a.netCfgInstanceId : a.deviceName;
    if (dev.find_first_of("/\\") != std::string::npos || dev == "." || dev == "..")
        fail(sub(place, a.deviceName.empty() ? "netCfgInstanceId" : "deviceName"), "cannot be a device name");
    a.ndisVersion = static_cast<std::uint16_t>(getInt(j, "ndisVersion", place, 0, 0xFFFF, 0x0501));
    a.supports5GHz = getBool(j, "aBand", place, false);
    // Must be set before the band and PHY mode checks, which depend on it.
    a.bOnly = familyIsBOnly(a.family);
    if (a.bOnly && a.supports5GHz) fail(sub(place, "aBand"), "family " + std::to_string(a.family) + " is 802.11b hardware");
    a.secondRx = getBool(j, "secondRx", place, false);
    a.secondRxOffset = static_cast<int>(getInt(j, "secondRxOffset", place, -30, 30, 0));
    a.eepromVersion = static_cast<std::uint32_t>(getInt(j, "eepromVersion", place, 0, 0xFFFFFFFF, 0x0301));
    // Absence is tested separately from the value, so that an explicit 0 is kept. Families below 4
    // get no default version here.
    if (member(j, "firmwareVersion"))
        a.firmwareVersion = static_cast<std::uint32_t>(getInt(j, "firmwareVersion", place, 0, 0xFFFFFFFF, 0));
    else if (a.family >= 4)
        a.firmwareVersion = 0x0102;
    a.countryRegion = static_cast<std::uint32_t>(getInt(j, "countryRegion", place, 0, 0xFFFF, 0x0700));
    // The default is 1 for 802.11b families because the check below accepts nothing else for them;
    // with 0 they would fail without having given a mode.
    a.phyMode = static_cast<std::uint32_t>(getInt(j, "phyMode", place, 0, 4, a.bOnly ? 1 : 0));
    if (a.bOnly && a.phyMode != 1)
        fail(sub(place, "phyMode"), "family " + std::to_string(a.family) + " is 802.11b hardware: 1 only");
    if ((a.phyMode == 2 || a.phyMode == 3) && !a.supports5GHz)
        fail(sub(place, "phyMode"), "5 GHz modes need aBand: true");
    a.present = getBool(j, "present", place, true);
    a.radioOn = getBool(j, "radio", place, true);
    a.hardwareRadioOff = getBool(j, "hardwareRadioOff", place, false);
    a.adhocChannel = static_cast<int>(getInt(j, "adhocChannel", place, 1, 216, 1));
    if (channelFrequency(a.adhocChannel) == 0)
        fail(sub(place, "adhocChannel"), std::to_string(a.adhocChannel) + " is not a channel");
    if (const json* r = member(j, "advancedReserved")) {
        // Unlike getInt, this takes JSON integers alone; a text such as "0x10" is refused.
        auto isWord = [](const json& v) {
            return v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 0xFFFFFFFF;
        };
        if (!r->is_array() || r->size() != 2 || !isWord((*r)[0]) || !isWord((*r)[1]))
            fail(sub(place, "advancedReserved"), "two unsigned 32-bit words");
        a.advancedReserved = {(*r)[0].get<std::uint32_t>(), (*r)[1].get<std::uint32_t>()};
    }
    if (const json* t = member(j, "traffic")) {
        const std::string p = sub(place, "traffic");
        if (!t->is_object()) fail(p, "not an object");
        onlyKnown(*t, p,
                  {"txFramesPerSecond", "rxFramesPerSecond", "txFrameBytes", "rxFrameBytes", "initialTxBytes",
                   "initialRxBytes"});
        // All limits fit in 32 bits, so the cast loses nothing after getInt's range check. Without
        // a traffic object the defaults of Traffic itself apply.
        auto u32 = [&](const char* k, std::uint32_t lo, std::uint32_t hi, std::uint32_t d) {
            return static_cast<std::uint32_t>(getInt(*t, k, p, lo, hi, d));
        };
        a.traffic.txFramesPerSecond = u32("txFramesPerSecond", 0, 100000, 25);
        a.traffic.rxFramesPerSecond = u32("rxFramesPerSecond", 0, 100000, 40);
        a.traffic.txFrameBytes = u32("txFrameBytes", 14, 2346, 400);
        a.traffic.rxFrameBytes = u32("rxFrameBytes", 14, 2346, 900);
        a.traffic.initialTxBytes = u32("initialTxBytes", 0, 0xFFFFFFFF, 0);
        a.traffic.initialRxBytes = u32("initialRxBytes", 0, 0xFFFFFFFF, 0);
    }
    // Holds just the members that were given, so that a text left out can be told from one given
    // as empty.
    a.extra = json::object();
    for (const char* k : {"friendlyName", "driverDesc", "manufacturer", "location"})
        if (member(j, k)) a.extra[k] = getString(j, k, place, "");
    return a;
}

}  // namespace

// wpa-none is left out although it has a key of the same form; callers that mean it too must test
// for it.
bool Security::preShared() const {
    return kind == SecurityKind::kWpaPsk || kind == SecurityKind::kWpa2Psk ||
           kind == SecurityKind::kWpaMixedPsk;
}

// parseAdapter uses this to hold such adapters to PHY mode 1 and to refuse the 5 GHz band.
bool familyIsBOnly(int family) {
    return family == 0 || family == 1;
}

// The index is the family number, in the same order as the default hardware ids. A number outside
// 0 to 5 gives an empty string.
std::string familyDeviceName(int family) {
    static const char* names[] = {"QB100", "QB1U9", "QB300", "QB3U9", "QB50", "QB70"};
    return family >= 0 && family < 6 ? names[family] : "";
}

std::string macText(const Mac& mac, char sep) {
    // Twelve digits, five separators and the terminator make exactly 18.
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X%c%02X%c%02X%c%02X%c%02X%c%02X", mac[0], sep, mac[1], sep, mac[2],
                  sep, mac[3], sep, mac[4], sep, mac[5]);
    return buf;
}

std::optional<Mac> parseMac(const std::string& text) {
    // "00:0C:..." or "00-0C-..." or twelve digits.
    std::string digits;
    // Both forms are reduced to twelve bare digits, which fromHex then converts. Either case of
    // letter is accepted.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':' || c == '-') {
            // Separators may stand at indexes 2, 5, 8, 11 and 14 and only in a text of 17
            // characters, so "000C:..." fails at its fifth character. Colons and dashes may be
            // mixed.
            if (i % 3 != 2 || text.size() != 17) return std::nullopt;
            continue;
        }
        if (hexDigit(c) < 0) return std::nullopt;
        digits.push_back(c);
    }
    // Twelve digits in 17 characters leave exactly five separators; in 12 characters there can be
    // none.
    if (digits.size() != 12 || (text.size() != 12 && text.size() != 17)) return std::nullopt;
    // Every digit was checked and their number is even, so fromHex has a value here, and its six
    // bytes fill the Mac.
    auto bytes = fromHex(digits);
    Mac m;
    std::copy(bytes->begin(), bytes->end(), m.begin());
    return m;
}

std::optional<BssSpec> parseBss(const nlohmann::json& j, const std::string& place, std::string& error) {
    // The text of a Problem already begins with the place. Exceptions from the JSON library know
    // nothing of it, so it is put in front of them here. On success error is left as it was.
    try {
        return parseBssOrThrow(j, place);
    } catch (const Problem& p) {
        error = p.text;
    } catch (const nlohmann::json::exception& e) {
        error = place + ": " + e.what();
    }
    return std::nullopt;
}

std::optional<World> parseWorld(const nlohmann::json& j, const std::string& source, std::string& error) {
    try {
        World w;
        if (!j.is_object()) fail("", "not a JSON object");
        // The place is empty at this level, so messages read "adapters[1].mac: missing" after the
        // source name. Both lists may be absent, which gives a world without adapters or networks.
        onlyKnown(j, "", {"seed", "noise", "adapters", "bss"});
        w.seed = static_cast<std::uint64_t>(getInt(j, "seed", "", 0, INT64_MAX, 1));
        w.ambientNoise = static_cast<int>(getInt(j, "noise", "", -120, -30, -97));
        // The sets live for one parse and see adapters in list order, so a clash is reported at
        // the later of the two.
        std::set<std::string> names, devices;
        std::set<Mac> macs;
        if (const json* ads = member(j, "adapters")) {
            if (!ads->is_array()) fail("adapters", "not a list");
            for (std::size_t i = 0; i < ads->size(); ++i) {
                const std::string place = idx("adapters", i);
                AdapterSpec a = parseAdapter((*ads)[i], place);
                if (!names.insert(a.name).second) fail(sub(place, "name"), "'" + a.name + "' is used twice");
                if (!macs.insert(a.mac).second) fail(sub(place, "mac"), "used by another adapter");
                // The same fallback as in parseAdapter, with the family's name as the last resort.
                // Two family 4 adapters without a device name or instance id both come out as
                // "qb50", and the second is refused.
                std::string dev =
                    a.deviceName.empty()
                        ? (a.netCfgInstanceId.empty() ? familyDeviceName(a.family) : a.netCfgInstanceId)
                        : a.deviceName;
                // Lower case makes device names that differ in case alone clash, while adapter
                // names are compared exactly. The unsigned char parameter matters because tolower
                // is undefined for negative values.
                std::transform(dev.begin(), dev.end(), dev.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                if (!devices.insert(dev).second) fail(place, "its device name is used by another adapter");
                w.adapters.push_back(std::move(a));
            }
        }
        std::set<Mac> bssids;
        if (const json* bss = member(j, "bss")) {
            if (!bss->is_array()) fail("bss", "not a list");
            for (std::size_t i = 0; i < bss->size(); ++i) {
                const std::string place = idx("bss", i);
                BssSpec b = parseBssOrThrow((*bss)[i], place);
                // This compares BSSIDs with each other only; one equal to an adapter's MAC address
                // is accepted.
                if (!bssids.insert(b.bssid).second) fail(sub(place, "bssid"), "used by another BSS");
                w.bss.push_back(std::move(b));
            }
        }
        return w;
    } catch (const Problem& p) {
        error = source + ": " + p.text;
    } catch (const nlohmann::json::exception& e) {
        // The JSON library's message carries no place of ours, so only the source is put before
        // it.
        error = source + ": " + e.what();
    }
    return std::nullopt;
}

}  // namespace zentrel::sim
