// zentrel-cli: the command-line front end of a running agent, over its control socket
// run/agent.sock in the machine directory named by ZENTREL_MACHINE.
// Exit codes: 0 done, 1 the agent refused or does not run, 2 wrong usage.
#include <CLI/CLI.hpp>

#include "CliAgent.h"
#include "platform/system/ToolCli.h"

int main(int argc, char** argv) {
    CLI::App app{"The command-line front end of a running Zentrel agent (the machine directory $ZENTREL_MACHINE)",
                 "zentrel-cli"};
    zentrel::sys::setupToolCli(app, "Exit codes: 0 done, 1 the agent refused or does not run, 2 wrong usage.");
    app.require_subcommand(1);
    int rc = 0;
    zentrel::cli::AddCoreCommands(app, rc);
    zentrel::cli::AddLaunchCommands(app, rc);
    zentrel::cli::AddEventsCommands(app, rc);
    zentrel::cli::AddProfileCommands(app, rc);
    zentrel::cli::AddUiCommands(app, rc);
    zentrel::cli::AddSurveyCommands(app, rc);
    zentrel::cli::AddHistoryCommands(app, rc);
    if (const auto exit = zentrel::sys::parseToolCli(app, argc, argv)) return *exit;
    return rc;
}
