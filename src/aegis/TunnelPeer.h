#pragma once
// The peer side of the credential exchange (CredentialExchange.h) shared by PEAP, TTLS and TLS.
#include "aegis/EapPeer.h"

namespace zentrel::aegis {

// tunneled: PEAP and TTLS (an inner method with a tunnel identity); TLS shows its certificate.
std::unique_ptr<EapPeerSession> startTunnelPeer(std::uint8_t eapType, bool tunneled, const PeerCredentials& c,
                                                const PeerEnv& env);

}  // namespace zentrel::aegis
