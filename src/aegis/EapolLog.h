#pragma once
// EAPOL frames as a log may show them: the headers in hex, every byte that could carry or reveal
// a secret as "**" (an EAPOL-Key frame's MIC and key data, the type data of every EAP method but
// Identity and Nak). Works on an Ethernet frame of the private channel or a bare EAPOL frame.
#include <string>

#include "aegis/Eapol.h"

namespace zentrel::aegis {

std::string eapolLogHex(ByteView frame, bool withEtherHeader);

}  // namespace zentrel::aegis
