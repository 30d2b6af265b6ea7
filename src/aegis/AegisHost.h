#pragma once
// What the library takes from its host beyond the device layer: the machine's trusted root
// certificates, for servers checked against "any trusted CA". Without a provider no root is
// trusted, so such servers fail with AcStatus8021xInvalidServerCertificate.
#include <functional>
#include <vector>

#include "aegis/Eapol.h"

namespace zentrel::aegis {

void setTrustedRootsProvider(std::function<std::vector<Bytes>()> provider);
std::vector<Bytes> trustedRoots();

}  // namespace zentrel::aegis
