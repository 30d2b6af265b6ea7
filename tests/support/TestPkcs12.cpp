/*
 * Rewrites the iteration count inside a DER-encoded PKCS#12 bundle without needing its password.
 * costlyPkcs12 parses the bundle, lets one of two helpers change it in place, and encodes the
 * result again. One helper sets the MAC's count, the other replaces the algorithm on the shrouded
 * key bags and leaves the encrypted bytes as they were. An empty string comes back when the input
 * does not parse or nothing was changed.
 */
#include "TestPkcs12.h"

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>

namespace zentrel::test {
namespace {

bool costlyMac(PKCS12* p12, long iterations) {
    // Points into p12 itself, so setting it edits the bundle. It stays null when there is no MAC
    // or the count was left out.
    const ASN1_INTEGER* count = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &count, p12);
    return count && ASN1_INTEGER_set(const_cast<ASN1_INTEGER*>(count), iterations) == 1;
}

bool costlyKey(PKCS12* p12, long iterations) {
    bool changed = false;
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
        // Encrypted safes would need the password to open; plain data safes can be unpacked and
        // packed again.
        if (OBJ_obj2nid(sk_PKCS7_value(safes, i)->type) != NID_pkcs7_data) continue;
        STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(sk_PKCS7_value(safes, i));
        for (int b = 0; b < sk_PKCS12_SAFEBAG_num(bags); ++b) {
            PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, b);
            if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
            X509_ALGOR* alg = nullptr;
            X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(bag)), &alg, nullptr);
            X509_ALGOR* costly = PKCS5_pbe2_set(EVP_aes_256_cbc(), static_cast<int>(iterations), nullptr, 0);
            changed = X509_ALGOR_copy(alg, costly) == 1;
            X509_ALGOR_free(costly);
        }
        PKCS7* old = sk_PKCS7_value(safes, i);
        sk_PKCS7_set(safes, i, PKCS12_pack_p7data(bags));
        // sk_PKCS7_set just swaps the pointer, so the replaced entry has to be freed here.
        PKCS7_free(old);
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    PKCS12_pack_authsafes(p12, safes);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return changed;
}

}  // namespace

std::string costlyPkcs12(const std::string& der, long iterations, bool mac) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
    if (!p12) return {};
    const bool changed = mac ? costlyMac(p12, iterations) : costlyKey(p12, iterations);
    unsigned char* out = nullptr;
    const int n = changed ? i2d_PKCS12(p12, &out) : 0;
    std::string bytes(reinterpret_cast<char*>(out), static_cast<std::size_t>(std::max(n, 0)));
    OPENSSL_free(out);
    PKCS12_free(p12);
    return bytes;
}

}  // namespace zentrel::test
