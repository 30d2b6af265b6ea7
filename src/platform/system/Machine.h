#pragma once
// The machine directory: everything one simulated computer holds (see docs/architecture.md).
#include <filesystem>

namespace zentrel::sys {

// $ZENTREL_MACHINE, else ${XDG_STATE_HOME:-$HOME/.local/state}/zentrel/machine.
std::filesystem::path defaultMachineDir();
// The machine directory this process works on; defaultMachineDir() until set.
const std::filesystem::path& machineDir();
// Tests and tools point the process at another machine directory. Also drops cached state
// that belongs to the previous machine (the open hive, the parsed machine.json).
void setMachineDir(const std::filesystem::path& dir);

// Hooks that other stand-ins register so that setMachineDir() can drop their cached state.
using MachineChangeHook = void (*)();
void onMachineChange(MachineChangeHook hook);

}  // namespace zentrel::sys
