// events: the connection journal (log/events.jsonl of the machine directory) as plain sentences
// with local times, or as stored with --json. It reads the files itself: no agent is needed.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "CliAgent.h"
#include "CliJournal.h"
#include "platform/system/EventJournal.h"
#include "platform/system/Machine.h"

namespace zentrel::cli {

namespace {

// ms since the epoch of a stored "time" (UTC, "2026-12-18T10:42:07.123Z"); nullopt if not one.
std::optional<long long> ParseIso(const std::string& text) {
    // Eight conversions must succeed, the closing Z included, so a text without milliseconds or
    // without the Z gives nullopt.
    std::tm tm{};
    int ms = 0;
    char z = 0;
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                              &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms, &z);
    if (n != 8 || z != 'Z') return std::nullopt;
    // std::tm counts years from 1900 and months from 0: 2026-12 becomes 126 and 11. timegm then
    // reads the fields as UTC, where mktime would shift them by the local zone.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<long long>(timegm(&tm)) * 1000 + ms;
}

// --since: "30s", "10m", "2h", "1d" ago; "HH:MM[:SS]" today in local time; or a stored time.
std::optional<long long> ParseSince(const std::string& text) {
    // The three forms are tried in turn. regex_match must cover the whole text, so "10m ago" fits
    // none of them and gives nullopt.
    std::smatch m;
    const long long now = zentrel::sys::journalNowMs();
    if (std::regex_match(text, m, std::regex(R"((\d+)([smhd]))"))) {
        // The unit in ms: "10m" becomes 10 * 60000, a start 600000 ms before now.
        const long long unit = m[2] == "s" ? 1000 : m[2] == "m" ? 60000 : m[2] == "h" ? 3600000 : 86400000;
        return now - std::stoll(m[1]) * unit;
    }
    if (std::regex_match(text, m, std::regex(R"((\d{1,2}):(\d{2})(?::(\d{2}))?)"))) {
        const std::time_t t = static_cast<std::time_t>(now / 1000);
        std::tm tm{};
        // Today's local date comes from now; only the clock fields are replaced below, and mktime
        // turns the whole back into UTC seconds.
        localtime_r(&t, &tm);
        tm.tm_hour = std::stoi(m[1]);
        tm.tm_min = std::stoi(m[2]);
        tm.tm_sec = m[3].matched ? std::stoi(m[3]) : 0;
        // The pattern lets "24:00" or "12:75" through. mktime would carry these over into the next
        // day or hour instead of refusing them, so the ranges are checked first.
        if (tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59) return std::nullopt;
        return static_cast<long long>(std::mktime(&tm)) * 1000;
    }
    // ParseIso insists on milliseconds. The 20-character form without them gets ".000" put in
    // before its Z, so "10:42:07Z" is read as "10:42:07.000Z".
    if (std::regex_match(text, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3})?Z)")))
        return ParseIso(text.size() == 20 ? text.substr(0, 19) + ".000Z" : text);
    return std::nullopt;
}

