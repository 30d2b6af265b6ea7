#include "aegis/ServerTrust.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

#include "aegis/AegisE2.h"
#include "aegis/OpenSslDer.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {
namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr fromDer(const Bytes& der) {
    const unsigned char* p = der.data();
    X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (x && p != der.data() + der.size()) return nullptr;
    return x;
}

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool nameMatches(std::string_view name, std::string_view rule) {
    if (iequal(name, rule)) return true;
    return name.size() > rule.size() + 1 && name[name.size() - rule.size() - 1] == '.' &&
           iequal(name.substr(name.size() - rule.size()), rule);
}

std::vector<std::string> namesOf(X509* leaf) {
    std::vector<std::string> names;
    if (auto* sans =
            static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr))) {
        for (int i = 0; i < sk_GENERAL_NAME_num(sans); ++i) {
            const GENERAL_NAME* g = sk_GENERAL_NAME_value(sans, i);
            if (g->type != GEN_DNS) continue;
            const ASN1_STRING* s = g->d.dNSName;
            names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                               ASN1_STRING_length(s));
        }
        GENERAL_NAMES_free(sans);
    }
    X509_NAME* subject = X509_get_subject_name(leaf);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at >= 0) {
        const ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
        names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
    }
    return names;
}

// Verifies the leaf up to one of the anchors, with the rest of the chain as intermediates.
bool verifyChain(X509* leaf, const std::vector<X509Ptr>& intermediates, const std::vector<X509*>& anchors) {
    X509_STORE* store = X509_STORE_new();
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    bool ok = store && untrusted && ctx;
    for (X509* a : anchors) ok = ok && X509_STORE_add_cert(store, a) == 1;
    for (const auto& i : intermediates) ok = ok && sk_X509_push(untrusted, i.get()) > 0;
    ok = ok && X509_STORE_CTX_init(ctx, store, leaf, untrusted) == 1 && X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    return ok;
}

}  // namespace

Bytes certificateHash(ByteView der) {
    auto h = crypto::sha1(der);
    return Bytes(h.begin(), h.end());
}

std::vector<Bytes> pemCertificates(std::string_view pem) {
    std::vector<Bytes> out;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    while (bio) {
        X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (!x) break;
        if (Bytes der = certificateDer(x); !der.empty()) out.push_back(std::move(der));
        X509_free(x);
    }
    BIO_free(bio);
    return out;
}

int checkServer(const ServerCheck& check, const std::vector<Bytes>& chainDer) {
    if (chainDer.empty()) return AcStatus8021xInvalidServerCertificate;
    std::vector<X509Ptr> chain;
    for (const Bytes& der : chainDer) {
        auto x = fromDer(der);
        if (!x) return AcStatus8021xInvalidServerCertificate;
        chain.push_back(std::move(x));
    }
    // The anchors: with a CA hash the one certificate (sent or trusted) that has it, else every
    // trusted root.
    std::vector<X509Ptr> roots;
    for (const Bytes& der : check.trustedRoots)
        if (auto x = fromDer(der)) roots.push_back(std::move(x));
    std::vector<X509*> anchors;
    if (!check.caHash.empty()) {
        for (std::size_t i = 0; i < chain.size() && anchors.empty(); ++i)
            if (crypto::equalConstTime(certificateHash(chainDer[i]), check.caHash))
                anchors.push_back(chain[i].get());
        for (std::size_t i = 0; i < roots.size() && anchors.empty(); ++i)
            if (crypto::equalConstTime(certificateHash(check.trustedRoots[i]), check.caHash))
                anchors.push_back(roots[i].get());
    } else {
        for (auto& r : roots) anchors.push_back(r.get());
    }
    if (anchors.empty()) return AcStatus8021xInvalidServerCertificate;
    std::vector<X509Ptr> intermediates;
    for (std::size_t i = 1; i < chain.size(); ++i) intermediates.push_back(X509Ptr(X509_dup(chain[i].get())));
    if (!verifyChain(chain[0].get(), intermediates, anchors)) return AcStatus8021xInvalidServerCertificate;
    if (!check.serverName.empty()) {
        const auto names = namesOf(chain[0].get());
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return nameMatches(n, check.serverName); }))
            return AcStatus8021xInvalidServerIdentity;
    }
    return 0;
}

}  // namespace zentrel::aegis
