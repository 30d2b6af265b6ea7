/*
 * Runs the simulator for one machine directory and answers its control requests. start() builds
 * the simulator from world.json, takes the instance lock, pairs adapters with the OS's device
 * entries, installs the simulator's callbacks and then opens the device sockets, with the control
 * socket last because handle() needs all of the rest. After that work comes from run()'s timer,
 * from handle() and from the callbacks. mutex_ covers the socket map and device presence, ipMutex_
 * the IP list and stopMutex_ the stop flag; bindings_ is filled in start() before the callbacks
 * exist and is read without a lock.
 */
#include "Daemon.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "CtlChannel.h"
#include "CtlCommand.h"
#include "DriverLog.h"
#include "InstanceLock.h"
#include "MachineInit.h"
#include "MachineTemplate.h"
#include "platform/devices/DeviceSet.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/services/ServiceManager.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/IpAdapters.h"
#include "platform/system/Machine.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/PrivateFiles.h"
#include "sim/auth/AuthenticatorFactory.h"

namespace zentrel::sim {
namespace {

constexpr const char* kZeroConfigService = "WZCSVC";
// Ends in a backslash because steer() appends the interface GUID directly.
constexpr const char* kInterfacesKey = "SOFTWARE\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\";
// Tested in an interface key's ControlFlags; while it is clear, steer() leaves that adapter alone.
constexpr std::uint32_t kZeroConfigControlBit = 0x8000;

// A null result leaves the "result" field out, so commands with nothing to return answer {"ok":
// true} alone.
nlohmann::json ok(nlohmann::json result = nullptr) {
    nlohmann::json a = {{"ok", true}};
    if (!result.is_null()) a["result"] = std::move(result);
    return a;
}
nlohmann::json refuse(const std::string& why) {
    return {{"ok", false}, {"error", why}};
}

// Ignores case, so a GUID or hardware ID matches however its letters are written. The lengths are
// compared first because this form of std::equal would otherwise read past the end of a shorter b.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Pairs up hex digits and skips every other character, so "00:1A:2b" and "001A2b" both give 00 1A
// 2B. Separators do not end a pair: "1:23" gives the one byte 12 and drops the 3. Text without hex
// digits gives an empty vector.
std::vector<std::uint8_t> macBytes(const std::string& text) {
    std::vector<std::uint8_t> out;
    unsigned v = 0;
    int digits = 0;
    for (char c : text) {
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : std::isxdigit(static_cast<unsigned char>(c))
                    ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                    : -1;
        if (d < 0) continue;
        // For "1A" v goes from 0 to 1 and then to 1 * 16 + 10 = 26.
        v = v * 16 + static_cast<unsigned>(d);
        if (++digits == 2) {
            out.push_back(static_cast<std::uint8_t>(v));
            v = 0;
            digits = 0;
        }
    }
    return out;
}

// The preferred networks of the OS's Zero Configuration service, from machine.json.
std::vector<std::string> preferredNetworks(const std::filesystem::path& dir) {
    // An unreadable file, bad JSON or a missing or mistyped field all end in an empty list, on
    // which steer() does nothing. The file is read afresh at each call, so an edit counts from the
    // next round.
    std::vector<std::string> out;
    auto text = sys::readWholeFile(dir / "machine.json");
    if (!text) return out;
    // The false turns a syntax error into a discarded value instead of an exception, and
    // is_object() is false for that value.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (!doc.is_object()) return out;
    auto zc = doc.find("zeroConfig");
    if (zc == doc.end() || !zc->is_object()) return out;
    auto list = zc->find("preferred");
    if (list == zc->end() || !list->is_array()) return out;
    for (const auto& s : *list)
        if (s.is_string()) out.push_back(s.get<std::string>());
    return out;
}

}  // namespace

Daemon::Daemon(std::filesystem::path machineDir, clock::Clock& clock)
    : dir_(std::move(machineDir)), clock_(clock) {}

// run() may have called stop() already, and start() may have failed half-way; stop() tests each
// pointer before using it.
Daemon::~Daemon() {
    stop();
}

// The pointer goes into bindings_, so it holds only while that vector is not changed; after
// bindAdapters() nothing here changes it.
const AdapterBinding* Daemon::binding(const std::string& adapter) const {
    for (const auto& b : bindings_)
        if (b.name == adapter) return &b;
    return nullptr;
}

// A failure after the lock is taken either releases it on the spot or, from the device sockets on,
// leaves that to stop() and the destructor.
Daemon::Start Daemon::start(std::string& error) {
    // The registry, device and service calls take no directory argument; they work on the
    // process's current machine directory, which must therefore be this one first.
    if (sys::machineDir() != dir_) sys::setMachineDir(dir_);
    const auto worldFile = dir_ / "world.json";
    if (!std::filesystem::exists(dir_ / "machine.json") && !std::filesystem::exists(worldFile)) {
        error = dir_.string() + " is not a machine directory (run zentrel-sim init first)";
        return Start::kError;
    }
    warning_.clear();
    // The text lands in warning_ in either case. On refusal it is the reason for failing and moves
    // to error; otherwise it stays for the operator to read through warning().
    if (sys::secureMachineDir(dir_, warning_) == sys::PrivateDir::kRefused) {
        error = warning_;
        warning_.clear();
        return Start::kError;
    }
    // The world is read and the simulator built before the lock is taken, so a wrong world.json is
    // reported as such even while another instance is serving.
    auto world = readJsonFile(worldFile, error);
    if (!world) return Start::kWorldError;
    sim_ = Simulator::create(*world, clock_, error, worldFile.string());
    if (!sim_) return Start::kWorldError;
    lock_ = std::make_unique<InstanceLock>();
    std::string holder;
    switch (lock_->acquire(dir_ / "run" / "sim.lock", holder)) {
        case InstanceLock::Result::kAcquired:
            break;
        case InstanceLock::Result::kHeld:
            error =
                "a simulator already serves " + dir_.string() + (holder.empty() ? "" : " (" + holder + ")");
            // From here sim_ is null, so simulator() must not be called after this result.
            sim_.reset();
            return Start::kAlreadyServing;
        case InstanceLock::Result::kError:
            error = holder;
            sim_.reset();
            return Start::kError;
    }

    // The 802.1X networks' RADIUS server; the access points run their side of the key handshakes
    // and 802.1X for real. FreeRADIUS keeps real time, so a daemon on a virtual clock (tests in
    // process) has none and its access points answer MD5 and LEAP themselves.
    const bool realTime = dynamic_cast<clock::RealClock*>(&clock_) != nullptr;
    if (const auto networks = radiusNetworks(*world); realTime && !networks.empty()) {
        // A machine made before its world had a RADIUS server gets the test CA's certificates.
        if (!std::filesystem::exists(dir_ / "certs" / "radius" / "server.pem") &&
            !installRadiusCertificates(dir_, error)) {
            // Let go of here so that another instance can start without waiting for this object to
            // be destroyed.
            lock_->release();
            sim_.reset();
            return Start::kError;
        }
        radius_ = std::make_unique<RadiusServer>(dir_);
        if (radius_->start(networks, notes_, error) == RadiusServer::Start::kFailed) {
            radius_.reset();
            lock_->release();
            sim_.reset();
            return Start::kError;
        }
    }
    // Set with or without a RADIUS server; a null link stands for having none.
    sim_->setAuthenticatorFactory(simauth::authenticatorFactory(radius_ ? radius_->link() : nullptr));

    // Must come before the callbacks below: the address, SSID and parameter callbacks all look
    // adapters up in bindings_.
    bindAdapters(*world);

    // Created before the hook that writes to it and before any device socket opens, so the first
    // driver request finds log_ set.
    log_ = std::make_unique<DriverLog>(dir_ / "log" / "driver.log");
    sim_->onRequest([this](const RequestLogEntry& e) { log_->write(e); });
    sim_->onIpChange([this](const std::string&, const IpConfig&) { writeIpInfo(); });
    // The driver beacons under the adapter key's "SSID", which the hand-over fills from
    // "ApDefault"; without one it keeps the name it makes from its MAC address.
    sim_->setApSsidProvider([this](const std::string& adapter) {
        std::string ssid;
        if (const AdapterBinding* b = binding(adapter); b && !b->driverKey.empty()) {
            reg::Key key;
            if (reg::openKey(reg::hklm(), b->driverKey, reg::kRead, key) == reg::kSuccess)
                reg::readText(key, "SSID", ssid);
        }
        if (ssid.empty()) {
            // Only the last byte goes into the name: 00:11:22:33:44:5A gives "SoftAP-5A", ten
            // bytes with the terminator. A MAC that does not parse to six bytes gives "SoftAP-00".
            const auto mac = macBytes(sim_->mac(adapter));
            char buf[16];
            std::snprintf(buf, sizeof buf, "SoftAP-%02X", mac.size() == 6 ? mac[5] : 0);
            ssid = buf;
        }
        return ssid;
    });
    // The driver comes up in the region stored in its key, as the utility left it.
    sim_->setParameterReader([this](const std::string& adapter, const std::string& name) -> std::optional<std::uint32_t> {
        const AdapterBinding* b = binding(adapter);
        reg::Key key;
        int value = 0;
        // Tested left to right: the key is opened only when its path is known and read only once
        // it is open. Returning nullopt keeps "nothing stored" apart from a stored 0.
        if (!b || b->driverKey.empty() || reg::openKey(reg::hklm(), b->driverKey, reg::kRead, key) != reg::kSuccess ||
            !reg::readInt(key, name, value))
            return std::nullopt;
        // A negative value wraps, so a stored -1 arrives as 0xFFFFFFFF.
        return static_cast<std::uint32_t>(value);
    });

    {
        // Held over both loops, so that the socket map and devices.json change together, as they
        // do in plug().
        std::lock_guard lock(mutex_);
        for (const auto& b : bindings_) {
            if (!sim_->present(b.name)) continue;
            if (!openSocket(b, error)) {
                // Closes the sockets opened for earlier adapters, so a failed start serves none of
                // them.
                sockets_.clear();
                return Start::kError;
            }
        }
        // Sets presence both ways: an adapter the world has unplugged is marked absent, whatever
        // an earlier run left in devices.json.
        for (const auto& b : bindings_)
            if (!b.instanceId.empty()) devs::setDevicePresent(b.instanceId, sim_->present(b.name));
    }
    // Gives a first picture without waiting for an address to change.
    writeIpInfo();

    ctl_ = std::make_unique<CtlServer>(dir_ / "run" / "sim.sock",
                                       [this](const nlohmann::json& request) { return handle(request); });
    if (!ctl_->start(error)) {
        // The device sockets are open by now and may already carry driver requests, so they are
        // closed as well.
        ctl_.reset();
        std::lock_guard lock(mutex_);
        sockets_.clear();
        return Start::kError;
    }
    return Start::kOk;
}

// The OS links a device entry to its driver through the driver key: on NT its NetCfgInstanceId
// names the interface the simulator serves; a 9x machine has none, so its devices are taken by
// hardware ID in order.
void Daemon::bindAdapters(const nlohmann::json& world) {
    std::vector<devs::DeviceEntry> devices;
    devs::listDevices(devices);
    // Platform 1 is the Windows 9x family. The layout decides where the class key lies, both for
    // reading the GUIDs here and for the driverKey stored in each binding.
    const auto layout =
        sys::machineInfo().os.platformId == 1 ? devs::KeyLayout::kWin9x : devs::KeyLayout::kNt;
    // guids[i] belongs to devices[i]; it stays empty when the entry has no driver, its key does
    // not open or the key has no NetCfgInstanceId.
    std::vector<std::string> guids(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].driver) continue;
        reg::Key key;
        if (reg::openKey(reg::hklm(), devs::classKeyPath(layout) + "\\" + *devices[i].driver, reg::kRead,
                         key) == reg::kSuccess)
            reg::readText(key, "NetCfgInstanceId", guids[i]);
    }
    std::map<std::string, std::string> hardwareOf;
    if (auto a = world.find("adapters"); a != world.end() && a->is_array())
        for (const auto& e : *a)
            if (e.is_object() && e.value("name", nlohmann::json()).is_string())
                hardwareOf[e["name"].get<std::string>()] = e.value("hardwareId", std::string());
    // Keeps one device from serving two adapters. Of two equal cards with the same hardware ID,
    // the first adapter takes the first matching entry and the second adapter the next one.
    std::vector<bool> taken(devices.size(), false);
    for (const auto& name : sim_->adapterNames()) {
        AdapterBinding b;
        b.name = name;
        b.deviceName = sim_->deviceName(name);
        std::optional<std::size_t> match;
        // The GUID is tried over all devices before any hardware ID. The second loop looks only at
        // devices without a GUID, so an entry that names some other interface is not taken for its
        // hardware ID.
        for (std::size_t i = 0; i < devices.size() && !match; ++i)
            if (!taken[i] && !guids[i].empty() && sameText(guids[i], b.deviceName)) match = i;
        for (std::size_t i = 0; i < devices.size() && !match; ++i)
            if (!taken[i] && guids[i].empty() && !devices[i].hardwareIds.empty() &&
                sameText(devices[i].hardwareIds.front(), hardwareOf[name]))
                match = i;
        // Without a match the binding is still added, with its names only. Its socket is served,
        // while presence updates, registry settings and Zero Configuration pass it by because they
        // test these fields for being empty.
        if (match) {
            const auto& d = devices[*match];
            taken[*match] = true;
            b.instanceId = d.instanceId;
            b.description = d.deviceDesc.value_or(d.friendlyName.value_or(""));
            if (d.driver) b.driverKey = devs::classKeyPath(layout) + "\\" + *d.driver;
            b.guid = guids[*match];
        }
        bindings_.push_back(std::move(b));
    }
}

