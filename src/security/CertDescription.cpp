/*
 * Turns certificates from the system stores into plain descriptions the 802.1X pages can show,
 * compare and keep after the certificate context is gone. GetCertDescription builds one from
 * copied parts, EnumStoreCertificates does so for a whole store, and FindClientCertByHash goes the
 * other way, from a stored hash to a certificate. Every part is allocated with new[] and a
 * description with new, so FreeCertDescription is the matching release for what these functions
 * hand out.
 */
#include "security/CertDescription.h"

#include <cstring>
#include <new>

#include "platform/system/Trace.h"
#include "security/Dot1xSettings.h"

namespace certs = zentrel::certs;

namespace {

char* CopyText(const std::string& text) {
    char* p = new (std::nothrow) char[text.size() + 1];
    if (p) std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

std::uint8_t* CopyBytes(const std::uint8_t* data, std::size_t n) {
    // At least one byte is allocated, so null means a failed allocation and not empty data: an
    // empty friendly name gives a valid pointer with length 0.
    auto* p = new (std::nothrow) std::uint8_t[n ? n : 1];
    if (p && n) std::memcpy(p, data, n);
    return p;
}

// The common name of a name blob into a new allocation; null when it has none. *pbFailed
// reports an allocation failure.
char* CommonNameOf(const std::optional<certs::Bytes>& name, bool* pbFailed) {
    if (!name) return nullptr;
    // The first call only measures, terminator included; the second fills a buffer of exactly that
    // size. A result of 0 means there is no common name, which is not a failure and leaves
    // *pbFailed alone.
    const std::uint32_t n = GetNameCommonName(name->data(), static_cast<std::uint32_t>(name->size()), nullptr, 0);
    if (n == 0) return nullptr;
    char* p = new (std::nothrow) char[n];
    if (!p) {
        *pbFailed = true;
        return nullptr;
    }
    GetNameCommonName(name->data(), static_cast<std::uint32_t>(name->size()), p, n);
    return p;
}

}  // namespace

std::uint32_t GetNameCommonName(const std::uint8_t* pName, std::uint32_t cbName, char* pszOut,
                                std::uint32_t nSize) {
    if (!pName) return 0;
    const auto cn = certs::nameCommonName(certs::ByteView(pName, cbName));
    if (!cn) return 0;
    const std::uint32_t needed = static_cast<std::uint32_t>(cn->size()) + 1;
    if (nSize == 0 || !pszOut) return needed;
    // The copy is cut to the buffer and still terminated: "server" needs 7 bytes, so with nSize 4
    // three characters and the terminator are written and 4 is returned.
    const std::uint32_t n = needed < nSize ? needed : nSize;
    std::memcpy(pszOut, cn->data(), n - 1);
    pszOut[n - 1] = '\0';
    return n;
}

CertDescription* GetCertDescription(PCCERT_CONTEXT pCert) {
    if (!pCert) return nullptr;
    auto* d = new (std::nothrow) CertDescription();
    if (!d) return nullptr;
    // Tells a part the certificate lacks, which stays null and is accepted, from an allocation
    // that failed. After a failure the remaining steps are skipped and the partial description is
    // released.
    bool failed = false;
    d->pszSubject = CommonNameOf(certs::subjectName(*pCert), &failed);
    if (!failed) d->pszIssuer = CommonNameOf(certs::issuerName(*pCert), &failed);
    if (!failed) {
        if (const auto end = certs::notAfter(*pCert)) {
            d->pszExpiry = CopyText(certs::formatShortDate(*end));
            failed = d->pszExpiry == nullptr;
        }
    }
    if (!failed && pCert->friendlyName) {
        d->pFriendlyName = CopyBytes(pCert->friendlyName->data(), pCert->friendlyName->size());
        d->dwFriendlyNameLen = static_cast<std::uint32_t>(pCert->friendlyName->size());
        failed = d->pFriendlyName == nullptr;
    }
    if (!failed) {
        d->pHash = CopyBytes(pCert->sha1Hash.data(), pCert->sha1Hash.size());
        d->dwHashLen = static_cast<std::uint32_t>(pCert->sha1Hash.size());
        failed = d->pHash == nullptr;
    }
    if (failed) {
        // Works on a half-built description because the parts not reached are still null, and
        // delete[] ignores null.
        FreeCertDescription(d);
        return nullptr;
    }
    return d;
}

void FreeCertDescription(CertDescription* pDesc) {
    if (!pDesc) return;
    delete[] pDesc->pszSubject;
    delete[] pDesc->pszIssuer;
    delete[] pDesc->pszExpiry;
    delete[] pDesc->pFriendlyName;
    delete[] pDesc->pHash;
    delete pDesc;
}

void FreeCertDescriptions(std::vector<CertDescription*>& list) {
    for (CertDescription* d : list) FreeCertDescription(d);
    list.clear();
}

// Copies part by part, since a plain struct copy would share the pointers and both descriptions
// would then free the same memory.
CertDescription* DuplicateCertDescription(const CertDescription* pDesc) {
    if (!pDesc) return nullptr;
    auto* d = new CertDescription();
    if (pDesc->pszSubject) d->pszSubject = CopyText(pDesc->pszSubject);
    if (pDesc->pszIssuer) d->pszIssuer = CopyText(pDesc->pszIssuer);
    if (pDesc->pszExpiry) d->pszExpiry = CopyText(pDesc->pszExpiry);
    if (pDesc->pFriendlyName) {
        d->pFriendlyName = CopyBytes(pDesc->pFriendlyName, pDesc->dwFriendlyNameLen);
        d->dwFriendlyNameLen = pDesc->dwFriendlyNameLen;
    }
    if (pDesc->pHash) {
        d->pHash = CopyBytes(pDesc->pHash, pDesc->dwHashLen);
        d->dwHashLen = pDesc->dwHashLen;
    }
    return d;
}

void EnumStoreCertificates(std::vector<CertDescription*>& list, const char* pszStore) {
    bool opened = false;
    auto all = certs::enumerate(pszStore ? pszStore : "", &opened);
    if (!opened) {
        zentrel::sys::tracef("CertOpenSystemStore %s failed\n", pszStore ? pszStore : "(null)");
        return;
    }
    // The description copies what it needs, so the contexts can go when the vector does. The list
    // owns the new entries until FreeCertDescriptions.
    for (const auto& ctx : all)
        if (CertDescription* d = GetCertDescription(ctx.get())) list.push_back(d);
}

CertContextPtr FindClientCertByHash(std::uint32_t dwHashLen, const std::uint8_t* pHash) {
    if (!pHash || dwHashLen == 0) return nullptr;
    // CertHashBytes caps the length at 150, so a larger stored length cannot read past the hash
    // field.
    return certs::findBySha1(certs::kStoreMy, certs::ByteView(pHash, CertHashBytes(dwHashLen)));
}

std::string FriendlyNameText(const CertDescription* pDesc) {
    if (!pDesc || !pDesc->pFriendlyName) return {};
    return certs::wideToAnsi(certs::ByteView(pDesc->pFriendlyName, pDesc->dwFriendlyNameLen),
                             kCertFriendlyNameMax);
}

BOOL CertDescriptionMatches(const CertDescription* pCur, const CertDescription* pRow) {
    if (!pCur || !pRow) return FALSE;
    // The test is one-sided: a part missing in the current description matches whatever the row
    // has, while a part it does have must be present and equal in the row. Swapping the two
    // arguments can therefore change the answer.
    auto textMatches = [](const char* cur, const char* row) {
        return !cur || (row && std::strcmp(cur, row) == 0);
    };
    if (!textMatches(pCur->pszSubject, pRow->pszSubject)) return FALSE;
    if (!textMatches(pCur->pszIssuer, pRow->pszIssuer)) return FALSE;
    if (!textMatches(pCur->pszExpiry, pRow->pszExpiry)) return FALSE;
    // Lengths are compared before the bytes, so the memcmp below stays inside both buffers.
    if (pCur->dwFriendlyNameLen != pRow->dwFriendlyNameLen) return FALSE;
    if (pCur->pFriendlyName &&
        (!pRow->pFriendlyName || std::memcmp(pCur->pFriendlyName, pRow->pFriendlyName, pCur->dwFriendlyNameLen) != 0))
        return FALSE;
    if (pCur->dwHashLen != pRow->dwHashLen) return FALSE;
    if (pCur->pHash && (!pRow->pHash || std::memcmp(pCur->pHash, pRow->pHash, pCur->dwHashLen) != 0)) return FALSE;
    return TRUE;
}
