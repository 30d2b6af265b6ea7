// zentrel-cli: the command-line front end of a running agent, over its control socket
// run/agent.sock in the machine directory named by ZENTREL_MACHINE.
// Exit codes: 0 done, 1 the agent refused or does not run or there is no machine directory,
// 2 wrong usage.
#include <CLI/CLI.hpp>
#include <cstdio>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "CliAgent.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/ToolCli.h"

namespace {

using namespace zentrel::cli;

struct CommandGroup {
    std::initializer_list<const char*> commands;
    void (*add)(CLI::App&, int&);
};
// In the order --help lists them.
const std::array<CommandGroup, 7> kGroups = {{
    {{"status", "rescan", "exit", "open", "screenshot"}, AddCoreCommands},
    {{"launch"}, AddLaunchCommands},
    {{"events"}, AddEventsCommands},
    {{"profile"}, AddProfileCommands},
    {{"ui"}, AddUiCommands},
    {{"survey", "join"}, AddSurveyCommands},
    {{"report", "diagnose", "watch"}, AddHistoryCommands},
}};

bool HasCommand(CLI::App& app, const char* name) {
    return !app.get_subcommands([name](CLI::App* sub) { return sub->check_name(name); }).empty();
}

// Thrown from the parse's completion, before any command runs, to leave with exit 1.
struct NoMachine {};
}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The command-line front end of a running Zentrel agent (the machine directory $ZENTREL_MACHINE)",
                 "zentrel-cli"};
    zentrel::sys::setupToolCli(
        app,
        "Exit codes: 0 done, 1 the agent refused or does not run, or no machine directory; 2 wrong usage.");
    app.require_subcommand(1);
    int rc = 0;
    // A named command builds only its own group: building every command would cost more than a
    // status request itself. Anything else (--help, a mistyped command) builds them all.
    std::array<bool, kGroups.size()> added{};
    const char* first = argc > 1 ? argv[1] : "";
    for (std::size_t i = 0; i < kGroups.size(); ++i) {
        const auto& names = kGroups[i].commands;
        if (std::any_of(names.begin(), names.end(), [first](const char* n) { return std::strcmp(n, first) == 0; })) {
            kGroups[i].add(app, rc);
            added[i] = true;
        }
    }
    if (!HasCommand(app, first))
        for (std::size_t i = 0; i < kGroups.size(); ++i)
            if (!added[i]) kGroups[i].add(app, rc);
    // Every command works on a machine directory that `zentrel-sim init` made; a mistyped
    // ZENTREL_MACHINE is said as such, never taken for an agent that does not run. --help and
    // --version end the parse before this.
    app.parse_complete_callback([] {
        const zentrel::sys::MachineDirCheck machine = zentrel::sys::checkMachineDir();
        if (machine.usable) return;
        std::fprintf(stderr, "zentrel-cli: %s\nzentrel-cli: %s\n", machine.problem.c_str(),
                     machine.advice.c_str());
        throw NoMachine{};
    });
    try {
        if (const auto exit = zentrel::sys::parseToolCli(app, argc, argv)) return *exit;
    } catch (const NoMachine&) {
        return 1;
    }
    return rc;
}
