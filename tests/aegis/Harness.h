#pragma once
// A station's supplicant and an access point's port wired to each other in-process: each side's
// transmitter queues frames, pump() delivers them in order until both are quiet. A filter may
// drop or change frames on the way, as the simulator's medium rules do.
#include <deque>
#include <fstream>
#include <sstream>
#include <string>

#include "aegis/AegisE2.h"
#include "aegis/Supplicant.h"
#include "sim/auth/PortAuthenticator.h"

namespace zentrel::test {

using aegis::Bytes;
using aegis::ByteView;
using aegis::Mac;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline Bytes hex(std::string_view h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

inline const Mac kAp{0x02, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e};
inline const Mac kStation{0x00, 0xe0, 0x4c, 0x12, 0x34, 0x56};

class Harness {
public:
    enum class Direction { kToAp, kToStation };
    // Return false to drop the frame; it may be changed in place.
    using Filter = std::function<bool(Direction, Bytes&)>;

    explicit Harness(simauth::PortConfig port) {
        aegis::SupplicantIo io;
        io.send = [this](const Mac&, const Bytes& f) {
            toAp.push_back(f);
            return true;
        };
        io.installKey = [this](const aegis::KeyInstall& k) {
            installed.push_back(k);
            return installOk;
        };
        io.status = [this](int s) { statuses.push_back(s); };
        io.needCredentials = [this](int k) { requests.push_back(k); };
        io.random = [this](std::span<std::uint8_t> out) {
            for (auto& b : out) b = static_cast<std::uint8_t>(++counter * 37);
            return true;
        };
        io.trustedRoots = [this] { return roots; };
        io.announcedElements = [this](const Mac& bssid) -> std::optional<Bytes> {
            if (bssid != kAp || !beaconListed) return std::nullopt;
            return beacon;
        };
        io.disassociate = [this] { ++disassociations; };
        // The beacon announces what message 3 repeats, unless a test says otherwise.
        beacon = port.key.announced.empty() ? aegis::buildSecurityElement(port.key.protocol, port.key.pairwise,
                                                                          port.key.group, port.key.psk)
                                            : port.key.announced;
        port.key.aa = kAp;
        port.key.spa = kStation;
        supplicant = std::make_unique<aegis::Supplicant>(kStation, io);
        ap = std::make_unique<simauth::PortAuthenticator>(std::move(port),
                                                          [this](const Bytes& f) { toStation.push_back(f); });
    }

    // Starts the supplicant, associates, and runs the exchange to quiet.
    void connect() {
        supplicant->start(now);
        toAp.clear();  // no association yet: the EAPOL-Start is lost
        ap->associated(now);
        pump();
    }

    void pump() {
        for (int guard = 0; guard < 1000 && (!toAp.empty() || !toStation.empty()); ++guard) {
            if (!toStation.empty()) {
                Bytes f = std::move(toStation.front());
                toStation.pop_front();
                if (!filter || filter(Direction::kToStation, f)) supplicant->receive(kAp, f, now);
            } else {
                Bytes f = std::move(toAp.front());
                toAp.pop_front();
                if (!filter || filter(Direction::kToAp, f)) ap->receive(f, now);
            }
        }
    }

    // Lets `ms` pass in steps of 500 ms: both sides see the time, frames flow after each step.
    int advance(clock::Millis ms) {
        int event = 0;
        for (clock::Millis end = now + ms; now < end;) {
            now = std::min(end, now + 500);
            if (const int e = ap->expire(now)) event = e;
            supplicant->tick(now);
            pump();
        }
        return event;
    }

    bool installedKeysAccepted() const {
        bool pairwise = false, group = false;
        for (const auto& k : installed) {
            if (!ap->acceptsKey(k.pairwise, k.index, k.key)) return false;
            (k.pairwise ? pairwise : group) = true;
        }
        return pairwise && group;
    }

    std::unique_ptr<aegis::Supplicant> supplicant;
    std::unique_ptr<simauth::PortAuthenticator> ap;
    std::deque<Bytes> toAp, toStation;
    std::vector<int> statuses, requests;
    std::vector<aegis::KeyInstall> installed;
    std::vector<Bytes> roots;
    Filter filter;
    Bytes beacon;  // the access point's elements in the driver's BSSID list
    bool beaconListed = true;
    int disassociations = 0;
    bool installOk = true;
    clock::Millis now = 1000;
    int counter = 0;
};

}  // namespace zentrel::test
