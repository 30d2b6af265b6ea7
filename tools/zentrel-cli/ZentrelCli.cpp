// zentrel-cli: the command-line front end of a running agent, over its control socket
// run/agent.sock in the machine directory named by ZENTREL_MACHINE.
// Exit codes: 0 done, 1 the agent refused or does not run, 2 wrong usage.
#include <CLI/CLI.hpp>

#include "CliAgent.h"

#ifndef ZENTREL_VERSION
#define ZENTREL_VERSION "0"
#endif

int main(int argc, char** argv) {
    CLI::App app{"The command-line front end of a running Zentrel agent (the machine directory $ZENTREL_MACHINE)",
                 "zentrel-cli"};
    app.set_version_flag("--version", std::string("zentrel-cli ") + ZENTREL_VERSION);
    app.require_subcommand(1);
    int rc = 0;
    zentrel::cli::AddCoreCommands(app, rc);
    zentrel::cli::AddProfileCommands(app, rc);
    zentrel::cli::AddUiCommands(app, rc);
    zentrel::cli::AddSurveyCommands(app, rc);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Usage errors exit 2, as every tool of the utility does; --help and --version exit 0.
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    return rc;
}
