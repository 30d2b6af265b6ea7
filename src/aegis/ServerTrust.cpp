/*
 * Decides whether a TLS server's certificate chain is acceptable and, if not, why. The sent
 * certificates are parsed, the anchors are chosen by CA hash or from the trusted roots, and
 * OpenSSL verifies the leaf against them. An OpenSSL error is then mapped to a cause, a status and
 * the names to show. Objects from OpenSSL are held by owning pointers, while the anchor list only
 * borrows from them.
 */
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
    // d2i_X509 moves p past what it parsed, so bytes left over after the certificate make the
    // whole input invalid.
    if (x && p != der.data() + der.size()) return nullptr;
    return x;
}

// What a refusal shows of the certificate: text from the server, kept to printable ASCII.
void appendName(std::string& out, const ASN1_STRING* s) {
    if (!s) return;
    if (!out.empty()) out += ", ";
    const unsigned char* p = ASN1_STRING_get0_data(s);
    // At most 255 bytes of a name are shown, and a NUL or line break among them becomes a question
    // mark.
    const int n = std::min(ASN1_STRING_length(s), 255);
    for (int i = 0; i < n; ++i) out += p[i] >= 0x20 && p[i] < 0x7f ? static_cast<char>(p[i]) : '?';
}

// The names a host check looks at: the DNS names, or the common name when there are none.
std::string namesOf(X509* leaf) {
    std::string names;
    if (auto* sans =
            static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr))) {
        // Only the first eight entries are looked at, whatever their type. This text is for
        // display, and verifyChain makes the actual match.
        for (int i = 0; i < sk_GENERAL_NAME_num(sans) && i < 8; ++i) {
            const GENERAL_NAME* g = sk_GENERAL_NAME_value(sans, i);
            if (g->type == GEN_DNS) appendName(names, g->d.dNSName);
        }
        GENERAL_NAMES_free(sans);
    }
    if (names.empty()) {
        X509_NAME* subject = X509_get_subject_name(leaf);
        const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        if (at >= 0) appendName(names, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    }
    return names;
}

ServerRefusal causeOf(int x509Error) {
    switch (x509Error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return ServerRefusal::kExpired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return ServerRefusal::kNotYetValid;
        case X509_V_ERR_HOSTNAME_MISMATCH:
            return ServerRefusal::kName;
        case X509_V_ERR_INVALID_PURPOSE:
            return ServerRefusal::kUsage;
        // Everything else, from an unknown issuer to a failed set-up, counts as untrusted.
        default:
            return ServerRefusal::kUntrusted;
    }
}

// Verifies the leaf up to one of the anchors, with the rest of the chain as intermediates, as
// a TLS client verifies a server: the SSL-server purpose and, when given, the server name.
// X509_V_OK, or OpenSSL's error.
int verifyChain(X509* leaf, const std::vector<X509Ptr>& intermediates, const std::vector<X509*>& anchors,
                const std::string& serverName) {
    X509_STORE* store = X509_STORE_new();
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    // Once a step fails, ok stays false and the later steps are skipped. The free calls at the end
    // accept null, so one exit serves every case.
    bool ok = store && untrusted && ctx;
    for (X509* a : anchors) ok = ok && X509_STORE_add_cert(store, a) == 1;
    for (const auto& i : intermediates) ok = ok && sk_X509_push(untrusted, i.get()) > 0;
    ok = ok && X509_STORE_CTX_init(ctx, store, leaf, untrusted) == 1 &&
         X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER) == 1;
    if (ok && !serverName.empty()) {
        // The name itself, or any name below it; a wildcard only as a whole label.
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // The leading dot makes OpenSSL accept any name below the given one. For "example.org"
        // both "example.org" and "radius.example.org" match, but "badexample.org" does not. The
        // length 0 tells OpenSSL to measure the string itself.
        ok = X509_VERIFY_PARAM_set1_host(param, serverName.data(), serverName.size()) == 1 &&
             X509_VERIFY_PARAM_add1_host(param, ("." + serverName).c_str(), 0) == 1;
    }
    // A set-up step that failed leaves this value, so it is reported as an error and not as a
    // pass.
    int error = X509_V_ERR_UNSPECIFIED;
    if (ok) error = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
    if (error == X509_V_OK && !ok) error = X509_V_ERR_UNSPECIFIED;
    X509_STORE_CTX_free(ctx);
    // Frees only the stack, because the certificates in it still belong to the intermediates
    // vector.
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    return error;
}

