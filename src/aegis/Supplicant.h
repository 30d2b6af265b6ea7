#pragma once
// The station's side of one adapter: 802.1X with the EAP methods, and the WPA/RSN 4-way and
// group key handshakes. It does no I/O and reads no clock: frames come in through receive(),
// time through the `now` arguments, and everything it does goes out through the callbacks it is
// given, so tests drive it with recorded frames or connect it directly to an authenticator.
#include <functional>
#include <memory>
#include <optional>

#include "aegis/EapPeer.h"
#include "aegis/KeyHandshake.h"
#include "aegis/Pmksa.h"
#include "platform/clock/Clock.h"

namespace zentrel::aegis {

struct KeyInstall {
    bool pairwise = false;
    int index = 0;
    Mac bssid{};
    Bytes key;  // the temporal key as the driver takes it: 16 bytes CCMP, 32 bytes TKIP
    // A group key's receive sequence counter from the key frame (its first six bytes are the
    // TKIP/CCMP packet number, least significant first), for replay checks from the first frame.
    bool setRsc = false;
    std::uint64_t rsc = 0;
};

struct SupplicantIo {
    // One EAPOL frame to `destination` (the access point, or the PAE group address).
    std::function<bool(const Mac& destination, const Bytes& eapol)> send;
    std::function<bool(const KeyInstall&)> installKey;
    std::function<void(int status)> status;         // AcStatusEnum
    std::function<void(int kind)> needCredentials;  // AcEapMethodEnum
    std::function<bool(std::span<std::uint8_t>)> random;
    std::function<std::vector<Bytes>()> trustedRoots;
    // The information elements the access point announced in its beacon or probe response (the
    // driver's BSSID list entry, after the fixed fields); nullopt when the driver lists no such BSS.
    std::function<std::optional<Bytes>(const Mac& bssid)> announcedElements;
    // Ends the association (message 3 did not match what the access point announced).
    std::function<void()> disassociate;
    std::function<std::optional<ClientIdentity>(ByteView sha1)> clientIdentity;
    // The server check refused the server; its status follows through `status`.
    std::function<void(const ServerVerdict&)> serverRefused;
    // The access points with a cached PMKSA and its PMKID, for the driver to offer in the RSN
    // element of its next association with one of them; called whenever the cache changes.
    std::function<void(const std::vector<std::pair<Mac, Pmkid>>&)> pmkidsChanged;
    // The access point the adapter is associated with, if any.
    std::function<std::optional<Mac>()> associatedBssid;
    // The SSID the driver is associated with (what a kept TLS session belongs to); empty if none.
    std::function<std::string()> currentSsid;
    // What a TLS method negotiated, once the server said EAP-Success.
    std::function<void(const TlsSessionInfo&)> negotiated;
};

// When a TLS session of an earlier authentication is offered again (AcContextConfigResumption).
// Each mode allows what the one before it allows.
enum class Resumption {
    kDisabled = 1,
    kReauthenticate = 2,  // the same access point again
    kRoaming = 3,         // another access point of the network, without a new start between
    kSameSsid = 4,        // any authentication to the same SSID
    kAlways = 5,          // any network the session's server answers for
};

// Where a session was made and where the next authentication runs.
struct SessionPlace {
    std::string ssid;
    Mac bssid{};
    std::uint64_t run = 0;  // the supplicant's starts
};
// Whether `mode` offers a session made at `made` (same credentials) to an authentication at `now`.
bool resumptionAllows(Resumption mode, const SessionPlace& made, const SessionPlace& now);

// IEEE 802.1X timers, in milliseconds. After a failure the station waits the held period, after
// a timeout not at all, and then starts again: up to maxStart starts a start period apart, and
// when none is answered the held period and another round.
struct SupplicantTimers {
    clock::Millis held = 60000;  // after a failure, new credentials wait this long to restart
    clock::Millis auth = 30000;  // waiting for the server's next request
    clock::Millis start = 30000;
    int maxStart = 3;
    clock::Millis handshake = 5000;  // waiting for message 3 (or the group message) after our answer
    clock::Millis pmkLifetime = kDefaultPmkLifetime;  // of a PMKSA from 802.1X
};

class Supplicant {
public:
    Supplicant(const Mac& ownAddress, SupplicantIo io);
    ~Supplicant();
    Supplicant(const Supplicant&) = delete;
    Supplicant& operator=(const Supplicant&) = delete;

    void setTimers(const SupplicantTimers& t) { timers_ = t; }
    // A pre-shared key (32 bytes) replaces 802.1X; an empty one returns to it.
    void setPmk(ByteView pmk);
    // Runs the key handshakes after 802.1X (WPA and WPA2 with 802.1X).
    void setWpa(bool on) { wpa_ = on; }
    void setResumption(Resumption mode) { resumption_ = mode; }
    void setCredentials(const PeerCredentials& c);
    // Credentials given on a request: stored, and the request that asked is answered.
    void answerCredentials(const PeerCredentials& c, clock::Millis now);

