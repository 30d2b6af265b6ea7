#pragma once
// The EAP codec lives in the wire library, shared with the simulated access point.
#include "aegis/Eapol.h"
#include "wire/Eap.h"
