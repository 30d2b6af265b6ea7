#pragma once
// The command-line style every tool shares (CLI11): --help and --version print to standard
// output and exit 0; a usage error prints "TOOL: what is wrong" and "Try 'TOOL --help'." to
// standard error and exits 2.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/system/ToolVersion.h"

namespace zentrel::sys {

inline constexpr int kToolUsageExit = 2;

inline std::string toolUsageText(const std::string& tool, const std::string& what) {
    return tool + ": " + what + "\nTry '" + tool + " --help'.\n";
}

// Names the tool, adds --version and the shared error style. `footer` follows the help text.
inline void setupToolCli(CLI::App& app, const std::string& footer = {}) {
    app.set_version_flag("--version", versionLine(app.get_name()), "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    if (!footer.empty()) app.footer(footer);
    app.failure_message([](const CLI::App* a, const CLI::Error& e) {
        // A subcommand's error names the whole command.
        std::string tool = a->get_name();
        for (const CLI::App* p = a->get_parent(); p; p = p->get_parent()) tool = p->get_name() + " " + tool;
        return toolUsageText(tool, e.what());
    });
}

// Parses the command line. nullopt: go on; else the exit code to leave with (0 after --help or
// --version, 2 after a usage error, which has been reported).
inline std::optional<int> parseToolCli(CLI::App& app, int argc, char** argv) {
    // A mistyped command is named as such (CLI11 would only say that one is required).
    const auto subs = app.get_subcommands([](CLI::App*) { return true; });
    if (!subs.empty() && argc <= 1) {
        std::fputs(toolUsageText(app.get_name(), "no command given").c_str(), stderr);
        return kToolUsageExit;
    }
    if (!subs.empty() && argc > 1 && argv[1][0] != '-') {
        bool known = false;
        for (const CLI::App* s : subs) known = known || s->check_name(argv[1]);
        if (!known) {
            std::fputs(toolUsageText(app.get_name(), std::string("unknown command '") + argv[1] + "'").c_str(), stderr);
            return kToolUsageExit;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kToolUsageExit;
    }
    return std::nullopt;
}

// A usage error found after parsing (a combination CLI11 cannot check); returns 2.
inline int toolUsageError(const std::string& tool, const std::string& what) {
    std::fputs(toolUsageText(tool, what).c_str(), stderr);
    return kToolUsageExit;
}

}  // namespace zentrel::sys
