#pragma once
// The current user's certificate stores "MY" (own certificates, with their private keys) and
// "ROOT" (trusted authorities): the directories certs/MY and certs/ROOT of the machine
// directory, on OpenSSL.
//
// A store holds files of two kinds, listed in file-name order:
//   <thumbprint>.json  an entry written by import(): {"certificate": PEM, "friendlyName": text,
//                      "privateKey": base64 of the PKCS#8 key sealed by the machine's data
//                      protection, "chain": [PEM...]}; mode 0600
//   any other file     a certificate copied in by hand: PEM ("CERTIFICATE", or "TRUSTED
//                      CERTIFICATE" whose alias is the friendly name), DER, or a PKCS#12 bundle
//                      that opens with an empty password (its friendly-name attribute is kept)
// A file that is neither is left out of the enumeration and reported once to the trace.
// Certificates are keyed by the SHA-1 hash of their DER form (the thumbprint).
//
// A private key never leaves this library except through ClientKey.h, for the supplicant.
// Every function may be called from any thread.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zentrel::certs {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t kSha1Size = 20;
inline constexpr std::string_view kStoreMy = "MY";
inline constexpr std::string_view kStoreRoot = "ROOT";

// One certificate of a store with its store properties. Stays valid after the store is closed.
struct CertContext {
    Bytes encoded;                                  // the DER certificate
    std::array<std::uint8_t, kSha1Size> sha1Hash;  // the thumbprint property
    // The friendly-name property as stored: UTF-16LE text with its two-byte terminator (a bundle
    // copied in by hand may hold any bytes); nullopt without the property.
    std::optional<Bytes> friendlyName;
    bool hasPrivateKey = false;
    std::string store;  // "MY" or "ROOT"
    std::string file;   // file name in the store's directory
};
using ContextPtr = std::unique_ptr<const CertContext>;

// The store's directory; nullopt for a name other than "MY" or "ROOT" (case ignored).
std::optional<std::string> canonicalStoreName(std::string_view name);
std::filesystem::path storeDirectory(std::string_view canonicalName);

// Every certificate of the store in file-name order; an empty list when the store is unknown or
// its directory cannot be read (*opened tells these apart).
std::vector<ContextPtr> enumerate(std::string_view store, bool* opened = nullptr);
// The first certificate of the store whose thumbprint equals `sha1` (which must be 20 bytes).
ContextPtr findBySha1(std::string_view store, ByteView sha1);

// ---- Decoding of a certificate (CryptDecodeObject and friends) ----
// The DER of the subject or issuer name; nullopt when the certificate does not decode.
std::optional<Bytes> subjectName(const CertContext& cert);
std::optional<Bytes> issuerName(const CertContext& cert);
// The first common name (2.5.4.3) of a DER name as UTF-8 text; nullopt when the name does not
// decode or has none.
std::optional<std::string> nameCommonName(ByteView nameDer);

struct UtcDate {
    int year = 0, month = 0, day = 0;  // 1-based month and day
    int hour = 0, minute = 0, second = 0;
};
// NotAfter in UTC; nullopt when the certificate does not decode.
std::optional<UtcDate> notAfter(const CertContext& cert);
// GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE): the date in the short form of the user's
// LC_TIME locale, with a four-digit year; month/day/year in the C locale.
std::string formatShortDate(const UtcDate& date);
// "2036-12-15T13:05:49Z".
std::string formatIsoDate(const UtcDate& date);

// WideCharToMultiByte(CP_ACP): UTF-16LE text to the 8-bit code page (UTF-8 here). Reads up to the
// first terminator or the end of the bytes (an odd last byte is ignored), never more than
// `maxBytes` of output and never a part of a character; unpaired surrogates become '?'.
std::string wideToAnsi(ByteView utf16le, std::size_t maxBytes);
// UTF-8 (invalid bytes as U+FFFD) to UTF-16LE with a terminator.
Bytes utf8ToWide(std::string_view utf8);

// Lower-case hexadecimal thumbprint; parse accepts either case and ":" or " " between bytes.
std::string thumbprintText(ByteView sha1);
std::optional<Bytes> parseThumbprint(std::string_view text);

// ---- Import and deletion (zentrel-cert, the simulator's machine set-up) ----
enum class ImportStatus {
    kOk,
    kMalformed,      // not a certificate, key or bundle this store reads
    kNeedsPassword,  // a PKCS#12 bundle that an empty password does not open, and none given
    kWrongPassword,  // the password does not open the bundle
    kExpired,        // a certificate's NotAfter is before `now`
    kKeyMismatch,    // the bundle's key does not belong to its certificate
    kTooCostly,      // a PKCS#12 bundle asks for more key-derivation iterations than any exporter uses
    kUnknownStore,
    kIoError,
};
struct ImportResult {
    ImportStatus status = ImportStatus::kMalformed;
    std::string message;                   // what went wrong, for the user; never a secret
    std::vector<std::string> thumbprints;  // imported, in file order
};
struct ImportOptions {
    // The PKCS#12 password; nullopt: try an empty one and report kNeedsPassword.
    std::optional<std::string> password;
    // Replaces the bundle's friendly name; nullopt keeps it (PEM and DER have none).
    std::optional<std::string> friendlyName;
    std::time_t now = 0;  // 0: the system's time
};
// Reads PEM (every certificate in it), DER or PKCS#12 (its certificate with the key, the other
// certificates of the bundle as the chain) and writes one entry per certificate. Nothing is
// written unless every certificate passes. Importing a certificate the store already has
// replaces its entry (a new friendly name; the key is kept when the new file has none). ROOT
// entries never keep a private key.
ImportResult importCertificates(std::string_view store, ByteView data, const ImportOptions& options);
// True when the bytes look like a PKCS#12 bundle (whether a password is needed).
bool looksLikePkcs12(ByteView data);
// Removes every file of the store that holds the certificate; the number removed, -1 when the
// store is unknown or a file cannot be removed.
int deleteCertificate(std::string_view store, ByteView sha1);

// ---- Readers (also the fuzz targets) ----
struct ParsedCertificate {
    Bytes der;
    std::optional<Bytes> friendlyName;  // as in CertContext
    bool hasPrivateKey = false;
};
// A certificate file copied into a store: the first certificate of a PEM, a DER certificate, or
// a PKCS#12 bundle that opens with an empty password. nullopt otherwise.
std::optional<ParsedCertificate> readCertificateFile(ByteView data);
// An entry file written by import; nullopt when it is not one.
std::optional<ParsedCertificate> readEntryFile(ByteView data);

}  // namespace zentrel::certs
