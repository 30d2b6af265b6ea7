#pragma once
// EAP-TTLS attribute-value pairs (RFC 5281, the Diameter AVP layout): code (4), flags (1: V
// vendor, M mandatory), length (3, header and data), the vendor's number when V is set, the data,
// padding to four bytes.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "wire/Eapol.h"

namespace zentrel::wire::ttls {

inline constexpr std::uint8_t kFlagVendor = 0x80;
inline constexpr std::uint8_t kFlagMandatory = 0x40;
inline constexpr std::uint32_t kVendorMicrosoft = 311;

// RADIUS attribute numbers that TTLS carries as AVP codes.
enum Code : std::uint32_t {
    kUserName = 1,
    kUserPassword = 2,
    kChapPassword = 3,
    kReplyMessage = 18,
    kChapChallenge = 60,
    kEapMessage = 79,
};
// Microsoft's (vendor 311).
enum MsCode : std::uint32_t {
    kMsChapResponse = 1,
    kMsChapError = 2,
    kMsChapChallenge = 11,
    kMsChap2Response = 25,
    kMsChap2Success = 26,
};

struct Avp {
    std::uint32_t code = 0;
    std::uint8_t flags = 0;
    std::uint32_t vendor = 0;  // 0: none
    ByteView data;
};

// Every AVP of a decrypted phase-2 message; nullopt when one does not fit.
std::optional<std::vector<Avp>> parse(ByteView data);
void append(Bytes& out, std::uint32_t code, ByteView data, std::uint32_t vendor = 0, bool mandatory = true);
void append(Bytes& out, std::uint32_t code, std::string_view text, std::uint32_t vendor = 0,
            bool mandatory = true);
const Avp* find(const std::vector<Avp>& avps, std::uint32_t code, std::uint32_t vendor = 0);

}  // namespace zentrel::wire::ttls
