#pragma once
// Where the agent's link history lives and how long it is kept: log/history.jsonl of the machine
// directory, rotated like the connection journal (history.jsonl.1, .2), at most the last seven
// days and kHistoryKeptFiles * kHistoryRotateBytes bytes, whichever comes first. One JSON object
// a line ("kind": "link" or "scan", "time" as in the journal), each written whole by one append:
// a crash loses at most the line being written, never what is there.
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

namespace zentrel::sys {

inline constexpr std::size_t kHistoryRotateBytes = 4u << 20;
inline constexpr int kHistoryKeptFiles = 3;
inline constexpr long long kHistoryKeptMs = 7LL * 24 * 3600 * 1000;

std::filesystem::path linkHistoryFile();
// Removes rotated files whose last record is older than the kept span.
void pruneLinkHistory();
// The records of the kept span from `sinceMs` on, oldest first.
std::vector<nlohmann::json> readLinkHistory(long long sinceMs);

}  // namespace zentrel::sys
