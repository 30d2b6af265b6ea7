#pragma once
// DER out of OpenSSL's objects, for the library's TLS and certificate code.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "aegis/Eapol.h"

namespace zentrel::aegis {

// Empty when OpenSSL cannot encode it.
Bytes certificateDer(X509* cert);
// The key in OpenSSL's DER; OpenSSL's own copy is wiped.
Bytes privateKeyDer(EVP_PKEY* key);

}  // namespace zentrel::aegis
