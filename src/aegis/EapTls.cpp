// EAP-TLS (RFC 5216): the TLS handshake with the client certificate of the MY store is the whole
// authentication; the keying material "client EAP encryption" gives the master session key.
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
};

std::unique_ptr<EapPeerSession> start(const PeerCredentials& c, const PeerEnv& env) {
    return std::make_unique<TlsSession>(c, env);
}

}  // namespace

const EapPeerMethod kEapTlsPeer{kEapTls, CredentialsTypeTls, "TLS", start};

}  // namespace zentrel::aegis
