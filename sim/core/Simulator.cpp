// The Simulator facade: takes the engine's lock for every call and delivers observer calls once
// it is released.
#include "sim/core/Simulator.h"

#include <algorithm>

#include "adapter/OidCatalog.h"
#include "sim/core/Channels.h"
#include "sim/core/Engine.h"
#include "sim/core/InfoElements.h"

namespace zentrel::sim {
namespace {

using clock::Millis;

// Spreads each input bit over the whole result, so that keys differing in one bit, such as two
// successive seconds in jitter, give unrelated values. The multiplications are meant to wrap.
std::uint64_t mix(std::uint64_t x) {  // splitmix64 finaliser
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

AirBss onAir(BssSpec def) {
    AirBss b;
    // The entry has to be built before the next line moves def away. It is cached here, so a
    // changed definition needs a new AirBss, as setBss makes.
    b.entry = buildBssidEntry(def);
    b.def = std::move(def);
    return b;
}

// `bss set` values arrive as text: JSON when they parse as JSON (numbers, true, objects), else
// a plain string.
nlohmann::json valueOf(const std::string& text) {
    // The false turns parse exceptions off, so a failure comes back as a discarded value. 6
    // becomes a number, true a boolean and home a string; text in JSON quotes stays a string even
    // if it looks like a number.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_discarded()) return j;
    return text;
}

// The driver of one adapter as callers open it. It shares ownership of the engine, so an endpoint
// still held elsewhere keeps working after the Simulator object is gone.
class Endpoint final : public dev::Endpoint {
public:
    Endpoint(std::shared_ptr<Engine> engine, int index) : engine_(std::move(engine)), index_(index) {}
    bool ioControl(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                   std::uint32_t& bytesReturned, dev::Error& error) override;

private:
    std::shared_ptr<Engine> engine_;
    int index_;
};

// Observer calls and AP-name lookups, made without the lock.
void deliver(Engine& e, Deferred& d) {
    std::function<void(const RequestLogEntry&)> requestSink;
    std::function<void(const std::string&, const IpConfig&)> ipSink;
    std::function<void(const std::string&, const std::vector<std::uint8_t>&)> eapolSink;
    std::function<std::string(const std::string&)> provider;
    {
        // The callbacks are copied under the lock and called after it is released, so they can
        // call the simulator without blocking on a mutex this thread holds. A callback replaced
        // meanwhile may still get this one delivery.
        std::lock_guard lock(e.mutex);
        // Frames queued on the engine join those of this call, behind them. Clearing the queue
        // under the same lock keeps another thread from delivering them twice.
        for (auto& f : e.pendingEapol) d.eapol.push_back(std::move(f));
        e.pendingEapol.clear();
        requestSink = e.requestSink;
        ipSink = e.ipSink;
        eapolSink = e.eapolSink;
        provider = e.apSsidProvider;
    }
    if (requestSink)
        for (const auto& r : d.requests) requestSink(r);
    if (ipSink)
        for (const auto& [name, ip] : d.ipChanges) ipSink(name, ip);
    if (eapolSink)
        for (const auto& [name, frame] : d.eapol) eapolSink(name, frame);
    if (provider)
        for (const auto& name : d.apStarted) {
            const std::string ssid = provider(name);
            // The lock is taken again for each name, after the provider has answered. The deferred
            // list carries names, so the driver is looked up anew.
            std::lock_guard lock(e.mutex);
            const int i = e.driverIndex(name);
            if (i >= 0) e.drivers[i]->setApSsid(ssid);
        }
}

bool Endpoint::ioControl(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                         std::uint32_t& bytesReturned, dev::Error& error) {
    Deferred d;
    bool ok;
    {
        std::lock_guard lock(engine_->mutex);
        const Millis now = engine_->now();
        // Whatever fell due since the last call happens first, so the request is answered from the
        // state at now and not from that of the previous call.
        engine_->advanceAll(now, d);
        ok = engine_->drivers[index_]->request(code, in, out, bytesReturned, error, d);
    }
    deliver(*engine_, d);
    return ok;
}

// The engine holds all shared state, and this class adds the locking around it. Plain getters lock
// and read what the last advance left; calls that change the world go through change(), which also
// brings every driver up to now.
class SimulatorImpl final : public Simulator {
public:
    explicit SimulatorImpl(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {
        // endpoints_ runs parallel to the engine's drivers: entry i serves driver i. endpoint()
        // relies on this when it uses a driver index here, and returns the same object on every
        // call.
        for (std::size_t i = 0; i < engine_->drivers.size(); ++i)
            endpoints_.push_back(std::make_shared<Endpoint>(engine_, static_cast<int>(i)));
    }

    std::vector<std::string> adapterNames() const override {
        std::lock_guard lock(engine_->mutex);
        std::vector<std::string> names;
        for (const auto& d : engine_->drivers) names.push_back(d->def().name);
        return names;
    }

    std::string deviceName(const std::string& adapter) const override {
        std::lock_guard lock(engine_->mutex);
        const int i = engine_->driverIndex(adapter);
        return i < 0 ? std::string() : engine_->drivers[i]->deviceName();
    }

    std::shared_ptr<dev::Endpoint> endpoint(const std::string& adapter) override {
        std::lock_guard lock(engine_->mutex);
        const int i = engine_->driverIndex(adapter);
        return i < 0 ? nullptr : endpoints_[i];
    }

    bool present(const std::string& adapter) const override {
        std::lock_guard lock(engine_->mutex);
        const int i = engine_->driverIndex(adapter);
        return i >= 0 && engine_->drivers[i]->present();
    }

    bool plug(const std::string& adapter) override {
        // Read before change() takes the mutex, because readParameters locks it itself and then
        // runs outside code.
        const DriverParameters p = readParameters(adapter);
        return change([&](Engine& e, Millis now, Deferred& d) {
            const int i = e.driverIndex(adapter);
            if (i < 0) return false;
            // Plugging in an adapter that is already there succeeds without reloading its
            // parameters.
            if (e.drivers[i]->present()) return true;
            e.drivers[i]->setPresent(true, now, d);
            e.drivers[i]->loadParameters(p);
            // Comes last, so that the drivers check their associations against the new presence
            // and the freshly loaded parameters.
            e.revalidateAll(now, d);  // a cell or AP of this adapter may come or go
            return true;
        });
    }
    bool unplug(const std::string& adapter) override { return setPresent(adapter, false); }

    // Parsing needs no engine state and is done before locking. A bad definition, or a BSSID
    // already in the air list, leaves the world unchanged and sets error.
    bool addBss(const nlohmann::json& bss, std::string& error) override {
        auto def = parseBss(bss, "bss", error);
        if (!def) return false;
        return change([&](Engine& e, Millis now, Deferred& d) {
            for (const AirBss& b : e.air)
                if (b.def.bssid == def->bssid) {
                    error = "bss.bssid: " + macText(def->bssid) + " is in the world already";
                    return false;
                }
            e.air.push_back(onAir(std::move(*def)));
            e.revalidateAll(now, d);
            return true;
        });
    }

    bool setBss(const std::string& bssid, const std::vector<std::pair<std::string, std::string>>& kv,
                std::string& error) override {
        const auto mac = parseMac(bssid);
        if (!mac) {
            error = "'" + bssid + "' is not a BSSID";
            return false;
        }
        return change([&](Engine& e, Millis now, Deferred& d) {
            auto it = std::find_if(e.air.begin(), e.air.end(),
                                   [&](const AirBss& b) { return b.def.bssid == *mac; });
            if (it == e.air.end()) {
                error = "no BSS " + macText(*mac);
                return false;
            }
            // Edits start from a copy of the BSS's JSON source, so keys not named keep their
            // values. The BSS is replaced after the whole result has parsed; one bad key therefore
            // means that none of the settings apply.
            nlohmann::json j = it->def.source;
            for (const auto& [key, value] : kv) {
                if (key == "bssid") {
                    error = "bssid: a BSS keeps its BSSID (remove it and add another)";
                    return false;
                }
                // The two keys are alternative spellings of one name, so setting one drops the
                // other. If both are given, the later one wins.
                if (key == "ssid") j.erase("ssidHex");
                if (key == "ssidHex") j.erase("ssid");
                j[key] = valueOf(value);
            }
            auto def = parseBss(j, "bss " + macText(*mac), error);
            if (!def) return false;
            *it = onAir(std::move(*def));
            e.revalidateAll(now, d);
            return true;
        });
    }

    // Gives false both for text that is no BSSID and for a BSSID not found. On success the drivers
    // revalidate after the erase, so they no longer see the removed BSS.
    bool removeBss(const std::string& bssid) override {
        const auto mac = parseMac(bssid);
        if (!mac) return false;
        return change([&](Engine& e, Millis now, Deferred& d) {
            auto it = std::find_if(e.air.begin(), e.air.end(),
                                   [&](const AirBss& b) { return b.def.bssid == *mac; });
            if (it == e.air.end()) return false;
            e.air.erase(it);
            e.revalidateAll(now, d);
            return true;
        });
    }

    void failNext(std::uint32_t oid, int count) override {
        std::lock_guard lock(engine_->mutex);
        // The set bit is stripped, so the query and set forms of an OID share one counter. A new
        // count replaces what was left of the old one, and zero or less clears it.
        const std::uint32_t key = oid & ~QU_OID_SET_BIT;
        if (count > 0)
            engine_->failNext[key] = count;
        else
            engine_->failNext.erase(key);
    }

    void setNotReady(bool on) override {
        std::lock_guard lock(engine_->mutex);
        engine_->notReady = on;
    }

    std::optional<std::string> steer(const std::string& adapter,
                                     const std::vector<std::string>& preferred) override {
        // change() can return just a bool, so the SSID comes out through this captured variable.
        // It stays empty for an unknown adapter.
        std::optional<std::string> joined;
        change([&](Engine& e, Millis now, Deferred& d) {
            const int i = e.driverIndex(adapter);
            if (i >= 0) joined = e.drivers[i]->steer(preferred, now, d);
            return true;
        });
        return joined;
    }

    IpConfig ipConfig(const std::string& adapter) const override {
        std::lock_guard lock(engine_->mutex);
        const int i = engine_->driverIndex(adapter);
        return i < 0 ? IpConfig{} : engine_->drivers[i]->ipConfig();
    }

    std::string mac(const std::string& adapter) const override {
        std::lock_guard lock(engine_->mutex);
        const int i = engine_->driverIndex(adapter);
        return i < 0 ? std::string() : macText(engine_->drivers[i]->def().mac, '-');
    }

    nlohmann::json status() const override {
        // Although const, this advances the drivers to now, so that the report is current. That
        // can produce observer calls, which are delivered once the lock is released.
        Deferred d;
        nlohmann::json j;
        {
            std::lock_guard lock(engine_->mutex);
            const Millis now = engine_->now();
            engine_->advanceAll(now, d);
            j["adapters"] = nlohmann::json::array();
            for (const auto& drv : engine_->drivers) j["adapters"].push_back(drv->status(now));
            j["bss"] = nlohmann::json::array();
            engine_->forEachAir(-1, [&](const AirBss& b) { j["bss"].push_back(bssStatus(b)); });
        }
        deliver(*engine_, d);
        return j;
    }

    // Setting a callback replaces the previous one, and an empty function turns the calls off. The
    // same holds for the other observers.
    void onRequest(std::function<void(const RequestLogEntry&)> sink) override {
        std::lock_guard lock(engine_->mutex);
        engine_->requestSink = std::move(sink);
    }
    void onIpChange(std::function<void(const std::string&, const IpConfig&)> cb) override {
        std::lock_guard lock(engine_->mutex);
        engine_->ipSink = std::move(cb);
    }
    // Nothing is asked at this point; deliver() consults the provider when a later call reports an
    // access point as started.
    void setApSsidProvider(std::function<std::string(const std::string&)> provider) override {
        std::lock_guard lock(engine_->mutex);
        engine_->apSsidProvider = std::move(provider);
    }

    void setParameterReader(ParameterReader reader) override {
        {
            // The lock must end with this block, since adapterNames, present, readParameters and
            // change below each take it again.
            std::lock_guard lock(engine_->mutex);
            engine_->parameterReader = std::move(reader);
        }
        for (const std::string& name : adapterNames()) {
            if (!present(name)) continue;
            const DriverParameters p = readParameters(name);
            change([&](Engine& e, Millis now, Deferred& d) {
                // The index needs no check because the name was taken from the driver list itself.
                e.drivers[e.driverIndex(name)]->loadParameters(p);
                e.revalidateAll(now, d);
                return true;
            });
        }
    }

    void setAuthenticatorFactory(AuthenticatorFactory factory) override {
        std::lock_guard lock(engine_->mutex);
        engine_->authenticatorFactory = std::move(factory);
    }
    void onEapol(std::function<void(const std::string&, const std::vector<std::uint8_t>&)> sink) override {
        std::lock_guard lock(engine_->mutex);
        engine_->eapolSink = std::move(sink);
    }
    bool sendEapol(const std::string& adapter, const std::vector<std::uint8_t>& frame) override {
        bool sent = false;
        // Sending runs through change() so that the driver is current before it sees the frame,
        // and any frames then waiting for the supplicant go out in the same delivery.
        change([&](Engine& e, Millis now, Deferred& d) {
            const int i = e.driverIndex(adapter);
            sent = i >= 0 && e.drivers[i]->sendEapol(frame, now, d);
            return sent;
        });
        return sent;
    }

private:
    // The frame for calls that alter the world: lock, advance to now, run f, unlock, deliver.
    // Delivery takes place even when f returns false, as advancing may have produced events of its
    // own. f runs with the mutex held, so it must not call the public methods, which lock it too.
    template <class F>
    bool change(F&& f) {
        Deferred d;
        bool r;
        {
            std::lock_guard lock(engine_->mutex);
            const Millis now = engine_->now();
            engine_->advanceAll(now, d);
            r = f(*engine_, now, d);
        }
        deliver(*engine_, d);
        return r;
    }

    // Asked without the lock: the reader may take its time (the registry).
    DriverParameters readParameters(const std::string& adapter) const {
        ParameterReader reader;
        {
            std::lock_guard lock(engine_->mutex);
            reader = engine_->parameterReader;
        }
        DriverParameters p;
        // Without a reader the parameters keep their defaults, as on a simulator whose
        // setParameterReader was never called.
        if (!reader) return p;
        p.regionBg = reader(adapter, "CountryRegion");
        p.regionA = reader(adapter, "CountryRegionABand");
        return p;
    }

    // Serves unplug; plug has its own sequence because it must load parameters between the
    // presence change and the revalidation.
    bool setPresent(const std::string& adapter, bool on) {
        return change([&](Engine& e, Millis now, Deferred& d) {
            const int i = e.driverIndex(adapter);
            if (i < 0) return false;
            e.drivers[i]->setPresent(on, now, d);
            e.revalidateAll(now, d);  // a cell or AP of this adapter may come or go
            return true;
        });
    }

    // Three answers: false for a visible name, true for an empty SSID in the beacon, and "zeros"
    // for one blanked at its full length.
    static nlohmann::json hiddenStatus(const BssSpec& s) {
        if (!s.hidden) return false;
        return s.hiddenZeros ? nlohmann::json("zeros") : nlohmann::json(true);
    }

    static nlohmann::json bssStatus(const AirBss& b) {
        // The report shows the BSS's real name even when its beacon hides it. The owner key is
        // left out when the index is negative.
        const BssSpec& s = b.def;
        nlohmann::json j{{"bssid", macText(s.bssid)},  {"ssid", displayText(s.ssid)},
                         {"ssidHex", hexText(s.ssid)}, {"hidden", hiddenStatus(s)},
                         {"channel", s.channel},       {"rssi", s.rssi},
                         {"noise", s.noise},           {"network", s.adhoc ? "adhoc" : "infrastructure"},
                         {"privacy", s.privacy},       {"security", securityName(s.security.kind)}};
        if (b.owner >= 0) j["owner"] = b.owner;
        return j;
    }

    std::shared_ptr<Engine> engine_;
    std::vector<std::shared_ptr<Endpoint>> endpoints_;
};

}  // namespace

Engine::Engine(World w, clock::Clock& c) : clk(c), start(c.now()), world(std::move(w)) {
    // Reads the world member, as the parameter w has been moved from. Each driver is given its own
    // position in the list as its index, which the endpoints and driverIndex rely on.
    for (const BssSpec& b : world.bss) air.push_back(onAir(b));
    for (std::size_t i = 0; i < world.adapters.size(); ++i)
        drivers.push_back(std::make_unique<AdapterDriver>(*this, static_cast<int>(i), world.adapters[i]));
}

// The caller must hold the mutex, here and in revalidateAll; what happens is collected in d for
// deliver().
void Engine::advanceAll(Millis now, Deferred& d) {
    for (auto& drv : drivers) drv->advance(now, d);
}

// To be called after a change to the air list, to an adapter's presence or to its parameters,
// since each can affect what other adapters are joined to.
void Engine::revalidateAll(Millis now, Deferred& d) {
    for (auto& drv : drivers) drv->revalidate(now, d);
}

int Engine::driverIndex(const std::string& name) const {
    for (std::size_t i = 0; i < drivers.size(); ++i)
        if (drivers[i]->def().name == name) return static_cast<int>(i);
    return -1;
}

// Signal noise without stored state: the same seed, BSSID, adapter, path and second give the same
// value, so runs can be repeated and the order of calls does not matter.
int Engine::jitter(const Mac& bssid, int adapter, int path, Millis t, int amplitude) const {
    if (amplitude <= 0) return 0;
    std::uint64_t key = world.seed;
    // Shifts the key by one byte per BSSID byte and folds the byte pushed out back in at the
    // bottom, so the seed's high bytes still count.
    for (std::uint8_t b : bssid) key = (key << 8) ^ b ^ (key >> 56);
    key ^= static_cast<std::uint64_t>(adapter) << 48 ^ static_cast<std::uint64_t>(path) << 56;
    // Whole seconds go in, so the value holds from 5000 to 5999 ms and may change at 6000.
    const std::uint64_t r = mix(key ^ mix(static_cast<std::uint64_t>(t / 1000)));
    // Amplitude 3 gives a remainder of 0 to 6 and so a result of -3 to 3, both ends included.
    return static_cast<int>(r % static_cast<std::uint64_t>(2 * amplitude + 1)) - amplitude;
}

std::unique_ptr<Simulator> Simulator::create(const nlohmann::json& world, clock::Clock& clock,
                                             std::string& error, const std::string& sourceName) {
    auto w = parseWorld(world, sourceName, error);
    if (!w) return nullptr;
    return std::make_unique<SimulatorImpl>(std::make_shared<Engine>(std::move(*w), clock));
}

}  // namespace zentrel::sim
