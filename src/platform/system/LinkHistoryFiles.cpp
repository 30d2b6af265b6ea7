/*
 * Names the link history file and applies the kept span to it in two ways: pruning deletes rotated
 * files by their write time, while reading filters record by record.
 */
#include "platform/system/LinkHistoryFiles.h"

#include <algorithm>
#include <chrono>

#include "platform/system/EventJournal.h"
#include "platform/system/Machine.h"

namespace zentrel::sys {

namespace fs = std::filesystem;

fs::path linkHistoryFile() {
    return machineDir() / "log" / "history.jsonl";
}

void pruneLinkHistory() {
    const fs::path live = linkHistoryFile();
    // Starts at 1, so the live file stays whatever its age; with kHistoryKeptFiles at 3, only .1
    // and .2 are examined.
    for (int i = 1; i < kHistoryKeptFiles; ++i) {
        const fs::path f = live.string() + "." + std::to_string(i);
        std::error_code ec;
        const auto written = fs::last_write_time(f, ec);
        if (ec) continue;
        const auto age = fs::file_time_type::clock::now() - written;
        if (std::chrono::duration_cast<std::chrono::milliseconds>(age).count() > kHistoryKeptMs)
            fs::remove(f, ec);
    }
}

std::vector<nlohmann::json> readLinkHistory(long long sinceMs) {
    const long long from = std::max(sinceMs, journalNowMs() - kHistoryKeptMs);
    const std::string fromText = journalTime(from);
    std::vector<nlohmann::json> out;
    for (auto& r : readJournal(linkHistoryFile(), kHistoryKeptFiles)) {
        const auto t = r.find("time");
        // Times are compared as text, which needs journalTime to give strings that sort in time
        // order.
        if (t == r.end() || !t->is_string() || t->get<std::string>() < fromText) continue;
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace zentrel::sys