// Both callers hold mutex_, since this changes sockets_. The server enters the map only after it
// has started, so a failure leaves no entry behind.
bool Daemon::openSocket(const AdapterBinding& b, std::string& error) {
    const auto path = dev::socketPathFor(b.deviceName);
    if (path.empty()) {
        error = "adapter " + b.name + ": '" + b.deviceName + "' cannot name a socket";
        return false;
    }
    auto server = std::make_unique<dev::SocketServer>(path.string(), sim_->endpoint(b.name));
    if (!server->start(&error)) return false;
    sockets_[b.name] = std::move(server);
    return true;
}

// Does a round every 2000 ms and wakes at once for requestStop(). The flag is the wait's
// predicate, so a request made before the wait begins is not lost. tick() runs with stopMutex_
// released, so a slow round does not hold up requestStop().
void Daemon::run() {
    for (;;) {
        {
            std::unique_lock lock(stopMutex_);
            stopCv_.wait_for(lock, std::chrono::milliseconds(kSteerPeriod),
                             [this] { return stopRequested_; });
            if (stopRequested_) break;
        }
        tick();
    }
    stop();
}

// Sets the flag and leaves the teardown to run(). handle() calls this from within a control
// request, where calling stop() would stop the control server in the middle of its own work.
void Daemon::requestStop() {
    std::lock_guard lock(stopMutex_);
    stopRequested_ = true;
    stopCv_.notify_all();
}

