#pragma once
// The simulated hardware: adapters with their drivers and the radio world they see. One object
// serves every adapter of a machine. It is driven lazily by the clock it is given (scans finish,
// counters move and signals jitter as a function of clock.now()); it starts no timers and no
// threads, and every public method is safe to call from any thread (one internal mutex), so the
// daemon can call it from its socket-server threads and tests on the virtual clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock/Clock.h"
#include "platform/device/Device.h"
#include "sim/core/Authenticator.h"

namespace zentrel::sim {

// One line of the driver request log, before formatting (secrets already masked).
struct RequestLogEntry {
    std::uint64_t seq;
    clock::Millis ms;
    std::string device;
    bool set;
    std::uint32_t oid;
    std::uint32_t length;
    bool ok;
    std::string payloadHex;
};

struct IpConfig {
    std::string ip, mask, gateway;  // dotted quads; empty when none
};

class Simulator {
public:
    // Builds the world from world.json contents. On error returns null and `error` names the
    // place and the problem ("world.json: adapters[0].mac: not a MAC address").
    static std::unique_ptr<Simulator> create(const nlohmann::json& world, clock::Clock& clock, std::string& error,
                                             const std::string& sourceName = "world.json");
    virtual ~Simulator() = default;

    // Adapters by name as `ctl` and `status` take them (e.g. "qb50-0").
    virtual std::vector<std::string> adapterNames() const = 0;
    // Device name under which the adapter's driver is opened ("\\.\" + this): its NetCfgInstanceId
    // on NT classes, the family's device name on 9x. Empty for an unknown adapter.
    virtual std::string deviceName(const std::string& adapter) const = 0;
    // The driver of one adapter, to register in-process or serve on a socket. Requests to an
    // unplugged adapter fail with dev::kDevNotExist.
    virtual std::shared_ptr<dev::Endpoint> endpoint(const std::string& adapter) = 0;

    virtual bool present(const std::string& adapter) const = 0;
    virtual bool plug(const std::string& adapter) = 0;
    virtual bool unplug(const std::string& adapter) = 0;

    // The radio world. `bss` objects use the world.json BSS schema.
    virtual bool addBss(const nlohmann::json& bss, std::string& error) = 0;
    // KEY=VALUE settings of one BSS (rssi, channel, ssid, hidden, security, ...).
    virtual bool setBss(const std::string& bssid, const std::vector<std::pair<std::string, std::string>>& kv,
                        std::string& error) = 0;
    virtual bool removeBss(const std::string& bssid) = 0;

    // Faults: the next `count` requests of `oid` (query or set, either form) fail; the driver
    // stops answering queries while not ready.
    virtual void failNext(std::uint32_t oid, int count) = 0;
    virtual void setNotReady(bool on) = 0;

    // What the OS's Zero Configuration service would do: join the first visible network of the
    // preferred list. Returns the SSID joined, if any.
    virtual std::optional<std::string> steer(const std::string& adapter, const std::vector<std::string>& preferred) = 0;

    // The adapter's address configuration after an association with a BSS that hands one out.
    virtual IpConfig ipConfig(const std::string& adapter) const = 0;
    virtual std::string mac(const std::string& adapter) const = 0;  // "00-0C-..." form

    // status: {"adapters":[{"name","present","mac","device","association":{...}}], "bss":[...]}
    virtual nlohmann::json status() const = 0;

    // Observers (called with the internal lock released).
    virtual void onRequest(std::function<void(const RequestLogEntry&)> sink) = 0;
    virtual void onIpChange(std::function<void(const std::string& adapter, const IpConfig&)> cb) = 0;
    // The SSID an adapter beacons under in access-point mode (op mode 1): the daemon answers it
    // from the adapter key's "SSID"; tests may set it directly.
    virtual void setApSsidProvider(std::function<std::string(const std::string& adapter)> provider) = 0;
    // A number among the driver's parameters in its registry key ("CountryRegion",
    // "CountryRegionABand"), read as a driver reads them when it loads: at every plug, and for
    // the adapters present when the reader is set (the daemon's start, the machine's boot).
    // The daemon answers from the adapter key; nullopt when the value is missing.
    using ParameterReader = std::function<std::optional<std::uint32_t>(const std::string& adapter, const std::string& name)>;
    virtual void setParameterReader(ParameterReader reader) = 0;

    // The key-negotiation seam (Authenticator.h): the access point's side of each WPA/RSN
    // association, and the private EAPOL channel between the station's supplicant and it.
    virtual void setAuthenticatorFactory(AuthenticatorFactory factory) = 0;
    // Frames from the access point to the station's supplicant (called with the lock released).
    virtual void onEapol(std::function<void(const std::string& adapter, const std::vector<std::uint8_t>& frame)> sink) = 0;
    // A frame from the station's supplicant; false when the adapter has no WPA association.
    virtual bool sendEapol(const std::string& adapter, const std::vector<std::uint8_t>& frame) = 0;
};

}  // namespace zentrel::sim
