#pragma once
// What EAP-TLS, PEAP and EAP-TTLS share: the TLS session carried in EAP (the framing with its
// length flag, fragments both ways and their acknowledgements, the version the server offers in
// its start), the server check before anything of ours goes out, the master session key from
// the session's keying material, and a pause while the program is asked for a password.
// Each method adds its phase 2: what goes through the tunnel once it stands.
#include <memory>

#include "aegis/AegisE2.h"
#include "aegis/EapPeer.h"
#include "aegis/TlsTunnel.h"
#include "wire/TlsFraming.h"

namespace zentrel::aegis {

// What phase 2 says: plaintext to send through the tunnel (empty: an acknowledgement), and the
// statuses as in PeerReply.
struct PhaseStep {
    Bytes send;
    int failureStatus = 0;
    int abortStatus = 0;
    int needCredentials = 0;
};

class TlsMethodSession : public EapPeerSession {
public:
    TlsMethodSession(std::uint8_t type, std::uint8_t maxVersion, const PeerCredentials& c, const PeerEnv& env);
    ~TlsMethodSession() override;

    PeerReply process(std::uint8_t id, ByteView data) override;
    Bytes msk() const override { return msk_; }
    void setCredentials(const PeerCredentials& c) override;
    const ServerVerdict* serverRefusal() const override {
        return tunnel_ && tunnel_->verdict() ? &tunnel_->refusal() : nullptr;
    }
    std::optional<TlsSessionInfo> tlsInfo() const override;
    TlsSessionRef tlsSession() const override { return tunnel_->session(); }

protected:
    // The tunnel stands: what to send first through it (TTLS's attributes); empty for nothing.
    virtual PhaseStep established() { return {}; }
    // Plaintext from the server through the tunnel.
    virtual PhaseStep received(std::uint8_t id, ByteView plain) { return {}; }
    // The label of the method's keying material under TLS 1.2 (RFC 5216, RFC 5281); TLS 1.3 has
    // one exporter label for all, told apart by the EAP type (RFC 9190, RFC 9427).
    virtual const char* keyLabel() const { return "client EAP encryption"; }
    // What an EAP-Failure means while the handshake runs.
    virtual int handshakeFailure() const { return AcStatus8021xClientGenericRejected; }

    std::uint8_t type_;
    PeerCredentials creds_;
    PeerEnv env_;
    std::unique_ptr<TlsTunnel> tunnel_ = std::make_unique<TlsTunnel>();

private:
    PeerReply begin(std::uint8_t version);
    PeerReply sendRecords(Bytes records);
    PeerReply afterRecords(std::uint8_t id, Bytes out, bool justEstablished, Bytes plain);

    std::uint8_t maxVersion_, version_ = 0;
    bool started_ = false;
    wire::tlsframe::Reassembler reassembler_;
    wire::tlsframe::Fragmenter fragmenter_;
    int failureStatus_ = 0;
    Bytes msk_;
    // Waiting for the program's credentials: the request that asked and where phase 2 stood.
    bool waiting_ = false;
    Bytes waitingRequest_;
    bool waitingEstablished_ = false;
    Bytes waitingPlain_, waitingOut_;
    Bytes request_;  // the one being processed
};

// Inner EAP as PEAP and TTLS carry it: whole EAP packets in, whole response packets out. It
// answers the identity with the tunnel identity, runs the inner method the program chose (MD5,
// MS-CHAP-V2, EAP-TLS or a generic token card) and Naks any other.
class InnerEap {
public:
    InnerEap(int outerKind, const PeerCredentials& c, const PeerEnv& env);
    ~InnerEap();
    PhaseStep process(ByteView packet);
    void setCredentials(const PeerCredentials& c);

private:
    int outerKind_;
    PeerCredentials creds_;
    PeerEnv env_;
    std::unique_ptr<EapPeerSession> session_;
    std::uint8_t sessionType_ = 0;
};

// The inner EAP type of a TunnelProtocol code; 0 for the codes that are not EAP.
std::uint8_t innerEapType(int innerMethod);

}  // namespace zentrel::aegis
