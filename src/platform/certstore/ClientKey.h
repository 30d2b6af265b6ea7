#pragma once
// The one way a private key leaves the "MY" store: the supplicant library asks for the client
// certificate it signs with, by the thumbprint the profile stores. Platform and supplicant code
// only; the utility's own code never sees a key.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zentrel::certs {

// PEM texts; the key's text is wiped when the object goes.
struct ClientKeyPair {
    std::string certificatePem;
    std::string privateKeyPem;            // "-----BEGIN PRIVATE KEY-----" (PKCS#8, unencrypted)
    std::vector<std::string> chainPem;    // the bundle's other certificates, as imported
    ClientKeyPair() = default;
    ClientKeyPair(const ClientKeyPair&) = delete;
    ClientKeyPair& operator=(const ClientKeyPair&) = delete;
    ClientKeyPair(ClientKeyPair&&) = default;
    ClientKeyPair& operator=(ClientKeyPair&&) = default;
    ~ClientKeyPair();
};

// The certificate of "MY" with this SHA-1 thumbprint (20 bytes) and its private key; nullopt
// when no such certificate has a key that opens on this machine. The first matching file
// with a key wins.
std::optional<ClientKeyPair> loadClientKey(std::span<const std::uint8_t> sha1);

}  // namespace zentrel::certs
