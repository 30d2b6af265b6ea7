// The link over time as a user sees it: the connection report of a story opened in a real browser
// (headless chromium, read through its DOM), the terminal monitor in tmux, and diagnose's words.
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "../AgentStoryFixture.h"

namespace zentrel::e2e {
namespace {

using json = nlohmann::json;

// The ui commands find a window by this title and a control inside it by its number, so both must
// match what the agent shows.
constexpr const char* kSheet = "Zentrel Wireless Client Utility";
constexpr int kRadioButton = 1006;

// A program found on PATH, or "".
std::string OnPath(const std::string& name) {
    // With PATH unset the two standard directories are searched instead of dereferencing a null
    // pointer.
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // The last entry has no colon after it, so the end is clamped to the string's size. For
    // "/usr/bin:/bin" (13 characters) the entries are 0 to 8 and 9 to 13; then from becomes 14 and
    // the loop ends.
    for (std::size_t from = 0; from <= dirs.size();) {
        const std::size_t to = std::min(dirs.find(':', from), dirs.size());
        const fs::path p = fs::path(dirs.substr(from, to - from)) / name;
        // An empty entry, as in "a::b", would make the name relative to the current directory, so
        // it is skipped.
        if (!dirs.substr(from, to - from).empty() && ::access(p.c_str(), X_OK) == 0) return p.string();
        from = to + 1;
    }
    return {};
}

// Adds to the agent fixture what these stories poll: diagnose's verdict, the association and the
// journal. Each helper runs a fresh command, so it can be called repeatedly inside waitFor.
class HistoryStory : public AgentStoryFixture {
protected:
    HistoryStory() : AgentStoryFixture("history") {}

    // Folds the process's exit code into the parsed answer, so a story checks the verdict and the
    // exit code of the same run. Output that is not JSON gives a discarded value without an "exit"
    // field instead of an exception.
    json diagnose() {
        const Result r = cli({"diagnose", "--json"});
        json j = json::parse(r.out, nullptr, false);
        if (j.is_object()) j["exit"] = r.exit;
        return j;
    }
    // A matching SSID alone is not enough: the BSSID must be filled in too. Given a bssid, the
    // link must be to that very access point, written with dashes as the agent reports it.
    bool associatedWith(const std::string& ssid, const std::string& bssid = {}) {
        const json s = status();
        return s.is_object() && s["ssid"] == ssid && !s.value("bssid", "").empty() &&
               (bssid.empty() || s["bssid"] == bssid);
    }
    bool journalHas(const std::string& needle) {
        return cli({"events"}).out.find(needle) != std::string::npos;
    }
    // Runs chromium headless on `page` with `args` (its sandbox needs a user other than root).
    Result chromium(const fs::path& page, std::vector<std::string> args) {
        const std::string bin = OnPath("chromium");
        // The browser's profile lives in the test's own directory, so a run neither reads nor
        // changes the profile of the user who starts it.
        std::vector<std::string> all = {"--headless",
                                        "--disable-gpu",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--disable-quic",
                                        "--user-data-dir=" + (base_ / "chromium").string()};
        if (::geteuid() == 0) all.push_back("--no-sandbox");
        // The caller's options come after the common ones and the page last, as the one argument
        // that is not an option.
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("file://" + page.string());
        return run(bin, all);
    }
};

// Each step leaves an entry in the journal and waits for it before the next begins; the report
// made at the end is then searched for all of them. A step added or moved here changes what the
// later checks on sessions, reasons and failures find.
TEST_F(HistoryStory, TheReportOfAnAfternoonTellsWhatHappenedAndReadsInABrowser) {
    ASSERT_FALSE(OnPath("chromium").empty()) << "chromium is installed by scripts/install-deps";
    ASSERT_NO_FATAL_FAILURE(init());
    ASSERT_NO_FATAL_FAILURE(startServing());
    // A neighbour whose name is markup: the page shows it, never runs it.
    ASSERT_EQ(
        sim({"ctl", "bss", "add",
             R"({"ssid":"<script>alert(1)</script>","bssid":"02:5A:00:00:0F:01","channel":3,"rssi":-60})"})
            .exit,
        0);
    // A wrong pass-phrase first.
    seed("SSID", "Zentrel-WPA2");
    seed("AuthenType", "7");
    seed("Encryption", "6");
    // The pass-phrase goes in as input, with "-" in its place among the arguments. It is set
    // before the agent starts, so the first association already uses it.
    ASSERT_EQ(run(ZENTREL_REG_BIN, {"set", kAdapterKey, "WPAPSK", "REG_SZ", "-"}, "not-the-passphrase").exit,
              0);
    ASSERT_NO_FATAL_FAILURE(startAgent());
    // Diagnose is asked only once the refusal is in the journal; sooner, it could describe an
    // attempt still under way.
    ASSERT_TRUE(waitFor([&] { return journalHas("was refused"); }, std::chrono::seconds(30)))
        << cli({"events"}).out;
    const json refused = diagnose();
    EXPECT_EQ(refused["exit"], 1);
    EXPECT_EQ(refused["problem"], "passphrase-refused") << refused.dump();
    EXPECT_NE(refused["next"].get<std::string>().find("zentrel-cli join Zentrel-WPA2 --psk -"),
              std::string::npos);

    // Then the open network, and its access point lost.
    ASSERT_EQ(cli({"join", "Zentrel-Open"}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return associatedWith("Zentrel-Open"); }, std::chrono::seconds(30)))
        << status().dump();
    // The agent may pick either access point of the open network, so the story reads which one it
    // took and calls the other one second.
    const std::string first = status()["bssid"];
    const std::string second = first == "02-5A-00-00-01-01" ? "02-5A-00-00-01-02" : "02-5A-00-00-01-01";
    // The agent writes addresses with dashes, the simulator's commands here take colons:
    // 02-5A-00-00-01-01 becomes 02:5A:00:00:01:01.
    auto colons = [](std::string b) {
        std::replace(b.begin(), b.end(), '-', ':');
        return b;
    };
    ASSERT_TRUE(waitFor([&] { return diagnose().value("ok", false); })) << diagnose().dump();
    ASSERT_EQ(sim({"ctl", "bss", "remove", colons(first)}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return journalHas("access point is gone"); }, std::chrono::seconds(30)))
        << cli({"events"}).out;
    // The user joins again, now the other access point of the network.
    ASSERT_EQ(cli({"survey", "--rescan"}).exit, 0);
    ASSERT_EQ(cli({"join", "Zentrel-Open"}).exit, 0);
    // Naming the address matters: the SSID alone would also match a stale status that still shows
    // the removed access point.
    ASSERT_TRUE(waitFor([&] { return associatedWith("Zentrel-Open", second); }, std::chrono::seconds(40)))
        << status().dump();

