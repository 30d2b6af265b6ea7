/*
 * Replays the whole connection journal, in the order it is read, through a small state machine and
 * turns it into sessions, marks and counts for a span. One index names the open session;
 * association, loss and adapter removal open, extend or close it. Entries outside the span still
 * move that state, but are neither counted nor marked. Sessions are clipped to the span only after
 * the replay, and the connected time is the sum of the clipped ones. Last, the stored link history
 * is split into level and scan records.
 */
#include "CliLinkModel.h"

#include <algorithm>

#include "CliAgent.h"
#include "platform/system/EventJournal.h"
#include "platform/system/LinkHistoryFiles.h"
#include "platform/system/Machine.h"

namespace zentrel::cli {

namespace {

// "The link to X was lost: the signal is gone." -> "the signal is gone".
std::string Cause(const std::string& sentence) {
    const auto colon = sentence.find(": ");
    // A sentence without ": " is kept whole, and only one final full stop is dropped.
    std::string s = colon == std::string::npos ? sentence : sentence.substr(colon + 2);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// An empty status is no failure. Every word outside these three counts as one, so a new progress
// status must be added here.
bool IsAuthFailure(const std::string& status) {
    return !status.empty() && status != "authenticating" && status != "authenticated" &&
           status != "credentials-requested";
}

}  // namespace

long long RecordMs(const nlohmann::json& record) {
    const auto t = JournalTimeMs(Field(record, "time"));
    return t ? *t : 0;
}

std::string Field(const nlohmann::json& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end()) return {};
    // A value that is not a string comes back as its JSON text: the number 6 as "6", a null as
    // "null".
    return it->is_string() ? it->get<std::string>() : it->dump();
}

LinkModel BuildLinkModel(long long fromMs, long long toMs) {
    LinkModel m;
    m.fromMs = fromMs;
    m.toMs = toMs;
    // The whole journal: a session that began before the span still counts from its start.
    const auto all = zentrel::sys::readJournal(zentrel::sys::machineDir() / "log" / "events.jsonl");
    const auto sentences = JournalSentences(all);
    const auto inSpan = [&](long long t) { return t >= fromMs && t <= toMs; };

    std::vector<LinkSession> sessions;
    int open = -1;        // index of the session still associated
    std::string network;  // the network the supplicant's events are about
    bool bRoaming = false;
    auto close = [&](long long t, const std::string& words) {
        // Does nothing when no session is open, so callers need not check first.
        if (open < 0) return;
        sessions[open].endMs = t;
        sessions[open].endWords = words;
        sessions[open].bOpen = false;
        open = -1;
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& e = all[i];
        const long long t = RecordMs(e);
        const std::string kind = Field(e, "event"), ssid = Field(e, "ssid");
        if (inSpan(t)) {
            m.events.push_back(e);
            m.sentences.push_back(sentences[i]);
        }
        if ((kind == "applied" || kind == "join" || kind == "associated") && !ssid.empty()) network = ssid;
        if (kind == "associated") {
            // Only an association that follows a "roamed" loss on the same network extends the
            // session; otherwise the old session is closed without a reason and a new one starts.
            if (open >= 0 && bRoaming && sessions[open].ssid == ssid) {
                sessions[open].bssids.push_back(Field(e, "bssid"));
            } else {
                close(t, "");
                sessions.push_back({ssid, {Field(e, "bssid")}, t, t, true, {}});
                open = static_cast<int>(sessions.size()) - 1;
            }
            bRoaming = false;
        } else if (kind == "link-lost") {
            const std::string why = Field(e, "reason");
            if (why == "roamed") {
                bRoaming = true;
                if (inSpan(t)) m.marks.push_back({t, "roam", ssid, sentences[i]});
                // The session stays open across a roam, and the roam is not a disconnection.
                continue;
            }
            const std::string words = Cause(sentences[i]);
            close(t, words);
            // Applying settings ends the session but is not counted as a disconnection.
            if (!inSpan(t) || why == "settings-applied") continue;
            m.disconnections[words]++;
            m.marks.push_back({t, why == "radio-off" ? "radio-off" : "disconnection", ssid, words});
        } else if (kind == "adapter-removed") {
            close(t, "the adapter was removed");
            if (inSpan(t)) m.marks.push_back({t, "adapter-removed", network, sentences[i]});
        } else if (kind == "supplicant" && IsAuthFailure(Field(e, "status")) && inSpan(t)) {
            const std::string net = network.empty() ? std::string("an unnamed network") : network;
            m.authFailures[net]++;
            m.marks.push_back({t, "auth-failure", net, sentences[i]});
        }
    }
    // A session still open runs to the end of the span, so that it counts in the connected time.
    if (open >= 0) sessions[open].endMs = toMs;
    for (auto& s : sessions) {
        // For a span of 1000 to 5000, a session from 400 to 2500 becomes 1000 to 2500 and adds
        // 1500 ms.
        if (s.endMs < fromMs || s.startMs > toMs) continue;
        s.startMs = std::max(s.startMs, fromMs);
        s.endMs = std::min(s.endMs, toMs);
        m.connectedMs += s.endMs - s.startMs;
        m.sessions.push_back(s);
    }
    for (auto& r : zentrel::sys::readLinkHistory(fromMs)) {
        const long long t = RecordMs(r);
        // The history is asked for by its start only, so the end of the span is checked here.
        if (t > toMs) continue;
        if (Field(r, "kind") == "link")
            m.links.push_back(std::move(r));
        else if (Field(r, "kind") == "scan")
            m.scans.push_back(std::move(r));
    }
    return m;
}

}  // namespace zentrel::cli
