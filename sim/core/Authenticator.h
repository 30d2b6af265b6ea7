#pragma once
// The access point's side of the key negotiation of one association: the seam where the
// 802.11i 4-way and group-key handshakes (and 802.1X) plug in.
//
// The driver plays its part as an NDIS 5.1 WPA miniport: after associating with a WPA or RSN
// BSS it reports the media connected with the port closed, passes EAPOL frames between the
// station's supplicant and the access point, and opens the port when the supplicant installs
// the pairwise and group keys with OID_802_11_ADD_KEY. Whether frames then decrypt depends on
// whether the installed keys are the ones the access point holds: that is the authenticator's
// judgement. One authenticator is made per association (Simulator::setAuthenticatorFactory);
// without a factory the access point accepts whatever keys are installed.
//
// Authenticators run under the simulator's lock: they must not call back into the simulator.
// Frames they send to the station wait in the adapter's queue for the supplicant, which reads
// them with QU_OID_AEGIS_EAPOL_RECV (aegis/AegisChannel.h), and go to Simulator::onEapol
// observers after the lock is released.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/clock/Clock.h"
#include "sim/core/World.h"

namespace zentrel::sim {

struct InstalledKey {
    bool pairwise = false;
    int index = 0;  // key number 0-3
    std::span<const std::uint8_t> key;
};

class Authenticator {
public:
    virtual ~Authenticator() = default;
    // A key the station installed; true when it matches the access point's (frames decrypt).
    virtual bool acceptsKey(const InstalledKey& key) = 0;
    // An EAPOL frame from the station (Simulator::sendEapol).
    virtual void receive(std::span<const std::uint8_t> frame, clock::Millis now) {}
    // When the negotiation gives up waiting for the station, if it does.
    virtual std::optional<clock::Millis> deadline() const { return std::nullopt; }
    // The deadline passed: the link event to deauthenticate with (7 MIC failure, 8 4-way
    // handshake timeout, 9 group key handshake timeout), or 0 to stay associated.
    virtual int expire(clock::Millis now) { return 0; }
    // Whether the port lets data through where keys alone do not decide (802.1X with static WEP
    // keys): false until the station authenticated.
    virtual bool authorized() const { return true; }
    // Whether the access point took the PMKSA the station's PMKID named, skipping 802.1X.
    virtual bool cachedPmksa() const { return false; }
};

struct AuthenticatorContext {
    const BssSpec& bss;
    Mac station;
    clock::Millis now;
    // Sends an EAPOL frame to the station.
    std::function<void(std::vector<std::uint8_t>)> sendToStation;
    // What the station chose where the BSS offers a choice: RSN (WPA2) or WPA, and the pairwise
    // cipher of its encryption status.
    bool rsn = false;
    Cipher pairwise = Cipher::kNone;
    // The beacon's RSN (or WPA) element of that choice, which message 3 must repeat.
    std::vector<std::uint8_t> element;
    // The PMKID the station's RSN element offered, if any.
    std::optional<std::array<std::uint8_t, 16>> pmkid;
};

using AuthenticatorFactory = std::function<std::unique_ptr<Authenticator>(const AuthenticatorContext&)>;

}  // namespace zentrel::sim