// Drops the milliseconds and converts to the zone of this process; journal times are stored in
// UTC.
std::string LocalClock(long long ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

// Reads a field as text whatever its type: a missing one gives "", a number its JSON form, so a
// channel stored as 6 reads "6". Callers can join the result into a sentence without checking
// types.
std::string Str(const nlohmann::json& e, const char* name) {
    const auto it = e.find(name);
    if (it == e.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Turns events into sentences; remembers the network the supplicant's events are about.
class Narrator {
public:
    // Must see the events in journal order, also those that are not printed, because a sentence
    // can depend on the network and security kept from earlier ones.
    std::string Say(const nlohmann::json& e) {
        const std::string kind = Str(e, "event"), ssid = Str(e, "ssid");
        // Only these three kinds move the context. An event without an SSID keeps the network
        // already known. A join clears the security, since only "applied" sets it; a key refused
        // after a join is then called a "key" instead of a "pass-phrase".
        if (kind == "applied" || kind == "join" || kind == "associated") {
            if (!ssid.empty()) ssid_ = ssid;
            if (kind == "applied") security_ = Str(e, "security");
            if (kind == "join") security_.clear();
        }
        // The event's own SSID wins, then the remembered one, then a neutral phrase. A
        // "wep-key-error" without an SSID after a join of Home is thus told about Home.
        const std::string net = ssid.empty() ? (ssid_.empty() ? std::string("the network") : ssid_) : ssid;
        if (kind == "adapter-arrived") return "The adapter is present.";
        if (kind == "adapter-removed") return "The adapter was removed.";
        if (kind == "scan") return "A scan found " + Str(e, "networks") + " networks.";
        if (kind == "applied")
            return "The settings for " + (ssid.empty() ? std::string("any network") : ssid) + " were applied (" + Str(e, "security") + ", " + Str(e, "networkType") +
                   ").";
        if (kind == "join") return "Joining " + (ssid.empty() ? Str(e, "bssid") : ssid) + ".";
        if (kind == "associated") {
            std::string s = "Associated with " + net + " (" + Str(e, "bssid");
            if (e.contains("channel")) s += ", channel " + Str(e, "channel");
            return s + ", signal " + Str(e, "signal") + " %).";
        }
        if (kind == "wep-key-error") return "Frames to " + net + " do not decrypt: the WEP key is wrong.";
        if (kind == "link-lost") {
            // The first two reasons have sentences of their own because the link was left for a
            // known purpose. The others share one sentence, and a reason not listed is told as the
            // access point being gone.
            const std::string why = Str(e, "reason");
            if (why == "roamed") return "Left " + net + " at " + Str(e, "bssid") + " for another access point.";
            if (why == "settings-applied") return "Left " + net + " to apply the new settings.";
            const std::string reason = why == "signal-gone"       ? "the signal is gone"
                                       : why == "radio-off"       ? "the radio was turned off"
                                       : why == "adapter-removed" ? "the adapter was removed"
                                       : why == "authentication-failed"
                                           ? "the access point ended it before the authentication completed"
                                                                  : "the access point is gone";
            return "The link to " + net + " was lost: " + reason + ".";
        }
        if (kind == "config-tool") {
            // A target other than the two named here is told as the adapter coming back to this
            // utility.
            const std::string to = Str(e, "to");
            if (to == "zero-configuration") return "The adapter was handed to Windows Zero Configuration.";
            if (to == "access-point-tool") return "The adapter was handed to the soft access-point tool.";
            return "The adapter was taken back from Windows Zero Configuration.";
        }
        if (kind == "supplicant") {
            const std::string st = Str(e, "status");
            // Looks for PSK anywhere in the security text of the last "applied" event, and decides
            // between "pass-phrase" and "key" in the wrong-key sentence.
            const bool bPsk = security_.find("PSK") != std::string::npos;
            if (st == "authenticating") return "Authenticating with " + net + ".";
            if (st == "authenticated") return "Authenticated with " + net + ".";
            if (st == "wrong-key")
                return std::string("The ") + (bPsk ? "pass-phrase" : "key") + " for " + net +
                       " was refused by the access point (the key handshake did not complete).";
            // Has to stand before the general test for the same status: with a cause the sentence
            // can say what is wrong with the certificate, without one it can only say that the
            // server is not trusted.
            if (st == "server-not-trusted" && e.contains("cause")) return ServerRefusal(e, net);
            if (st == "server-not-trusted")
                return "The authentication server of " + net + " is not trusted; no credentials were sent.";
            if (st == "credentials-requested") return "Credentials for " + net + " are asked for.";
            if (st == "credentials-rejected") return "The credentials for " + net + " were refused.";
            if (st == "no-server") return "No authentication server answered for " + net + ".";
            if (st == "timeout") return "The authentication with " + net + " timed out.";
            if (st == "access-point-not-trusted") return "The access point of " + net + " failed its LEAP challenge.";
            // A status without a sentence of its own is shown as stored, so it still appears in
            // the output.
            return "The supplicant reports " + st + " for " + net + ".";
        }
        return "Event " + kind + ".";
    }

private:
    // The cause the supplicant gave for refusing the server's certificate.
    static std::string ServerRefusal(const nlohmann::json& e, const std::string& net) {
        // Only the "name" cause uses the certificate's names and the expected server name. A cause
        // not listed here ends in the sentence about the authority.
        const std::string cause = Str(e, "cause"), names = Str(e, "certificateNames");
        const std::string cert = "The server's certificate for " + net;
        if (cause == "expired") return cert + " has expired.";
        if (cause == "not-yet-valid") return cert + " is not valid yet.";
        if (cause == "name")
            return cert + " names " + (names.empty() ? std::string("no server") : names) + ", not " +
                   Str(e, "serverName") + ".";
        if (cause == "not-for-server")
            return cert + " is not meant for a server (its key usage lacks serverAuth).";
        return cert + " is not from a trusted authority.";
    }

    // Context carried from one Say to the next. A Narrator therefore serves one pass over one
    // journal; a second pass needs a new one.
    std::string ssid_, security_;
};

// How many events --follow shows at its start when --since is not given.
constexpr std::size_t kFollowBacklog = 10;

struct Options {
    std::string since;
    bool bFollow = false;
    bool bJson = false;
};

// Reads the whole journal anew in each round and prints what lies past the position reached
// before. Gives 2 for a bad --since and 0 after a single round; with --follow the loop does not
// end by itself.
int Print(const Options& o) {
    std::optional<long long> since;
    // Parses and tests in one step. An empty text skips the parse and leaves `since` unset, which
    // means no lower limit.
    if (!o.since.empty() && !(since = ParseSince(o.since))) {
        std::fprintf(stderr, "zentrel-cli: --since takes 30s, 10m, 2h, 1d, HH:MM[:SS] or 2026-12-18T10:42:07Z\n");
        return 2;
    }
    const auto file = zentrel::sys::machineDir() / "log" / "events.jsonl";
    Narrator narrator;
    std::size_t printed = 0;
    std::string lastTime;
    bool bFirst = true;
    for (;;) {
        const auto events = zentrel::sys::readJournal(file);
        // Following starts with the last few entries, as journalctl -f does; --since says where
        // to start instead. The earlier ones are still told to the narrator for their context.
        std::size_t shownFrom = 0;
        // With 25 events stored, the first 15 are narrated but not printed. Later rounds leave
        // shownFrom at 0, so nothing new is held back.
        if (bFirst && o.bFollow && !since && events.size() > kFollowBacklog)
            shownFrom = events.size() - kFollowBacklog;
        bFirst = false;
        // After a rotation the files hold what was printed and more: go on after the last time seen.
        std::size_t from = printed;
        // The old position holds only if the entry before it still carries the last time seen. If
        // 40 were printed and 12 are there now, the search restarts at 0 and skips entries up to
        // that time. Stored times have fixed-width fields, largest unit first, so comparing them
        // as text follows the clock.
        if (printed > events.size() || (printed > 0 && Str(events[printed - 1], "time") != lastTime)) {
            from = 0;
            while (from < events.size() && Str(events[from], "time") <= lastTime) ++from;
        }
        for (std::size_t i = from; i < events.size(); ++i) {
            const auto& e = events[i];
            const auto t = ParseIso(Str(e, "time"));
            // Comes before the filter below on purpose: a skipped "applied" or "join" still has to
            // tell the narrator which network the printed events are about.
            const std::string sentence = narrator.Say(e);
            // With --since, an event whose time cannot be read is left out; without it, the event
            // is printed with dashes for its clock time.
            if (i < shownFrom || (since && (!t || *t < *since))) continue;
            if (o.bJson)
                std::printf("%s\n", e.dump().c_str());
            else
                std::printf("%s %s\n", t ? LocalClock(*t).c_str() : "--:--:--", sentence.c_str());
        }
        printed = events.size();
        // Kept together with the count, so the next round can tell whether its position still
        // points at the same entry.
        if (printed) lastTime = Str(events.back(), "time");
        if (!o.bFollow) return 0;
        // Standard output to a pipe or file is normally buffered in blocks; without the flush a
        // reader would see new events only much later.
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

}  // namespace

// The options are filled during the parse, after this function has returned, so the callback
// shares ownership of them.
void AddEventsCommands(CLI::App& app, int& rc) {
    auto o = std::make_shared<Options>();
    auto* cmd = app.add_subcommand("events", "the connection journal: what happened to the link and why");
    cmd->add_option("--since", o->since, "only events from then on: 30s, 10m, 2h, 1d, HH:MM[:SS] or an ISO time");
    cmd->add_flag("--follow,-f", o->bFollow,
                  "print the last ten events (or those of --since), then each as it happens");
    cmd->add_flag("--json", o->bJson, "print the events as stored, one JSON object per line");
    cmd->callback([&rc, o] { rc = Print(*o); });
}

// This and the next two functions give other command groups the parsing and clock format used by
// `events`, so the same text means the same time everywhere.
std::optional<long long> JournalTimeMs(const std::string& text) {
    return ParseIso(text);
}
std::optional<long long> SinceMs(const std::string& text) {
    return ParseSince(text);
}
std::string LocalClockText(long long ms) {
    return LocalClock(ms);
}
// Starts with an empty context, so the first sentences may say "the network" where an earlier
// event would have named it. Entry i of the result belongs to event i.
std::vector<std::string> JournalSentences(const std::vector<nlohmann::json>& events) {
    Narrator narrator;
    std::vector<std::string> out;
    out.reserve(events.size());
    for (const auto& e : events) out.push_back(narrator.Say(e));
    return out;
}

}  // namespace zentrel::cli
