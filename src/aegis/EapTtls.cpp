// TTLS: the outer identity, then the tunnelled identity and inner method (CHAP, MS-CHAP, MS-CHAP-V2,
// PAP or EAP-MD5) over the credential exchange.
#include "aegis/AegisE2.h"
#include "aegis/TunnelPeer.h"

namespace zentrel::aegis {
namespace {

std::unique_ptr<EapPeerSession> start(const PeerCredentials& c, const PeerEnv& env) {
    return startTunnelPeer(kEapTtls, true, c, env);
}

}  // namespace

const EapPeerMethod kEapTtlsPeer{kEapTtls, CredentialsTypeTtls, "TTLS", start};

}  // namespace zentrel::aegis
