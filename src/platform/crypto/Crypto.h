#pragma once
// Thin wrappers over OpenSSL. No primitive is written by hand here.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zentrel::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

std::array<std::uint8_t, 20> sha1(ByteView data);
std::array<std::uint8_t, 16> md5(ByteView data);
std::array<std::uint8_t, 20> hmacSha1(ByteView key, ByteView data);
std::array<std::uint8_t, 16> hmacMd5(ByteView key, ByteView data);
// PBKDF2-HMAC-SHA1 (the WPA passphrase-to-key rule uses 4096 iterations and 32 bytes). Empty when
// iterations or length is 0.
Bytes pbkdf2Sha1(std::string_view password, ByteView salt, unsigned iterations, std::size_t length);
// Cryptographically strong random bytes; false when the generator fails.
bool randomBytes(std::span<std::uint8_t> out);

// AES-GCM with a 12-byte nonce and a 16-byte tag; key 16, 24 or 32 bytes.
std::optional<Bytes> aesGcmEncrypt(ByteView key, ByteView nonce, ByteView aad, ByteView plain,
                                   std::array<std::uint8_t, 16>& tag);
// nullopt when the tag does not verify.
std::optional<Bytes> aesGcmDecrypt(ByteView key, ByteView nonce, ByteView aad, ByteView cipher, ByteView tag);
// AES key wrap (RFC 3394), as the EAPOL key data uses it; KEK 16, 24 or 32 bytes, data a multiple of
// 8 bytes and at least 16. Unwrap gives nullopt when the integrity check fails.
std::optional<Bytes> aesKeyWrap(ByteView kek, ByteView plain);
std::optional<Bytes> aesKeyUnwrap(ByteView kek, ByteView wrapped);
// AES in ECB on one 16-byte block (the CCMP and key-derivation helpers build on it); AES-128 with a
// 16-byte key, and 24 or 32 bytes select AES-192/256.
std::optional<Bytes> aesEcbEncryptBlock(ByteView key, ByteView block);

// Base64 (RFC 4648, with padding, no line breaks). Decoding gives nullopt for anything that is
// not exactly such a text.
std::string base64Encode(ByteView data);
std::optional<Bytes> base64Decode(std::string_view text);

// Compares in constant time.
bool equalConstTime(ByteView a, ByteView b);
// Overwrites memory in a way the compiler keeps.
void wipe(std::span<std::uint8_t> data);
// Overwrites a text that held a secret, then empties it.
void wipe(std::string& text);

}  // namespace zentrel::crypto
