// survey [--rescan], join SSID|BSSID [--psk -] [--wep-key -] [--hidden] [--wait [--timeout S]].
// Keys come from standard input only: a command line is seen by every user of the machine.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "CliAgent.h"
#include "CliJournal.h"
#include "platform/crypto/OnDemand.h"
#include "platform/system/Machine.h"

namespace zentrel::cli {

namespace {

// Asks the agent for its list of networks and sends it requests to join one. Options are parsed
// into shared state that the callbacks read later, and both callbacks set rc to 1 first and to 0
// on success, so an early return reports failure. Joining runs in a fixed order: read the key,
// open the journal tail, send the request, wipe the key, print the reply. With --wait the same
// tail then goes to WaitForUsableLink, whose result becomes rc.
constexpr auto kScanDeadline = std::chrono::seconds(10);
constexpr auto kPollEvery = std::chrono::milliseconds(200);

// Asks for a scan and waits until its result has been read.
bool Rescan() {
    if (!Ask({{"cmd", "rescan"}})) return false;
    const bool bTerminal = ::isatty(STDERR_FILENO) != 0;
    const auto deadline = std::chrono::steady_clock::now() + kScanDeadline;
    // The steady clock keeps a change of the system time from stretching or cutting the wait. The
    // deadline is looked at between polls, so an Ask under way is not interrupted.
    while (std::chrono::steady_clock::now() < deadline) {
        const auto survey = Ask({{"cmd", "survey"}});
        if (!survey) return false;
        // A reply without "scanning" counts as a finished scan.
        if (!survey->value("scanning", false)) {
            if (bTerminal) std::fprintf(stderr, " done\n");
            return true;
        }
        // The carriage return rewrites the same line, and " done" is later added behind it.
        // Progress goes to stderr so that stdout holds nothing but the JSON.
        if (bTerminal) std::fprintf(stderr, "\rscanning...");
        std::this_thread::sleep_for(kPollEvery);
    }
    if (bTerminal) std::fprintf(stderr, "\n");
    std::fprintf(stderr, "zentrel-cli: the scan did not finish within 10 s\n");
    return false;
}

struct JoinArgs {
    std::string target, psk, wepKey;
    bool bHidden = false;
    bool bWait = false;
    int nTimeout = kDefaultWaitSeconds;
};

}  // namespace

void AddSurveyCommands(CLI::App& app, int& rc) {
    auto* survey = app.add_subcommand("survey", "the networks of the last scan, as a JSON array of one object per row");
    // CLI11 keeps a reference to the flag and fills it after this function has returned; the
    // callback's copy of the pointer keeps it alive until then.
    auto rescan = std::make_shared<bool>(false);
    survey->add_flag("--rescan", *rescan, "scan first and wait for the result (at most 10 s)");
    survey->callback([&rc, rescan] {
        rc = 1;
        if (*rescan && !Rescan()) return;
        const auto result = Ask({{"cmd", "survey"}});
        if (!result) return;
        const auto& rows = (*result)["rows"];
        std::printf("[");
        // The comma comes before a row, not after it, so the last row has none. Without rows the
        // three prints give "[]".
        for (std::size_t i = 0; i < rows.size(); ++i) std::printf("%s\n  %s", i ? "," : "", rows[i].dump().c_str());
        std::printf("%s]\n", rows.empty() ? "" : "\n");
        rc = 0;
    });

    auto* join = app.add_subcommand("join", "join a network of the survey as its Connect button does");
    auto args = std::make_shared<JoinArgs>();
    join->add_option("NETWORK", args->target, "the SSID or the BSSID (02-5A-00-00-03-02 or with colons)")->required();
    // CLI11 takes an empty string as "valid" and other text as the error to show, so a key typed
    // on the command line is refused before the callback runs.
    const auto fromStdin = [](const std::string& v) {
        return v == "-" ? std::string() : std::string("keys are read from standard input: give -");
    };
    join->add_option("--psk", args->psk, "- : read the WPA pre-shared key from standard input")->check(fromStdin);
    join->add_option("--wep-key", args->wepKey, "- : read the WEP key from standard input")->check(fromStdin);
    join->add_flag("--hidden", args->bHidden,
                   "an SSID the last scan does not show: try it on the strongest hidden access point");
    AddWaitOptions(*join, args->bWait, args->nTimeout);
    join->callback([&rc, args] {
        rc = 1;
        nlohmann::json request = {{"cmd", "join"}, {"target", args->target}, {"hidden", args->bHidden}};
        std::string key;
        if (args->psk == "-") {
            key = ReadSecret("Pre-shared key");
            request["psk"] = key;
        } else if (args->wepKey == "-") {
            key = ReadSecret("WEP key");
            request["wepKey"] = key;
        }
        // The journal is followed from before the request, so that nothing it causes is missed.
        JournalTail tail(zentrel::sys::machineDir() / "log" / "events.jsonl");
        const auto result = Ask(request);
        zentrel::crypto::ondemand::wipe(key);
        if (request.contains("psk")) request["psk"] = "";
        if (request.contains("wepKey")) request["wepKey"] = "";
        if (!result) return;
        std::printf("%s\n", result->dump().c_str());
        if (!args->bWait) {
            rc = 0;
            return;
        }
        std::fflush(stdout);
        LinkGoal goal;
        goal.ssid = (*result)["ssid"].is_string() ? (*result)["ssid"].get<std::string>() : "";
        // A BSSID is demanded of the link only when the agent matched the target by BSSID;
        // otherwise it stays empty and any access point of that SSID will do.
        if (result->value("by", "") == "bssid") goal.bssid = result->value("bssid", "");
        rc = WaitForUsableLink(tail, goal, args->nTimeout, args->target);
    });
}

}  // namespace zentrel::cli
