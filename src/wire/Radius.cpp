/*
 * Builds, parses and authenticates RADIUS datagrams, and carries EAP messages, vendor attributes
 * and MPPE keys in them. A Packet is the editable form: attributes are added to it, then
 * buildRequest or buildResponse serialises and signs it. The signatures cover the final bytes,
 * length field included, so nothing may change in a datagram after signing except where the code
 * here does it. Replies and MPPE keys are bound to the authenticator of the request, which the
 * caller must keep until the answer is handled.
 */
#include "wire/Radius.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "platform/crypto/Crypto.h"

namespace zentrel::wire::radius {
namespace {

using Digest = std::array<std::uint8_t, 16>;

ByteView text(std::string_view s) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Hashes the parts in order as if they were one joined buffer.
Digest md5(std::initializer_list<ByteView> parts) {
    Digest out{};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned int n = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
    for (ByteView p : parts) ok = ok && EVP_DigestUpdate(ctx, p.data(), p.size()) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx, out.data(), &n) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) out.fill(0);
    return out;
}

// Offset of the Message-Authenticator's value in a datagram, if it has one.
std::optional<std::size_t> messageAuthenticatorAt(ByteView d) {
    // Expects a datagram already cut to its declared length, since it walks to the end of `d` and
    // not to the length field.
    for (std::size_t at = kHeader; at + 2 <= d.size();) {
        const std::size_t len = d[at + 1];
        if (len < 2 || at + len > d.size()) return std::nullopt;
        if (d[at] == kMessageAuthenticator) return len == 18 ? std::optional(at + 2) : std::nullopt;
        at += len;
    }
    return std::nullopt;
}

void setLength(Bytes& d) {
    d[2] = static_cast<std::uint8_t>(d.size() >> 8);
    d[3] = static_cast<std::uint8_t>(d.size());
}

