#pragma once
// zentrel-cli's side of the agent's control socket, shared by every command group.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zentrel::cli {

// Sends one request to the agent of $ZENTREL_MACHINE. The answer's "result" (null when none), or
// nullopt after saying on standard error why there is none (not running, not answering, refused
// and why). An agent too busy to take the connection is asked again until the deadline.
std::optional<nlohmann::json> Ask(const nlohmann::json& request);
// The same, saying nothing: `why` receives what Ask would have said.
std::optional<nlohmann::json> AskQuietly(const nlohmann::json& request, std::string& why);

// A secret from standard input: one line typed without echo at a terminal (after "`prompt`: "
// on standard error), else everything given, without its final line end.
std::string ReadSecret(const char* prompt);
// Overwrites a secret before its memory is given back.

// The journal's texts, shared by events, report, diagnose and watch: a stored "time" in ms since
// the epoch; a --since text ("30s", "10m", "2h", "1d", "HH:MM[:SS]", an ISO time) as ms; a local
// clock time "HH:MM:SS"; each event as the sentence `events` prints.
std::optional<long long> JournalTimeMs(const std::string& text);
std::optional<long long> SinceMs(const std::string& text);
std::string LocalClockText(long long ms);
std::vector<std::string> JournalSentences(const std::vector<nlohmann::json>& events);
// --wait and --timeout SECONDS of the commands that change the link.
inline constexpr int kDefaultWaitSeconds = 30;
void AddWaitOptions(CLI::App& cmd, bool& bWait, int& nTimeout);

// Each command group adds its subcommands; a subcommand's callback stores its exit code in
// `rc` (0 done, 1 the agent refused or does not run; CLI11 itself gives 2 for wrong usage).
void AddCoreCommands(CLI::App& app, int& rc);
void AddLaunchCommands(CLI::App& app, int& rc);
void AddEventsCommands(CLI::App& app, int& rc);
void AddProfileCommands(CLI::App& app, int& rc);
void AddUiCommands(CLI::App& app, int& rc);
void AddSurveyCommands(CLI::App& app, int& rc);
void AddHistoryCommands(CLI::App& app, int& rc);

}  // namespace zentrel::cli
