#pragma once
// The access point's side of the air plugged into the simulated driver: one PortAuthenticator
// per WPA/RSN association (and per association with a WEP BSS that runs 802.1X), configured from
// the BSS as the world describes it (the pre-shared key, or an authentication server with the
// BSS's users and the test CA's server certificate), with the protocol and pairwise cipher the
// station chose.
#include "sim/core/Authenticator.h"

namespace zentrel::simauth {

sim::AuthenticatorFactory authenticatorFactory();

}  // namespace zentrel::simauth
