// report, diagnose: the link over time and what is wrong now, from the journal and the link history
// (and, for what only the agent knows, its answers). They add no driver request.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "CliAgent.h"
#include "CliLinkModel.h"
#include "CliReport.h"
#include "CliWatch.h"
#include "platform/system/EventJournal.h"
#include "platform/system/Machine.h"

namespace zentrel::cli {

namespace {

// A period is preset, so Report has a start time to parse even when --since is left out.
struct ReportOptions {
    std::string since = "1d";
    std::string output;
};

// Gives 2 for a bad --since, 1 when the file cannot be written and 0 otherwise. An agent that does
// not answer is no failure here.
int Report(const ReportOptions& o) {
    const auto since = SinceMs(o.since);
    if (!since) {
        std::fprintf(stderr,
                     "zentrel-cli: --since takes 30s, 10m, 2h, 1d, HH:MM[:SS] or 2026-12-18T10:42:07Z\n");
        return 2;
    }
    const LinkModel model = BuildLinkModel(*since, zentrel::sys::journalNowMs());
    std::string why;
    // The page is rendered even if this fails: RenderReport gets an empty optional, and the text
    // in `why` is not printed.
    const auto adapter = AskQuietly({{"cmd", "adapter"}}, why);
    // Asked only if the first request was answered, so an agent that does not reply costs one
    // timeout instead of two.
    const auto profiles = adapter ? AskQuietly({{"cmd", "profile-list"}}, why) : std::nullopt;
    const std::string page = RenderReport(model, adapter, profiles);
    // The page goes out by its size, and messages go to standard error, so redirected output holds
    // the HTML alone.
    if (o.output.empty() || o.output == "-") {
        std::fwrite(page.data(), 1, page.size(), stdout);
        return 0;
    }
    std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
    // Also fails when the file could not be opened, so opening needs no test of its own.
    if (!out.write(page.data(), static_cast<std::streamsize>(page.size()))) {
        std::fprintf(stderr, "zentrel-cli: %s cannot be written\n", o.output.c_str());
        return 1;
    }
    return 0;
}

// One finding of diagnose: what is wrong, in words, and what to do next.
struct Finding {
    // Starts as false. Diagnose sets it to true for one finding only, a link that is good or
    // normal; a weak link counts as a problem.
    bool bOk = false;
    std::string problem;  // a stable code for scripts
    std::string message;
    std::string next;
};

// The strongest networks of the last recorded scan, "A (80 %), B (61 %)".
std::string Strongest(const LinkModel& m, std::size_t n) {
    // back() on an empty vector is undefined, so this test has to come first. Callers take the
    // empty text as "nothing to suggest" and choose another wording.
    if (m.scans.empty()) return {};
    std::vector<std::pair<int, std::string>> aps;
    for (const auto& ap : m.scans.back().value("aps", nlohmann::json::array())) {
        const std::string ssid = Field(ap, "ssid");
        // A network without an SSID could not be named in advice to join it.
        if (ssid.empty()) continue;
        aps.emplace_back(ap.value("signal", 0), ssid);
    }
    // Strongest first. Signals of 61, 80 and 45 with n = 2 give the 80 and the 61, in that order;
    // fewer than n entries give a shorter list.
    std::sort(aps.begin(), aps.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string out;
    for (std::size_t i = 0; i < aps.size() && i < n; ++i)
        out += (i ? ", " : "") + aps[i].second + " (" + std::to_string(aps[i].first) + " %)";
    return out;
}

// Compares the SSID exactly. Without a recorded scan it gives true, so Diagnose does not claim
// that a network is out of range when there is no evidence.
bool HeardInLastScan(const LinkModel& m, const std::string& ssid) {
    if (m.scans.empty()) return true;  // nothing to say otherwise
    for (const auto& ap : m.scans.back().value("aps", nlohmann::json::array()))
        if (Field(ap, "ssid") == ssid) return true;
    return false;
}

// The last attempt: the network last applied or joined, and the supplicant's last word after it.
struct Attempt {
    std::string ssid, status, sentence;
};
// One pass from the oldest event to the newest, in which later events overwrite earlier ones. The
// sentences are read by the same index as the events, so both vectors must stay in step.
Attempt LastAttempt(const LinkModel& m) {
    Attempt a;
    for (std::size_t i = 0; i < m.events.size(); ++i) {
        const auto& e = m.events[i];
        const std::string kind = Field(e, "event");
        if (kind == "applied" || kind == "join") {
            // A new attempt wipes the earlier status as well: after join A, wrong-key, join B the
            // result is B with no status, and the old refusal is not blamed on B.
            a = {Field(e, "ssid"), {}, {}};
        } else if (kind == "supplicant") {
            // Only the last word counts: "authenticating" followed by "wrong-key" leaves
            // "wrong-key" with its sentence.
            a.status = Field(e, "status");
            a.sentence = m.sentences[i];
        } else if (kind == "associated" && a.ssid.empty()) {
            // Settings for any network name no SSID; the association that follows supplies it. An
            // SSID already known is kept.
            a.ssid = Field(e, "ssid");
        }
    }
    return a;
}

// Returns the first finding that applies, from the most basic cause to the most specific: agent,
// adapter, radio, controlling tool, link state, last attempt, range. The order matters, since a
// later test can also hold when an earlier cause is the real one: with the radio off there is no
// link either.
Finding Diagnose() {
    std::string why;
    const auto status = AskQuietly({{"cmd", "status"}}, why);
    // Covers the last hour, 3600 * 1000 ms, which is the period named in the weak-signal message.
    const LinkModel m =
        BuildLinkModel(zentrel::sys::journalNowMs() - 3600 * 1000, zentrel::sys::journalNowMs());
    if (!status || !status->is_object())
        return {false, "agent-not-running",
                "The utility is not running, so nobody keeps the link: " + why + ".",
                "Start it: zentrel-wcu -S"};
    // Safe to dereference after the test above. A missing "device" counts as no adapter, while a
    // missing "radioOn" counts as on.
    const auto& s = *status;
    const std::string link = s.value("link", std::string());
    if (!s.value("device", false))
        return {false, "adapter-missing", "No wireless adapter is present.",
                "Plug the adapter in; the utility finds it within a few seconds."};
    if (!s.value("radioOn", true))
        return {
            false, "radio-off", "The adapter's radio is turned off.",
            "Turn it on: open the configuration window (zentrel-cli open), Advanced page, \"Turn on RF\"."};
    if (s.value("configTool", 0) == 2)
        return {false, "zero-configuration",
                "Windows Zero Configuration controls the adapter; this utility only shows the link.",
                "Take it back with the tray menu's \"Use Zentrel Wireless Client Utility\"."};
    const std::string ssid = s.value("ssid", std::string());
    // The attempt comes from the journal, the SSID above from the agent's status. The attempt's
    // name is preferred, since after a failed join the status may have none.
    const Attempt attempt = LastAttempt(m);
    const std::string net = attempt.ssid.empty() ? ssid : attempt.ssid;
    if (link == "wep-error")
        return {false, "wep-key-wrong", "Frames to " + ssid + " do not decrypt: the WEP key is wrong.",
                "Enter the right key: zentrel-cli join " + ssid + " --wep-key -"};
    if (link == "good" || link == "normal" || link == "weak") {
        if (link != "weak") return {true, "none", "The link to " + ssid + " is good.", ""};
        // The lowest value starts at 100, the top of a percentage, so the first record can only
        // keep or lower it. Signals of 40, 30 and 35 give an average of 105 / 3 = 35 and a lowest
        // of 30. With no record n stays 0, and the sentence is left out before any division.
        int worst = 100, sum = 0, n = 0;
        for (const auto& r : m.links) {
            if (Field(r, "ssid") != ssid) continue;
            const int v = r.value("signal", 0);
            worst = std::min(worst, v);
            sum += v;
            ++n;
        }
        std::string history = n ? " Over the last hour its signal averaged " + std::to_string(sum / n) +
                                      " % (lowest " + std::to_string(worst) + " %)."
                                : "";
        const std::string others = Strongest(m, 3);
        return {false, "weak-signal", "The signal of " + ssid + " is weak." + history,
                "Move closer to its access point" +
                    (others.empty() ? std::string(".")
                                    : std::string(", or join a stronger network: ") + others + ".")};
    }
    // Not associated: say what became of the last attempt.
    if (attempt.status == "wrong-key")
        return {false, "passphrase-refused", attempt.sentence,
                "Re-enter it: zentrel-cli join " + net + " --psk - (the pass-phrase on standard input)"};
    // The first test asks whether the status begins with "server", as "server-not-trusted" does.
    // "no-server" does not, so it reaches its own test below.
    if (attempt.status.rfind("server", 0) == 0 || attempt.status.find("certificate") != std::string::npos)
        return {
            false, "server-not-trusted", attempt.sentence,
            "Import the certificate of the authority that issued the server's: zentrel-cert import CA.pem "
            "--store ROOT, then activate the profile again"};
    if (attempt.status == "credentials-rejected")
        return {false, "credentials-refused", attempt.sentence,
                "Check the user name and password of the profile (Profile page, Edit, 802.1X settings)."};
    if (attempt.status == "no-server" || attempt.status == "timeout")
        return {false, "no-authentication-server", attempt.sentence,
                "The network's authentication server is not answering; the utility tries again by itself."};
    // Comes after the supplicant's failures: a recorded refusal says more than absence from a
    // scan. Without a known network there is nothing to look for.
    if (!net.empty() && !HeardInLastScan(m, net)) {
        const std::string others = Strongest(m, 3);
        return {false, "not-in-range", net + " is not in range: the last scan did not hear it.",
                others.empty() ? std::string("Move to where it is heard.")
                               : "The strongest networks heard instead: " + others + "."};
    }
    // Reached when no test above explains the missing link, so the advice is only what could be
    // joined.
    const std::string others = Strongest(m, 3);
    return {false, "disconnected", "The adapter is not connected to any network.",
            others.empty()
                ? std::string("Choose a network on the Site Survey page (zentrel-cli survey).")
                : "Join one of the strongest networks heard: " + others + " (zentrel-cli join NAME)."};
}

}  // namespace

// Registers report and diagnose here and leaves watch to AddWatchCommand. Option values are shared
// with the callbacks, which run later, during the parse.
void AddHistoryCommands(CLI::App& app, int& rc) {
    auto r = std::make_shared<ReportOptions>();
    auto* report =
        app.add_subcommand("report", "a connection report: one HTML page to open in a browser or print");
    report->add_option("--since", r->since,
                       "the period: 30s, 10m, 2h, 1d (the default), HH:MM[:SS] or an ISO time");
    report->add_option("-o,--output", r->output, "the HTML file to write (standard output when left out)");
    report->callback([&rc, r] { rc = Report(*r); });

    auto bJson = std::make_shared<bool>(false);
    auto* diagnose = app.add_subcommand("diagnose",
                                        "what is wrong with the link now, in words, and what to do; exit 0 "
                                        "when the link is good");
    diagnose->add_flag("--json", *bJson, "print {ok, problem, message, next} as one JSON object");
    diagnose->callback([&rc, bJson] {
        const Finding f = Diagnose();
        if (*bJson) {
            // An SSID can hold bytes that are not valid UTF-8, on which a default dump throws;
            // here they are replaced. The indent of -1 keeps the object on one line.
            std::printf("%s\n",
                        nlohmann::json(
                            {{"ok", f.bOk}, {"problem", f.problem}, {"message", f.message}, {"next", f.next}})
                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                            .c_str());
        } else {
            std::printf("%s\n", f.message.c_str());
            if (!f.next.empty()) std::printf("Next: %s\n", f.next.c_str());
        }
        // Set the same way for both output forms, so a script can test the exit code without
        // reading the text. A weak link gives 1.
        rc = f.bOk ? 0 : 1;
    });

    AddWatchCommand(app, rc);
}

}  // namespace zentrel::cli
