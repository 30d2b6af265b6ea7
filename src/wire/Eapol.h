#pragma once
// EAPOL frames (IEEE 802.1X) and the EAPOL-Key frame of the 802.11i and WPA key handshakes, for
// both the station's and the access point's side. Parsers check every length against the input.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zentrel::wire {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;

inline constexpr std::uint8_t kEapolVersion1 = 1;
inline constexpr std::uint8_t kEapolVersion2 = 2;
enum EapolType : std::uint8_t { kEapolEap = 0, kEapolStart = 1, kEapolLogoff = 2, kEapolKey = 3 };

struct EapolFrame {
    std::uint8_t version = 0;
    std::uint8_t type = 0;
    ByteView body;  // exactly the declared body length; link padding after it is ignored
};
std::optional<EapolFrame> parseEapol(ByteView frame);
Bytes buildEapol(std::uint8_t version, std::uint8_t type, ByteView body);

// Ethernet II framing of the private channel (AegisChannel.h).
struct EtherFrame {
    Mac destination{};
    Mac source{};
    ByteView eapol;
};
std::optional<EtherFrame> parseEther(ByteView frame);  // EtherType 0x888E only
Bytes buildEther(const Mac& destination, const Mac& source, ByteView eapol);

// EAPOL-Key descriptor types.
inline constexpr std::uint8_t kDescriptorRsn = 2;
inline constexpr std::uint8_t kDescriptorWpa = 254;

// Key Information bits.
namespace keyinfo {
inline constexpr std::uint16_t kVersionMask = 0x0007;  // 1: HMAC-MD5 + RC4, 2: HMAC-SHA1 + AES key wrap
inline constexpr std::uint16_t kPairwise = 0x0008;
inline constexpr std::uint16_t kIndexMask = 0x0030;  // WPA group key number
inline constexpr int kIndexShift = 4;
inline constexpr std::uint16_t kInstall = 0x0040;
inline constexpr std::uint16_t kAck = 0x0080;
inline constexpr std::uint16_t kMic = 0x0100;
inline constexpr std::uint16_t kSecure = 0x0200;
inline constexpr std::uint16_t kError = 0x0400;
inline constexpr std::uint16_t kRequest = 0x0800;
inline constexpr std::uint16_t kEncryptedData = 0x1000;  // RSN only
}  // namespace keyinfo

struct KeyFrame {
    std::uint8_t eapolVersion = kEapolVersion1;
    std::uint8_t descriptor = kDescriptorRsn;
    std::uint16_t info = 0;
    std::uint16_t keyLength = 0;
    std::uint64_t replay = 0;
    std::array<std::uint8_t, 32> nonce{};
    std::array<std::uint8_t, 16> iv{};
    std::array<std::uint8_t, 8> rsc{};
    std::array<std::uint8_t, 16> mic{};
    Bytes data;

    int version() const { return info & keyinfo::kVersionMask; }
    bool has(std::uint16_t bit) const { return (info & bit) != 0; }
};

// Offsets in the whole EAPOL frame.
inline constexpr std::size_t kKeyBodyFixed = 95;  // descriptor .. key data length
inline constexpr std::size_t kKeyMicOffset = 81;
inline constexpr std::size_t kKeyMicLength = 16;

// A whole EAPOL frame of type Key with a WPA or RSN descriptor; nullopt otherwise.
std::optional<KeyFrame> parseKeyFrame(ByteView eapolFrame);
// The whole EAPOL frame, with the MIC field as the record holds it.
Bytes buildKeyFrame(const KeyFrame& key);

}  // namespace zentrel::wire
