/*
 * Computes the values exchanged in MS-CHAP, MS-CHAPv2 and LEAP, and packs and unpacks LEAP
 * messages. A password becomes an MD4 hash, and the hash keys three DES encryptions of an
 * eight-byte challenge. MS-CHAPv2 first derives that challenge from both sides' challenges and the
 * user name. The server's proof starts from the hash of the hash instead. Nothing is kept between
 * calls.
 */
#include <openssl/des.h>
#include <openssl/md4.h>

#include <algorithm>

#include "aegis/EapAlgorithms.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {
namespace {

std::array<std::uint8_t, 16> md4(ByteView data) {
    std::array<std::uint8_t, 16> out{};
    MD4(data.data(), data.size(), out.data());
    return out;
}

// Spreads 56 key bits over 8 bytes (the parity bits are ignored by the unchecked schedule).
void desKey(const std::uint8_t* in7, DES_cblock& out) {
    // The upper seven bits of each output byte carry key bits and the lowest is parity. Key bytes
    // FF 00 give FF 80 here, and the parity step turns them into FE 80.
    out[0] = in7[0];
    out[1] = static_cast<std::uint8_t>(in7[0] << 7 | in7[1] >> 1);
    out[2] = static_cast<std::uint8_t>(in7[1] << 6 | in7[2] >> 2);
    out[3] = static_cast<std::uint8_t>(in7[2] << 5 | in7[3] >> 3);
    out[4] = static_cast<std::uint8_t>(in7[3] << 4 | in7[4] >> 4);
    out[5] = static_cast<std::uint8_t>(in7[4] << 3 | in7[5] >> 5);
    out[6] = static_cast<std::uint8_t>(in7[5] << 2 | in7[6] >> 6);
    out[7] = static_cast<std::uint8_t>(in7[6] << 1);
    DES_set_odd_parity(&out);
}

}  // namespace

std::array<std::uint8_t, 16> ntPasswordHash(std::string_view password) {
    Bytes unicode;
    // Each byte becomes a 16-bit little-endian unit with a zero high byte, so "ab" is hashed as 61
    // 00 62 00.
    for (char c : password) {
        unicode.push_back(static_cast<std::uint8_t>(c));
        unicode.push_back(0);
    }
    auto hash = md4(unicode);
    crypto::wipe(unicode);
    return hash;
}

std::array<std::uint8_t, 16> ntPasswordHashHash(std::string_view password) {
    auto hash = ntPasswordHash(password);
    auto twice = md4(hash);
    crypto::wipe(hash);
    return twice;
}

std::array<std::uint8_t, 24> challengeResponse(ByteView challenge8, ByteView hash16) {
    // The 16 hash bytes are padded with zeros to 21, enough for three 7-byte DES keys. The third
    // key therefore holds hash bytes 14 and 15 and five zeros. A shorter hash or challenge is
    // zero-filled as well.
    std::array<std::uint8_t, 21> z{};
    std::copy_n(hash16.begin(), std::min<std::size_t>(16, hash16.size()), z.begin());
    DES_cblock input{};
    std::copy_n(challenge8.begin(), std::min<std::size_t>(8, challenge8.size()), input);
    std::array<std::uint8_t, 24> out{};
    for (int i = 0; i < 3; ++i) {
        DES_cblock key, result;
        desKey(z.data() + 7 * i, key);
        DES_key_schedule schedule;
        DES_set_key_unchecked(&key, &schedule);
        DES_ecb_encrypt(&input, &result, &schedule, DES_ENCRYPT);
        std::copy_n(result, 8, out.begin() + 8 * i);
        // The key can be worked back from its schedule, and the key is a piece of the password
        // hash, so both are wiped on each round.
        crypto::wipe(std::span(reinterpret_cast<std::uint8_t*>(&schedule), sizeof schedule));
        crypto::wipe(std::span(key, 8));
    }
    crypto::wipe(z);
    return out;
}

// Cuts at the first backslash: "DOM\bob" gives "bob". The result is a view into the caller's text
// and must not outlive it.
std::string_view msChapUserName(std::string_view user) {
    const auto slash = user.find('\\');
    return slash == std::string_view::npos ? user : user.substr(slash + 1);
}

// The peer's challenge comes first here and in the hashed bytes, while msChapV2NtResponse takes
// the authenticator's first. Both have the same type, so the compiler does not notice a swap.
std::array<std::uint8_t, 8> msChapV2ChallengeHash(ByteView peerChallenge, ByteView authChallenge,
                                                  std::string_view user) {
    Bytes data(peerChallenge.begin(), peerChallenge.end());
    data.insert(data.end(), authChallenge.begin(), authChallenge.end());
    const std::string_view name = msChapUserName(user);
    data.insert(data.end(), name.begin(), name.end());
    const auto digest = crypto::sha1(data);
    std::array<std::uint8_t, 8> out{};
    std::copy_n(digest.begin(), 8, out.begin());
    return out;
}

std::array<std::uint8_t, 24> msChapV2NtResponse(ByteView authChallenge, ByteView peerChallenge,
                                                std::string_view user, std::string_view password) {
    const auto challenge = msChapV2ChallengeHash(peerChallenge, authChallenge, user);
    auto hash = ntPasswordHash(password);
    const auto response = challengeResponse(challenge, hash);
    crypto::wipe(hash);
    return response;
}

// The result is "S=" and the 20-byte SHA-1 proof as 40 uppercase hex digits, 42 characters in all.
std::string msChapV2AuthenticatorResponse(std::string_view password, ByteView ntResponse, ByteView peerChallenge,
                                          ByteView authChallenge, std::string_view user) {
    static constexpr std::string_view kMagic1 = "Magic server to client signing constant";
    static constexpr std::string_view kMagic2 = "Pad to make it do more than one iteration";
    auto hashHash = ntPasswordHashHash(password);
    Bytes first(hashHash.begin(), hashHash.end());
    first.insert(first.end(), ntResponse.begin(), ntResponse.end());
    first.insert(first.end(), kMagic1.begin(), kMagic1.end());
    const auto digest = crypto::sha1(first);
    crypto::wipe(hashHash);
    crypto::wipe(first);
    const auto challenge = msChapV2ChallengeHash(peerChallenge, authChallenge, user);
    Bytes second(digest.begin(), digest.end());
    second.insert(second.end(), challenge.begin(), challenge.end());
    second.insert(second.end(), kMagic2.begin(), kMagic2.end());
    const auto proof = crypto::sha1(second);
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "S=";
    for (std::uint8_t b : proof) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<LeapMessage> parseLeap(ByteView data) {
    if (data.size() < 3 || data[0] != 1) return std::nullopt;
    const std::size_t count = data[2];
    // The size is known to be at least 3, so the subtraction cannot wrap. With 11 bytes a count of
    // 8 passes and leaves an empty user name, and a count of 9 is refused.
    if (count == 0 || count > data.size() - 3) return std::nullopt;
    LeapMessage m;
    m.value.assign(data.begin() + 3, data.begin() + 3 + count);
    m.user.assign(data.begin() + 3 + count, data.end());
    return m;
}

// The length travels in one byte, so parseLeap reads the same value back only when it has 1 to 255
// bytes.
Bytes buildLeap(ByteView value, std::string_view user) {
    Bytes out;
    out.reserve(3 + value.size() + user.size());
    for (std::uint8_t b : {std::uint8_t{1}, std::uint8_t{0}, static_cast<std::uint8_t>(value.size())})
        out.push_back(b);
    out.insert(out.end(), value.begin(), value.end());
    out.insert(out.end(), user.begin(), user.end());
    return out;
}

}  // namespace zentrel::aegis
