#pragma once
// The peer's check of the authentication server's certificate chain, as TLS hands it over:
// issued by the CA the program named (or by one of the machine's trusted roots), meant for a TLS
// server, and carrying the server's name. That the server holds the certificate's key is TLS's
// own proof.
#include <string>
#include <vector>

#include "aegis/Eapol.h"

namespace zentrel::aegis {

struct ServerCheck {
    Bytes caHash;            // SHA-1 of the issuing CA's DER; empty: any trusted root
    std::string serverName;  // empty: no name rule
    std::vector<Bytes> trustedRoots;
};

// Why a server was refused; the numbers are the library's AcServerRefusalEnum.
enum class ServerRefusal {
    kNone = 0,
    kUntrusted = 1,    // the chain does not lead to the required CA or a trusted root
    kExpired = 2,      // a certificate of the chain is past its NotAfter
    kNotYetValid = 3,  // or before its NotBefore
    kName = 4,         // the server's certificate does not carry the server name
    kUsage = 5,        // its extended key usage does not allow a TLS server (serverAuth)
};

struct ServerVerdict {
    // 0 when the server passes; AcStatus8021xInvalidServerIdentity (66) for the name,
    // AcStatus8021xInvalidServerCertificate (64) for every other cause.
    int status = 0;
    ServerRefusal cause = ServerRefusal::kNone;
    // OpenSSL's verification error, which TLS turns into the alert that fits the cause
    // (unknown_ca, certificate_expired, bad_certificate, unsupported_certificate).
    int x509Error = 0;
    // The names the server's certificate carries (its DNS names, else its common name), comma
    // separated and reduced to printable ASCII: they come from the server and end up on screen.
    std::string names;
};

// The name rule follows RFC 6125 as OpenSSL applies it: the DNS names of the subjectAltName when
// there are any, the common name only when there are none; a name matches when it equals the
// server name or ends in "." + the server name, without case.
ServerVerdict checkServer(const ServerCheck& check, const std::vector<Bytes>& chainDer);

// SHA-1 of a DER certificate (the thumbprint the certificate stores use).
Bytes certificateHash(ByteView der);
// DER of each certificate in PEM text, in order.
std::vector<Bytes> pemCertificates(std::string_view pem);

}  // namespace zentrel::aegis