bool Daemon::stopRequested() const {
    std::lock_guard lock(stopMutex_);
    return stopRequested_;
}

// The control channel goes first because its requests can open device sockets. The device sockets
// follow, so that the log is flushed after the last source of driver requests is gone. The lock
// goes last, which keeps another instance out until then.
void Daemon::stop() {
    // Done without mutex_, because a request still inside plug() may be waiting for it.
    if (ctl_) ctl_->stop();
    ctl_.reset();
    {
        std::lock_guard lock(mutex_);
        sockets_.clear();
    }
    if (radius_) radius_->stop();
    if (log_) log_->flush();
    if (lock_) lock_->release();
}

void Daemon::flushLog() {
    if (log_) log_->flush();
}

// Services are settled before steering, so a Zero Configuration service found start-pending is
// running by the time steer() looks and steers in this same round.
void Daemon::tick() {
    // The service manager leaves transitions pending when asked to; the OS settles them.
    std::vector<svc::ServiceEntry> services;
    if (svc::listServices(services) == svc::kSuccess) {
        for (const auto& s : services) {
            // s is a snapshot, so the change made here does not affect the second test, and a
            // service makes one move a round.
            if (s.state == svc::kStartPending) svc::setServiceState(s.name, svc::kRunning);
            if (s.state == svc::kStopPending) svc::setServiceState(s.name, svc::kStopped);
        }
    }
    steer();
}

