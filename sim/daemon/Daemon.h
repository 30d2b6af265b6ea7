#pragma once
// `zentrel-sim serve`: hosts one machine directory's adapters on the real clock (or, in tests,
// on the clock given). It keeps the OS's side of the machine in step with the hardware: the
// device sockets run/dev/<device name> and devices.json follow plug and unplug, run/ipinfo.json
// follows the addresses the adapters get, the Zero Configuration service steers while it
// controls an interface, and every driver request goes to log/driver.log.
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/device/Device.h"
#include "sim/core/Simulator.h"
#include "sim/daemon/RadiusServer.h"

namespace zentrel::sim {

class CtlServer;
class DriverLog;
class InstanceLock;

// What the OS knows of one adapter: its device entry, driver key and interface GUID.
struct AdapterBinding {
    std::string name;        // the simulator's adapter name
    std::string deviceName;  // "\\.\" + this opens its driver
    std::string instanceId;  // devices.json entry, empty when it has none
    std::string driverKey;   // below HKEY_LOCAL_MACHINE, empty when unknown
    std::string guid;        // NetCfgInstanceId, empty on 9x
    std::string description;
};

inline constexpr clock::Millis kSteerPeriod = 2000;

class Daemon {
public:
    Daemon(std::filesystem::path machineDir, clock::Clock& clock);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    enum class Start { kOk, kAlreadyServing, kWorldError, kError };
    // Makes a machine directory open to other users private (warning()) or refuses it, loads
    // world.json (nothing is changed when it is wrong), takes the instance lock, opens the
    // device sockets and the control socket.
    Start start(std::string& error);
    // What start() had to repair, for the operator; empty when nothing.
    const std::string& warning() const { return warning_; }
    // Runs the periodic work on the real clock until requestStop(); then stop().
    void run();
    void requestStop();
    bool stopRequested() const;
    // Closes every socket (removing the files) and lets go of the lock.
    void stop();

    // One round of the periodic work: settle pending service transitions, Zero Configuration.
    void tick();
    // One control request (CtlChannel.h) and its answer.
    nlohmann::json handle(const nlohmann::json& request);

    // Returns once every request so far is in log/driver.log (lines otherwise follow within
    // a few tens of milliseconds).
    void flushLog();

    Simulator& simulator() { return *sim_; }
    // What start() wants the user to know (EAP methods the RADIUS server cannot serve).
    const std::vector<std::string>& notes() const { return notes_; }
    const std::vector<AdapterBinding>& bindings() const { return bindings_; }

private:
    nlohmann::json plug(const std::string& adapter, bool on);
    void bindAdapters(const nlohmann::json& world);
    bool openSocket(const AdapterBinding& b, std::string& error);
    void writeIpInfo();
    void steer();
    const AdapterBinding* binding(const std::string& adapter) const;

    std::filesystem::path dir_;
    clock::Clock& clock_;
    std::string warning_;
    std::unique_ptr<Simulator> sim_;
    std::vector<AdapterBinding> bindings_;
    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<DriverLog> log_;
    std::unique_ptr<CtlServer> ctl_;
    std::unique_ptr<RadiusServer> radius_;
    std::vector<std::string> notes_;
    std::mutex mutex_;    // sockets_ and devices.json
    std::mutex ipMutex_;  // ipinfo.json (written from the simulator's callbacks too)
    std::map<std::string, std::unique_ptr<dev::SocketServer>> sockets_;
    mutable std::mutex stopMutex_;
    std::condition_variable stopCv_;
    bool stopRequested_ = false;
};

}  // namespace zentrel::sim
