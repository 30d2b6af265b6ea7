#pragma once
// The EAPOL codec lives in the wire library, shared with the simulated access point.
#include "wire/Eapol.h"

namespace zentrel::aegis {
using namespace zentrel::wire;
}  // namespace zentrel::aegis
