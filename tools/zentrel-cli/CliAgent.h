#pragma once
// zentrel-cli's side of the agent's control socket, shared by every command group.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zentrel::cli {

// Sends one request to the agent of $ZENTREL_MACHINE. The answer's "result" (null when none), or
// nullopt after saying on standard error why there is none (not running, not answering, refused
// and why). An agent too busy to take the connection is asked again until the deadline.
std::optional<nlohmann::json> Ask(const nlohmann::json& request);

// A secret from standard input: one line typed without echo at a terminal (after "`prompt`: "
// on standard error), else everything given, without its final line end.
std::string ReadSecret(const char* prompt);
// Overwrites a secret before its memory is given back.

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

}  // namespace zentrel::cli
