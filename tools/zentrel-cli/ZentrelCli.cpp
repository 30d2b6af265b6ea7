// zentrel-cli: the command-line front end of a running agent, over its control socket
// run/agent.sock in the machine directory named by ZENTREL_MACHINE.
// Exit codes: 0 done, 1 the agent refused or does not run or there is no machine directory,
// 2 wrong usage.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "CliAgent.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/ToolCli.h"

namespace {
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
    zentrel::cli::AddCoreCommands(app, rc);
    zentrel::cli::AddLaunchCommands(app, rc);
    zentrel::cli::AddEventsCommands(app, rc);
    zentrel::cli::AddProfileCommands(app, rc);
    zentrel::cli::AddUiCommands(app, rc);
    zentrel::cli::AddSurveyCommands(app, rc);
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
