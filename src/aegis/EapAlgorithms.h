#pragma once
// The computations both ends of MD5-Challenge, LEAP and MS-CHAP-V2 make.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "aegis/Eapol.h"

namespace zentrel::aegis {

// MD5(identifier || password || challenge).
Bytes md5ChallengeResponse(std::uint8_t id, std::string_view password, ByteView challenge);

// MS-CHAP (RFC 2433): MD4 of the password as UTF-16LE (8-bit text taken as Latin-1).
std::array<std::uint8_t, 16> ntPasswordHash(std::string_view password);
std::array<std::uint8_t, 16> ntPasswordHashHash(std::string_view password);
// DES of the 8-byte challenge under the three 7-byte parts of the zero-padded 16-byte hash.
std::array<std::uint8_t, 24> challengeResponse(ByteView challenge8, ByteView hash16);

// MS-CHAP-V2 (RFC 2759): the challenge hash over both challenges and the user name (without a
// domain), the peer's NT-Response, and the "S=" text by which the server proves the password.
std::array<std::uint8_t, 8> msChapV2ChallengeHash(ByteView peerChallenge, ByteView authChallenge,
                                                  std::string_view user);
std::array<std::uint8_t, 24> msChapV2NtResponse(ByteView authChallenge, ByteView peerChallenge,
                                                std::string_view user, std::string_view password);
std::string msChapV2AuthenticatorResponse(std::string_view password, ByteView ntResponse, ByteView peerChallenge,
                                          ByteView authChallenge, std::string_view user);
// The user name MS-CHAP hashes: what follows a "DOMAIN\" prefix.
std::string_view msChapUserName(std::string_view user);

// LEAP's type data: version 1, reserved, count, count bytes, then the user name.
struct LeapMessage {
    Bytes value;
    std::string user;
};
std::optional<LeapMessage> parseLeap(ByteView data);
Bytes buildLeap(ByteView value, std::string_view user);

}  // namespace zentrel::aegis
