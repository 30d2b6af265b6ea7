#pragma once
// Certificates made for a test with OpenSSL: a CA of its own (a P-256 key) and the certificates it
// issues, with the names, extended key usage and validity a case needs. Test material only.
#include <string>

namespace zentrel::test {

class TestAuthority {
public:
    explicit TestAuthority(const char* cn = "Case Root CA");
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    struct Issued {
        std::string certificate;  // PEM
        std::string chain;        // the certificate followed by the CA's
        std::string key;          // its unencrypted PKCS#8 key, PEM
    };
    // sans as OpenSSL's configuration writes them ("DNS:a,DNS:b", "email:x@y") or empty for none;
    // eku: "serverAuth", "clientAuth", "serverAuth,clientAuth" or empty for none; the validity in
    // days from now.
    Issued issue(const char* cn, const char* sans, const char* eku, long fromDays = -1,
                 long toDays = 365) const;
    std::string pem() const;      // the CA's certificate
    std::string sha1Hex() const;  // its SHA-1 thumbprint, lower-case hexadecimal

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace zentrel::test
