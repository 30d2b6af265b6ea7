#pragma once
// RADIUS (RFC 2865) as an access point speaks it for 802.1X (RFC 3579, RFC 3580): packets and
// their attributes, the request's Message-Authenticator, the checks of a response's
// authenticators, EAP-Message split over attributes, and the MS-MPPE keys of RFC 2548.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "wire/Eapol.h"

namespace zentrel::wire::radius {

enum Code : std::uint8_t {
    kAccessRequest = 1,
    kAccessAccept = 2,
    kAccessReject = 3,
    kAccessChallenge = 11,
};
enum Type : std::uint8_t {
    kUserName = 1,
    kNasIpAddress = 4,
    kNasPort = 5,
    kServiceType = 6,
    kFramedMtu = 12,
    kReplyMessage = 18,
    kState = 24,
    kVendorSpecific = 26,
    kSessionTimeout = 27,
    kCalledStationId = 30,
    kCallingStationId = 31,
    kNasIdentifier = 32,
    kNasPortType = 61,
    kEapMessage = 79,
    kMessageAuthenticator = 80,
};
inline constexpr std::uint32_t kVendorMicrosoft = 311;
inline constexpr std::uint8_t kMsMppeSendKey = 16;
inline constexpr std::uint8_t kMsMppeRecvKey = 17;
inline constexpr std::uint32_t kNasPortTypeWireless = 19;  // Wireless - IEEE 802.11

inline constexpr std::size_t kHeader = 20;
inline constexpr std::size_t kMaxPacket = 4096;

struct Attribute {
    std::uint8_t type = 0;
    Bytes value;
};

struct Packet {
    std::uint8_t code = 0;
    std::uint8_t id = 0;
    std::array<std::uint8_t, 16> authenticator{};
    std::vector<Attribute> attributes;

    const Bytes* find(std::uint8_t type) const;
    Packet& add(std::uint8_t type, ByteView value);
    Packet& add(std::uint8_t type, std::string_view text);
    Packet& add32(std::uint8_t type, std::uint32_t value);
};

// One datagram; nullopt when its length field, size or any attribute's length is wrong.
std::optional<Packet> parse(ByteView datagram);
// The datagram as the packet stands (no authenticator computed).
Bytes build(const Packet& p);

// An Access-Request: the packet's authenticator is the request authenticator; a
// Message-Authenticator is appended (HMAC-MD5 under the shared secret).
Bytes buildRequest(Packet p, std::string_view secret);
// A response: the Response Authenticator over the request authenticator, and a
// Message-Authenticator appended first when `messageAuthenticator` (what a server does).
Bytes buildResponse(Packet p, ByteView requestAuthenticator, std::string_view secret, bool messageAuthenticator);
// Whether a response to the request with `requestAuthenticator` carries the right Response
// Authenticator and, when present (required with EAP-Message), the right Message-Authenticator.
bool verifyResponse(ByteView datagram, ByteView requestAuthenticator, std::string_view secret);

// EAP-Message: one EAP packet over as many attributes of up to 253 bytes as it takes; joined again.
void addEapMessage(Packet& p, ByteView eap);
Bytes eapMessage(const Packet& p);

// The value of a vendor's sub-attribute inside Vendor-Specific; the first of its kind.
std::optional<Bytes> vendorAttribute(const Packet& p, std::uint32_t vendor, std::uint8_t type);
void addVendorAttribute(Packet& p, std::uint32_t vendor, std::uint8_t type, ByteView value);

// MS-MPPE-Send-Key and -Recv-Key (RFC 2548): salt (2 bytes, high bit set) and the key with its
// length byte, padded to 16 and hidden under MD5(secret + request authenticator + salt) chained.
std::optional<Bytes> decryptMppeKey(ByteView value, std::string_view secret, ByteView requestAuthenticator);
Bytes encryptMppeKey(ByteView key, std::uint16_t salt, std::string_view secret, ByteView requestAuthenticator);

}  // namespace zentrel::wire::radius
