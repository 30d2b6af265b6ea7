/*
 * Derives the handshake keys and builds and reads the structures that carry them; nothing is kept
 * between calls. derivePtk() stretches a master key into one block whose first 16 bytes key the
 * MIC, the next 16 the key data encryption, and the rest the traffic. The descriptor version
 * selects both the MIC and the encryption algorithm, so both ends must use the same one. Key data
 * has to be in the frame before signKeyFrame() runs, because the MIC covers the whole frame. The
 * functions that search key data share one element walker.
 */
#include "aegis/KeyHandshake.h"

#include <openssl/rc4.h>

#include <algorithm>
#include <cstring>

#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {
namespace {

constexpr std::uint8_t kWpaOui[3] = {0x00, 0x50, 0xF2};
constexpr std::uint8_t kRsnOui[3] = {0x00, 0x0F, 0xAC};

bool lessBytes(ByteView a, ByteView b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

void suite(Bytes& out, const std::uint8_t* oui, std::uint8_t type) {
    out.insert(out.end(), oui, oui + 3);
    out.push_back(type);
}

// Reads four bytes, so callers must pass a full selector. A foreign OUI or an unknown type gives
// nullopt.
std::optional<KeyCipher> cipherOf(ByteView s, const std::uint8_t* oui) {
    if (!std::equal(s.begin(), s.begin() + 3, oui)) return std::nullopt;
    if (s[3] == 2) return KeyCipher::kTkip;
    if (s[3] == 4) return KeyCipher::kCcmp;
    return std::nullopt;
}

// The body after the version: group suite, then a counted list of pairwise suites.
std::optional<SecurityElement> parseSuites(KeyProtocol protocol, ByteView b, const std::uint8_t* oui) {
    // The fixed part is 8 bytes: version 2, group suite 4, pairwise count 2.
    if (b.size() < 2 + 4 + 2) return std::nullopt;
    if (b[0] != 1 || b[1] != 0) return std::nullopt;
    auto group = cipherOf(b.subspan(2, 4), oui);
    // An unknown group suite rejects the element, while unknown pairwise suites are merely skipped
    // below; the pairwise list may therefore come back empty.
    if (!group) return std::nullopt;
    // The count is little endian: bytes 02 00 mean two suites, which need 8 more bytes. It is
    // checked against what remains before the loop slices. Whatever follows the list is not read.
    const std::size_t count = b[6] | b[7] << 8;
    ByteView rest = b.subspan(8);
    if (count > rest.size() / 4) return std::nullopt;
    SecurityElement e{protocol, *group, {}};
    for (std::size_t i = 0; i < count; ++i)
        if (auto c = cipherOf(rest.subspan(4 * i, 4), oui)) e.pairwise.push_back(*c);
    return e;
}

// Calls f(id, body) for each element while the header and the declared length fit.
template <class F>
bool forEachElement(ByteView data, F&& f) {
    // The walk ends with true as soon as f returns true. A declared length beyond the end stops it
    // with false, though f has already seen the elements before. Each round consumes at least the
    // 2 header bytes, so the loop terminates.
    while (data.size() >= 2) {
        const std::size_t len = data[1];
        if (len > data.size() - 2) return false;
        if (f(data[0], data.subspan(2, len))) return true;
        data = data.subspan(2 + len);
    }
    return false;
}

}  // namespace

std::optional<Bytes> pskFromPassphrase(std::string_view passphrase, std::string_view ssid) {
    if (passphrase.size() < 8 || passphrase.size() > 63 || ssid.size() > 32) return std::nullopt;
    auto salt = reinterpret_cast<const std::uint8_t*>(ssid.data());
    Bytes key = crypto::pbkdf2Sha1(passphrase, ByteView(salt, ssid.size()), 4096, kPmkLength);
    if (key.size() != kPmkLength) return std::nullopt;
    return key;
}

Bytes prf(ByteView key, std::string_view label, ByteView data, std::size_t length) {
    Bytes input(label.begin(), label.end());
    input.push_back(0);
    input.insert(input.end(), data.begin(), data.end());
    input.push_back(0);  // the counter
    Bytes out;
    // Each round yields 20 bytes and changes only the trailing counter. For 64 bytes it takes four
    // rounds, 80 bytes, and the surplus 16 are wiped before resize(), which would only drop them
    // from view.
    for (std::uint8_t i = 0; out.size() < length; ++i) {
        input.back() = i;
        auto block = crypto::hmacSha1(key, input);
        out.insert(out.end(), block.begin(), block.end());
        crypto::wipe(block);
    }
    crypto::wipe(input);
    crypto::wipe(std::span(out).subspan(length));
    out.resize(length);
    return out;
}

void Ptk::wipe() {
    crypto::wipe(bytes);
    bytes.clear();
}

// TKIP needs 16 bytes of cipher key plus two 8 byte Michael keys; CCMP uses a single 16 byte key.
std::size_t temporalKeyLength(KeyCipher cipher) {
    return cipher == KeyCipher::kTkip ? 32 : 16;
}

Ptk derivePtk(ByteView pmk, const Mac& aa, const Mac& spa, ByteView anonce, ByteView snonce,
              KeyCipher cipher) {
    Bytes data;
    // Sorting the addresses, and the nonces below, gives station and access point identical input
    // whichever role they have. With addresses starting 02 and 00, the one starting 00 goes first
    // on both sides.
    const bool aaFirst = lessBytes(aa, spa);
    const Mac& lo = aaFirst ? aa : spa;
    const Mac& hi = aaFirst ? spa : aa;
    data.insert(data.end(), lo.begin(), lo.end());
    data.insert(data.end(), hi.begin(), hi.end());
    const bool anFirst = lessBytes(anonce, snonce);
    ByteView n1 = anFirst ? anonce : snonce, n2 = anFirst ? snonce : anonce;
    data.insert(data.end(), n1.begin(), n1.end());
    data.insert(data.end(), n2.begin(), n2.end());
    // The 32 bytes are the MIC key and the key encryption key, so TKIP asks for 64 and CCMP for
    // 48.
    return Ptk{prf(pmk, "Pairwise key expansion", data, 32 + temporalKeyLength(cipher))};
}

int descriptorVersion(KeyCipher cipher) {
    return cipher == KeyCipher::kTkip ? 1 : 2;
}

std::optional<std::array<std::uint8_t, 16>> keyMic(int version, ByteView kck, ByteView frame) {
    std::array<std::uint8_t, 16> mic{};
    if (version == 1) return crypto::hmacMd5(kck, frame);
    if (version != 2) return std::nullopt;
    auto full = crypto::hmacSha1(kck, frame);
    std::copy_n(full.begin(), 16, mic.begin());
    return mic;
}

bool signKeyFrame(int version, ByteView kck, Bytes& frame) {
    if (frame.size() < kKeyMicOffset + kKeyMicLength) return false;
    // The MIC is defined over a frame with this field zero, so leftovers must go first. With an
    // unknown version the field stays zeroed and the result is false.
    std::fill_n(frame.begin() + kKeyMicOffset, kKeyMicLength, 0);
    auto mic = keyMic(version, kck, frame);
    if (!mic) return false;
    std::copy(mic->begin(), mic->end(), frame.begin() + kKeyMicOffset);
    return true;
}

bool verifyKeyFrame(int version, ByteView kck, ByteView frame) {
    if (frame.size() < kKeyMicOffset + kKeyMicLength) return false;
    // Works on a copy, because the received MIC is still needed for the comparison. A short frame,
    // an unknown version and a wrong MIC all give false.
    Bytes zeroed(frame.begin(), frame.end());
    std::fill_n(zeroed.begin() + kKeyMicOffset, kKeyMicLength, 0);
    auto mic = keyMic(version, kck, zeroed);
    return mic && crypto::equalConstTime(*mic, frame.subspan(kKeyMicOffset, kKeyMicLength));
}

std::optional<Bytes> encryptKeyData(int version, ByteView kek, ByteView iv, ByteView plain) {
    if (version == 1) {
        Bytes key(iv.begin(), iv.end());
        key.insert(key.end(), kek.begin(), kek.end());
        RC4_KEY rc4;
        RC4_set_key(&rc4, static_cast<int>(key.size()), key.data());
        std::uint8_t skip[256] = {};
        // Running the cipher over 256 throwaway bytes advances its state. The peer has to discard
        // the same amount, or the data decrypts to noise.
        RC4(&rc4, sizeof skip, skip, skip);
        Bytes out(plain.size());
        if (!plain.empty()) RC4(&rc4, plain.size(), plain.data(), out.data());
        crypto::wipe(key);
        crypto::wipe(std::span(reinterpret_cast<std::uint8_t*>(&rc4), sizeof rc4));
        return out;
    }
    if (version != 2) return std::nullopt;
    Bytes padded(plain.begin(), plain.end());
    // Data of 22 bytes gets DD and one zero to make 24; data of 10 gets DD and five zeros to make
    // 16. Data already fitting stays as it is, with no DD. Decryption does not strip the padding,
    // so readers of the key data must cope with it.
    if (padded.size() < 16 || padded.size() % 8) {
        padded.push_back(0xDD);
        while (padded.size() < 16 || padded.size() % 8) padded.push_back(0);
    }
    auto out = crypto::aesKeyWrap(kek, padded);
    crypto::wipe(padded);
    return out;
}

std::optional<Bytes> decryptKeyData(int version, ByteView kek, ByteView iv, ByteView cipherText) {
    if (version == 1) return encryptKeyData(1, kek, iv, cipherText);  // RC4 is its own inverse
    // Key wrap adds 8 bytes to at least 16, so 24 is the shortest valid input.
    if (version != 2 || cipherText.size() < 24 || cipherText.size() % 8) return std::nullopt;
    return crypto::aesKeyUnwrap(kek, cipherText);
}

Bytes buildSecurityElement(KeyProtocol protocol, KeyCipher pairwise, KeyCipher group, bool psk) {
    const bool wpa = protocol == KeyProtocol::kWpa;
    const std::uint8_t* oui = wpa ? kWpaOui : kRsnOui;
    Bytes body;
    if (wpa) {
        suite(body, kWpaOui, 1);  // vendor type 1: the WPA element
    }
    body.push_back(1);
    body.push_back(0);
    // The enum values are the selector numbers themselves, so the cast writes 2 for TKIP and 4 for
    // CCMP.
    suite(body, oui, static_cast<std::uint8_t>(group));
    body.push_back(1);
    body.push_back(0);
    suite(body, oui, static_cast<std::uint8_t>(pairwise));
    body.push_back(1);
    body.push_back(0);
    // Key management selector: 2 stands for a pre-shared key, 1 for 802.1X.
    suite(body, oui, psk ? 2 : 1);
    if (!wpa) {
        body.push_back(0);  // RSN capabilities
        body.push_back(0);
    }
    Bytes out;
    out.reserve(2 + body.size());
    out.push_back(static_cast<std::uint8_t>(wpa ? 221 : 48));
    out.push_back(static_cast<std::uint8_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::optional<SecurityElement> findSecurityElement(ByteView data) {
    std::optional<SecurityElement> found;
    forEachElement(data, [&](std::uint8_t id, ByteView body) {
        // The first element of either kind ends the search even when parseSuites() rejects it; a
        // valid one further on is then not considered. The WPA branch drops the 4 byte vendor
        // header so that both kinds start at the version.
        if (id == 48)
            found = parseSuites(KeyProtocol::kRsn, body, kRsnOui);
        else if (id == 221 && body.size() >= 4 && std::equal(body.begin(), body.begin() + 3, kWpaOui) &&
                 body[3] == 1)
            found = parseSuites(KeyProtocol::kWpa, body.subspan(4), kWpaOui);
        else
            return false;
        return true;
    });
    return found;
}

ByteView rawSecurityElement(ByteView data, KeyProtocol protocol) {
    ByteView found;
    ByteView rest = data;
    forEachElement(data, [&](std::uint8_t id, ByteView body) {
        // The walker hands over only the body, so the element's start is recovered from the
        // pointer distance, less the 2 header bytes. The result is a view into data and lives no
        // longer than that buffer.
        const std::size_t at = static_cast<std::size_t>(body.data() - rest.data()) - 2;
        const bool match = protocol == KeyProtocol::kRsn
                               ? id == 48
                               : id == 221 && body.size() >= 4 &&
                                     std::equal(body.begin(), body.begin() + 3, kWpaOui) && body[3] == 1;
        if (match) found = rest.subspan(at, 2 + body.size());
        return match;
    });
    return found;
}

Bytes buildGtkKde(int index, ByteView gtk) {
    // The length counts selector, key number, reserved byte and key: 22 for a 16 byte key.
    Bytes out{221, static_cast<std::uint8_t>(4 + 2 + gtk.size())};
    suite(out, kRsnOui, 1);
    out.push_back(static_cast<std::uint8_t>(index & 3));
    out.push_back(0);
    out.insert(out.end(), gtk.begin(), gtk.end());
    return out;
}

std::optional<GroupKey> findGtkKde(ByteView data) {
    std::optional<GroupKey> found;
    forEachElement(data, [&](std::uint8_t id, ByteView body) {
        // Must come before the test below, since padding uses the same id as a KDE and differs
        // only by its zero length.
        if (id == 0xDD && body.empty()) return true;  // padding starts
        if (id != 221 || body.size() < 6 || !std::equal(body.begin(), body.begin() + 3, kRsnOui) ||
            body[3] != 1)
            return false;
        ByteView key = body.subspan(6);
        // A GTK of any other size ends the search with nothing found, instead of being passed on
        // as a key.
        if (key.size() != 16 && key.size() != 32) return true;
        found = GroupKey{body[4] & 3, Bytes(key.begin(), key.end())};
        return true;
    });
    return found;
}

Bytes buildPmkidKde(ByteView pmkid) {
    Bytes out{221, static_cast<std::uint8_t>(4 + pmkid.size())};
    suite(out, kRsnOui, 4);
    out.insert(out.end(), pmkid.begin(), pmkid.end());
    return out;
}

std::optional<std::array<std::uint8_t, 16>> findPmkidKde(ByteView data) {
    std::optional<std::array<std::uint8_t, 16>> found;
    forEachElement(data, [&](std::uint8_t id, ByteView body) {
        // The exact length of 20 is required, so the copy below cannot run past the body; a KDE of
        // another size is skipped and the search goes on.
        if (id != 221 || body.size() != 4 + 16 || !std::equal(body.begin(), body.begin() + 3, kRsnOui) ||
            body[3] != 4)
            return false;
        found.emplace();
        std::copy_n(body.begin() + 4, 16, found->begin());
        return true;
    });
    return found;
}

}  // namespace zentrel::aegis
