#pragma once
// The peer's check of the authentication server's certificate chain, as TLS hands it over:
// issued by the CA the program named (or by one of the machine's trusted roots), and carrying
// the server's name. That the server holds the certificate's key is TLS's own proof.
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
// verify up to the required CA (or is expired);
// AcStatus8021xInvalidServerIdentity (66) for a certificate that does not carry the server name:
// its DNS names and common name must equal the name, or end in "." + the name, without case.
int checkServer(const ServerCheck& check, const std::vector<Bytes>& chainDer);

// SHA-1 of a DER certificate (the thumbprint the certificate stores use).
Bytes certificateHash(ByteView der);
// DER of each certificate in PEM text, in order.
std::vector<Bytes> pemCertificates(std::string_view pem);

}  // namespace zentrel::aegis
