#pragma once
// The peer's EAP methods: one file per method, each filling one EapPeerMethod table. A method
// session answers the server's requests of its type; what an EAP-Failure after its last answer
// means is its call, so the supplicant can report identity, password or server rejections.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aegis/AegisHost.h"
#include "aegis/Eap.h"

namespace zentrel::aegis {

struct ServerVerdict;
// A TLS session kept for resumption (an OpenSSL session underneath, TlsTunnel.cpp); never changed.
struct TlsSession;
using TlsSessionRef = std::shared_ptr<const TlsSession>;

// What a TLS method negotiated, as administrators read it: "TLSv1.3", "TLS_AES_256_GCM_SHA384".
struct TlsSessionInfo {
    std::string version;
    std::string cipher;
    bool resumed = false;
};

// What the program handed over for one method (AcEapMethodEnum numbering; 0 none).
struct PeerCredentials {
    int method = 0;
    std::string identity;  // MD5, LEAP: the user; PEAP, TTLS, TLS: the outer identity
    std::string password;  // MD5, LEAP
    Bytes caHash, clientHash;
    int innerMethod = 0;
    std::string tunnelUser, tunnelPassword, serverName;
    int tunneled = 0, validate = 0;

    bool any() const { return method != 0; }
    void wipe();
};

// What a method may use besides its credentials.
struct PeerEnv {
    std::function<bool(std::span<std::uint8_t>)> random;
    // DER certificates of the machine's trusted roots (used when no CA hash is given).
    std::function<std::vector<Bytes>()> trustedRoots;
    // The client certificate and key of the MY store with that SHA-1 hash.
    std::function<std::optional<ClientIdentity>(ByteView sha1)> clientIdentity;
    // Most bytes of TLS records one EAP response carries (the access point's link takes 1400).
    // Inside PEAP less, so that an inner fragment never needs two outer ones: a server that
    // rebuilds the inner header from the outer identifier loses track otherwise.
    std::size_t tlsFragment = 1398;
    // A session of an earlier authentication to resume (null: a full handshake).
    TlsSessionRef resume;
};

struct PeerReply {
    std::optional<Bytes> data;  // the response's type data; none: send nothing
    int failureStatus = 0;      // what an EAP-Failure after this answer means (AcStatusEnum)
    int abortStatus = 0;        // the method gave up (an untrusted server): report this
    int needCredentials = 0;    // the request needs credentials that were not given (AcEapMethodEnum)
};

class EapPeerSession {
public:
    virtual ~EapPeerSession() = default;
    virtual PeerReply process(std::uint8_t id, ByteView data) = 0;
    // After EAP-Success: the type data of a request of the peer's own (LEAP's challenge to the AP).
    virtual std::optional<Bytes> afterSuccess() { return std::nullopt; }
    // The access point's response to that request: 0 when it proves the password, else a status.
    virtual int serverResponse(ByteView data) { return 0; }
    // The master session key once the method succeeded; empty when the method makes none.
    virtual Bytes msk() const { return {}; }
    // Credentials the program gave in answer to needCredentials; the request is then processed again.
    virtual void setCredentials(const PeerCredentials&) {}
    // Why the server check refused the server, once it has; null otherwise.
    virtual const ServerVerdict* serverRefusal() const { return nullptr; }
    // Whether an EAP-Success now ends the method well (EAP-TLS 1.3 waits for the commitment message).
    virtual bool successAllowed() const { return true; }
    // TLS methods: what was negotiated, and the session a later authentication may resume.
    virtual std::optional<TlsSessionInfo> tlsInfo() const { return std::nullopt; }
    virtual TlsSessionRef tlsSession() const { return nullptr; }
};

struct EapPeerMethod {
    std::uint8_t type;
    int credentialsKind;  // asked for when the server proposes this method and none is configured
    const char* name;
    std::unique_ptr<EapPeerSession> (*start)(const PeerCredentials&, const PeerEnv&);
};

const EapPeerMethod* findPeerMethod(std::uint8_t eapType);
// The method the program's credentials select; null for none.
const EapPeerMethod* peerMethodFor(int credentialsMethod);

extern const EapPeerMethod kEapMd5Peer;
extern const EapPeerMethod kEapLeapPeer;
extern const EapPeerMethod kEapPeapPeer;
extern const EapPeerMethod kEapTtlsPeer;
extern const EapPeerMethod kEapTlsPeer;

// Methods that run only inside PEAP or TTLS.
std::unique_ptr<EapPeerSession> startMsChapV2Peer(const PeerCredentials& c, const PeerEnv& env);
std::unique_ptr<EapPeerSession> startGtcPeer(const PeerCredentials& c, const PeerEnv& env);

}  // namespace zentrel::aegis
