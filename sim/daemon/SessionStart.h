#pragma once
// The simulated hardware at login. Under a systemd user manager the unit zentrel-sim.service
// runs `zentrel-sim serve`, which tells the manager once it answers (notifyServiceReady), so the
// units ordered after it, the desktop's autostart among them, find the adapter there. Without
// one, the autostart entry runs `zentrel-sim start`: it serves the machine in the background
// unless a simulator serves it already, and returns once it answers. Either way a first login
// makes the machine directory from the default template.
#include <chrono>
#include <filesystem>
#include <string>

namespace zentrel::sim {

// True when the machine directory holds a machine (its machine.json); false when there is none
// yet. A directory that is there without one is left for init to refuse.
bool machineExists(const std::filesystem::path& dir);

// Whether a simulator answers on the machine's control socket now.
bool simulatorAnswers(const std::filesystem::path& dir);

// "READY=1" to the service manager's notification socket ($NOTIFY_SOCKET); nothing without one.
void notifyServiceReady();

enum class StartResult { kStarted, kAlreadyServing, kFailed };

// Runs `program serve` detached from this session's terminal, its output appended to the
// machine's log/serve.log, and waits until it answers (at most `wait`). `error` says why not.
StartResult startServing(const std::filesystem::path& program, const std::filesystem::path& dir,
                         std::chrono::milliseconds wait, std::string& error);

}  // namespace zentrel::sim
