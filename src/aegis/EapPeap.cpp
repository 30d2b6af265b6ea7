// PEAP: the outer identity, then the tunnelled identity and inner method (MS-CHAP-V2, EAP-TLS or
// a generic token card) over the credential exchange.
#include "aegis/AegisE2.h"
#include "aegis/TunnelPeer.h"

namespace zentrel::aegis {
namespace {

std::unique_ptr<EapPeerSession> start(const PeerCredentials& c, const PeerEnv& env) {
    return startTunnelPeer(kEapPeap, true, c, env);
}

}  // namespace

const EapPeerMethod kEapPeapPeer{kEapPeap, CredentialsTypePeap, "PEAP", start};

}  // namespace zentrel::aegis