// Appends a zeroed Message-Authenticator and fills it in over `authenticator` in place.
void signMessageAuthenticator(Bytes& d, std::string_view secret, ByteView authenticator) {
    d.push_back(kMessageAuthenticator);
    d.push_back(18);
    const std::size_t at = d.size();
    d.insert(d.end(), 16, 0);
    // The length goes in before the MAC is computed because the MAC covers it, including the 18
    // bytes just added.
    setLength(d);
    // The MAC is taken over a copy with `authenticator` in the header, so `d` keeps its own header
    // and receives only the MAC value.
    Bytes copy = d;
    std::copy(authenticator.begin(), authenticator.end(), copy.begin() + 4);
    const Digest mac = crypto::hmacMd5(text(secret), copy);
    std::copy(mac.begin(), mac.end(), d.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

// The first attribute of the type wins. The pointer leads into `attributes`, so adding to the
// packet can invalidate it.
const Bytes* Packet::find(std::uint8_t type) const {
    for (const Attribute& a : attributes)
        if (a.type == type) return &a.value;
    return nullptr;
}

Packet& Packet::add(std::uint8_t type, ByteView value) {
    attributes.push_back({type, Bytes(value.begin(), value.end())});
    return *this;
}

Packet& Packet::add(std::uint8_t type, std::string_view t) {
    return add(type, text(t));
}

Packet& Packet::add32(std::uint8_t type, std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return add(type, ByteView(b, 4));
}

std::optional<Packet> parse(ByteView d) {
    if (d.size() < kHeader) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(d[2] << 8 | d[3]);
    // Octets past the length are padding and ignored (RFC 2865, 3); fewer is an error.
    if (length < kHeader || length > kMaxPacket || length > d.size()) return std::nullopt;
    Packet p;
    p.code = d[0];
    p.id = d[1];
    std::copy_n(d.begin() + 4, 16, p.authenticator.begin());
    for (std::size_t at = kHeader; at < length;) {
        if (at + 2 > length) return std::nullopt;
        const std::size_t len = d[at + 1];
        // The attribute length includes its two header bytes. A value below 2 is refused; 0 would
        // otherwise keep the loop in place.
        if (len < 2 || at + len > length) return std::nullopt;
        p.attributes.push_back({d[at], Bytes(d.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                             d.begin() + static_cast<std::ptrdiff_t>(at + len))});
        at += len;
    }
    return p;
}

Bytes build(const Packet& p) {
    Bytes d{p.code, p.id, 0, 0};
    d.insert(d.end(), p.authenticator.begin(), p.authenticator.end());
    for (const Attribute& a : p.attributes) {
        // Values longer than an attribute holds are cut; EAP-Message goes through addEapMessage.
        const std::size_t n = std::min<std::size_t>(a.value.size(), 253);
        d.push_back(a.type);
        // The length byte counts type and length as well, so the 253-byte limit gives exactly 255.
        d.push_back(static_cast<std::uint8_t>(n + 2));
        d.insert(d.end(), a.value.begin(), a.value.begin() + static_cast<std::ptrdiff_t>(n));
    }
    setLength(d);
    return d;
}

Bytes buildRequest(Packet p, std::string_view secret) {
    // A Message-Authenticator already in the packet is removed, so the signed datagram holds just
    // the one appended below.
    std::erase_if(p.attributes, [](const Attribute& a) { return a.type == kMessageAuthenticator; });
    Bytes d = build(p);
    signMessageAuthenticator(d, secret, p.authenticator);
    return d;
}

Bytes buildResponse(Packet p, ByteView requestAuthenticator, std::string_view secret, bool messageAuthenticator) {
    std::erase_if(p.attributes, [](const Attribute& a) { return a.type == kMessageAuthenticator; });
    Bytes d = build(p);
    // The order is fixed: the Message-Authenticator first, then the digest, which covers it. Both
    // are computed with the request's authenticator in the header, and only then does the digest
    // take that place.
    if (messageAuthenticator) signMessageAuthenticator(d, secret, requestAuthenticator);
    std::copy(requestAuthenticator.begin(), requestAuthenticator.end(), d.begin() + 4);
    const Digest ra = md5({d, text(secret)});
    std::copy(ra.begin(), ra.end(), d.begin() + 4);
    return d;
}

bool verifyResponse(ByteView datagram, ByteView requestAuthenticator, std::string_view secret) {
    if (!parse(datagram) || requestAuthenticator.size() != 16) return false;
    const std::size_t length = static_cast<std::size_t>(datagram[2] << 8 | datagram[3]);
    // Padding after the declared length is not part of either signature, so it is cut off before
    // hashing.
    Bytes d(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(length));
    const Bytes received(d.begin() + 4, d.begin() + 20);
    // Repeats the sender's steps: the received digest is set aside and the request's authenticator
    // takes its place in the header.
    std::copy(requestAuthenticator.begin(), requestAuthenticator.end(), d.begin() + 4);
    const Digest ra = md5({d, text(secret)});
    if (!crypto::equalConstTime(ra, received)) return false;
    const bool hasEap = parse(d)->find(kEapMessage) != nullptr;
    const auto at = messageAuthenticatorAt(d);
    // A reply with an EAP-Message must also have a Message-Authenticator; for others without one,
    // the digest checked above decides.
    if (!at) return !hasEap;
    const Bytes mac(d.begin() + static_cast<std::ptrdiff_t>(*at), d.begin() + static_cast<std::ptrdiff_t>(*at + 16));
    // The sender computed the MAC with this field zeroed, so it is zeroed here after the received
    // value has been saved.
    std::fill_n(d.begin() + static_cast<std::ptrdiff_t>(*at), 16, 0);
    return crypto::equalConstTime(crypto::hmacMd5(text(secret), d), mac);
}

void addEapMessage(Packet& p, ByteView eap) {
    // A message of 600 bytes becomes attributes of 253, 253 and 94 bytes. The loop body runs once
    // even for an empty message, which adds one empty attribute.
    do {
        const std::size_t n = std::min<std::size_t>(eap.size(), 253);
        p.add(kEapMessage, eap.first(n));
        eap = eap.subspan(n);
    } while (!eap.empty());
}

Bytes eapMessage(const Packet& p) {
    // The pieces are joined in attribute order, so that order must be kept between addEapMessage
    // and here.
    Bytes out;
    for (const Attribute& a : p.attributes)
        if (a.type == kEapMessage) out.insert(out.end(), a.value.begin(), a.value.end());
    return out;
}

std::optional<Bytes> vendorAttribute(const Packet& p, std::uint32_t vendor, std::uint8_t type) {
    for (const Attribute& a : p.attributes) {
        if (a.type != kVendorSpecific || a.value.size() < 4) continue;
        // Four big-endian bytes: 00 00 01 37 is vendor 311.
        const std::uint32_t id = static_cast<std::uint32_t>(a.value[0]) << 24 |
                                 static_cast<std::uint32_t>(a.value[1]) << 16 |
                                 static_cast<std::uint32_t>(a.value[2]) << 8 | a.value[3];
        if (id != vendor) continue;
        for (std::size_t at = 4; at + 2 <= a.value.size();) {
            const std::size_t len = a.value[at + 1];
            // A malformed entry ends the search in this attribute only; the next attribute is
            // still tried.
            if (len < 2 || at + len > a.value.size()) break;
            if (a.value[at] == type)
                return Bytes(a.value.begin() + static_cast<std::ptrdiff_t>(at + 2),
                             a.value.begin() + static_cast<std::ptrdiff_t>(at + len));
            at += len;
        }
    }
    return std::nullopt;
}

void addVendorAttribute(Packet& p, std::uint32_t vendor, std::uint8_t type, ByteView value) {
    // The 247-byte limit is the 253 an attribute holds, less four vendor bytes and the inner type
    // and length.
    Bytes v{static_cast<std::uint8_t>(vendor >> 24), static_cast<std::uint8_t>(vendor >> 16),
            static_cast<std::uint8_t>(vendor >> 8), static_cast<std::uint8_t>(vendor), type,
            static_cast<std::uint8_t>(std::min<std::size_t>(value.size(), 247) + 2)};
    v.insert(v.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(value.size(), 247)));
    p.add(kVendorSpecific, v);
}

std::optional<Bytes> decryptMppeKey(ByteView value, std::string_view secret, ByteView requestAuthenticator) {
    // The value is a two-byte salt with its top bit set, then one or more blocks of 16. A 32-byte
    // key takes 1 + 32 bytes, padded to 48, so its value is 50 bytes long.
    if (value.size() < 2 + 16 || (value.size() - 2) % 16 != 0 || !(value[0] & 0x80) ||
        requestAuthenticator.size() != 16)
        return std::nullopt;
    const ByteView salt = value.first(2), cipher = value.subspan(2);
    Bytes plain(cipher.size());
    Digest b = md5({text(secret), requestAuthenticator, salt});
    for (std::size_t i = 0; i < cipher.size(); i += 16) {
        for (std::size_t j = 0; j < 16; ++j) plain[i + j] = cipher[i + j] ^ b[j];
        // Each further block is masked with a digest of the secret and the previous cipher block,
        // not the plain one.
        b = md5({text(secret), cipher.subspan(i, 16)});
    }
    OPENSSL_cleanse(b.data(), b.size());
    const std::size_t length = plain[0];
    std::optional<Bytes> key;
    // The first plain byte is the key length and the rest after the key is padding. Zero, or more
    // than the blocks hold, gives nullopt.
    if (length > 0 && length <= plain.size() - 1) key = Bytes(plain.begin() + 1, plain.begin() + 1 + static_cast<std::ptrdiff_t>(length));
    OPENSSL_cleanse(plain.data(), plain.size());
    return key;
}

Bytes encryptMppeKey(ByteView key, std::uint16_t salt, std::string_view secret, ByteView requestAuthenticator) {
    Bytes plain{static_cast<std::uint8_t>(key.size())};
    plain.insert(plain.end(), key.begin(), key.end());
    // Rounds up to whole blocks with zeros: 17 bytes become 32, while 16 stay 16.
    plain.resize((plain.size() + 15) / 16 * 16, 0);
    // The top salt bit is forced on because decryptMppeKey insists on it: 0x0102 is sent as 81 02.
    const std::uint8_t s[2] = {static_cast<std::uint8_t>((salt >> 8) | 0x80), static_cast<std::uint8_t>(salt)};
    Bytes out(s, s + 2);
    Digest b = md5({text(secret), requestAuthenticator, ByteView(s, 2)});
    for (std::size_t i = 0; i < plain.size(); i += 16) {
        for (std::size_t j = 0; j < 16; ++j) out.push_back(plain[i + j] ^ b[j]);
        // The view is made anew each round, since `out` grows and may have moved; the 2 skips the
        // salt.
        b = md5({text(secret), ByteView(out).subspan(2 + i, 16)});
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    OPENSSL_cleanse(b.data(), b.size());
    return out;
}

}  // namespace zentrel::wire::radius
