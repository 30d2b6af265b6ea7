#pragma once
// The access point's side of the 802.11i 4-way handshake and the group key handshake for one
// station: message 1 and 3 (and the WPA group key message) sent and retried, the station's
// answers checked by their MICs. A wrong pairwise master key shows as a failed message-2 MIC:
// the access point retries message 1 and finally gives up with the 4-way handshake timeout.
#include <functional>
#include <optional>

#include "aegis/KeyHandshake.h"
#include "platform/clock/Clock.h"

namespace zentrel::simauth {

using aegis::Bytes;
using aegis::ByteView;
using aegis::Mac;
using Transmit = std::function<void(const Bytes& eapol)>;
using RandomSource = std::function<bool(std::span<std::uint8_t>)>;

// Link events the negotiation ends with (the driver's deauthentication reasons).
inline constexpr int kEventMicFailure = 7;
inline constexpr int kEventFourWayTimeout = 8;
inline constexpr int kEventGroupKeyTimeout = 9;

struct KeyAuthenticatorConfig {
    aegis::KeyProtocol protocol = aegis::KeyProtocol::kRsn;
    aegis::KeyCipher pairwise = aegis::KeyCipher::kCcmp;
    aegis::KeyCipher group = aegis::KeyCipher::kCcmp;
    bool psk = true;
    Mac aa{}, spa{};
    Bytes gtk;  // empty: a random one of the group cipher's length
    int gtkIndex = 1;
    // The WPA or RSN element of the beacon, which message 3 repeats; empty: the one of the
    // ciphers above.
    Bytes announced;
    // The group key's transmit sequence counter, sent as Key RSC with the group key.
    std::uint64_t groupRsc = 0;
    clock::Millis retryInterval = 1000;
    int attempts = 4;  // sends of each message before giving up
};

class KeyAuthenticator {
public:
    enum class State { kIdle, kMessage1, kMessage3, kGroup, kDone, kFailed };

    KeyAuthenticator(KeyAuthenticatorConfig config, Transmit transmit, RandomSource random = {});
    ~KeyAuthenticator();

    void start(ByteView pmk, clock::Millis now);
    // Drops a handshake under way (the station asked for 802.1X again); finished keys stay.
    void abandon();
    void receive(ByteView eapol, clock::Millis now);
    std::optional<clock::Millis> deadline() const;
    // Retries the message due, or gives up: 0, or the link event to deauthenticate with.
    int expire(clock::Millis now);
    // A new group key to the station (group key handshake); only once the pairwise keys are done.
    bool rekeyGroup(clock::Millis now);

    // The station installed this key: does it match ours?
    bool acceptsKey(bool pairwise, int index, ByteView key) const;
    State state() const { return state_; }
    bool complete() const { return state_ == State::kDone; }
    int micFailures() const { return micFailures_; }

private:
    int version() const;
    bool sendMessage1();
    bool sendMessage3();
    bool sendGroup();
    void send(aegis::KeyFrame& k);
    void putRsc(aegis::KeyFrame& k) const;
    void message2(const aegis::KeyFrame& k, ByteView eapol);
    void message4(const aegis::KeyFrame& k, ByteView eapol);
    void groupAnswer(const aegis::KeyFrame& k, ByteView eapol);
    void arm(clock::Millis now);

    KeyAuthenticatorConfig config_;
    Transmit transmit_;
    RandomSource random_;
    State state_ = State::kIdle;
    Bytes pmk_;
    Bytes pmkidKde_;  // named in message 1 (RSN with 802.1X)
    std::array<std::uint8_t, 32> anonce_{};
    aegis::Ptk ptk_;
    std::uint64_t replay_ = 0;
    int attempts_ = 0;
    std::optional<clock::Millis> due_;
    clock::Millis now_ = 0;
    int micFailures_ = 0;
};

}  // namespace zentrel::simauth
