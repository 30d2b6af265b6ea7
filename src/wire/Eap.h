#pragma once
// EAP packets (RFC 3748) for both the peer and the authentication server.
#include <cstdint>
#include <optional>

#include "wire/Eapol.h"

namespace zentrel::wire {

enum EapCode : std::uint8_t { kEapRequest = 1, kEapResponse = 2, kEapSuccess = 3, kEapFailure = 4 };
enum EapType : std::uint8_t {
    kEapIdentity = 1,
    kEapNotification = 2,
    kEapNak = 3,
    kEapMd5 = 4,
    kEapGtc = 6,
    kEapOtp = 5,
    kEapTls = 13,
    kEapLeap = 17,
    kEapTtls = 21,
    kEapPeap = 25,
    kEapMsChapV2 = 26,
    kEapTlv = 33,  // PEAP's extensions (the result)
};

struct EapPacket {
    std::uint8_t code = 0;
    std::uint8_t id = 0;
    std::uint8_t type = 0;  // requests and responses only
    ByteView data;          // after the type
};
// An EAP packet cut to its declared length; nullopt when it does not fit or has no type where one
// is needed.
std::optional<EapPacket> parseEap(ByteView packet);
Bytes buildEap(std::uint8_t code, std::uint8_t id, std::uint8_t type, ByteView data);
Bytes buildEapResult(std::uint8_t code, std::uint8_t id);  // Success or Failure

}  // namespace zentrel::wire
