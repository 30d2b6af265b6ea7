// --wait of join and profile activate: the journal the agent writes as things happen tells when
// the link is usable, or why it is not.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "CliAgent.h"
#include "CliJournal.h"
#include "platform/system/EventJournal.h"

namespace zentrel::cli {

namespace {

// Follows the agent's journal file and turns its events into one exit code. JournalTail remembers
// a place in the file, so it has to be created before the request whose effects are awaited; its
// Poll then returns the events added since, even across a rotation. WaitForUsableLink feeds them
// to a few flags: settings applied, associated, authenticated. It returns 0 when the flags the
// security type needs are set together, and 1 on a final verdict, on other settings or at the
// deadline.
constexpr auto kPollEvery = std::chrono::milliseconds(10);

// Gives 0 for a file that cannot be examined and then leaves *size untouched, so the caller has to
// initialise it.
std::uintmax_t InodeOf(const std::filesystem::path& file, std::uintmax_t* size = nullptr) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    if (size) *size = static_cast<std::uintmax_t>(st.st_size);
    return static_cast<std::uintmax_t>(st.st_ino);
}

// The supplicant's verdicts that end a wait: nothing more will come of these settings by itself.
bool IsFailure(const std::string& status) {
    // Any other status, including ones not known here, lets the wait go on.
    return status == "wrong-key" || status == "server-not-trusted" || status == "credentials-rejected" ||
           status == "no-server" || status == "timeout" || status == "access-point-not-trusted";
}

// Settings whose link is usable only once the supplicant has opened the port.
bool NeedsSupplicant(const std::string& security) {
    // rfind(x, 0) == 0 tests for a prefix, while "PSK" may stand anywhere. A text such as "WEP"
    // matches none of these, and association alone is then enough.
    return security.find("PSK") != std::string::npos || security.rfind("WPA (", 0) == 0 ||
           security.rfind("WPA2 (", 0) == 0 || security.rfind("802.1X", 0) == 0;
}

// A member of an event as text ("" when absent; numbers as written).
std::string EventText(const nlohmann::json& e, const char* name) {
    const auto it = e.find(name);
    if (it == e.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

JournalTail::JournalTail(std::filesystem::path file) : file_(std::move(file)) {
    // Starting at the present size skips the entries written earlier. For a missing file inode_
    // becomes 0, which Poll does not take for a rotation when the file appears.
    inode_ = InodeOf(file_, &offset_);
}

void JournalTail::ReadFrom(const std::filesystem::path& file, std::uintmax_t from,
                           std::vector<nlohmann::json>& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(from));
    std::string text(std::istreambuf_iterator<char>(in), {});
    // Counts the bytes just read before partial_ is put in front, since those were counted by an
    // earlier read. If one read ends in "B" without a newline and the next brings "C" and a
    // newline, the line parsed is "BC".
    offset_ = from + text.size();
    text = partial_ + text;
    partial_.clear();
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        // With exceptions turned off a broken line yields a discarded value, which is not an
        // object and is passed over.
        auto event = nlohmann::json::parse(text.substr(begin, end - begin), nullptr, false);
        if (event.is_object()) out.push_back(std::move(event));
    }
    partial_ = text.substr(begin);
}

std::vector<nlohmann::json> JournalTail::Poll() {
    std::vector<nlohmann::json> out;
    std::uintmax_t size = 0;
    const std::uintmax_t inode = InodeOf(file_, &size);
    if (inode != inode_ && inode_ != 0) {
        // Rotated: the rest of the file we read is now the first rotated one.
        ReadFrom(file_.string() + ".1", offset_, out);
        partial_.clear();
        offset_ = 0;
    }
    // If the file is briefly gone during a rotation, inode is 0 here: the old rest has been read
    // already, and a later Poll reads the new file from its start.
    inode_ = inode;
    if (inode != 0 && size > offset_) ReadFrom(file_, offset_, out);
    return out;
}

void AddWaitOptions(CLI::App& cmd, bool& bWait, int& nTimeout) {
    cmd.add_flag("--wait", bWait,
                 "wait until the link is usable: associated, and with WPA, WPA2 or 802.1X authenticated with "
                 "the port open; exit 1 with the reason when it is not");
    cmd.add_option("--timeout", nTimeout, "how long --wait waits, in seconds (default 30)")
        ->check(CLI::Range(1, 3600));
}

int WaitForUsableLink(JournalTail& tail, const LinkGoal& goal, int nTimeoutSeconds,
                      const std::string& strWhat) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nTimeoutSeconds);
    std::vector<nlohmann::json> seen;  // everything since the request, for the sentences' context
    // Needs an event in seen, which holds because the calls come after push_back; the last
    // sentence is the one for the event at hand.
    const auto sentenceOf = [&seen] { return JournalSentences(seen).back(); };
    bool bApplied = false, bNeedsSupplicant = false, bAssociated = false, bAuthenticated = false;
    std::string strLastProblem, strSsid, strBssid, strSecurity;
    for (;;) {
        for (const auto& e : tail.Poll()) {
            seen.push_back(e);
            const std::string kind = EventText(e, "event");
            const std::string ssid = EventText(e, "ssid"), bssid = EventText(e, "bssid");
            if (kind == "applied" || kind == "join") {
                // The request's own settings come first; the monitor may apply them again when the
                // link is lost, but any others replace them.
                if (bApplied) {
                    if (kind == "applied" && ssid == strSsid && bssid == strBssid &&
                        EventText(e, "security") == strSecurity) {
                        // The link starts anew, so an earlier association or authentication must
                        // not count for it.
                        bAssociated = bAuthenticated = false;
                        continue;
                    }
                    std::fprintf(stderr, "zentrel-cli: other settings were applied meanwhile: %s\n",
                                 sentenceOf().c_str());
                    return 1;
                }
                // Settings other than the goal's are passed over until the right ones appear; an
                // empty goal.bssid accepts any access point.
                if (!goal.bAnySettings && (ssid != goal.ssid || (!goal.bssid.empty() && bssid != goal.bssid)))
                    continue;
                bApplied = true;
                strSsid = ssid;
                strBssid = bssid;
                strSecurity = EventText(e, "security");
                bNeedsSupplicant = NeedsSupplicant(strSecurity);
            } else if (!bApplied) {
                // Until the settings are applied, events may still concern the previous link.
                continue;
            } else if (kind == "associated") {
                bAssociated = (strSsid.empty() || ssid == strSsid) && (strBssid.empty() || bssid == strBssid);
            } else if (kind == "link-lost" || kind == "adapter-removed") {
                bAssociated = false;
                // A lost link does not end the wait, as it may come back; the sentence is kept for
                // the timeout message.
                strLastProblem = sentenceOf();
            } else if (kind == "supplicant") {
                const std::string status = EventText(e, "status");
                bAuthenticated = status == "authenticated";
                if (IsFailure(status)) {
                    std::fprintf(stderr, "zentrel-cli: %s\n", sentenceOf().c_str());
                    return 1;
                }
            }
        }
        // Tested after the whole batch, so a link gained and lost within one Poll does not pass,
        // and before the deadline, so the last batch still counts.
        if (bApplied && bAssociated && (!bNeedsSupplicant || bAuthenticated)) return 0;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kPollEvery);
    }
    std::fprintf(stderr, "zentrel-cli: %s is not usable within %d s%s%s\n", strWhat.c_str(), nTimeoutSeconds,
                 strLastProblem.empty() ? "" : ": ", strLastProblem.c_str());
    return 1;
}

}  // namespace zentrel::cli
