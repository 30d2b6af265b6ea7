// watch: the link live in the terminal, in plain ANSI: signal, noise and throughput as moving
// graphs from the agent's link history, the link's state from the agent, the journal's last
// entries. It leaves the terminal as it found it, whatever ends it.
#include "CliWatch.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "CliAgent.h"
#include "platform/system/EventJournal.h"
#include "platform/system/LinkHistoryFiles.h"
#include "platform/system/Machine.h"

namespace zentrel::cli {

namespace {

// Redraws a full-screen view of the link until a signal ends it. Watch installs the signal
// handlers, lets Terminal switch the screen, then alternates between writing a Frame and waiting
// in short steps. Frame asks the agent for its status and has Sources take in what the history and
// journal files gained, then lays everything out as one string. The handlers just set the two
// flags here; the loop notices them and returns normally, which lets Terminal's destructor restore
// the terminal.
volatile std::sig_atomic_t g_bStop = 0;
volatile std::sig_atomic_t g_bResized = 0;

void OnStop(int) {
    g_bStop = 1;
}
void OnResize(int) {
    g_bResized = 1;
}

// Text from outside (an SSID) never reaches the terminal as a control sequence.
std::string Printable(const std::string& s) {
    std::string out;
    // The unsigned type matters: as signed char the bytes of UTF-8 letters would be negative and
    // fall below 0x20. An escape byte (0x1B) comes out as "?", while bytes from 0x80 up pass
    // unchanged.
    for (const unsigned char c : s) out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    return out;
}

// At most `cols` columns of `s` (UTF-8: continuation bytes take no column), padded with blanks.
std::string Fit(const std::string& s, int cols) {
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const bool bLead = (c & 0xC0) != 0x80;
        // Stops only at the start of a character, so the continuation bytes of the last one that
        // fits still follow it. With cols 2, "éab" gives "éa": three bytes, two columns.
        if (bLead && used == cols) break;
        out += static_cast<char>(c);
        used += bLead;
    }
    return out + std::string(static_cast<std::size_t>(std::max(0, cols - used)), ' ');
}

// A graph of `values` (newest last, one column each), `rows` high, scaled to [lo, hi].
std::vector<std::string> Graph(const std::vector<double>& values, int cols, int rows, double lo, double hi) {
    static const char* const kEighths[] = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
    std::vector<std::string> lines(static_cast<std::size_t>(rows));
    // With more values than columns the oldest are left out: 100 values on 78 columns start at
    // index 22. With fewer, pad shifts the graph so that the newest value stays at the right edge.
    const std::size_t first = values.size() > static_cast<std::size_t>(cols) ? values.size() - cols : 0;
    const int pad = cols - static_cast<int>(values.size() - first);
    for (int r = 0; r < rows; ++r) {
        // r counts from the bottom of the graph, while lines[0] is its top.
        std::string& line = lines[static_cast<std::size_t>(rows - 1 - r)];
        line.assign(static_cast<std::size_t>(std::max(0, pad)), ' ');
        for (std::size_t i = first; i < values.size(); ++i) {
            // A missing value still takes its column, so the graphs drawn from the same records
            // stay aligned.
            if (std::isnan(values[i])) {
                line += ' ';
                continue;
            }
            // hi has to be greater than lo, or this divides by zero; values outside the range are
            // drawn at its edge.
            const double f = std::clamp((values[i] - lo) / (hi - lo), 0.0, 1.0);
            // The height in eighths of a row, less what the rows below cover. For -52 on -100 to
            // -20 with 4 rows, f is 0.6 and the height 19: rows 0 and 1 get 8 after clamping, row
            // 2 gets 3 and row 3 stays blank.
            const int eighths = static_cast<int>(std::lround(f * rows * 8)) - r * 8;
            line += kEighths[std::clamp(eighths, 0, 8)];
        }
    }
    return lines;
}

// NAN stands for "not known" and carries through sums, so a record lacking one byte counter has no
// total either.
double Number(const nlohmann::json& r, const char* name) {
    const auto it = r.find(name);
    return it != r.end() && it->is_number() ? it->get<double>() : NAN;
}

// Holds the terminal's changed state for as long as the object lives. The input settings are
// touched only if standard input is a terminal whose settings could be read; bTty_ tells the
// destructor whether saved_ holds anything to put back.
class Terminal {
public:
    Terminal() {
        bTty_ = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (bTty_) {
            termios raw = saved_;
            // Without ICANON typed keys can be read at once and dropped, instead of waiting for
            // Return. ISIG is left alone, so Ctrl-C still raises SIGINT.
            raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        }
        // Switches to the alternate screen and hides the cursor, so the user's earlier output
        // comes back when the destructor undoes both.
        Write("\x1b[?1049h\x1b[?25l");
    }
    ~Terminal() {
        Write("\x1b[?25h\x1b[?1049l");
        if (bTty_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    // A short write continues where it stopped; on an error the rest of the text is dropped rather
    // than tried forever.
    static void Write(const std::string& s) {
        std::size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, s.data() + done, s.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    static std::pair<int, int> Size() {
        winsize ws{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
            return {ws.ws_col, ws.ws_row};
        // Used when standard output has no size to tell, as with a pipe.
        return {80, 24};
    }

private:
    termios saved_{};
    bool bTty_ = false;
};

// The whole lines appended to a journal-style file since the last look. A file replaced by a
// rotation (another inode) or cut shorter is read again from its start.
class LineFollower {
public:
    explicit LineFollower(std::filesystem::path path) : path_(std::move(path)) {}

    // Reads from offset_ to the size stat reported and returns the lines that parse as JSON
    // objects. A missing file gives an empty list and changes nothing, so polling may begin before
    // the file exists.
    std::vector<nlohmann::json> poll() {
        std::vector<nlohmann::json> out;
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0) return out;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        // inode_ starts at 0, so the first look at a file begins at its start as well.
        if (st.st_ino != inode_ || size < offset_) offset_ = 0;
        inode_ = st.st_ino;
        if (size == offset_) return out;
        std::ifstream in(path_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string chunk(size - offset_, '\0');
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // Cuts the buffer to what was really read. If the file could not be opened that is
        // nothing, and the search for a newline below ends the call.
        chunk.resize(static_cast<std::size_t>(in.gcount()));
        // A line still being written waits for the next look.
        const auto end = chunk.rfind('\n');
        if (end == std::string::npos) return out;
        // Moves just past the last newline, leaving an unfinished line to be read again. From
        // offset 100, a chunk of a 7-byte line, its newline and three more bytes moves it to 108.
        offset_ += end + 1;
        std::istringstream lines(chunk.substr(0, end + 1));
        for (std::string line; std::getline(lines, line);) {
            auto record = nlohmann::json::parse(line, nullptr, false);
            if (record.is_object()) out.push_back(std::move(record));
        }
        return out;
    }

private:
    std::filesystem::path path_;
    ino_t inode_ = 0;
    std::uint64_t offset_ = 0;
};

// What the view shows of the journal and the link history, read once whole and then only as it
// grows: a redraw each second does not parse megabytes again.
class Sources {
public:
    Sources() : history_(history_path()), journal_(journal_path()) {
        // The highest number is the oldest file, so counting down adds the records in order of
        // time. The live files are left to the first Refresh, which appends them after these.
        for (int i = zentrel::sys::kHistoryKeptFiles - 1; i >= 1; --i) AddHistory(Rotated(history_path(), i));
        for (int i = zentrel::sys::kJournalKeptFiles - 1; i >= 1; --i)
            for (auto& e : LineFollower(Rotated(journal_path(), i)).poll()) events_.push_back(std::move(e));
    }
    void Refresh(long long nowMs) {
        AddHistory(history_.poll());
        auto fresh = journal_.poll();
        // bNarrated_ makes the first call tell the entries of the rotated files even when the live
        // journal has nothing to add.
        if (!fresh.empty() || !bNarrated_) {
            for (auto& e : fresh) events_.push_back(std::move(e));
            // The sentences name the network earlier entries set: told again from the start.
            sentences_ = JournalSentences(events_);
            bNarrated_ = true;
        }
        // The times are compared as text, which works as long as the records carry journalTime's
        // format and it sorts by time. A record without a time compares as empty and is dropped
        // once it is at the front.
        const std::string from = zentrel::sys::journalTime(nowMs - kWindowMs);
        while (!links_.empty() && links_.front().value("time", std::string()) < from) links_.pop_front();
    }
    const std::deque<nlohmann::json>& links() const { return links_; }
    const std::vector<nlohmann::json>& events() const { return events_; }
    const std::vector<std::string>& sentences() const { return sentences_; }

private:
    static constexpr long long kWindowMs = 15 * 60 * 1000;
    static std::filesystem::path history_path() { return zentrel::sys::linkHistoryFile(); }
    static std::filesystem::path journal_path() { return zentrel::sys::machineDir() / "log" / "events.jsonl"; }
    static std::filesystem::path Rotated(const std::filesystem::path& live, int n) {
        return live.string() + "." + std::to_string(n);
    }
    void AddHistory(std::vector<nlohmann::json> records) {
        for (auto& r : records)
            if (r.value("kind", std::string()) == "link") links_.push_back(std::move(r));
    }
    // The follower lives for this one call: a rotated file is read whole, once, and not watched.
    void AddHistory(const std::filesystem::path& rotated) { AddHistory(LineFollower(rotated).poll()); }

    LineFollower history_, journal_;
    std::deque<nlohmann::json> links_;
    std::vector<nlohmann::json> events_;
    std::vector<std::string> sentences_;
    bool bNarrated_ = false;
};

// Builds the whole screen as one string, which Watch writes over the old one without clearing it
// first, so the picture does not flicker. Lines are collected in out and cut to the terminal's
// size at the end. links is copied after Refresh, so the header and the graphs show the same
// records.
std::string Frame(int cols, int rows, Sources& sources) {
    std::vector<std::string> out;
    const long long now = zentrel::sys::journalNowMs();
    std::string why;
    const auto status = AskQuietly({{"cmd", "status"}}, why);
    sources.Refresh(now);
    const std::vector<nlohmann::json> links(sources.links().begin(), sources.links().end());

    out.push_back("\x1b[1mZentrel link monitor\x1b[0m  " + LocalClockText(now) + "  (Ctrl-C ends)");
    if (!status || !status->is_object()) {
        out.push_back("The utility is not running: " + why);
    } else {
        const auto& s = *status;
        const std::string link = s.value("link", std::string("unknown"));
        std::string line = "Link: " + link;
        if (!s.value("device", false))
            line = "Link: no adapter";
        else if (!s.value("radioOn", true))
            line = "Link: radio off";
        const bool bUp = link == "good" || link == "normal" || link == "weak" || link == "wep-error";
        if (bUp) {
            line += "   SSID: " + Printable(s.value("ssid", std::string())) +
                    "   BSSID: " + s.value("bssid", std::string());
            if (!links.empty()) {
                const auto& last = links.back();
                if (last.contains("channel")) line += "   Channel: " + last["channel"].dump();
            }
        }
        out.push_back(line);
        if (bUp && !links.empty()) {
            const auto& last = links.back();
            std::string levels = "Signal: " + last.value("rssi", nlohmann::json(0)).dump() + " dBm (" +
                                 last.value("signal", nlohmann::json(0)).dump() + " %)";
            if (last.contains("noise")) levels += "   Noise: " + last["noise"].dump() + " dBm";
            if (last.contains("txRate")) levels += "   Tx rate: " + last["txRate"].dump() + " Mb/s";
            if (last.contains("rxRate")) levels += "   Rx rate: " + last["rxRate"].dump() + " Mb/s";
            out.push_back(levels);
        } else {
            // Stands in for the levels line, so the graphs do not move up when the link goes down.
            out.push_back("");
        }
    }

    const int graphCols = std::max(10, cols - 2);
    // For 24 rows this gives (24 - 14) / 3 = 3 rows a graph. Three header lines, three graphs of 1
    // + 3 lines and the events title make 16, which leaves 8 for events.
    const int graphRows = std::max(2, std::min(6, (rows - 14) / 3));
    std::vector<double> signal, noise, throughput;
    for (std::size_t i = 0; i < links.size(); ++i) {
        signal.push_back(Number(links[i], "rssi"));
        noise.push_back(Number(links[i], "noise"));
        // Stays NAN for the first record, which has no earlier one to compare with. Otherwise it
        // is the growth of both counters per second in units of 1024 bytes: 512000 bytes in 2 s
        // give 250.
        double kbps = NAN;
        if (i > 0) {
            const double t0 = Number(links[i - 1], "txBytes") + Number(links[i - 1], "rxBytes");
            const double t1 = Number(links[i], "txBytes") + Number(links[i], "rxBytes");
            const double dt =
                static_cast<double>(
                    zentrel::cli::JournalTimeMs(links[i].value("time", std::string())).value_or(0) -
                    zentrel::cli::JournalTimeMs(links[i - 1].value("time", std::string())).value_or(0)) /
                1000.0;
            // Counters wrap and restart: a fall is no throughput.
            if (!std::isnan(t0) && !std::isnan(t1) && t1 >= t0 && dt > 0) kbps = (t1 - t0) / dt / 1024.0;
        }
        throughput.push_back(kbps);
    }
    // Starting at 1 keeps the scale's upper end above 0 when the link is idle or nothing is known,
    // as Graph divides by the range.
    double peak = 1;
    for (double v : throughput)
        if (!std::isnan(v)) peak = std::max(peak, v);
    auto section = [&](const std::string& title, const std::vector<double>& values, double lo, double hi) {
        out.push_back("\x1b[1m" + title + "\x1b[0m");
        for (auto& l : Graph(values, graphCols, graphRows, lo, hi)) out.push_back(" " + l);
    };
    section("Signal, -100 to -20 dBm", signal, -100, -20);
    section("Noise, -110 to -50 dBm", noise, -110, -50);
    char peakText[48];
    std::snprintf(peakText, sizeof peakText, "Throughput, 0 to %.1f kB/s", peak);
    section(peakText, throughput, 0, peak);

    out.push_back("\x1b[1mLast events\x1b[0m");
    const auto& events = sources.events();
    const auto& sentences = sources.sentences();
    // Counted after everything above is in out, so the events take the rows left over. On a very
    // small terminal it is still 1, and the loop over rows below cuts off what does not fit.
    const int room = std::max(1, rows - static_cast<int>(out.size()));
    // Skips the oldest sentences. The same index is used for events below, so JournalSentences has
    // to give one sentence per event, in the same order.
    const std::size_t from = sentences.size() > static_cast<std::size_t>(room) ? sentences.size() - room : 0;
    for (std::size_t i = from; i < sentences.size(); ++i) {
        const auto t = JournalTimeMs(events[i].value("time", std::string()));
        out.push_back((t ? LocalClockText(*t) : std::string("--:--:--")) + " " + Printable(sentences[i]));
    }

    std::string frame = "\x1b[H";
    for (int i = 0; i < rows && i < static_cast<int>(out.size()); ++i) {
        // Bold titles keep their escape codes: they take no columns.
        const std::string& l = out[static_cast<std::size_t>(i)];
        // Fit would count the escape bytes as columns and might cut off the closing code, leaving
        // the lines after it bold.
        const bool bStyled = l.rfind("\x1b[1m", 0) == 0;
        frame += bStyled ? l : Fit(l, cols);
        frame += "\x1b[K";
        // No line break after the bottom row: it would scroll the screen and push the title out.
        if (i + 1 < rows) frame += "\r\n";
    }
    // Clears what a longer earlier frame left below the last line.
    return frame + "\x1b[J";
}

int Watch(double seconds) {
    struct sigaction stop {
    }, resize{};
    stop.sa_handler = OnStop;
    resize.sa_handler = OnResize;
    sigemptyset(&stop.sa_mask);
    sigemptyset(&resize.sa_mask);
    // Installed before Terminal is built, so a signal that comes once the screen has been switched
    // ends the loop instead of the process, and the destructor runs.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &stop, nullptr);
    sigaction(SIGWINCH, &resize, nullptr);
    Terminal terminal;
    Sources sources;
    // Keeps the period between 200 and 60000 ms, so an interval of 0 or below cannot make the loop
    // redraw without pause.
    const int periodMs = static_cast<int>(std::clamp(seconds, 0.2, 60.0) * 1000);
    bool bInput = true;  // typed keys are read and dropped until standard input ends
    while (!g_bStop) {
        const auto [cols, rows] = Terminal::Size();
        if (g_bResized) {
            g_bResized = 0;
            Terminal::Write("\x1b[2J");
        }
        Terminal::Write(Frame(cols, rows, sources));
        // Woken early by a resize or Ctrl-C.
        for (int waited = 0; waited < periodMs && !g_bStop && !g_bResized; waited += 50) {
            pollfd in{STDIN_FILENO, POLLIN, 0};
            // With a count of 0 descriptors poll is a plain 50 ms pause. That is needed once input
            // has ended, because a closed standard input reports ready at once and the wait would
            // be over immediately.
            if (::poll(&in, bInput ? 1 : 0, 50) > 0 && (in.revents & (POLLIN | POLLHUP))) {
                char buf[64];
                // The keys have to be taken out, or poll would keep returning for the same ones;
                // end of input or an error turns reading off for good.
                if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) bInput = false;
            }
        }
    }
    return 0;
}

}  // namespace

void AddWatchCommand(CLI::App& app, int& rc) {
    auto interval = std::make_shared<double>(1.0);
    auto* watch = app.add_subcommand("watch", "a live view of the link in the terminal (Ctrl-C ends it)");
    watch->add_option("--interval", *interval, "seconds between two redraws (default 1)");
    // The view runs inside this callback, so parsing does not return until the user ends it. The
    // interval needs no validator, as Watch limits it.
    watch->callback([&rc, interval] { rc = Watch(*interval); });
}

}  // namespace zentrel::cli
