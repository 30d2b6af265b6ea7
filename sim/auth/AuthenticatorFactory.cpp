/*
 * Turns the description of one association into a running authenticator. The returned lambda reads
 * the BSS's security settings, sets up 802.1X, the key handshake or both, and wraps the resulting
 * PortAuthenticator in a bridge that passes the driver's calls on. A null result means there is no
 * authenticator for that combination of cipher and key management. The RADIUS link and the PMKSA
 * cache are captured by the lambda and outlive an association; the configuration and the access
 * point's own server are built anew on each call.
 */
#include "sim/auth/AuthenticatorFactory.h"

#include "sim/auth/PortAuthenticator.h"
#include "sim/core/Engine.h"

namespace zentrel::simauth {
namespace {

// The two callers treat an empty result differently: an unmapped pairwise cipher refuses the
// association, an unmapped group cipher falls back to the pairwise one.
std::optional<aegis::KeyCipher> keyCipher(sim::Cipher c) {
    switch (c) {
        case sim::Cipher::kTkip:
            return aegis::KeyCipher::kTkip;
        case sim::Cipher::kCcmp:
            return aegis::KeyCipher::kCcmp;
        default:
            return std::nullopt;
    }
}

// Built per association, so that users edited with `bss set` apply to the next one. With a
// RADIUS server it serves LEAP alone.
std::shared_ptr<const AuthServer> serverFor(const sim::Security& s, bool radius) {
    AuthServerConfig c;
    for (const sim::User& u : s.users) c.users.push_back({u.name, {{"*", u.password}}});
    if (radius) c.methods = {aegis::kEapLeap};
    return AuthServer::create(std::move(c));
}

std::optional<RadiusPortConfig> radiusFor(const std::shared_ptr<const RadiusServerLink>& link,
                                          const sim::AuthenticatorContext& ctx) {
    if (!link) return std::nullopt;
    RadiusPortConfig r;
    // The lambda holds the link by shared pointer, so the port number and counters stay valid
    // until the port connects, which happens at the first relayed packet and not here.
    r.connect = [link] { return udpRadiusTransport(link->port, link->stats); };
    r.secret = link->secret;
    r.nasIdentifier = nasIdentifier(ctx.bss.bssid);
    r.calledStationId = sim::macText(ctx.bss.bssid, '-') + ":" + ctx.bss.ssid;
    r.callingStationId = sim::macText(ctx.station, '-');
    return r;
}

class PortBridge final : public sim::Authenticator {
public:
    PortBridge(PortConfig config, Transmit transmit) : port_(std::move(config), std::move(transmit)) {}

    bool acceptsKey(const sim::InstalledKey& key) override {
        return port_.acceptsKey(key.pairwise, key.index, key.key);
    }
    void receive(std::span<const std::uint8_t> frame, clock::Millis now) override {
        port_.receive(frame, now);
    }
    std::optional<clock::Millis> deadline() const override { return port_.deadline(); }
    int expire(clock::Millis now) override { return port_.expire(now); }
    bool authorized() const override { return port_.authorized(); }
    bool cachedPmksa() const override { return port_.cachedPmksa(); }

    void associated(clock::Millis now) { port_.associated(now); }

private:
    PortAuthenticator port_;
};

}  // namespace

std::string nasIdentifier(const sim::Mac& bssid) {
    return "ap-" + sim::hexText(std::string(bssid.begin(), bssid.end()));
}

sim::AuthenticatorFactory authenticatorFactory(std::shared_ptr<const RadiusServerLink> radius) {
    // The access points' PMKSAs, each keyed by its own address and the station's, kept from one
    // association to the next.
    auto pmksa = std::make_shared<aegis::PmksaCache>(256);
    return [radius, pmksa](const sim::AuthenticatorContext& ctx) -> std::unique_ptr<sim::Authenticator> {
        const sim::Security& s = ctx.bss.security;
        PortConfig config;
        if (s.wepDot1x()) {
            // 802.1X alone: the static WEP keys stay, the port opens on EAP-Success.
            config.eap = true;
            // Without keys no handshake runs after EAP-Success, and authorized() asks for the EAP
            // result alone.
            config.keys = false;
            config.radius = radiusFor(radius, ctx);
            config.server = serverFor(s, radius != nullptr);
        } else {
            const auto pairwise = keyCipher(ctx.pairwise);
            if (!pairwise || (!s.preShared() && !s.eap())) return nullptr;
            config.key.protocol = ctx.rsn ? aegis::KeyProtocol::kRsn : aegis::KeyProtocol::kWpa;
            config.key.pairwise = *pairwise;
            // With CCMP as the pairwise cipher, a group cipher other than TKIP or CCMP makes the
            // group key a CCMP one.
            config.key.group = keyCipher(s.group).value_or(*pairwise);
            config.key.aa = ctx.bss.bssid;
            config.key.spa = ctx.station;
            config.key.psk = s.preShared();
            config.key.announced.assign(ctx.element.begin(), ctx.element.end());
            // The access point has been sending broadcasts with its group key for a while.
            config.key.groupRsc = (static_cast<std::uint64_t>(ctx.now) / 100 + 1) & 0xFFFFFFFFFFFFull;
            if (s.preShared()) {
                config.pmk.assign(s.psk.begin(), s.psk.end());
            } else {
                config.eap = true;
                config.radius = radiusFor(radius, ctx);
                config.server = serverFor(s, radius != nullptr);
                config.pmksa = pmksa;
                config.offeredPmkid = ctx.pmkid;
                // Seconds become milliseconds, so 3600 gives 3600000.
                config.pmksaLifetime = static_cast<clock::Millis>(s.pmksaLifetime) * 1000;
            }
        }
        // Only the callback is copied into the bridge, so nothing refers to ctx once this call has
        // returned.
        auto send = ctx.sendToStation;
        auto bridge = std::make_unique<PortBridge>(std::move(config),
                                                   [send](const aegis::Bytes& frame) { send(frame); });
        // The first frame, an identity request or message 1, goes out through send from here,
        // before the caller holds the bridge.
        bridge->associated(ctx.now);
        return bridge;
    };
}

}  // namespace zentrel::simauth
