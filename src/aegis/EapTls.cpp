// TLS: the identity and the client certificate over the credential exchange.
#include "aegis/AegisE2.h"
#include "aegis/TunnelPeer.h"

namespace zentrel::aegis {
namespace {

std::unique_ptr<EapPeerSession> start(const PeerCredentials& c, const PeerEnv& env) {
    return startTunnelPeer(kEapTls, false, c, env);
}

}  // namespace

const EapPeerMethod kEapTlsPeer{kEapTls, CredentialsTypeTls, "TLS", start};

}  // namespace zentrel::aegis
