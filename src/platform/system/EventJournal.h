#pragma once
// The connection journal: one JSON object per line in log/events.jsonl of the machine directory,
// each stamped with the wall time ("time", UTC, milliseconds). The file is rotated at 1 MiB
// (events.jsonl.1 and .2 are kept), mode 0600. Callers pass what happened; never a secret.
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zentrel::sys {

inline constexpr std::size_t kJournalRotateBytes = 1u << 20;
inline constexpr int kJournalKeptFiles = 3;  // the live file and two rotated ones

class EventJournal {
public:
    // `rotateBytes` and `keptFiles` default to the connection journal's; the link history keeps
    // larger files.
    explicit EventJournal(std::filesystem::path file, std::size_t rotateBytes = kJournalRotateBytes,
                          int keptFiles = kJournalKeptFiles)
        : file_(std::move(file)), rotateBytes_(rotateBytes), keptFiles_(keptFiles) {}
    // Appends `event` with its "time" added; false (said once to the trace) when it cannot be
    // written.
    bool append(nlohmann::json event);
    const std::filesystem::path& file() const { return file_; }

private:
    void rotate();
    std::filesystem::path file_;
    std::size_t rotateBytes_;
    int keptFiles_;
    bool bReported_ = false;
};

// The journal of this process's machine directory.
EventJournal& journal();
// Shorthand: journal().append({{"event", name}, ...fields}).
void journalEvent(const std::string& name, nlohmann::json fields = nlohmann::json::object());

// Every event of the journal files of `file` (oldest first); lines that are no JSON object (a
// line cut short by a crash) are skipped.
std::vector<nlohmann::json> readJournal(const std::filesystem::path& file, int keptFiles = kJournalKeptFiles);
// ISO-8601 UTC text of a wall time in ms since the epoch, e.g. "2026-12-18T10:42:07.123Z".
std::string journalTime(long long msSinceEpoch);
long long journalNowMs();

}  // namespace zentrel::sys
