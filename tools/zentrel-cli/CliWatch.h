#pragma once
#include <CLI/CLI.hpp>

namespace zentrel::cli {

// watch: a live view of the link in the terminal.
void AddWatchCommand(CLI::App& app, int& rc);

}  // namespace zentrel::cli
