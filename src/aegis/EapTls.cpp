// EAP-TLS (RFC 5216, RFC 9190 for TLS 1.3): the TLS handshake with the client certificate of the
// MY store is the whole authentication; the keying material gives the master session key. Under
// TLS 1.3 the server's one byte 0 of application data (the commitment message) says the
// handshake is over; an EAP-Success before it does not count.
#include "aegis/AegisE2.h"
#include "aegis/TlsMethod.h"

namespace zentrel::aegis {
namespace {

class TlsSession : public TlsMethodSession {
public:
    TlsSession(const PeerCredentials& c, const PeerEnv& env) : TlsMethodSession(kEapTls, 0, c, env) {}

protected:
    // The server refusing the handshake refuses our certificate.
    int handshakeFailure() const override { return AcStatus8021xTlsCertificateRejected; }
    PhaseStep established() override { return {{}, AcStatus8021xTlsCertificateRejected}; }
    PhaseStep received(std::uint8_t, ByteView plain) override {
        if (tunnel_->tls13() && plain.size() == 1 && plain[0] == 0) committed_ = true;
        return {{}, AcStatus8021xTlsCertificateRejected};
    }

public:
    bool successAllowed() const override { return !tunnel_->tls13() || committed_; }

private:
    bool committed_ = false;
};

std::unique_ptr<EapPeerSession> start(const PeerCredentials& c, const PeerEnv& env) {
    return std::make_unique<TlsSession>(c, env);
}

}  // namespace

const EapPeerMethod kEapTlsPeer{kEapTls, CredentialsTypeTls, "TLS", start};

}  // namespace zentrel::aegis
