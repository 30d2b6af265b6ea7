// Whatever lies in a store directory or is handed to import: the readers decline it or read
// it, and the texts they give are bounded.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/certstore/CertStore.h"
#include "platform/system/Machine.h"

namespace certs = zentrel::certs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool once = [] {
        // Import writes nothing unless everything parses; a scratch machine takes what it does.
        char tmpl[] = "/tmp/fuzz-certs-XXXXXX";
        if (const char* dir = ::mkdtemp(tmpl)) zentrel::sys::setMachineDir(dir);
        return true;
    }();
    (void)once;
    const certs::ByteView in(data, size);
    if (auto p = certs::readCertificateFile(in)) {
        certs::CertContext c;
        c.encoded = p->der;
        if (auto s = certs::subjectName(c)) (void)certs::nameCommonName(*s);
        if (auto i = certs::issuerName(c)) (void)certs::nameCommonName(*i);
        if (auto d = certs::notAfter(c)) (void)certs::formatShortDate(*d);
        if (p->friendlyName && certs::wideToAnsi(*p->friendlyName, 150).size() > 150) std::abort();
    }
    (void)certs::readEntryFile(in);
    (void)certs::nameCommonName(in);
    if (certs::wideToAnsi(in, 150).size() > 150) std::abort();
    // A bundle with the test password: the import reader proper (it writes only a valid bundle).
    certs::ImportOptions o;
    o.password = "test";
    if (certs::looksLikePkcs12(in)) (void)certs::importCertificates("MY", in, o);
    return 0;
}
