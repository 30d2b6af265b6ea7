#pragma once
// A readable view of an OID payload: the catalogue's records field by field, the BSSID list
// entry by entry with their information elements. Every read is bounds-checked; a payload too
// short for its record says so instead of being read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zentrel::oidtool {

// Lines of "name: value", each ending in '\n'; empty when the OID has no known layout.
std::string decodePayload(std::uint32_t oid, std::span<const std::uint8_t> payload);
// Hexadecimal bytes, two lower-case digits each, no separators.
std::string toHex(std::span<const std::uint8_t> bytes);
// A hex dump of 16 bytes per line with offsets.
std::string hexDump(std::span<const std::uint8_t> bytes);
// Hexadecimal digits, optionally separated by spaces, ':' or '-'; false on anything else or an
// odd count.
bool parseHex(std::string_view text, std::string& out);

}  // namespace zentrel::oidtool
