#pragma once
// Certificates of the user's stores as the 802.1X pages show them: subject, issuer, expiry,
// friendly name and SHA-1 hash of one certificate, and the look-up of the client certificate by
// the hash a profile stores.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/certstore/CertStore.h"
#include "platform/toolkit/ToolkitTypes.h"  // BOOL

// A certificate as the stores give it; the caller of FindClientCertByHash owns what it returns.
using PCCERT_CONTEXT = const zentrel::certs::CertContext*;
using CertContextPtr = zentrel::certs::ContextPtr;

inline constexpr std::uint32_t kCertFriendlyNameMax = 150;  // bytes of the shown friendly name

// Every part is a separate allocation owned by the description; absent parts are null.
struct CertDescription {
    char* pszSubject = nullptr;  // common name of the subject
    char* pszIssuer = nullptr;   // common name of the issuer
    char* pszExpiry = nullptr;   // NotAfter (UTC) as a short date of the user's locale
    std::uint8_t* pFriendlyName = nullptr;  // the friendly-name property as stored (UTF-16LE)
    std::uint32_t dwHashLen = 0;            // 20 with a hash, 0 without
    std::uint8_t* pHash = nullptr;          // SHA-1 hash bytes
    std::uint32_t dwFriendlyNameLen = 0;    // bytes of pFriendlyName
};

// A new description of the certificate, or null when one cannot be built.
CertDescription* GetCertDescription(PCCERT_CONTEXT pCert);
// Releases the parts that exist, then the description (null is ignored).
void FreeCertDescription(CertDescription* pDesc);
// Releases every description of the list and empties it.
void FreeCertDescriptions(std::vector<CertDescription*>& list);
// A copy with parts of its own (null for null).
CertDescription* DuplicateCertDescription(const CertDescription* pDesc);

// The common name of an encoded X.509 name as text. With nSize 0: the size needed, terminator
// included. Otherwise writes at most nSize bytes, always terminated, and returns the bytes
// written with the terminator. 0 when the name does not decode or has no common name.
std::uint32_t GetNameCommonName(const std::uint8_t* pName, std::uint32_t cbName, char* pszOut,
                                std::uint32_t nSize);

// Appends one description per certificate of the store ("MY" or "ROOT") in store order;
// certificates that yield none are skipped; a store that cannot be opened adds nothing.
void EnumStoreCertificates(std::vector<CertDescription*>& list, const char* pszStore);

// The "MY" certificate with this SHA-1 hash, or null. At most the field's 150 bytes are read.
CertContextPtr FindClientCertByHash(std::uint32_t dwHashLen, const std::uint8_t* pHash);

// The friendly name as shown: converted to the 8-bit code page, at most 150 bytes; empty for
// an absent name. Reads no further than dwFriendlyNameLen, whether or not a terminator comes.
std::string FriendlyNameText(const CertDescription* pDesc);
// Text of a part, empty when absent.
inline std::string CertText(const char* psz) { return psz ? std::string(psz) : std::string(); }

// The preselection rule of the selection dialog: pRow equals the current description. Subject,
// issuer and expiry match when the current one lacks them or both texts are equal; friendly-name
// byte counts are equal and so are the bytes when the current one has a name; hash lengths are
// equal and so are the bytes when the current one has a hash.
BOOL CertDescriptionMatches(const CertDescription* pCurrent, const CertDescription* pRow);
