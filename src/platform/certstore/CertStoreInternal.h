#pragma once
// Shared by the store's sources; not for callers.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/certstore/CertStore.h"

namespace zentrel::certs::detail {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct Pkcs12Free {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Pkcs12Free>;

// One certificate as a file holds it.
struct Entry {
    X509Ptr cert;
    std::optional<std::string> friendlyName;  // UTF-8
    PkeyPtr key;                              // a bundle's key as read
    Bytes sealedKey;                          // an entry's key, sealed for this machine
    std::vector<X509Ptr> chain;
};

struct Pkcs12Contents {
    PkeyPtr key;
    X509Ptr cert;                 // the one the key belongs to, or null
    std::vector<X509Ptr> others;  // the rest of the bundle
};

struct StoreFile {
    std::filesystem::path path;
    std::string name;
};
struct LoadedFile {
    Entry entry;
    bool isEntry = false;
};

X509Ptr decodeDer(ByteView der);
Bytes encodeDer(X509* x);
std::string toPem(X509* x);
PkeyPtr openKey(ByteView sealed);
std::optional<Entry> readEntry(ByteView data);
std::optional<Entry> readRaw(ByteView data);
// No exporter asks for more iterations of a PKCS#12 bundle's key derivation or MAC (OpenSSL and
// Windows use 2000-2048, Java 10000, the most careful tools some hundred thousand); a bundle that
// asks for more is refused before any derivation runs, which would otherwise take minutes.
inline constexpr long kMaxPkcs12Iterations = 1000000;
// The largest iteration count the bundle's MAC, encrypted contents and shrouded keys ask for
// (those readable without the password); 0 for a bundle that cannot be read.
long pkcs12Iterations(PKCS12* p12);
std::optional<Pkcs12Contents> openPkcs12(ByteView data, const std::optional<std::string>& password,
                                        ImportStatus* status);
std::vector<StoreFile> listStore(std::string_view store, bool* opened);
std::optional<LoadedFile> loadFile(const StoreFile& f, bool report);

}  // namespace zentrel::certs::detail
