#pragma once
// The payload column of the driver request log: hex, with every byte of key material and every
// password byte shown as "**" (key indexes and lengths stay readable), EAPOL frames of the
// supplicant's channel with their MICs, key data and method data as "**", the scan list cut to its
// first 64 bytes and any other payload to its first 1024.
#include <cstdint>
#include <span>
#include <string>

namespace zentrel::sim {

inline constexpr std::size_t kLoggedBssidListBytes = 64;
// No payload of the catalogue is longer; a longer one is logged cut to this.
inline constexpr std::size_t kLoggedPayloadBytes = 1024;

// `oid` as the request carried it (with or without the set bit).
std::string maskedPayloadHex(std::uint32_t oid, bool set, std::span<const std::uint8_t> payload);

}  // namespace zentrel::sim
