#pragma once
// Inside the simulator: the radio world and one driver model per adapter. Everything here runs
// under Engine::mutex; the Simulator facade takes it and delivers observer calls afterwards.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "aegis/AegisChannel.h"
#include "platform/clock/Clock.h"
#include "platform/device/Device.h"
#include "sim/core/Authenticator.h"
#include "sim/core/Simulator.h"
#include "sim/core/Traffic.h"
#include "sim/core/World.h"

namespace zentrel::sim {

class Engine;

// SSIDs are raw bytes; JSON wants UTF-8, so what is not UTF-8 is shown as Latin-1.
std::string displayText(const std::string& raw);
std::string hexText(const std::string& raw);
std::string securityName(SecurityKind kind);

// A BSS on the air, with its list entry built once.
struct AirBss {
    BssSpec def;
    std::vector<std::uint8_t> entry;
    int owner = -1;  // adapter index when one of our adapters beacons it (own cell, soft AP)
};

// Work for after the lock: observer calls in the order they arose.
struct Deferred {
    std::vector<RequestLogEntry> requests;
    std::vector<std::pair<std::string, IpConfig>> ipChanges;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> eapol;
    std::vector<std::string> apStarted;  // adapters that need their AP SSID looked up
};

struct StationKeys {
    std::array<std::vector<std::uint8_t>, 4> wep;  // default keys
    int wepTx = 0;
    std::vector<std::uint8_t> pairwise;
    std::array<std::vector<std::uint8_t>, 4> group;
    std::array<std::uint64_t, 4> groupRsc{};  // as installed (0 without NDIS_KEY_SET_RSC)
    bool pairwiseAccepted = false;
    std::array<bool, 4> groupAccepted{};
    bool anyWpa() const;
    void clearWep();
    void clearAll();
};

struct Association {
    Mac bssid{};
    std::string ssid;
    int channel = 1;
    bool adhoc = false;
    bool ownCell = false;  // a cell we started; nobody else in it yet
    bool peer = false;     // a cell or AP of another simulated adapter: no traffic model
    bool leapDone = false;
    std::unique_ptr<Authenticator> authenticator;
    std::optional<IpConfig> ip;
};

// What a driver reads from its registry key when it loads.
struct DriverParameters {
    std::optional<std::uint32_t> regionBg, regionA;  // the region codes of the two bands
};

class AdapterDriver {
public:
    AdapterDriver(Engine& engine, int index, const AdapterSpec& def);
    // Driver load: everything back to the adapter's defaults.
    void reset(clock::Millis now);

    const AdapterSpec& def() const { return def_; }
    std::string deviceName() const;
    bool present() const { return present_; }
    void setPresent(bool on, clock::Millis now, Deferred& out);
    // The stored parameters of a driver load, over the EEPROM's defaults.
    void loadParameters(const DriverParameters& p);

    // One DeviceIoControl: the request handler.
    bool request(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t& bytesReturned, dev::Error& error, Deferred& d);

    // Lets time pass up to `now`: scans finish, authenticators time out.
    void advance(clock::Millis now, Deferred& d);
    // The world changed around the adapter: drop an association that cannot hold.
    void revalidate(clock::Millis now, Deferred& d);
    // What Zero Configuration would do.
    std::optional<std::string> steer(const std::vector<std::string>& preferred, clock::Millis now,
                                     Deferred& d);
    void setApSsid(const std::string& ssid);

    nlohmann::json status(clock::Millis now) const;
    IpConfig ipConfig() const;
    bool associated() const { return assoc_.has_value(); }
    const std::optional<Association>& association() const { return assoc_; }
    // The cell or access point this adapter beacons, if any.
    const AirBss* beacon() const { return beacon_ ? &*beacon_ : nullptr; }
    // An EAPOL frame from the station's supplicant to the access point.
    bool sendEapol(std::span<const std::uint8_t> frame, clock::Millis now, Deferred& d);
    // A frame from the access point, kept for the supplicant's QU_OID_AEGIS_EAPOL_RECV.
    void queueToStation(const std::vector<std::uint8_t>& frame);

private:
    using Payload = std::span<std::uint8_t>;
    struct Result {
        bool ok;
        dev::Error error;
        std::uint32_t bytes;
    };
    Result query(std::uint32_t oid, Payload out, clock::Millis now, Deferred& d);
    Result set(std::uint32_t oid, std::span<const std::uint8_t> in, clock::Millis now, Deferred& d);

    bool radioOn() const { return radio_ && !def_.hardwareRadioOff; }
    bool stationService() const { return present_ && radioOn() && opMode_ == 0; }
    bool hears(const AirBss& b, clock::Millis t, bool forJoin) const;
    int signalAt(const AirBss& b, clock::Millis t, int path) const;
    int currentSignal(clock::Millis t, int path) const;
    const AirBss* currentBss() const;
    void refreshChannels();