ServerVerdict refused(int x509Error, X509* leaf) {
    ServerVerdict v;
    v.cause = causeOf(x509Error);
    v.status = v.cause == ServerRefusal::kName ? AcStatus8021xInvalidServerIdentity
                                               : AcStatus8021xInvalidServerCertificate;
    v.x509Error = x509Error;
    if (leaf) v.names = namesOf(leaf);
    return v;
}

}  // namespace

Bytes certificateHash(ByteView der) {
    auto h = crypto::sha1(der);
    return Bytes(h.begin(), h.end());
}

std::vector<Bytes> pemCertificates(std::string_view pem) {
    std::vector<Bytes> out;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    // Reading ends at the first failure, be it the end of the text or a damaged block, and the
    // certificates before it are kept.
    while (bio) {
        X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (!x) break;
        if (Bytes der = certificateDer(x); !der.empty()) out.push_back(std::move(der));
        X509_free(x);
    }
    BIO_free(bio);
    return out;
}

ServerVerdict checkServer(const ServerCheck& check, const std::vector<Bytes>& chainDer) {
    if (chainDer.empty()) return refused(X509_V_ERR_CERT_REJECTED, nullptr);
    std::vector<X509Ptr> chain;
    for (const Bytes& der : chainDer) {
        auto x = fromDer(der);
        // One unreadable certificate refuses the whole chain. The verdict carries names only if
        // the leaf, which comes first, was already parsed.
        if (!x) return refused(X509_V_ERR_CERT_REJECTED, chain.empty() ? nullptr : chain[0].get());
        chain.push_back(std::move(x));
    }
    // The anchors: with a CA hash the one certificate (sent or trusted) that has it, else every
    // trusted root.
    std::vector<X509Ptr> roots;
    for (const Bytes& der : check.trustedRoots)
        if (auto x = fromDer(der)) roots.push_back(std::move(x));
    std::vector<X509*> anchors;
    if (!check.caHash.empty()) {
        // Every sent certificate was parsed, so chain[i] and chainDer[i] are the same one. A
        // certificate from the server can become an anchor only by having the required hash, and
        // the search stops at the first match.
        for (std::size_t i = 0; i < chain.size() && anchors.empty(); ++i)
            if (crypto::equalConstTime(certificateHash(chainDer[i]), check.caHash))
                anchors.push_back(chain[i].get());
        for (std::size_t i = 0; i < roots.size() && anchors.empty(); ++i)
            if (crypto::equalConstTime(certificateHash(check.trustedRoots[i]), check.caHash))
                anchors.push_back(roots[i].get());
    } else {
        for (auto& r : roots) anchors.push_back(r.get());
    }
    // Without an anchor no chain can be verified, so the server is refused as untrusted before
    // OpenSSL is asked.
    if (anchors.empty()) return refused(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, chain[0].get());
    std::vector<X509Ptr> intermediates;
    // Starts at 1 because the leaf is passed separately. The copies have their own owners, apart
    // from chain.
    for (std::size_t i = 1; i < chain.size(); ++i) intermediates.push_back(X509Ptr(X509_dup(chain[i].get())));
    const int error = verifyChain(chain[0].get(), intermediates, anchors, check.serverName);
    if (error != X509_V_OK) return refused(error, chain[0].get());
    // A default verdict means the server passed: status 0 and no cause.
    return {};
}

}  // namespace zentrel::aegis
