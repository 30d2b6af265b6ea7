#pragma once
// The payload column of the driver request log: hex, with every byte of key material and every
// password byte shown as "**" (key indexes and lengths stay readable), the scan list cut short.
#include <cstdint>
#include <span>
#include <string>

namespace zentrel::sim {

inline constexpr std::size_t kLoggedBssidListBytes = 64;

// `oid` as the request carried it (with or without the set bit).
std::string maskedPayloadHex(std::uint32_t oid, bool set, std::span<const std::uint8_t> payload);

}  // namespace zentrel::sim
