#pragma once
// What the library takes from its host beyond the device layer: the machine's trusted root
// certificates, for servers checked against "any trusted CA", and the client certificates of
// the user's MY store with their private keys, found by the SHA-1 hash the program hands over.
// Until the host registers providers, the library reads the machine's certificate stores
// itself: the roots of "ROOT" and the certificates of "MY" with their keys (certStoreRoots,
// certStoreIdentity). A server checked against no root fails with
// AcStatus8021xInvalidServerCertificate; a client certificate without a usable key makes TLS fail
// with AcStatus8021xTlsCertificateRejected.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "aegis/Eapol.h"

namespace zentrel::aegis {

void setTrustedRootsProvider(std::function<std::vector<Bytes>()> provider);
std::vector<Bytes> trustedRoots();

// A client certificate (DER) with its issuers as the store holds them and its private key
// (PKCS#8 or the algorithm's own DER form). The key is wiped when the identity is released.
struct ClientIdentity {
    Bytes certificate;
    std::vector<Bytes> chain;
    Bytes privateKey;

    ClientIdentity() = default;
    ClientIdentity(const ClientIdentity&) = default;
    ClientIdentity& operator=(const ClientIdentity&) = default;
    ~ClientIdentity();
};
using ClientIdentityProvider = std::function<std::optional<ClientIdentity>(ByteView sha1)>;
void setClientIdentityProvider(ClientIdentityProvider provider);
std::optional<ClientIdentity> clientIdentity(ByteView sha1);

// The providers over the machine's certificate stores.
std::vector<Bytes> certStoreRoots();
std::optional<ClientIdentity> certStoreIdentity(ByteView sha1);

// A provider over one directory of certificate files (a machine directory's certs/MY): PEM
// (certificate and key in one file, or the key beside it as NAME.key), DER (with NAME.key), and
// PKCS#12 opened with an empty password or one of `pkcs12Passwords`.
ClientIdentityProvider directoryIdentityProvider(std::filesystem::path directory,
                                                 std::vector<std::string> pkcs12Passwords = {});

}  // namespace zentrel::aegis
