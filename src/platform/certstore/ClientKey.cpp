#include "platform/certstore/ClientKey.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>

#include "platform/certstore/CertStoreInternal.h"
#include "platform/certstore/ClientKeyOpenSsl.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::certs {

using namespace detail;

ClientKeyPair::~ClientKeyPair() {
    if (!privateKeyPem.empty()) OPENSSL_cleanse(privateKeyPem.data(), privateKeyPem.size());
}

namespace {

// The first "MY" file with this thumbprint whose key opens here.
std::optional<Entry> findWithKey(std::span<const std::uint8_t> sha1) {
    if (sha1.size() != kSha1Size) return std::nullopt;
    for (const StoreFile& f : listStore(kStoreMy, nullptr)) {
        auto loaded = loadFile(f, false);
        if (!loaded) continue;
        Entry& e = loaded->entry;
        const auto h = crypto::sha1(encodeDer(e.cert.get()));
        if (!std::equal(sha1.begin(), sha1.end(), h.begin())) continue;
        if (!e.key && !e.sealedKey.empty()) e.key = openKey(e.sealedKey);
        if (e.key) return std::move(e);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ClientKeyPair> loadClientKey(std::span<const std::uint8_t> sha1) {
    auto e = findWithKey(sha1);
    if (!e) return std::nullopt;
    ClientKeyPair pair;
    pair.certificatePem = toPem(e->cert.get());
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), e->key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    pair.privateKeyPem.assign(data, static_cast<std::size_t>(n));
    OPENSSL_cleanse(data, static_cast<std::size_t>(n));
    for (const auto& c : e->chain) pair.chainPem.push_back(toPem(c.get()));
    return pair;
}

bool loadClientKeyObjects(std::span<const std::uint8_t> sha1, X509** certificate, EVP_PKEY** key,
                          STACK_OF(X509) * *chain) {
    auto e = findWithKey(sha1);
    if (!e) return false;
    STACK_OF(X509)* sk = nullptr;
    if (chain && !e->chain.empty()) {
        sk = sk_X509_new_null();
        if (!sk) return false;
        for (auto& c : e->chain) sk_X509_push(sk, c.release());
    }
    *certificate = e->cert.release();
    *key = e->key.release();
    if (chain) *chain = sk;
    return true;
}

}  // namespace zentrel::certs
