#pragma once
// The access point's port for one associated station: 802.1X (the identity request, the EAP
// exchange relayed to the authentication server, Success or Failure and the quiet period after a
// failure) and then, or instead with a pre-shared key, the key handshakes. Frames to the station
// go through the transmitter it is given; nothing here reads a clock.
#include <memory>

#include "sim/auth/AuthServer.h"
#include "sim/auth/KeyAuthenticator.h"

namespace zentrel::simauth {

struct PortConfig {
    bool eap = false;  // 802.1X first
    bool keys = true;  // then the key handshakes (WPA/WPA2); false: 802.1X alone
    Bytes pmk;         // the pre-shared key when !eap
    KeyAuthenticatorConfig key;
    std::shared_ptr<const AuthServer> server;  // null: no authentication server answers
    clock::Millis identityRetry = 5000;
    int identityAttempts = 3;
    clock::Millis quietPeriod = 60000;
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
    // Open for data: 802.1X passed (when configured) and the key handshakes completed (when run).
    bool authorized() const;
    const KeyAuthenticator& keys() const { return *keys_; }
    KeyAuthenticator& keys() { return *keys_; }

private:
    void requestIdentity(clock::Millis now);
    void sendEap(const Bytes& packet);
    void handleEap(ByteView body, clock::Millis now);
    void act(const ServerReply& r, std::uint8_t id, clock::Millis now);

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
};

}  // namespace zentrel::simauth
