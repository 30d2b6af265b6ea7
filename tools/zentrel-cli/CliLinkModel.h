#pragma once
// The link over time, as report, diagnose and watch read it from the connection journal and the
// agent's link history: sessions per network, what ended them, authentication failures, and the
// levels and scans the agent recorded. Read from the files only; no agent or driver is asked.
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zentrel::cli {

struct LinkSession {
    std::string ssid;
    std::vector<std::string> bssids;  // in the order they served: more than one means roams
    long long startMs = 0, endMs = 0;
    bool bOpen = false;    // still associated when the files end
    std::string endWords;  // why it ended, in words; empty while open
};

struct LinkMark {
    long long ms = 0;
    std::string kind;  // "disconnection", "roam", "auth-failure", "radio-off", "adapter-removed"
    std::string ssid;
    std::string words;
};

struct LinkModel {
    long long fromMs = 0, toMs = 0;
    std::vector<nlohmann::json> events;  // journal entries within the span
    std::vector<std::string> sentences;  // each entry as `events` says it
    std::vector<nlohmann::json> links;   // history "link" records within the span
    std::vector<nlohmann::json> scans;   // history "scan" records within the span
    std::vector<LinkSession> sessions;   // clipped to the span
    std::vector<LinkMark> marks;
    std::map<std::string, int> disconnections;  // reason in words -> count
    std::map<std::string, int> authFailures;    // network -> count
    long long connectedMs = 0;
};

LinkModel BuildLinkModel(long long fromMs, long long toMs);

// A stored "time" field in ms since the epoch; 0 when it has none.
long long RecordMs(const nlohmann::json& record);
// A string field, or "" when the record has none.
std::string Field(const nlohmann::json& record, const char* name);

}  // namespace zentrel::cli
