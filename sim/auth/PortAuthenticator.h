#pragma once
// The access point's port for one associated station: 802.1X (the identity request, the EAP
// exchange relayed to the RADIUS server, or run by the access point's own server, Success or
// Failure and the quiet period after a failure) and then, or instead with a pre-shared key, the
// key handshakes with the pairwise master key from the server's MS-MPPE-Recv-Key. Frames to the
// station go through the transmitter it is given, datagrams to the RADIUS server through its
// transport, polled whenever the simulator lets time pass; nothing here reads a clock.
#include <memory>

#include "aegis/Pmksa.h"
#include "sim/auth/AuthServer.h"
#include "sim/auth/KeyAuthenticator.h"
#include "sim/auth/RadiusTransport.h"
#include "wire/Radius.h"

namespace zentrel::simauth {

// The RADIUS server behind the port (RFC 3579): how to reach it and what the access point says
// of itself and the station.
struct RadiusPortConfig {
    std::function<std::unique_ptr<RadiusTransport>()> connect;
    std::string secret;
    std::string nasIdentifier;     // the access point
    std::string calledStationId;   // BSSID:SSID
    std::string callingStationId;  // the station's MAC
    clock::Millis retry = 1000;
    int attempts = 3;
};

struct PortConfig {
    bool eap = false;  // 802.1X first
    bool keys = true;  // then the key handshakes (WPA/WPA2); false: 802.1X alone
    Bytes pmk;         // the pre-shared key when !eap
    KeyAuthenticatorConfig key;
    std::optional<RadiusPortConfig> radius;     // the identity and what follows go there
    std::shared_ptr<const AuthServer> server;  // the access point's own (LEAP; everything without RADIUS)
    clock::Millis identityRetry = 5000;
    int identityAttempts = 3;
    clock::Millis quietPeriod = 60000;
    // The access point's PMKSAs (shared by its associations), the PMKID the station's RSN
    // element offered, and how long a new PMKSA lives. Only RSN with 802.1X caches.
    std::shared_ptr<aegis::PmksaCache> pmksa;
    std::optional<aegis::Pmkid> offeredPmkid;
    clock::Millis pmksaLifetime = aegis::kDefaultPmkLifetime;
};

class PortAuthenticator {
public:
    PortAuthenticator(PortConfig config, Transmit transmit, RandomSource random = {});
    ~PortAuthenticator();

    void associated(clock::Millis now);
    void receive(ByteView eapol, clock::Millis now);
    std::optional<clock::Millis> deadline() const;
    // 0, or the link event to deauthenticate with.
    int expire(clock::Millis now);
    bool acceptsKey(bool pairwise, int index, ByteView key) const;

    bool eapSucceeded() const { return eapDone_; }
    // The station's PMKID named a PMKSA this access point holds: no 802.1X, the 4-way handshake
    // at once.
    bool cachedPmksa() const { return cached_; }
    // Open for data: 802.1X passed (when configured) and the key handshakes completed (when run).
    bool authorized() const;
    const KeyAuthenticator& keys() const { return *keys_; }
    KeyAuthenticator& keys() { return *keys_; }

private:
    void requestIdentity(clock::Millis now);
    void sendEap(const Bytes& packet);
    void handleEap(ByteView body, clock::Millis now);
    void act(const ServerReply& r, std::uint8_t id, clock::Millis now);
    void relay(ByteView eap, clock::Millis now);
    void pollRadius(clock::Millis now);
    void answer(const wire::radius::Packet& p, ByteView requestAuthenticator, clock::Millis now);
    void stopRelaying();
    bool caches() const;
    bool resumePmksa(clock::Millis now);
    void keysAdvanced(clock::Millis now);

    PortConfig config_;
    Transmit transmit_;
    RandomSource random_;
    std::unique_ptr<KeyAuthenticator> keys_;
    std::unique_ptr<ServerConversation> conversation_;
    std::uint8_t id_ = 0;
    int identityAttempts_ = 0;
    std::optional<clock::Millis> identityDue_;
    std::optional<clock::Millis> quietUntil_;
    bool eapDone_ = false;
    bool cached_ = false;
    Bytes pmk_;  // of the handshake after 802.1X, cached once the station proved it

    // Relaying to the RADIUS server.
    struct Pending {
        Bytes datagram;
        std::array<std::uint8_t, 16> authenticator{};
        std::uint8_t id = 0;
        clock::Millis sentAt = 0;
        int sends = 0;
    };
    std::unique_ptr<RadiusTransport> transport_;
    bool relaying_ = false;
    std::string identity_;
    Bytes state_;
    std::uint8_t radiusId_ = 0;
    std::optional<Pending> pending_;
};

}  // namespace zentrel::simauth