    void startScan(clock::Millis now);
    void completeScan(clock::Millis at);
    void joinSsid(const std::string& ssid, clock::Millis now, Deferred& d);
    void joinBssid(const Mac& bssid, clock::Millis now, Deferred& d);
    // Authentication and association frames take time on air: the join ends at `due`.
    void startJoin(const AirBss& b, clock::Millis now);
    void completeJoin(clock::Millis at, Deferred& d);
    const AirBss* findAir(const Mac& bssid) const;
    // 0 when the station may associate with the BSS, else the link event of the failure.
    int compatibility(const AirBss& b) const;
    void associate(const AirBss& b, clock::Millis now, Deferred& d);
    void startCell(const std::string& ssid, clock::Millis now, Deferred& d);
    void drop(std::uint32_t event, clock::Millis now, Deferred& d);
    void updatePort(clock::Millis now, Deferred& d);
    void setIp(std::optional<IpConfig> ip, Deferred& d);
    std::uint32_t encryptionReported() const;
    TrafficConditions conditions() const;
    std::uint8_t bestRate(int signal, const std::vector<std::uint8_t>& offered,
                          const std::vector<std::uint8_t>& accepted) const;

    Engine& engine_;
    int index_;
    AdapterSpec def_;
    bool present_ = true;

    // Configuration the program sets.
    bool radio_ = true;
    std::uint32_t opMode_ = 0;
    std::uint32_t phyMode_ = 0;
    std::uint32_t region_ = 0;
    std::uint32_t infraMode_ = 1;
    std::uint32_t authMode_ = 0;
    std::uint32_t encryption_ = 1;
    std::uint32_t preamble_ = 2, powerMode_ = 0, acCam_ = 0, ccx_ = 0, bbpTuning_ = 1;
    std::int32_t txPower_ = -1;
    std::uint32_t rtsThreshold_ = 2347, fragThreshold_ = 2346;
    std::array<std::uint8_t, 8> desiredRates_{};
    std::vector<std::uint8_t> supportedRates_;  // SUPPORT_RATES: both lists, 500 kbit/s units
    std::array<std::uint32_t, 8> advanced_{};
    std::array<std::uint8_t, 4> r17_{0x20, 0x38, 0x02, 0x40};
    std::array<std::uint32_t, 5> rf_{};
    std::map<std::uint32_t, std::uint32_t> macRegs_, bbpRegs_;
    std::vector<std::uint8_t> leap_;  // LeapAuthInfo as set (524 bytes) or empty
    std::uint32_t adhocFrequency_ = 2412000, beaconPeriod_ = 100, atimWindow_ = 0;
    StationKeys keys_;
    std::vector<PmkidListEntry> pmkids_;  // OID_802_11_PMKID as the supplicant set it
    std::string apSsid_;

    // Radio state.
    std::vector<bool> allowed_;  // by channel number
    std::optional<clock::Millis> scanDue_;
    std::vector<std::uint8_t> scanList_;  // entries back to back
    std::uint32_t scanItems_ = 0;
    std::optional<Association> assoc_;
    struct Joining {
        Mac bssid{};
        std::string ssid;
        clock::Millis due = 0;
    };
    std::optional<Joining> joining_;  // authentication and association under way; the medium is down
    std::deque<std::vector<std::uint8_t>> eapolToStation_;  // of the current association only
    std::optional<AirBss> beacon_;
    std::uint32_t lastEvent_ = 1;
    TrafficModel traffic_;
};

class Engine {
public:
    Engine(World world, clock::Clock& clock);

    std::mutex mutex;
    clock::Clock& clk;
    const clock::Millis start;
    World world;
    std::vector<AirBss> air;  // the world's BSSs
    std::vector<std::unique_ptr<AdapterDriver>> drivers;

    std::uint64_t seq = 0;
    bool notReady = false;
    std::map<std::uint32_t, int> failNext;  // by OID without the set bit
    AuthenticatorFactory authenticatorFactory;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pendingEapol;  // to stations

    std::function<void(const RequestLogEntry&)> requestSink;
    std::function<void(const std::string&, const IpConfig&)> ipSink;
    std::function<void(const std::string&, const std::vector<std::uint8_t>&)> eapolSink;
    std::function<std::string(const std::string&)> apSsidProvider;
    Simulator::ParameterReader parameterReader;

    clock::Millis now() const { return clk.now(); }
    void advanceAll(clock::Millis now, Deferred& d);
    void revalidateAll(clock::Millis now, Deferred& d);
    int driverIndex(const std::string& name) const;
    // Every BSS the adapter could hear: the world's and those of the other adapters.
    template <class F>
    void forEachAir(int exceptAdapter, F&& f) const {
        for (const AirBss& b : air) f(b);
        for (const auto& d : drivers)
            if (d->beacon() && d->beacon()->owner != exceptAdapter && d->present()) f(*d->beacon());
    }
    // Deterministic jitter in [-amplitude, amplitude] for one BSS, adapter, path and second.
    int jitter(const Mac& bssid, int adapter, int path, clock::Millis t, int amplitude) const;
};

}  // namespace zentrel::sim
