#pragma once
// The peer's check of the authentication server: its certificate chain, issued by the CA the
// program named (or by one of the machine's trusted roots), its name, and its proof of holding
// the certificate's key.
#include <string>
#include <vector>

#include "aegis/Eapol.h"

namespace zentrel::aegis {

struct ServerCheck {
    Bytes caHash;            // SHA-1 of the issuing CA's DER; empty: any trusted root
    std::string serverName;  // empty: no name rule
    std::vector<Bytes> trustedRoots;
};

// 0 when the server passes; AcStatus8021xInvalidServerCertificate (64) for a chain that does not
// verify up to the required CA (or is expired, or the signature fails);
// AcStatus8021xInvalidServerIdentity (66) for a certificate that does not carry the server name:
// its DNS names and common name must equal the name, or end in "." + the name, without case.
int checkServer(const ServerCheck& check, const std::vector<Bytes>& chainDer, ByteView signedData,
                ByteView signature);

// SHA-1 of a DER certificate (the thumbprint the certificate stores use).
Bytes certificateHash(ByteView der);
// DER of each certificate in PEM text, in order.
std::vector<Bytes> pemCertificates(std::string_view pem);

}  // namespace zentrel::aegis
