// report: one self-contained HTML page of the link over a span (no script, no outside file, the
// charts as inline SVG), from the journal, the link history and what the agent knows of the
// adapter and its profiles. Every text from outside (SSIDs, profile names) is escaped.
#include "CliReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "CliAgent.h"
#include "CliLinkModel.h"
#include "platform/system/EventJournal.h"
#include "platform/system/Machine.h"
#include "platform/system/ToolVersion.h"

namespace zentrel::cli {

namespace {

// Horizontal layout shared by the time charts, in SVG units: the plot runs from 150 to 860, which
// is 710 wide, and the left margin holds the network names and the dBm labels.
constexpr double kPlotWidth = 880, kLeft = 150, kRight = 20;

// Replaces both kinds of quote as well, so the result fits in element text and in attributes
// quoted either way. Apply it once, when the text is written out; a second pass would show "&amp;"
// to the reader.
std::string Esc(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    // The bytes must be unsigned: as signed char, the bytes of a UTF-8 letter would be negative,
    // pass the test for control characters and be replaced. As it is, they are copied unchanged.
    for (const unsigned char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // Control characters would make the page unreadable, never more.
                if (c < 0x20 && c != '\t')
                    out += "&#xFFFD;";
                else
                    out += static_cast<char>(c);
        }
    }
    return out;
}

// Drops the milliseconds and uses the time zone of the process. The formatted text must fit in the
// 40 bytes with its terminator, since strftime leaves the buffer undefined when it does not.
std::string LocalTime(long long ms, const char* format = "%Y-%m-%d %H:%M:%S") {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// Shows the two largest units and cuts off the rest without rounding: 93784000 ms is 93784 s, one
// day and 7384 s, and gives "1 d 2 h".
std::string Duration(long long ms) {
    long long s = ms / 1000;
    char buf[48];
    if (s >= 86400)
        std::snprintf(buf, sizeof buf, "%lld d %lld h", s / 86400, (s % 86400) / 3600);
    else if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%lld h %lld min", s / 3600, (s % 3600) / 60);
    else if (s >= 60)
        std::snprintf(buf, sizeof buf, "%lld min %lld s", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld s", s);
    return buf;
}

// Gives coordinates a fixed number of decimals, where the stream's own format could switch to an
// exponent.
std::string Num(double v, int decimals = 1) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The fallback covers a missing field, a null and a string alike. A number with a fraction is cut
// towards zero, so -61.7 gives -61.
int IntField(const nlohmann::json& r, const char* name, int fallback) {
    const auto it = r.find(name);
    return it != r.end() && it->is_number() ? it->get<int>() : fallback;
}

// Turns one link model into the HTML sections of the report. The constructor settles where the
// time axis starts, and X maps times with that start for the sessions chart, the level chart and
// their ticks, so the two charts line up. Each section method only reads the model and returns its
// own markup, so the sections do not depend on the order of the calls.
class Page {
public:
    // The charts span what was recorded in the period, not the empty hours before it.
    explicit Page(const LinkModel& m) : m_(m), fromMs_(m.toMs) {
        // The start begins at the end of the span and is pulled back to the earliest thing
        // recorded, so with no records at all it stays at the end until the lines below widen it.
        for (const auto& e : m.events) fromMs_ = std::min(fromMs_, RecordMs(e));
        for (const auto& r : m.links) fromMs_ = std::min(fromMs_, RecordMs(r));
        for (const auto& r : m.scans) fromMs_ = std::min(fromMs_, RecordMs(r));
        for (const auto& x : m.sessions) fromMs_ = std::min(fromMs_, x.startMs);
        // A record without a readable time counts as 0 and would drag the axis back to 1970; this
        // limits it to the start of the requested span.
        fromMs_ = std::max(fromMs_, m.fromMs);
        // Shows at least the last minute, unless the requested span is itself shorter. If the
        // first record came 20 s before the end, the axis starts 60 s before it.
        if (m.toMs - fromMs_ < 60000) fromMs_ = std::max(m.fromMs, m.toMs - 60000);
    }

    // Linear from the left edge to the right: the start gives 150, the middle 505 and the end 860.
    // The divisor is at least 1, so an empty span does not divide by zero. Times outside the axis
    // are not clamped.
    double X(long long t) const {
        const double span = std::max<long long>(1, m_.toMs - fromMs_);
        return kLeft + (static_cast<double>(t - fromMs_) / span) * (kPlotWidth - kLeft - kRight);
    }

    // Hour (or minute) ticks along a time axis at height y.
    void TimeAxis(std::ostringstream& o, double y) const {
        const long long span = m_.toMs - fromMs_;
        // The step grows with the span to keep the labels apart: two hours get a tick every 30
        // minutes, about four in all, and up to two days there are at most 24. Longer spans get
        // one tick a day.
        const long long step = span > 2 * 86400000LL  ? 86400000LL
                               : span > 6 * 3600000LL ? 3600000LL * 2
                               : span > 3600000LL     ? 1800000LL
                               : span > 600000LL      ? 300000LL
                               : span > 180000LL      ? 60000LL
                               : span > 60000LL       ? 30000LL
                                                      : 10000LL;
        // Seconds are shown only when the step is under a minute, since neighbouring labels would
        // otherwise read the same.
        const char* fmt = step >= 86400000LL ? "%m-%d" : step >= 60000LL ? "%H:%M" : "%H:%M:%S";
        o << "<line x1='" << kLeft << "' y1='" << y << "' x2='" << kPlotWidth - kRight << "' y2='" << y
          << "' class='axis'/>";
        // Ticks lie on multiples of the step counted from the epoch, so they fall on round times
        // and not on offsets from the start. With a step of 30000 and a start at 70000 the first
        // is at 90000; a start exactly on a multiple gets its first tick one step later.
        for (long long t = (fromMs_ / step + 1) * step; t < m_.toMs; t += step) {
            o << "<line x1='" << Num(X(t)) << "' y1='" << y << "' x2='" << Num(X(t)) << "' y2='" << y + 4
              << "' class='axis'/><text x='" << Num(X(t)) << "' y='" << y + 16 << "' class='tick'>"
              << LocalTime(t, fmt) << "</text>";
        }
    }

    std::string Summary() const {
        std::ostringstream o;
        const long long span = std::max<long long>(1, m_.toMs - fromMs_);
        int roams = 0;
        for (const auto& mk : m_.marks) roams += mk.kind == "roam";
        int disconnections = 0;
        for (const auto& [why, n] : m_.disconnections) disconnections += n;
        o << "<section id='summary'><h2>Summary</h2><table class='facts'>";
        // The share is taken of the recorded period, which starts at the first record, and not of
        // the requested one: 30 minutes connected out of 40 recorded gives 75 %. The cap keeps the
        // figure from passing 100.
        o << "<tr><th>Time connected</th><td id='connected'>" << Duration(m_.connectedMs) << " ("
          << Num(std::min(100.0, 100.0 * static_cast<double>(m_.connectedMs) / static_cast<double>(span)), 0)
          << " % of the " << Duration(span) << " recorded)</td></tr>";
        o << "<tr><th>Connection sessions</th><td>" << m_.sessions.size() << "</td></tr>";
        o << "<tr><th>Disconnections</th><td id='disconnections'>" << disconnections << "</td></tr>";
        o << "<tr><th>Roams between access points</th><td id='roams'>" << roams << "</td></tr>";
        const nlohmann::json* best = nullptr;
        const nlohmann::json* worst = nullptr;
        for (const auto& r : m_.links) {
            const int v = IntField(r, "rssi", -200);
            // Here -200 stands for a record without a level. Skipping it matters most for the
            // worst signal, which it would otherwise win.
            if (v == -200) continue;
            // The strict comparisons keep the earliest of equal readings. The pointers lead into
            // the model's own vector, which does not change while the page is built.
            if (!best || v > IntField(*best, "rssi", -200)) best = &r;
            if (!worst || v < IntField(*worst, "rssi", 0)) worst = &r;
        }
        auto level = [&](const char* label, const char* id, const nlohmann::json* r) {
            o << "<tr><th>" << label << "</th><td id='" << id << "'>";
            if (r)
                o << IntField(*r, "rssi", 0) << " dBm (" << IntField(*r, "signal", 0) << " %) on "
                  << Esc(Field(*r, "ssid")) << " at " << Esc(LocalTime(RecordMs(*r), "%H:%M:%S"));
            else
                o << "no reading in this period";
            o << "</td></tr>";
        };
        level("Best signal", "best-signal", best);
        level("Worst signal", "worst-signal", worst);
        o << "</table>";
        o << "<h3>Disconnections by reason</h3>";
        if (m_.disconnections.empty()) {
            o << "<p>None.</p>";
        } else {
            o << "<table id='reasons'><tr><th>Reason</th><th>Times</th></tr>";
            for (const auto& [why, n] : m_.disconnections)
                o << "<tr><td>" << Esc(why) << "</td><td>" << n << "</td></tr>";
            o << "</table>";
        }
        o << "<h3>Authentication failures by network</h3>";
        if (m_.authFailures.empty()) {
            o << "<p>None.</p>";
        } else {
            o << "<table id='auth-failures'><tr><th>Network</th><th>Failures</th><th>Last</th></tr>";
            for (const auto& [net, n] : m_.authFailures) {
                std::string last;
                // Marks are in journal order, so the last match is the latest failure. The names
                // agree because BuildLinkModel puts the same text in the mark and in the count,
                // even for an unnamed network.
                for (const auto& mk : m_.marks)
                    if (mk.kind == "auth-failure" && mk.ssid == net) last = mk.words;
                o << "<tr><td>" << Esc(net) << "</td><td>" << n << "</td><td>" << Esc(last) << "</td></tr>";
            }
            o << "</table>";
        }
        o << "</section>";
        return o.str();
    }

    std::string Sessions() const {
        std::ostringstream o;
        std::vector<std::string> nets;
        // One row per network, in the order of their first session. A linear search is enough for
        // the few names and keeps that order, which a set would not.
        for (const auto& s : m_.sessions)
            if (std::find(nets.begin(), nets.end(), s.ssid) == nets.end()) nets.push_back(s.ssid);
        const double rowH = 26, top = 10;
        // Leaves room for at least one row, so the text for an empty chart fits. Three networks
        // give 10 + 78 + 30 = 118.
        const double h = top + rowH * static_cast<double>(std::max<std::size_t>(1, nets.size())) + 30;
        o << "<section id='sessions'><h2>Connection sessions</h2>";
        o << "<svg class='chart' viewBox='0 0 " << kPlotWidth << " " << h << "' width='" << kPlotWidth
          << "' height='" << h << "' role='img' aria-label='connection sessions per network'>";
        for (std::size_t i = 0; i < nets.size(); ++i) {
            const double y = top + rowH * static_cast<double>(i);
            o << "<text x='" << kLeft - 8 << "' y='" << y + 16 << "' class='label' text-anchor='end'>"
              << Esc(nets[i].empty() ? std::string("(no name)") : nets[i]) << "</text>";
            for (const auto& s : m_.sessions) {
                if (s.ssid != nets[i]) continue;
                // At least 2 units wide, so that a short session can still be seen: on an axis of
                // one day, a minute is only about half a unit.
                const double x1 = X(s.startMs), x2 = std::max(X(s.endMs), x1 + 2);
                o << "<rect class='session' x='" << Num(x1) << "' y='" << y + 4 << "' width='" << Num(x2 - x1)
                  << "' height='" << rowH - 8 << "'><title>" << Esc(s.ssid) << ": " << LocalTime(s.startMs)
                  << " to " << LocalTime(s.endMs) << (s.endWords.empty() ? "" : ", ended: ")
                  << Esc(s.endWords) << "</title></rect>";
            }
            for (const auto& mk : m_.marks) {
                // Failed authentications are left to the table in the summary. A mark whose
                // network has no session in the span finds no row here, but the signal chart goes
                // through all marks.
                if (mk.ssid != nets[i] || mk.kind == "auth-failure") continue;
                // The kind goes into the class unescaped because BuildLinkModel sets it from fixed
                // words only. Those words are also the class names in kStyle, so a new kind needs
                // a rule there.
                o << "<line class='mark " << mk.kind << "' x1='" << Num(X(mk.ms)) << "' x2='" << Num(X(mk.ms))
                  << "' y1='" << y << "' y2='" << y + rowH << "'><title>" << LocalTime(mk.ms, "%H:%M:%S")
                  << " " << Esc(mk.words) << "</title></line>";
            }
        }
        if (nets.empty())
            o << "<text x='" << kLeft << "' y='" << top + 16
              << "' class='label'>No connection in this period.</text>";
        TimeAxis(o, h - 26);
        o << "</svg>";
        o << "<table id='session-list'><tr><th>Network</th><th>From</th><th>To</th><th>Duration</th>"
             "<th>Access points</th><th>Ended because</th></tr>";
        for (const auto& s : m_.sessions) {
            std::string aps;
            for (const auto& b : s.bssids) aps += (aps.empty() ? "" : ", ") + b;
            // An open session has the end of the span as its end time, so the column says that it
            // goes on, while the duration is still measured up to that point.
            o << "<tr><td>" << Esc(s.ssid) << "</td><td>" << LocalTime(s.startMs) << "</td><td>"
              << (s.bOpen ? std::string("still connected") : LocalTime(s.endMs)) << "</td><td>"
              << Duration(s.endMs - s.startMs) << "</td><td>" << Esc(aps) << "</td><td>"
              << Esc(s.bOpen ? std::string() : s.endWords) << "</td></tr>";
        }
        o << "</table></section>";
        return o.str();
    }

    std::string Levels() const {
        std::ostringstream o;
        const double top = 10, h = 240, plotH = 190;
        // Maps -20 dBm to the top at 10 and -100 dBm to the bottom at 200, so -60 dBm lands at
        // 105. Stronger or weaker values are held at the edge and do not leave the plot.
        auto Y = [&](double dbm) { return top + (-20.0 - std::clamp(dbm, -100.0, -20.0)) / 80.0 * plotH; };
        o << "<section id='signal'><h2>Signal and noise</h2>";
        o << "<svg class='chart' viewBox='0 0 " << kPlotWidth << " " << h << "' width='" << kPlotWidth
          << "' height='" << h << "' role='img' aria-label='signal and noise over time'>";
        for (int dbm = -100; dbm <= -20; dbm += 20) {
            o << "<line class='grid' x1='" << kLeft << "' x2='" << kPlotWidth - kRight << "' y1='"
              << Num(Y(dbm)) << "' y2='" << Num(Y(dbm)) << "'/><text class='tick' x='" << kLeft - 8 << "' y='"
              << Num(Y(dbm) + 4) << "' text-anchor='end'>" << dbm << " dBm</text>";
        }
        // Collects one field of the link records into runs of nearby points and draws each run as
        // its own line. Records without the field are skipped and do not move lastT, so a long
        // stretch without noise values breaks the noise line even where the signal line goes on.
        auto line = [&](const char* field, const char* cls) {
            std::vector<std::vector<std::pair<double, double>>> runs;
            long long lastT = 0;
            for (const auto& r : m_.links) {
                const auto it = r.find(field);
                if (it == r.end() || !it->is_number()) continue;
                const long long t = RecordMs(r);
                // A gap of more than a few ticks is a gap, not a straight line.
                if (runs.empty() || t - lastT > 10000) runs.emplace_back();
                lastT = t;
                runs.back().emplace_back(X(t), Y(it->get<double>()));
            }
            for (const auto& run : runs) {
                // A polyline with a single point draws nothing, so a lone reading becomes a dot.
                if (run.size() == 1) {
                    o << "<circle class='" << cls << "' r='2' cx='" << Num(run[0].first) << "' cy='"
                      << Num(run[0].second) << "'/>";
                    continue;
                }
                o << "<polyline class='" << cls << "' points='";
                for (std::size_t i = 0; i < run.size(); ++i)
                    o << (i ? " " : "") << Num(run[i].first) << "," << Num(run[i].second);
                o << "'/>";
            }
        };
        line("rssi", "signal");
        line("noise", "noise");
        for (const auto& mk : m_.marks)
            o << "<line class='mark " << mk.kind << "' x1='" << Num(X(mk.ms)) << "' x2='" << Num(X(mk.ms))
              << "' y1='" << top << "' y2='" << top + plotH << "'><title>" << LocalTime(mk.ms, "%H:%M:%S")
              << " " << Esc(mk.words) << "</title></line>";
        // Scans are ticks 6 units high that stand on the lower edge of the plot, clear of most of
        // the curve.
        for (const auto& sc : m_.scans)
            o << "<line class='scan' x1='" << Num(X(RecordMs(sc))) << "' x2='" << Num(X(RecordMs(sc)))
              << "' y1='" << top + plotH - 6 << "' y2='" << top + plotH << "'><title>scan at "
              << LocalTime(RecordMs(sc), "%H:%M:%S") << "</title></line>";
        TimeAxis(o, top + plotH + 8);
        o << "</svg><p class='legend'><span class='key signal'></span> signal <span class='key "
             "noise'></span> noise "
             "<span class='key roam'></span> roam <span class='key disconnection'></span> disconnection "
             "<span class='key radio-off'></span> radio off; short ticks at the bottom are scans. Noise, "
             "rates "
             "and counters are recorded while the configuration window reads them.</p>";
        o << "<p id='level-count'>" << m_.links.size() << " readings, " << m_.scans.size() << " scans.</p>";
        o << "</section>";
        return o.str();
    }

    // Unlike the sections over time, this one shows a single scan: the 2.4 GHz networks as shapes
    // over their channels and the higher channels as a table.
    std::string Channels() const {
        std::ostringstream o;
        o << "<section id='channels'><h2>Channels in use</h2>";
        if (m_.scans.empty()) {
            o << "<p>No scan in this period.</p></section>";
            return o.str();
        }
        // A scan with the radio off hears nothing: show the last one that heard something.
        const nlohmann::json* pLast = &m_.scans.back();
        // Searches from the newest scan back. If no scan lists a network, the pointer stays on the
        // newest one, so it is never null.
        for (auto it = m_.scans.rbegin(); it != m_.scans.rend(); ++it)
            if (!it->value("aps", nlohmann::json::array()).empty()) {
                pLast = &*it;
                break;
            }
        const auto& last = *pLast;
        o << "<p>The last scan that heard a network, at " << LocalTime(RecordMs(last))
          << ". A 2.4 GHz network occupies about 22 MHz: "
             "five channels, so neighbouring channels overlap.</p>";
        const double w = kPlotWidth, h = 270, top = 30, plotH = 190, l = 60, r = 20;
        // The axis covers 17 channel steps, from -1 to 16, so the shapes of channels 1 and 14,
        // which reach two channels to each side, just fit between 60 and 860. Channel 6 lands at
        // 60 + 7 / 17 * 800, about 389.4.
        auto X24 = [&](double ch) { return l + (ch + 1) / 17.0 * (w - l - r); };
        // Height here is the signal in percent, not dBm: 0 lies on the base line at 220, 50 at 125
        // and 100 at 30.
        auto Y = [&](double pct) { return top + plotH - std::clamp(pct, 0.0, 100.0) / 100.0 * plotH; };
        o << "<svg class='chart' id='band24' viewBox='0 0 " << w << " " << h << "' width='" << w
          << "' height='" << h << "' role='img' aria-label='2.4 GHz channel occupancy'>";
        for (int ch = 1; ch <= 14; ++ch)
            o << "<text class='tick' x='" << Num(X24(ch)) << "' y='" << top + plotH + 16
              << "' text-anchor='middle'>" << ch << "</text>";
        o << "<line class='axis' x1='" << l << "' x2='" << w - r << "' y1='" << top + plotH << "' y2='"
          << top + plotH << "'/>";
        std::vector<std::pair<int, std::string>> band5;
        int hue = 0, nLabel = 0;
        // An entry without a channel reads as 0 and is left out of both the chart and the table.
        for (const auto& ap : last.value("aps", nlohmann::json::array())) {
            const int ch = IntField(ap, "channel", 0), pct = IntField(ap, "signal", 0);
            const std::string ssid = Field(ap, "ssid");
            const std::string name = ssid.empty() ? std::string("(hidden)") : ssid;
            if (ch >= 1 && ch <= 14) {
                // The shape is a trapezoid from two channels below to two above, with its flat top
                // over the middle 60 %. For channel 6 the base runs from about 295.3 to 483.5 and
                // the top from 332.9 to 445.9.
                const double x1 = X24(ch - 2), x2 = X24(ch + 2), y = Y(pct), base = top + plotH;
                // Steps of 47 degrees set consecutive networks apart in colour. As 47 and 360
                // share no factor, a hue comes back only after 360 networks.
                hue = (hue + 47) % 360;
                o << "<path class='network' style='stroke:hsl(" << hue << ",60%,40%);fill:hsla(" << hue
                  << ",60%,50%,0.15)' d='M" << Num(x1) << "," << base << " L" << Num(x1 + (x2 - x1) * 0.2)
                  << "," << Num(y) << " L" << Num(x2 - (x2 - x1) * 0.2) << "," << Num(y) << " L" << Num(x2)
                  << "," << base << " Z'><title>" << Esc(name) << " " << Field(ap, "bssid") << ", channel "
                  << ch << ", "
                  << pct
                  // Labels of neighbours alternate in height so that they do not overlap.
                  << " %</title></path><text class='netlabel' x='" << Num(X24(ch)) << "' y='"
                  << Num(y - 4 - 11 * (nLabel++ % 2)) << "' text-anchor='middle'>" << Esc(name) << "</text>";
            } else if (ch > 14) {
                // The name is stored unescaped, because the finished table cell is escaped as a
                // whole below.
                band5.emplace_back(ch, name + " (" + std::to_string(pct) + " %)");
            }
        }
        o << "</svg>";
        if (!band5.empty()) {
            // Pairs sort by channel and then by text. The map below orders the channels anyway, so
            // what this settles is the order of the names within one channel.
            std::sort(band5.begin(), band5.end());
            o << "<h3>5 GHz</h3><table id='band5'><tr><th>Channel</th><th>Networks</th></tr>";
            std::map<int, std::string> byChannel;
            // Joins the networks of a channel into one cell, such as "a (70 %), b (40 %)"; the
            // separator is left out before the first.
            for (const auto& [ch, text] : band5) byChannel[ch] += (byChannel[ch].empty() ? "" : ", ") + text;
            for (const auto& [ch, text] : byChannel)
                o << "<tr><td>" << ch << "</td><td>" << Esc(text) << "</td></tr>";
            o << "</table>";
        }
        o << "</section>";
        return o.str();
    }

    std::string Journal() const {
        std::ostringstream o;
        o << "<section id='journal'><h2>Journal</h2><table id='journal-entries'><tr><th>Time</th><th>What "
             "happened</th></tr>";
        // The newest entries matter most; a very long period keeps its last thousand.
        const std::size_t from = m_.events.size() > 1000 ? m_.events.size() - 1000 : 0;
        // One index serves both vectors, because BuildLinkModel adds an event and its sentence
        // together. With 2500 entries the table starts at index 1500.
        for (std::size_t i = from; i < m_.events.size(); ++i)
            o << "<tr><td>" << LocalTime(RecordMs(m_.events[i])) << "</td><td>" << Esc(m_.sentences[i])
              << "</td></tr>";
        o << "</table></section>";
        return o.str();
    }

private:
    // Held by reference, so the model must outlive the page.
    const LinkModel& m_;
    // Where the time axis starts, which may be later than the start of the requested span; the
    // axis always ends at the model's toMs.
    long long fromMs_;
};

// An adapter without a value means the agent gave no answer, and the section then ends before the
// profiles are looked at. When there is a value it must be a JSON object, since value() throws on
// any other type.
std::string AdapterSection(const std::optional<nlohmann::json>& adapter,
                           const std::optional<nlohmann::json>& profiles) {
    std::ostringstream o;
    o << "<section id='adapter'><h2>Adapter and profiles</h2>";
    if (!adapter) {
        o << "<p>The agent was not running: the adapter and the stored profiles are not known.</p></section>";
        return o.str();
    }
    // A missing "device" member is treated like false.
    if (!adapter->value("device", false)) {
        o << "<p>No adapter was present.</p>";
    } else {
        o << "<table class='facts'><tr><th>Adapter</th><td id='adapter-name'>" << Esc(Field(*adapter, "name"))
          << " (" << Esc(Field(*adapter, "bus")) << ")</td></tr><tr><th>Driver</th><td id='driver'>"
          << Esc(Field(*adapter, "driverFile"));
        if (adapter->contains("driverVersion")) o << ", version " << Esc(Field(*adapter, "driverVersion"));
        o << "</td></tr></table>";
    }
    // Only an empty list says that nothing is stored. An absent or malformed list prints nothing,
    // as the answer is then unknown.
    if (profiles && profiles->is_array() && profiles->empty()) o << "<p>No profile is stored.</p>";
    if (profiles && profiles->is_array() && !profiles->empty()) {
        o << "<table id='profiles'><tr><th>Profile</th><th>Network</th><th>Type</th><th>Authentication</th>"
             "<th>Encryption</th><th>Active</th></tr>";
        // Only the named fields are copied, so whatever else an entry holds does not reach the
        // page. Keep it so when adding columns, because the sentence under the table promises it.
        for (const auto& p : *profiles)
            o << "<tr><td>" << Esc(Field(p, "name")) << "</td><td>" << Esc(Field(p, "ssid")) << "</td><td>"
              << Esc(Field(p, "networkType")) << "</td><td>" << Esc(Field(p, "authentication")) << "</td><td>"
              << Esc(Field(p, "encryption")) << "</td><td>" << (p.value("active", false) ? "yes" : "")
              << "</td></tr>";
        o << "</table><p>Keys and passwords are never part of the report.</p>";
    }
    o << "</section>";
    return o.str();
}

// Goes into the page unescaped. The selectors must match the classes and ids that the section
// methods write, and the text must not contain a closing parenthesis followed by a double quote,
// which would end the raw string.
constexpr const char* kStyle = R"(
body { font: 14px/1.45 "DejaVu Sans", Arial, sans-serif; color: #1d2430; margin: 24px auto; max-width: 920px; }
h1 { font-size: 22px; margin-bottom: 2px; } h2 { font-size: 17px; border-bottom: 1px solid #c8ced8;
  padding-bottom: 3px; margin-top: 28px; } h3 { font-size: 14px; margin: 14px 0 4px; }
table { border-collapse: collapse; margin: 6px 0; } td, th { padding: 3px 10px 3px 0; text-align: left;
  vertical-align: top; } table.facts th { font-weight: normal; color: #526070; }
#journal-entries td:first-child, #session-list td:nth-child(-n+5) { white-space: nowrap; }
#journal-entries td:last-child { white-space: normal; }
tr + tr td { border-top: 1px solid #eef0f3; }
.chart { display: block; max-width: 100%; height: auto; margin: 6px 0; }
.axis { stroke: #8a94a3; } .grid { stroke: #e3e7ec; } .tick, .label, .netlabel { font-size: 11px; fill: #39424f; }
.label { font-size: 12px; } .netlabel { font-size: 10px; }
.session { fill: #3f7fd1; } .signal { fill: none; stroke: #1f6fd1; stroke-width: 1.6; }
circle.signal { fill: #1f6fd1; } .noise { fill: none; stroke: #9aa3ad; stroke-width: 1.2; }
circle.noise { fill: #9aa3ad; } .mark { stroke-width: 2; } .disconnection, .adapter-removed { stroke: #d0342c; }
.roam { stroke: #e68a00; stroke-dasharray: 4 3; } .radio-off { stroke: #6b3fa0; } .scan { stroke: #55606e; }
.network { stroke-width: 1.5; } .legend { color: #526070; font-size: 12px; }
.key { display: inline-block; width: 14px; height: 3px; vertical-align: middle; margin-left: 8px; }
.key.signal { background: #1f6fd1; } .key.noise { background: #9aa3ad; } .key.roam { background: #e68a00; }
.key.disconnection { background: #d0342c; } .key.radio-off { background: #6b3fa0; }
@media print { body { margin: 0; max-width: none; } section { break-inside: avoid; } a { color: inherit; } }
)";

}  // namespace

// Both optionals may be empty; only the adapter section depends on them, and the rest is drawn
// from the model alone.
std::string RenderReport(const LinkModel& m, const std::optional<nlohmann::json>& adapter,
                         const std::optional<nlohmann::json>& profiles) {
    Page page(m);
    std::ostringstream o;
    // The policy lets the browser use inline styles and nothing else, so a script, font or image
    // added to the page later would be blocked until this line allows it.
    o << "<!DOCTYPE html>\n<html lang='en'><head><meta charset='utf-8'>"
         "<meta http-equiv='Content-Security-Policy' content=\"default-src 'none'; style-src "
         "'unsafe-inline'\">"
         "<title>Zentrel connection report</title><style>"
      << kStyle << "</style></head><body>";
    // The heading gives the requested period, while the charts may start later, at the first
    // record.
    o << "<h1>Zentrel Wireless connection report</h1><p id='period'>From " << LocalTime(m.fromMs) << " to "
      << LocalTime(m.toMs) << " (local time), machine " << Esc(zentrel::sys::machineDir().string())
      << ".</p>";
    o << page.Summary() << page.Sessions() << page.Levels() << page.Channels() << page.Journal()
      << AdapterSection(adapter, profiles);
    o << "<p class='legend'>Made by zentrel-cli " << Esc(std::string(zentrel::sys::productVersion()))
      << ".</p></body></html>\n";
    return o.str();
}

}  // namespace zentrel::cli