// Called by each tick() and by a "service" start request. An adapter needs a GUID, must be plugged
// in and must have the control bit set; one without a GUID, as on 9x, is not steered.
void Daemon::steer() {
    auto wzc = svc::findService(kZeroConfigService);
    if (!wzc || wzc->state != svc::kRunning) return;
    const auto preferred = preferredNetworks(dir_);
    if (preferred.empty()) return;
    for (const auto& b : bindings_) {
        if (b.guid.empty() || !sim_->present(b.name)) continue;
        reg::Key key;
        if (reg::openKey(reg::hklm(), kInterfacesKey + b.guid, reg::kRead, key) != reg::kSuccess) continue;
        std::uint32_t flags = 0, type = 0, size = sizeof flags;
        // size goes in as the room in flags and comes back as the value's length; a value that is
        // not four bytes long leaves the adapter alone.
        if (reg::queryValue(key, "ControlFlags", &type, &flags, &size) != reg::kSuccess ||
            size != sizeof flags)
            continue;
        // Flags of 0x8001 leave 0x8000 and steer the adapter; flags of 0x0001 leave 0 and do not.
        if (flags & kZeroConfigControlBit) sim_->steer(b.name, preferred);
    }
}

// Rebuilds the whole list from the simulator's present state instead of patching one adapter, so
// callers need not say what changed.
void Daemon::writeIpInfo() {
    // Read and written under one lock, so two callbacks cannot leave the older picture behind.
    std::lock_guard lock(ipMutex_);
    std::vector<sys::IpAdapterInfo> list;
    for (const auto& b : bindings_) {
        if (!sim_->present(b.name)) continue;
        sys::IpAdapterInfo info;
        info.name = b.guid.empty() ? b.deviceName : b.guid;
        info.description = b.description;
        info.address = macBytes(sim_->mac(b.name));
        const IpConfig ip = sim_->ipConfig(b.name);
        // An adapter that has no address yet is still listed, with an empty address list.
        if (!ip.ip.empty()) info.ipAddresses.push_back({ip.ip, ip.mask});
        if (!ip.gateway.empty()) info.gateways.push_back(ip.gateway);
        list.push_back(std::move(info));
    }
    sys::writeAdaptersInfo(list);
}

