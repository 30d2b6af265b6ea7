/*
 * Stores events as one JSON object per line and reads them back oldest first. journalEvent reaches
 * append through journal(); append stamps the time, rotates if the line would pass the size limit,
 * and opens and closes the file on each call. readJournal needs only a path and walks the same
 * numbered names that rotate() produces.
 */
#include "platform/system/EventJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/system/AtomicFile.h"
#include "platform/system/Machine.h"
#include "platform/system/PrivateFiles.h"
#include "platform/system/Trace.h"

namespace zentrel::sys {

namespace fs = std::filesystem;

long long journalNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string journalTime(long long ms) {
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

void EventJournal::rotate() {
    std::error_code ec;
    // Runs from the oldest name down: with three files, .1 replaces .2 before the live file
    // becomes .1. Counting up would overwrite .1 before it had moved.
    for (int i = keptFiles_ - 1; i >= 1; --i) {
        const fs::path from = i == 1 ? file_ : fs::path(file_.string() + "." + std::to_string(i - 1));
        const fs::path to = file_.string() + "." + std::to_string(i);
        fs::rename(from, to, ec);
        // An older file may come from before the journal was kept private.
        if (!ec) makePrivate(to);
    }
}

bool EventJournal::append(nlohmann::json event) {
    event["time"] = journalTime(journalNowMs());
    // Indent -1 keeps the event on one line, and invalid UTF-8 is replaced because dump would
    // otherwise throw.
    const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::error_code ec;
    createPrivateDirectories(file_.parent_path());
    // For a missing file file_size returns the maximum value and sets ec, so the sum means
    // nothing; testing ec afterwards prevents a rotation.
    if (fs::file_size(file_, ec) + line.size() > rotateBytes_ && !ec) rotate();
    const int fd = openPrivateFile(file_, O_WRONLY | O_APPEND);
    bool bOk = fd >= 0 && writeAll(fd, line);
    if (fd >= 0) ::close(fd);
    if (!bOk && !bReported_) {
        bReported_ = true;
        tracef("The connection journal %s cannot grow; events are no longer kept\n", file_.c_str());
    }
    // A success rearms the report, so each new run of failures is traced once.
    if (bOk) bReported_ = false;
    return bOk;
}

EventJournal& journal() {
    // Tests switch machine directories within one process.
    static EventJournal j(machineDir() / "log" / "events.jsonl");
    if (j.file() != machineDir() / "log" / "events.jsonl") j = EventJournal(machineDir() / "log" / "events.jsonl");
    return j;
}

void journalEvent(const std::string& name, nlohmann::json fields) {
    // Only an object can take the "event" key below; other input is dropped and the name alone is
    // recorded.
    if (!fields.is_object()) fields = nlohmann::json::object();
    fields["event"] = name;
    journal().append(std::move(fields));
}

std::vector<nlohmann::json> readJournal(const fs::path& file, int keptFiles) {
    std::vector<nlohmann::json> events;
    for (int i = keptFiles - 1; i >= 0; --i) {
        std::ifstream in(i == 0 ? file : fs::path(file.string() + "." + std::to_string(i)));
        for (std::string line; std::getline(in, line);) {
            auto event = nlohmann::json::parse(line, nullptr, false);
            if (event.is_object()) events.push_back(std::move(event));
        }
    }
    return events;
}

}  // namespace zentrel::sys
