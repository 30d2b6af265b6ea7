#pragma once
// The access point's side of the air plugged into the simulated driver: one PortAuthenticator
// per WPA/RSN association (and per association with a WEP BSS that runs 802.1X), configured from
// the BSS as the world describes it (the pre-shared key; or 802.1X relayed to the RADIUS server,
// with the access point's own LEAP, or, without a RADIUS server, its own MD5 and LEAP over the
// BSS's users), with the protocol and pairwise cipher the station chose.
#include <cstdint>
#include <memory>
#include <string>

#include "sim/auth/RadiusTransport.h"
#include "sim/core/Authenticator.h"

namespace zentrel::simauth {

// The RADIUS server the access points of 802.1X networks ask.
struct RadiusServerLink {
    std::uint16_t port = 0;  // on 127.0.0.1
    std::string secret;
    std::shared_ptr<RadiusStats> stats;
};

// The NAS-Identifier an access point sends: "ap-" and its BSSID in hexadecimal (lower case).
std::string nasIdentifier(const sim::Mac& bssid);

sim::AuthenticatorFactory authenticatorFactory(std::shared_ptr<const RadiusServerLink> radius = nullptr);

}  // namespace zentrel::simauth