nlohmann::json Daemon::plug(const std::string& adapter, bool on) {
    const AdapterBinding* b = binding(adapter);
    if (!b) return refuse("no adapter '" + adapter + "'");
    {
        std::lock_guard lock(mutex_);
        // Asking for the state the adapter already has is refused. The test is made under the
        // lock, so two equal requests cannot both get past it.
        if (sim_->present(adapter) == on)
            return refuse("adapter " + adapter + (on ? " is plugged in already" : " is not plugged in"));
        if (on) {
            if (!sim_->plug(adapter)) return refuse("adapter " + adapter + " cannot be plugged in");
            std::string error;
            if (!openSocket(*b, error)) {
                // Takes the plug back, so the simulator does not show an adapter that nobody can
                // open; devices.json has not been touched yet.
                sim_->unplug(adapter);
                return refuse(error);
            }
        } else {
            // The driver goes first, so requests in flight fail as "device not reachable".
            if (!sim_->unplug(adapter)) return refuse("adapter " + adapter + " cannot be unplugged");
            sockets_.erase(adapter);
        }
        if (!b->instanceId.empty()) devs::setDevicePresent(b->instanceId, on);
    }
    // Needed in both directions: a plugged adapter joins the list and an unplugged one leaves it.
    writeIpInfo();
    return ok();
}

