#pragma once
// The key material of the 802.11i and WPA key handshakes: the pre-shared key, PRF-512 and the
// pairwise transient key, EAPOL-Key MICs, key data encryption, and the elements and KDEs that
// message 2, message 3 and the group key message carry. Shared by the station and the access
// point. Results that hold key material must be wiped by their owner.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "aegis/Eapol.h"

namespace zentrel::aegis {

enum class KeyProtocol { kWpa, kRsn };
// Cipher suite selectors as the WPA and RSN elements number them.
enum class KeyCipher : std::uint8_t { kTkip = 2, kCcmp = 4 };

inline constexpr std::size_t kPmkLength = 32;
inline constexpr std::size_t kNonceLength = 32;

// PBKDF2-HMAC-SHA1 over the SSID, 4096 rounds: nullopt for a passphrase outside 8-63 characters or
// an SSID over 32 bytes.
std::optional<Bytes> pskFromPassphrase(std::string_view passphrase, std::string_view ssid);

// IEEE 802.11i PRF with HMAC-SHA1: `length` bytes from key, label, 0 and data.
Bytes prf(ByteView key, std::string_view label, ByteView data, std::size_t length);

// "Pairwise key expansion" over min/max of the addresses and of the nonces.
struct Ptk {
    Bytes bytes;  // 64 (TKIP) or 48 (CCMP)
    ByteView kck() const { return ByteView(bytes).subspan(0, 16); }
    ByteView kek() const { return ByteView(bytes).subspan(16, 16); }
    ByteView tk() const { return ByteView(bytes).subspan(32); }
    void wipe();
};
Ptk derivePtk(ByteView pmk, const Mac& aa, const Mac& spa, ByteView anonce, ByteView snonce,
              KeyCipher cipher);
std::size_t temporalKeyLength(KeyCipher cipher);

// Descriptor version of a pairwise cipher: 1 for TKIP, 2 for CCMP.
int descriptorVersion(KeyCipher cipher);
// The MIC over a whole EAPOL-Key frame whose MIC field is zero: HMAC-MD5 (version 1) or the first
// 16 bytes of HMAC-SHA1 (version 2). Other versions give nullopt.
std::optional<std::array<std::uint8_t, 16>> keyMic(int version, ByteView kck, ByteView frame);
// Sets the MIC of a built frame in place.
bool signKeyFrame(int version, ByteView kck, Bytes& frame);
// Recomputes the MIC of a received frame and compares it in constant time.
bool verifyKeyFrame(int version, ByteView kck, ByteView frame);

// Key data encryption: version 1 RC4 keyed with IV || KEK, the first 256 bytes of the stream
// skipped; version 2 AES key wrap (the plain text is padded with DD 00.. to a multiple of 8, at
// least 16 bytes).
std::optional<Bytes> encryptKeyData(int version, ByteView kek, ByteView iv, ByteView plain);
std::optional<Bytes> decryptKeyData(int version, ByteView kek, ByteView iv, ByteView cipherText);

// The WPA (vendor 221, 00-50-F2-1) or RSN (48) element of a PSK or 802.1X station or access point
// with one pairwise cipher.
Bytes buildSecurityElement(KeyProtocol protocol, KeyCipher pairwise, KeyCipher group, bool psk);
struct SecurityElement {
    KeyProtocol protocol;
    KeyCipher group;
    std::vector<KeyCipher> pairwise;  // selectors this code knows; others skipped
};
// The first WPA or RSN element found in key data (elements and KDEs back to back).
std::optional<SecurityElement> findSecurityElement(ByteView data);
// The first element of `protocol` in `data` as it stands (header included), empty when there is
// none; the elements of a beacon and of message 3 are compared this way, byte for byte.
ByteView rawSecurityElement(ByteView data, KeyProtocol protocol);

// The GTK KDE (00-0F-AC type 1): key number and key.
Bytes buildGtkKde(int index, ByteView gtk);
struct GroupKey {
    int index = 0;
    Bytes key;
};
std::optional<GroupKey> findGtkKde(ByteView data);

// The PMKID KDE (00-0F-AC type 4) an access point puts in message 1 to name the PMKSA it uses.
Bytes buildPmkidKde(ByteView pmkid);
std::optional<std::array<std::uint8_t, 16>> findPmkidKde(ByteView data);

}  // namespace zentrel::aegis
