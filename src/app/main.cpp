// zentrel-wcu. Its command line is the system's own: the arguments after the program name,
// joined by single blanks, are the command line InitInstance sees ("-S" starts in the tray).
// The machine it runs on is named by ZENTREL_MACHINE, never by an option.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/App.h"
#include "platform/registry/Registry.h"
#include "platform/system/Machine.h"
#include "res/BuiltinResources.h"

namespace {

// The machine directory exists and its registry opens; otherwise says what to run.
bool MachineIsUsable() {
    const std::filesystem::path& dir = zentrel::sys::machineDir();
    std::error_code ec;
    const char* why = nullptr;
    if (!std::filesystem::exists(dir, ec))
        why = "does not exist";
    else if (!std::filesystem::is_directory(dir, ec))
        why = "is not a directory";
    else if (!std::filesystem::exists(dir / "machine.json", ec) || !std::filesystem::exists(dir / "world.json", ec))
        why = "is not a machine directory (no machine.json or world.json)";
    if (why) {
        std::fprintf(stderr, "zentrel-wcu: the machine directory %s %s.\n", dir.c_str(), why);
    } else if (!zentrel::reg::machineHive()) {
        std::fprintf(stderr, "zentrel-wcu: the registry of the machine directory %s does not open: %s\n",
                     dir.c_str(), zentrel::reg::lastHiveError().c_str());
    } else {
        return true;
    }
    std::fprintf(stderr,
                 "zentrel-wcu: make one with `zentrel-sim init` (or `zentrel-sim init --force` to replace a broken "
                 "one), or start everything with scripts/run; ZENTREL_MACHINE names the directory.\n");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (!MachineIsUsable()) return 1;
    std::string error;
    if (!zentrel::res::installBuiltinResources(&error)) {
        std::fprintf(stderr, "zentrel-wcu: the built-in resources do not read: %s\n", error.c_str());
        return 1;
    }
    return AfxWinMain(theApp, argc, argv);
}