// Dispatches on "cmd". The str helper gives an empty text for a missing or non-string field, so a
// request without a usable "cmd" falls through to the last line and is refused as unknown.
nlohmann::json Daemon::handle(const nlohmann::json& request) {
    auto str = [&](const char* key) -> std::string {
        auto it = request.find(key);
        return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string cmd = str("cmd");
    std::string error;
    if (cmd == "status") {
        nlohmann::json j = sim_->status();
        j["radius"] = radius_ ? radius_->status() : nlohmann::json();
        return ok(j);
    }
    if (cmd == "plug" || cmd == "unplug") return plug(str("adapter"), cmd == "plug");
    if (cmd == "bss.add") {
        auto it = request.find("bss");
        if (it == request.end() || !it->is_object()) return refuse("bss add: no BSS object");
        return sim_->addBss(*it, error) ? ok() : refuse(error);
    }
    if (cmd == "bss.set") {
        // All pairs are checked and collected before setBss() is called, so one malformed pair
        // refuses the request with nothing changed. A missing or non-array "set" leaves kv empty
        // and is refused below.
        std::vector<std::pair<std::string, std::string>> kv;
        if (auto it = request.find("set"); it != request.end() && it->is_array()) {
            for (const auto& p : *it) {
                if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_string())
                    return refuse("bss set: malformed KEY=VALUE list");
                kv.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
            }
        }
        if (kv.empty()) return refuse("bss set: nothing to set");
        return sim_->setBss(str("bssid"), kv, error) ? ok() : refuse(error);
    }
    if (cmd == "bss.remove") {
        const std::string bssid = str("bssid");
        return sim_->removeBss(bssid) ? ok() : refuse("no BSS " + bssid);
    }
    if (cmd == "fail") {
        auto oid = request.find("oid");
        auto count = request.find("count");
        // The types are tested before the values are read, which turns away negative numbers and
        // fractions. The limits keep the conversions below exact: the OID fits 32 bits and a count
        // of up to 1000000 fits an int.
        if (oid == request.end() || !oid->is_number_unsigned() || count == request.end() ||
            !count->is_number_unsigned() || oid->get<std::uint64_t>() > 0xFFFFFFFFu ||
            count->get<std::uint64_t>() > 1000000)
            return refuse("fail: needs an OID and a count");
        sim_->failNext(oid->get<std::uint32_t>(), count->get<int>());
        return ok();
    }
    if (cmd == "notready") {
        auto on = request.find("on");
        if (on == request.end() || !on->is_boolean()) return refuse("notready: needs on or off");
        sim_->setNotReady(on->get<bool>());
        return ok();
    }
    if (cmd == "service") {
        const std::string name = str("name"), action = str("action");
        auto entry = svc::findService(name);
        if (!entry) return refuse("no service '" + name + "' on this machine");
        if (action != "start" && action != "stop") return refuse("service: start or stop");
        const std::uint32_t state = action == "start" ? svc::kRunning : svc::kStopped;
        if (svc::setServiceState(entry->name, state) != svc::kSuccess)
            return refuse("service " + entry->name + ": the service list cannot be written");
        // Steers at once instead of leaving it to the next tick(), which may be 2000 ms away.
        if (state == svc::kRunning) steer();
        return ok();
    }
    if (cmd == "stop") {
        requestStop();
        return ok();
    }
    return refuse("unknown command '" + cmd + "'");
}

}  // namespace zentrel::sim