    void start(clock::Millis now);
    void stop();
    bool running() const { return running_; }
    // One EAPOL frame from `source`.
    void receive(const Mac& source, ByteView eapol, clock::Millis now);
    // Lets time pass: retransmissions and timeouts.
    void tick(clock::Millis now);
    // Whether a handshake is under way (the engine polls faster).
    bool busy() const;
    // The PMKSAs of earlier authentications; they outlive start() and stop(), and go when other
    // credentials (or a pre-shared key) are configured.
    PmksaCache& pmksa() { return pmksa_; }
    void pmksaChanged();

private:
    void reset();
    bool send(const Bytes& eapol);
    void sendStart(clock::Millis now);
    // After a failure's held period or a timeout: EAPOL-Start again, so the link recovers by
    // itself once the server answers.
    void restart(clock::Millis now);
    void report(int status);
    void handleEap(ByteView body, clock::Millis now);
    void handleRequest(std::uint8_t id, std::uint8_t type, ByteView data, ByteView whole, clock::Millis now);
    void respond(std::uint8_t id, std::uint8_t type, ByteView data, clock::Millis now);
    void eapSucceeded(clock::Millis now);
    void eapFailed(clock::Millis now);
    void handleKey(ByteView eapol, clock::Millis now);
    void message1(const KeyFrame& k, clock::Millis now);
    void message3(const KeyFrame& k, ByteView eapol, clock::Millis now);
    void groupMessage(const KeyFrame& k, ByteView eapol, clock::Millis now);
    bool sendKey(KeyFrame k, const Ptk& ptk);
    bool install(bool pairwise, int index, ByteView key, std::optional<std::uint64_t> rsc = std::nullopt);
    enum class GroupResult { kInstalled, kAlreadyInstalled, kFailed };
    GroupResult installGroup(const GroupKey& gtk, std::uint64_t rsc);
    bool replayOk(std::uint64_t replay) const;
    bool matchesAnnounced(ByteView keyData) const;
    bool takeCachedPmk(const KeyFrame& message1, clock::Millis now);
    void refuseMessage3();
    TlsSessionRef resumable(std::uint8_t type) const;
    void keepSession();
    void forgetSession();

    Mac own_;
    SupplicantIo io_;
    SupplicantTimers timers_;
    bool running_ = false;
    Bytes psk_;
    bool wpa_ = false;
    PeerCredentials creds_;

    // TLS sessions kept for resumption, one per network and credentials; a start is a new run.
    struct KeptSession {
        TlsSessionRef session;
        std::uint8_t type = 0;
        Bytes credentials;  // a digest of what was handed over, server check included
        SessionPlace place;
    };
    Resumption resumption_ = Resumption::kDisabled;
    std::vector<KeptSession> kept_;
    std::uint64_t run_ = 0;
    std::string sessionSsid_;  // where the current session runs

    // 802.1X and EAP.
    Mac peer_{};
    bool peerKnown_ = false;
    int starts_ = 0;
    clock::Millis lastStart_ = 0;
    bool connecting_ = false;  // a start went out and no request has come since
    bool heard_ = false;
    std::optional<clock::Millis> waitingSince_;  // answered; the next request is due
    std::optional<clock::Millis> heldUntil_;
    bool authenticatingReported_ = false;
    const EapPeerMethod* method_ = nullptr;
    std::unique_ptr<EapPeerSession> session_;
    int failureStatus_ = 0;
    bool identityOnly_ = true;  // no method request yet: a Failure rejects the identity
    bool authenticated_ = false;
    std::optional<Bytes> pending_;  // the request waiting for credentials
    int pendingKind_ = 0;
    Bytes pmk_;                   // from the pre-shared key, the method's MSK or a cached PMKSA
    bool cachedPmk_ = false;      // pmk_ is a cached PMKSA's: no 802.1X this time
    bool askedFullAuth_ = false;  // an EAPOL-Start went out for a message 1 naming no PMKSA of ours
    bool eapHeard_ = false;       // the access point asked for 802.1X in this run
    PmksaCache pmksa_;

    // Key handshakes. A message 1 carries no MIC, so what it gives is a temporary PTK; it replaces
    // the PTK in use only once a message 3 has been verified with it. An installed PTK or GTK is
    // never installed again (a repeated message 3 or group message is answered, nothing more), so
    // the driver's packet numbers and replay counters are never reset.
    int version_ = 0;
    std::uint8_t descriptor_ = 0;
    std::array<std::uint8_t, 32> anonce_{}, snonce_{};  // of the temporary PTK
    Ptk tptk_;
    std::array<std::uint8_t, 32> ptkAnonce_{};  // of the PTK in use
    Ptk ptk_;
    bool ptkInstalled_ = false;
    Bytes gtk_;  // the group key last installed, and its number
    int gtkIndex_ = -1;
    bool answered1_ = false;  // message 2 went out and message 3 has not come
    std::optional<std::uint64_t> replay_;
    std::optional<clock::Millis> keyDeadline_;
    bool keysReported_ = false;
};

}  // namespace zentrel::aegis
