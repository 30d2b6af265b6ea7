/*
 * Turns OpenSSL certificates and keys into DER that the caller owns, freeing OpenSSL's buffer each
 * time.
 */
#include "aegis/OpenSslDer.h"

#include <openssl/crypto.h>

namespace zentrel::aegis {

Bytes certificateDer(X509* cert) {
    // Given a null pointer, i2d_X509 allocates the buffer itself.
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert, &der);
    Bytes out;
    if (n > 0) out.assign(der, der + n);
    OPENSSL_free(der);
    return out;
}

Bytes privateKeyDer(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int n = i2d_PrivateKey(key, &der);
    Bytes out;
    if (n > 0) out.assign(der, der + n);
    if (der) OPENSSL_clear_free(der, static_cast<std::size_t>(n > 0 ? n : 0));
    return out;
}

}  // namespace zentrel::aegis
