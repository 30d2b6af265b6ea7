#pragma once
// The connection journal as zentrel-cli reads it: its events told as sentences, and the new
// events of the live file as they are written (the --wait of join and profile activate).
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zentrel::cli {

// Each event as the sentence `events` prints, told in order (a sentence may name the network
// of an earlier event).
std::vector<std::string> JournalSentences(const std::vector<nlohmann::json>& events);

// The journal's events as they are appended from the moment of construction on; a rotation
// between two polls loses nothing of the file it moved.
class JournalTail {
public:
    explicit JournalTail(std::filesystem::path file);
    std::vector<nlohmann::json> Poll();

private:
    void ReadFrom(const std::filesystem::path& file, std::uintmax_t from, std::vector<nlohmann::json>& out);
    std::filesystem::path file_;
    std::uintmax_t offset_ = 0;
    std::uintmax_t inode_ = 0;
    std::string partial_;
};

// What a --wait waits for: the settings the request applied, for this network, to become a
// usable link (associated; with WPA, WPA2 or 802.1X also authenticated with the port open).
struct LinkGoal {
    bool bAnySettings = false;  // the first settings applied are the request's, whatever their network
    std::string ssid;           // else the settings for this SSID ("": any network) ...
    std::string bssid;          // ... and this access point ("": any of it)
};
// Follows `tail` until the link is usable (0), or a failure or the deadline (1, said on
// standard error in the journal's words).
int WaitForUsableLink(JournalTail& tail, const LinkGoal& goal, int nTimeoutSeconds,
                      const std::string& strWhat);

}  // namespace zentrel::cli
