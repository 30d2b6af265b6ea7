/*
 * Turns command-line words into a request object without sending anything. parseCtlCommand picks a
 * form by its first words and the exact word count, and anything that matches no form ends in an
 * error text and nullopt. Adapter names, BSSIDs and service names pass through as given; JSON,
 * KEY=VALUE pairs, OIDs, counts and the on/off and start/stop words are checked here.
 */
#include "CtlCommand.h"

#include <charconv>

#include "OidNames.h"

namespace zentrel::sim {

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// would otherwise be local to its file.
const char* const kCtlUsage =
    "usage: zentrel-sim ctl status\n"
    "       zentrel-sim ctl plug ADAPTER | unplug ADAPTER\n"
    "       zentrel-sim ctl bss add JSON | bss set BSSID KEY=VALUE... | bss remove BSSID\n"
    "       zentrel-sim ctl fail OID COUNT     (OID: a catalogue name or a number)\n"
    "       zentrel-sim ctl notready on|off\n"
    "       zentrel-sim ctl service WZCSVC start|stop\n"
    "       zentrel-sim ctl stop\n";

// "0x10" gives 16 and "010" gives 10, as a leading zero does not mean octal. A bare "0x" is read
// as decimal and fails at the x.
std::optional<std::uint32_t> parseU32(const std::string& text) {
    std::string_view s = text;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty()) return std::nullopt;
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // Both tests are needed: ec catches overflow such as 4294967296 and text with no leading
    // digit, the pointer catches trailing characters as in "12a".
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<nlohmann::json> parseCtlCommand(const std::vector<std::string>& w, std::string& error) {
    auto usage = [&](std::string why) -> std::optional<nlohmann::json> {
        error = std::move(why);
        return std::nullopt;
    };
    if (w.empty()) return usage("no command given");
    const std::string& cmd = w[0];
    const std::size_t n = w.size();
    if ((cmd == "status" || cmd == "stop") && n == 1) return nlohmann::json{{"cmd", cmd}};
    if ((cmd == "plug" || cmd == "unplug") && n == 2) return nlohmann::json{{"cmd", cmd}, {"adapter", w[1]}};
    if (cmd == "bss" && n >= 2) {
        const std::string& sub = w[1];
        if (sub == "add" && n == 3) {
            nlohmann::json bss = nlohmann::json::parse(w[2], nullptr, false);
            if (bss.is_discarded() || !bss.is_object())
                return usage("bss add: the argument is not a JSON object");
            return nlohmann::json{{"cmd", "bss.add"}, {"bss", bss}};
        }
        if (sub == "set" && n >= 4) {
            // An array of pairs keeps the order and repeated keys, which an object would lose.
            nlohmann::json kv = nlohmann::json::array();
            for (std::size_t i = 3; i < n; ++i) {
                // Splits at the first '=', so "ssid=a=b" gives key "ssid" and value "a=b". An
                // empty value is allowed, an empty key is not.
                auto eq = w[i].find('=');
                if (eq == std::string::npos || eq == 0)
                    return usage("bss set: '" + w[i] + "' is not KEY=VALUE");
                kv.push_back({w[i].substr(0, eq), w[i].substr(eq + 1)});
            }
            return nlohmann::json{{"cmd", "bss.set"}, {"bssid", w[2]}, {"set", kv}};
        }
        if (sub == "remove" && n == 3) return nlohmann::json{{"cmd", "bss.remove"}, {"bssid", w[2]}};
        return usage("bss: expected add JSON, set BSSID KEY=VALUE... or remove BSSID");
    }
    if (cmd == "fail" && n == 3) {
        auto oid = oidtool::parseOid(w[1]);
        auto count = parseU32(w[2]);
        if (!oid) return usage("fail: '" + w[1] + "' is not an OID");
        // Zero and 1000000 are both accepted.
        if (!count || *count > 1000000) return usage("fail: '" + w[2] + "' is not a count");
        return nlohmann::json{{"cmd", "fail"}, {"oid", *oid}, {"count", *count}};
    }
    if (cmd == "notready" && n == 2 && (w[1] == "on" || w[1] == "off"))
        return nlohmann::json{{"cmd", "notready"}, {"on", w[1] == "on"}};
    if (cmd == "service" && n == 3 && (w[2] == "start" || w[2] == "stop"))
        return nlohmann::json{{"cmd", "service"}, {"name", w[1]}, {"action", w[2]}};
    return usage("unknown command or wrong arguments: " + cmd);
}

}  // namespace zentrel::sim
