// The library's own reach into the user's certificate stores, as the closed library reads the
// host's stores itself: trusted roots from "ROOT", client certificates and their keys from "MY"
// by the hash the program hands over. These are the providers used when the host registers none.
#include <openssl/x509.h>

#include "aegis/AegisHost.h"
#include "aegis/OpenSslDer.h"
#include "platform/certstore/CertStore.h"
#include "platform/certstore/ClientKeyOpenSsl.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {

std::vector<Bytes> certStoreRoots() {
    std::vector<Bytes> roots;
    for (const auto& cert : certs::enumerate("ROOT")) roots.push_back(cert->encoded);
    return roots;
}

std::optional<ClientIdentity> certStoreIdentity(ByteView sha1) {
    if (sha1.size() != 20) return std::nullopt;
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    STACK_OF(X509)* chain = nullptr;
    if (!certs::loadClientKeyObjects({sha1.data(), sha1.size()}, &cert, &key, &chain)) return std::nullopt;
    ClientIdentity id;
    id.certificate = certificateDer(cert);
    for (int i = 0; chain && i < sk_X509_num(chain); ++i) id.chain.push_back(certificateDer(sk_X509_value(chain, i)));
    id.privateKey = privateKeyDer(key);
    X509_free(cert);
    EVP_PKEY_free(key);
    sk_X509_pop_free(chain, X509_free);
    if (id.certificate.empty() || id.privateKey.empty()) return std::nullopt;
    return id;
}

}  // namespace zentrel::aegis