    // The radio turned off on the Advanced page while associated, and on again.
    ASSERT_EQ(cli({"open"}).exit, 0);
    ASSERT_EQ(cli({"ui", "tab", kSheet, "Advanced"}).exit, 0);
    // The same control switches the radio off and on, so this click and the later one must stay a
    // pair with the off state confirmed between them.
    ASSERT_EQ(cli({"ui", "click", kSheet, std::to_string(kRadioButton)}).exit, 0);
    // The default is true, so an answer without the field does not pass for a radio turned off;
    // the wait for it to come back defaults to false for the same reason.
    ASSERT_TRUE(waitFor([&] { return status().value("radioOn", true) == false; })) << status().dump();
    const json off = diagnose();
    EXPECT_EQ(off["exit"], 1);
    EXPECT_EQ(off["problem"], "radio-off") << off.dump();
    ASSERT_TRUE(waitFor([&] { return journalHas("the radio was turned off"); })) << cli({"events"}).out;
    // On again, the utility applies the stored settings (the WPA2 network); the user joins again.
    ASSERT_EQ(cli({"ui", "click", kSheet, std::to_string(kRadioButton)}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return status().value("radioOn", false); })) << status().dump();
    ASSERT_EQ(cli({"join", "Zentrel-Open"}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return associatedWith("Zentrel-Open", second); }, std::chrono::seconds(40)))
        << status().dump();

    // And the second access point lost too.
    const std::size_t gone = cli({"events"}).out.find("access point is gone");
    ASSERT_EQ(sim({"ctl", "bss", "remove", colons(second)}).exit, 0);
    // The journal already holds this sentence from the first loss. While there is one such entry,
    // find and rfind give the same offset; a second entry moves rfind away from it, which is what
    // ends the wait.
    ASSERT_TRUE(waitFor([&] { return cli({"events"}).out.rfind("access point is gone") != gone; },
                        std::chrono::seconds(30)))
        << cli({"events"}).out;

    const fs::path page = base_ / "report.html";
    const Result made = cli({"report", "--since", "1h", "-o", page.string()});
    ASSERT_EQ(made.exit, 0) << made.err;
    const std::string html = slurp(page);
    // Self-contained: nothing is fetched from anywhere.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // The neighbour's name must appear as escaped text; its absence would mean that it was
    // dropped, not that it was escaped.
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    // Matches a src or href whose value, quoted or not, starts with http:, https: or two slashes.
    // A link within the page, such as href="#journal", does not match.
    EXPECT_EQ(std::regex_search(html, std::regex(R"((src|href)\s*=\s*['"]?(https?:|//))")), false);
    EXPECT_EQ(html.find("not-the-passphrase"), std::string::npos);

    // The DOM is printed after the browser has parsed the page, so a "<script" found in it would
    // be a real element; escaped text is written out as &lt;script again.
    const Result dom = chromium(page, {"--dump-dom"});
    ASSERT_EQ(dom.exit, 0) << dom.err;
    const std::string& d = dom.out;
    EXPECT_EQ(d.find("<script"), std::string::npos);
    for (const char* needle :
         {"id=\"summary\"", "id=\"sessions\"", "id=\"signal\"", "id=\"channels\"", "id=\"journal\"",
          "id=\"adapter\"", "Zentrel-WPA2", "Zentrel-Open", "was refused", "the access point is gone",
          "the radio was turned off", "Authentication failures by network", "polyline", "class=\"network\""})
        EXPECT_NE(d.find(needle), std::string::npos) << needle;
    // The matches point into d, so the string they were found in has to outlive them; the session
    // table is copied out before m is reused.
    std::smatch m;
    // [\s\S] is used because a dot does not match a line break, and the lazy *? stops at the first
    // closing tag instead of running on into later tables.
    ASSERT_TRUE(std::regex_search(d, m, std::regex(R"(<table id="session-list">[\s\S]*?</table>)")));
    const std::string sessions = m[0];
    EXPECT_NE(sessions.find(first), std::string::npos) << sessions;
    EXPECT_NE(sessions.find(second), std::string::npos) << sessions;
    ASSERT_TRUE(std::regex_search(d, m, std::regex(R"(<table id="reasons">[\s\S]*?</table>)")));
    EXPECT_NE(std::string(m[0]).find("the radio was turned off"), std::string::npos) << m[0];
    // Captures the number in the cell right after the network's name. It is checked as at least 1,
    // since the agent may have tried the wrong pass-phrase more than once.
    ASSERT_TRUE(std::regex_search(
        d, m, std::regex(R"(<table id="auth-failures">[\s\S]*?Zentrel-WPA2</td><td>(\d+))")));
    EXPECT_GE(std::stoi(m[1]), 1);

    // The picture, to look at.
    const fs::path shot = fs::path(ZENTREL_ARTIFACTS) / "report.png";
    fs::create_directories(shot.parent_path());
    // A screenshot covers the window, not the whole page, hence the tall window.
    const Result png =
        chromium(page, {"--window-size=1000,2600", "--hide-scrollbars", "--screenshot=" + shot.string()});
    EXPECT_EQ(png.exit, 0) << png.err;
    // A missing file counts as 0 bytes, because file_size would throw; the lower bound rejects a
    // picture with next to nothing in it.
    EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 20000u);
}

TEST_F(HistoryStory, WatchFollowsTheLinkInTmuxAndLeavesTheTerminalAsItWas) {
    const std::string tmux = OnPath("tmux");
    ASSERT_FALSE(tmux.empty()) << "tmux is installed by scripts/install-deps";
    ASSERT_NO_FATAL_FAILURE(init());
    ASSERT_NO_FATAL_FAILURE(startServing());
    seed("SSID", "Zentrel-Open");
    ASSERT_NO_FATAL_FAILURE(startAgent());
    ASSERT_TRUE(waitFor([&] { return associatedWith("Zentrel-Open"); }, std::chrono::seconds(30)))
        << status().dump();

    // A tmux server of this test's own, ended with the test.
    const std::string sock = (base_ / "tmux.sock").string();
    // Every tmux command has to name the same socket, or it would talk to the user's own server
    // instead.
    auto t = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-S", sock});
        return run(tmux, args);
    };
    // The shell ignores Ctrl-C while the monitor runs, as an interactive one does.
    const std::string command = "trap '' INT; env ZENTREL_MACHINE='" + machine_.string() + "' '" +
                                ZENTREL_CLI_BIN + "' watch --interval 0.3; echo WATCH-EXIT=$?; sleep 120";
    // The user's tmux configuration is left out and the size is fixed, so the layout is the same
    // everywhere. The sleep at the end of the command keeps the pane alive after the monitor
    // exits; without it the session would close before its last screen could be read.
    ASSERT_EQ(t({"-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "34", "sh", "-c", command}).exit,
              0);
    auto screen = [&] { return t({"capture-pane", "-p"}).out; };
    EXPECT_TRUE(waitFor([&] { return screen().find("SSID: Zentrel-Open") != std::string::npos; }))
        << screen();
    EXPECT_TRUE(waitFor([&] { return screen().find("Signal, -100 to -20 dBm") != std::string::npos; }))
        << screen();
    // tmux reports 1 while a program draws on the terminal's alternate screen, the one that gives
    // back the earlier contents when it is left.
    EXPECT_EQ(t({"display-message", "-p", "#{alternate_on}"}).out, "1\n");

    // A smaller window is drawn anew within its width.
    ASSERT_EQ(t({"resize-window", "-x", "60", "-y", "30"}).exit, 0);
    // The title is required first, as an empty or half-drawn screen would pass the width check.
    EXPECT_TRUE(waitFor([&] {
        const std::string s = screen();
        if (s.find("Zentrel link monitor") == std::string::npos) return false;
        std::istringstream lines(s);
        for (std::string l; std::getline(lines, l);)
            if (l.size() > 60 * 3) return false;  // bytes: a row of block characters takes three each
        return true;
    })) << screen();

    // A roam is followed.
    ASSERT_EQ(sim({"ctl", "bss", "remove",
                   status()["bssid"] == "02-5A-00-00-01-01" ? "02:5A:00:00:01:01" : "02:5A:00:00:01:02"})
                  .exit,
              0);
    EXPECT_TRUE(waitFor(
        [&] {
            return screen().find("02-5A-00-00-01-02") != std::string::npos ||
                   screen().find("was lost") != std::string::npos;
        },
        std::chrono::seconds(40)))
        << screen();

    // A signal ignored by the shell stays ignored in the programs it starts, so the monitor ends
    // here only if it handles Ctrl-C itself.
    ASSERT_EQ(t({"send-keys", "C-c"}).exit, 0);
    EXPECT_TRUE(waitFor([&] { return screen().find("WATCH-EXIT=0") != std::string::npos; })) << screen();
    // The alternate screen has been left (0) and the cursor is visible again (1).
    EXPECT_EQ(t({"display-message", "-p", "#{alternate_on} #{cursor_flag}"}).out, "0 1\n");
    EXPECT_EQ(screen().find("Signal, -100"), std::string::npos);  // the monitor's screen is gone
    // Ends the shell too, which would otherwise sit in its sleep.
    t({"kill-server"});
}

// Goes from no agent to a good link, then takes away the network and last the adapter. Each fault
// is added on top of the one before, so the order decides which problem diagnose has to name.
TEST_F(HistoryStory, DiagnoseSaysWhatIsWrongInWordsWithTheNextStep) {
    ASSERT_NO_FATAL_FAILURE(init());
    // No agent: said so, with how to start it.
    json j = diagnose();
    EXPECT_EQ(j["exit"], 1);
    EXPECT_EQ(j["problem"], "agent-not-running") << j.dump();

    ASSERT_NO_FATAL_FAILURE(startServing());
    seed("SSID", "Zentrel-Open");
    ASSERT_NO_FATAL_FAILURE(startAgent());
    ASSERT_TRUE(waitFor([&] { return diagnose().value("ok", false); }, std::chrono::seconds(30)))
        << diagnose().dump();
    EXPECT_EQ(diagnose()["exit"], 0);
    const Result words = cli({"diagnose"});
    EXPECT_EQ(words.exit, 0);
    EXPECT_NE(words.out.find("The link to Zentrel-Open is good."), std::string::npos) << words.out;

    // The network gone out of range: the strongest others are named.
    ASSERT_EQ(sim({"ctl", "bss", "remove", "02:5A:00:00:01:01"}).exit, 0);
    // Both access points must go; with one left the network would still be in range.
    ASSERT_EQ(sim({"ctl", "bss", "remove", "02:5A:00:00:01:02"}).exit, 0);
    ASSERT_EQ(cli({"rescan"}).exit, 0);
    ASSERT_TRUE(
        waitFor([&] { return diagnose().value("problem", "") == "not-in-range"; }, std::chrono::seconds(40)))
        << diagnose().dump();
    j = diagnose();
    EXPECT_EQ(j["exit"], 1);
    EXPECT_NE(j["next"].get<std::string>().find("Zentrel-WPA2"), std::string::npos) << j.dump();

    // The adapter unplugged.
    ASSERT_EQ(sim({"ctl", "unplug", "qb50-0"}).exit, 0);
    // The network is still gone at this point, so the missing adapter has to take precedence over
    // "not-in-range".
    ASSERT_TRUE(waitFor([&] { return diagnose().value("problem", "") == "adapter-missing"; }))
        << diagnose().dump();
}

}  // namespace
}  // namespace zentrel::e2e
