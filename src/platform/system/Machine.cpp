/*
 * Keeps the one machine directory of the process, taken from the environment on first use unless
 * it was set before. Setting it replaces the path under the lock and then runs the registered
 * hooks. The path, its set flag and the hook list share one mutex.
 */
#include "platform/system/Machine.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace zentrel::sys {
namespace {

struct State {
    std::mutex mutex;
    bool set = false;
    std::filesystem::path dir;
    std::vector<MachineChangeHook> hooks;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

std::filesystem::path defaultMachineDir() {
    // A variable that is set but empty counts as unset, here and below.
    if (const char* m = std::getenv("ZENTREL_MACHINE"); m && *m) return m;
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x) {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = std::filesystem::path(h) / ".local" / "state";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    return base / "zentrel" / "machine";
}

const std::filesystem::path& machineDir() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.set) {
        s.dir = defaultMachineDir();
        s.set = true;
    }
    return s.dir;
}

void setMachineDir(const std::filesystem::path& dir) {
    std::vector<MachineChangeHook> hooks;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.dir = dir;
        s.set = true;
        hooks = s.hooks;
    }
    // Runs on a copy with the lock released, so a hook may call machineDir() without deadlocking
    // on the mutex.
    for (auto hook : hooks) hook();
}

void onMachineChange(MachineChangeHook hook) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.hooks.push_back(hook);
}

}  // namespace zentrel::sys
