/*
 * Makes throwaway X.509 certificates in memory with OpenSSL. The constructor creates a P-256 key
 * and a self-signed CA certificate, and issue() signs a fresh key pair with them and returns
 * everything as PEM text. Both go through make(), which treats a missing issuer as self-signing.
 * The authority owns its key and certificate until it is destroyed, while issued ones are freed as
 * soon as their text is taken.
 */
#include "TestAuthority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>

namespace zentrel::test {
namespace {

// Takes ownership of the BIO. The data pointer refers to memory inside it, so the text is copied
// before the BIO is freed.
std::string drain(BIO* b) {
    char* p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    std::string s(p, p + (n > 0 ? n : 0));
    BIO_free(b);
    return s;
}

std::string certificatePem(X509* x) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, x);
    return drain(b);
}

std::string keyPem(EVP_PKEY* k) {
    BIO* b = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted and needs no passphrase to load.
    PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
    return drain(b);
}

void extend(X509* x, X509* issuer, int nid, const char* value) {
    X509V3_CTX v;
    X509V3_set_ctx_nodb(&v);
    X509V3_set_ctx(&v, issuer ? issuer : x, x, nullptr, nullptr, 0);
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &v, nid, value);
    // X509_add_ext stores a copy, so the original is freed here. A value that OpenSSL cannot parse
    // gives null and the extension is silently left out.
    if (e) X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
}

// Signed by `signer` (the CA's key), or by `key` itself when there is no issuer.
X509* make(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* signer, const char* sans, const char* eku,
           long fromDays, long toDays, bool ca) {
    // Shared by all authorities in the process, so no two certificates get the same serial; the
    // first is 1001.
    static std::atomic<long> serial{1000};
    X509* x = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn), -1, -1,
                               0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    // Both limits are whole days from now; a negative number lies in the past, so toDays below 0
    // yields an expired certificate.
    X509_time_adj_ex(X509_getm_notBefore(x), static_cast<int>(fromDays), 0, nullptr);
    X509_time_adj_ex(X509_getm_notAfter(x), static_cast<int>(toDays), 0, nullptr);
    X509_set_pubkey(x, key);
    extend(x, issuer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    if (ca) extend(x, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    extend(x, issuer, NID_subject_key_identifier, "hash");
    // The key identifier is copied from the issuer's subject key identifier, which is why the CA
    // gets one too.
    if (issuer) extend(x, issuer, NID_authority_key_identifier, "keyid");
    if (sans && *sans) extend(x, issuer, NID_subject_alt_name, sans);
    if (eku && *eku) extend(x, issuer, NID_ext_key_usage, eku);
    // Must stay last: the signature covers all fields set above.
    X509_sign(x, issuer ? signer : key, EVP_sha256());
    return x;
}

}  // namespace

struct TestAuthority::Impl {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

TestAuthority::TestAuthority(const char* cn) : impl_(new Impl) {
    impl_->key = EVP_EC_gen("P-256");
    impl_->cert = make(cn, impl_->key, nullptr, nullptr, "", "", -1, 3650, true);
}

TestAuthority::~TestAuthority() {
    X509_free(impl_->cert);
    EVP_PKEY_free(impl_->key);
    delete impl_;
}

TestAuthority::Issued TestAuthority::issue(const char* cn, const char* sans, const char* eku, long fromDays,
                                           long toDays) const {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = make(cn, key, impl_->cert, impl_->key, sans, eku, fromDays, toDays, false);
    Issued out;
    out.certificate = certificatePem(x);
    // The leaf comes first and its issuer after it, the order TLS libraries expect in a chain
    // file.
    out.chain = out.certificate + pem();
    out.key = keyPem(key);
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}

std::string TestAuthority::pem() const {
    return certificatePem(impl_->cert);
}

std::string TestAuthority::sha1Hex() const {
    unsigned char md[20];
    unsigned int n = 0;
    X509_digest(impl_->cert, EVP_sha1(), md, &n);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        // High half first: the byte 0x7c becomes "7" and then "c".
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

}  // namespace zentrel::test
