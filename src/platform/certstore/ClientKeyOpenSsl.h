#pragma once
// ClientKey.h as OpenSSL objects, for the supplicant's TLS code.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <span>

namespace zentrel::certs {

// The certificate of "MY" with this thumbprint and its key as new references the caller frees
// (X509_free, EVP_PKEY_free, sk_X509_pop_free with X509_free); *chain may be null. False, and
// nothing to free, when there is no such certificate with a key.
bool loadClientKeyObjects(std::span<const std::uint8_t> sha1, X509** certificate, EVP_PKEY** key,
                          STACK_OF(X509) * *chain);

}  // namespace zentrel::certs
