// launch: what the desktop menu entry runs. It opens the configuration window of the running
// agent, or starts the agent (which opens it) when none runs.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "CliAgent.h"
#include "platform/system/ControlSocket.h"
#include "platform/system/InstalledFiles.h"
#include "platform/system/Machine.h"

namespace zentrel::cli {

namespace {

// The utility installed beside this program, else the one on PATH.
std::string UtilityPath() {
    const auto self = zentrel::sys::ownExecutable();
    if (!self.empty()) {
        const auto sibling = self.parent_path() / "zentrel-wcu";
        if (::access(sibling.c_str(), X_OK) == 0) return sibling.string();
    }
    return "zentrel-wcu";
}

}  // namespace

void AddLaunchCommands(CLI::App& app, int& rc) {
    app.add_subcommand("launch", "open the configuration window of the running agent, or start the agent")
        ->callback([&rc] {
            const auto socket = zentrel::sys::machineDir() / "run" / "agent.sock";
            std::string error;
            // Only a live agent answers; otherwise start one, which opens its window itself.
            if (zentrel::sys::requestLine(socket, nlohmann::json{{"cmd", "status"}}.dump(),
                                          std::chrono::seconds(2), &error)) {
                rc = Ask({{"cmd", "open"}}) ? 0 : 1;
                return;
            }
            const std::string path = UtilityPath();
            ::execlp(path.c_str(), "zentrel-wcu", static_cast<char*>(nullptr));
            std::fprintf(stderr, "zentrel-cli: %s does not start: %s\n", path.c_str(), std::strerror(errno));
            rc = 1;
        });
}

}  // namespace zentrel::cli
