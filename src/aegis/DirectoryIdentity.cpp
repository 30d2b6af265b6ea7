// Client identities from a directory of certificate files, as a machine directory's certs/MY
// holds them. The program registers the certificate store's provider instead; tests and the
// connector use this one.
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <fstream>

#include "aegis/AegisHost.h"
#include "aegis/OpenSslDer.h"
#include "aegis/ServerTrust.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives empty bytes, which readKey turns into a null key.
Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A private key in PEM or DER.
EVP_PKEY* readKey(const Bytes& data) {
    if (data.empty()) return nullptr;
    BIO* bio = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    EVP_PKEY* k = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!k) {
        // d2i functions advance the pointer they are given, so a copy is passed.
        const unsigned char* p = data.data();
        k = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(data.size()));
    }
    return k;
}

// Returns an identity only if the container opens and its own certificate has the wanted hash.
// OpenSSL's objects are freed here; the result holds DER copies.
std::optional<ClientIdentity> fromPkcs12(const Bytes& data, ByteView hash, const std::vector<std::string>& passwords) {
    const unsigned char* p = data.data();
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(data.size()));
    if (!p12) return std::nullopt;
    // The empty password is tried first, then the configured ones in their order.
    std::vector<std::string> tries{""};
    tries.insert(tries.end(), passwords.begin(), passwords.end());
    std::optional<ClientIdentity> out;
    for (const std::string& pass : tries) {
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* ca = nullptr;
        if (PKCS12_parse(p12, pass.c_str(), &key, &cert, &ca) != 1) continue;
        // A container may open without a certificate or a key, so both are checked before use.
        if (cert && key && crypto::equalConstTime(certificateHash(certificateDer(cert)), hash)) {
            out.emplace();
            out->certificate = certificateDer(cert);
            out->privateKey = privateKeyDer(key);
            for (int i = 0; ca && i < sk_X509_num(ca); ++i) out->chain.push_back(certificateDer(sk_X509_value(ca, i)));
        }
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(ca, X509_free);
        // Once a password has opened the container, further ones would yield the same contents, so
        // the search ends even when the hash did not match.
        break;
    }
    PKCS12_free(p12);
    return out;
}

// The first certificate in the file must be the client's own, because only that one is compared
// with the hash; the rest become the chain.
std::optional<ClientIdentity> fromCertificateFile(const fs::path& file, const Bytes& data, ByteView hash) {
    std::vector<Bytes> certs = pemCertificates(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (certs.empty()) certs.push_back(data);  // DER
    if (!crypto::equalConstTime(certificateHash(certs[0]), hash)) return std::nullopt;
    // The key is looked for in the certificate file first, and beside it only if none is found
    // there.
    EVP_PKEY* key = readKey(data);
    if (!key) {
        fs::path sibling = file;
        // For client.pem this reads client.key in the same directory.
        sibling.replace_extension(".key");
        Bytes k = readFile(sibling);
        key = readKey(k);
        crypto::wipe(k);
    }
    if (!key) return std::nullopt;
    ClientIdentity id;
    id.certificate = certs[0];
    id.chain.assign(certs.begin() + 1, certs.end());
    id.privateKey = privateKeyDer(key);
    EVP_PKEY_free(key);
    return id;
}

}  // namespace

// The class declares copying but no move, so even a moved-from identity is copied, and each copy
// wipes its own key bytes.
ClientIdentity::~ClientIdentity() {
    crypto::wipe(privateKey);
}

// The returned function owns its copies of the path and passwords. It lists the directory anew on
// each call, so files added later are found.
ClientIdentityProvider directoryIdentityProvider(fs::path directory, std::vector<std::string> pkcs12Passwords) {
    return [directory = std::move(directory),
            passwords = std::move(pkcs12Passwords)](ByteView hash) -> std::optional<ClientIdentity> {
        std::error_code ec;
        std::vector<fs::path> files;
        // With the error code, a directory that cannot be opened yields no entries instead of an
        // exception, and the lookup ends with no identity.
        for (const auto& e : fs::directory_iterator(directory, ec))
            if (e.is_regular_file(ec)) files.push_back(e.path());
        // Directory order is unspecified; sorting makes the same file win each time when several
        // match.
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            std::string ext = f.extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            // Key files are read only as companions of a certificate file.
            if (ext == ".key") continue;
            Bytes data = readFile(f);
            std::optional<ClientIdentity> id = ext == ".p12" || ext == ".pfx" ? fromPkcs12(data, hash, passwords)
                                                                              : fromCertificateFile(f, data, hash);
            // The file's bytes may include a private key, so they are wiped whether or not it
            // matched.
            crypto::wipe(data);
            if (id) return id;
        }
        return std::nullopt;
    };
}

}  // namespace zentrel::aegis
