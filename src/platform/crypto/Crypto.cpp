#include "platform/crypto/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

#include "platform/crypto/Base64Block.h"

namespace zentrel::crypto {
namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// OpenSSL takes int lengths; anything larger is refused rather than truncated.
bool fitsInt(std::size_t n) {
    return n <= static_cast<std::size_t>(INT_MAX);
}

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, ByteView data) {
    std::array<std::uint8_t, N> out{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr);
    return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> hmac(const EVP_MD* md, ByteView key, ByteView data) {
    std::array<std::uint8_t, N> out{};
    unsigned int len = 0;
    // HMAC() wants a non-null key pointer even for an empty key.
    static const std::uint8_t kEmpty = 0;
    if (!fitsInt(key.size())) return out;
    HMAC(md, key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()), data.data(), data.size(),
         out.data(), &len);
    return out;
}

const EVP_CIPHER* gcmCipher(std::size_t keySize) {
    switch (keySize) {
        case 16:
            return EVP_aes_128_gcm();
        case 24:
            return EVP_aes_192_gcm();
        case 32:
            return EVP_aes_256_gcm();
        default:
            return nullptr;
    }
}

const EVP_CIPHER* wrapCipher(std::size_t keySize) {
    switch (keySize) {
        case 16:
            return EVP_aes_128_wrap();
        case 24:
            return EVP_aes_192_wrap();
        case 32:
            return EVP_aes_256_wrap();
        default:
            return nullptr;
    }
}

const EVP_CIPHER* ecbCipher(std::size_t keySize) {
    switch (keySize) {
        case 16:
            return EVP_aes_128_ecb();
        case 24:
            return EVP_aes_192_ecb();
        case 32:
            return EVP_aes_256_ecb();
        default:
            return nullptr;
    }
}

// One pass of a cipher without padding; `wrap` enables the key-wrap mode.
std::optional<Bytes> runCipher(const EVP_CIPHER* cipher, ByteView key, ByteView in, bool encrypt, bool wrap,
                               std::size_t outCapacity) {
    if (!cipher || !fitsInt(in.size())) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (wrap) EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(outCapacity + 32);
    int len = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) != 1) {
        wipe(out);
        return std::nullopt;
    }
    int total = len;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + total, &len) != 1) {
        wipe(out);
        return std::nullopt;
    }
    total += len;
    out.resize(static_cast<std::size_t>(total));
    return out;
}

}  // namespace

std::array<std::uint8_t, 20> sha1(ByteView data) {
    return digest<20>(EVP_sha1(), data);
}

std::array<std::uint8_t, 16> md5(ByteView data) {
    return digest<16>(EVP_md5(), data);
}

std::array<std::uint8_t, 20> hmacSha1(ByteView key, ByteView data) {
    return hmac<20>(EVP_sha1(), key, data);
}

std::array<std::uint8_t, 16> hmacMd5(ByteView key, ByteView data) {
    return hmac<16>(EVP_md5(), key, data);
}

Bytes pbkdf2Sha1(std::string_view password, ByteView salt, unsigned iterations, std::size_t length) {
    if (iterations == 0 || length == 0 || !fitsInt(password.size()) || !fitsInt(salt.size()) ||
        !fitsInt(length) || iterations > static_cast<unsigned>(INT_MAX)) {
        return {};
    }
    Bytes out(length);
    static const std::uint8_t kEmpty = 0;
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          salt.empty() ? &kEmpty : salt.data(), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha1(), static_cast<int>(length),
                          out.data()) != 1) {
        return {};
    }
    return out;
}

bool randomBytes(std::span<std::uint8_t> out) {
    if (out.empty()) return true;
    if (!fitsInt(out.size())) return false;
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

std::string base64Encode(ByteView data) {
    if (data.empty() || !fitsInt(data.size())) return {};
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                  static_cast<int>(data.size()));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    return base64DecodeWith(text, EVP_DecodeBlock);
}

std::optional<Bytes> aesGcmEncrypt(ByteView key, ByteView nonce, ByteView aad, ByteView plain,
                                   std::array<std::uint8_t, 16>& tag) {
    const EVP_CIPHER* cipher = gcmCipher(key.size());
    if (!cipher || nonce.size() != 12 || !fitsInt(aad.size()) || !fitsInt(plain.size())) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), nonce.data()) != 1) return std::nullopt;
    int len = 0;
    if (!aad.empty() &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
        return std::nullopt;
    }
    Bytes out(plain.size() + 16);
    int total = 0;
    if (!plain.empty()) {
        if (EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain.data(), static_cast<int>(plain.size())) !=
            1) {
            wipe(out);
            return std::nullopt;
        }
        total = len;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + total, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data()) != 1) {
        wipe(out);
        return std::nullopt;
    }
    total += len;
    out.resize(static_cast<std::size_t>(total));
    return out;
}

std::optional<Bytes> aesGcmDecrypt(ByteView key, ByteView nonce, ByteView aad, ByteView cipherText,
                                   ByteView tag) {
    const EVP_CIPHER* cipher = gcmCipher(key.size());
    if (!cipher || nonce.size() != 12 || tag.size() != 16 || !fitsInt(aad.size()) ||
        !fitsInt(cipherText.size())) {
        return std::nullopt;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), nonce.data()) != 1) return std::nullopt;
    int len = 0;
    if (!aad.empty() &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
        return std::nullopt;
    }
    Bytes out(cipherText.size() + 16);
    int total = 0;
    if (!cipherText.empty()) {
        if (EVP_DecryptUpdate(ctx.get(), out.data(), &len, cipherText.data(),
                              static_cast<int>(cipherText.size())) != 1) {
            wipe(out);
            return std::nullopt;
        }
        total = len;
    }
    // The tag is only read by OpenSSL; the cast is its API's.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(tag.data())) !=
            1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + total, &len) != 1) {
        wipe(out);  // unauthenticated plaintext never leaves here
        return std::nullopt;
    }
    total += len;
    out.resize(static_cast<std::size_t>(total));
    return out;
}

std::optional<Bytes> aesKeyWrap(ByteView kek, ByteView plain) {
    // RFC 3394 wraps at least two 64-bit blocks.
    if (plain.size() < 16 || plain.size() % 8 != 0) return std::nullopt;
    return runCipher(wrapCipher(kek.size()), kek, plain, true, true, plain.size() + 8);
}

std::optional<Bytes> aesKeyUnwrap(ByteView kek, ByteView wrapped) {
    if (wrapped.size() < 24 || wrapped.size() % 8 != 0) return std::nullopt;
    return runCipher(wrapCipher(kek.size()), kek, wrapped, false, true, wrapped.size());
}

std::optional<Bytes> aesEcbEncryptBlock(ByteView key, ByteView block) {
    if (block.size() != 16) return std::nullopt;
    return runCipher(ecbCipher(key.size()), key, block, true, false, 16);
}

bool equalConstTime(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void wipe(std::span<std::uint8_t> data) {
    if (!data.empty()) OPENSSL_cleanse(data.data(), data.size());
}

void wipe(std::string& text) {
    wipe({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    text.clear();
}

}  // namespace zentrel::crypto
