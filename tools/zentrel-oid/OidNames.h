#pragma once
// The catalogue's OIDs by name, for the command line and the decoded view.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrel::oidtool {

// "OID_802_11_SSID" (any case), or a number in hexadecimal (0x...) or decimal.
std::optional<std::uint32_t> parseOid(std::string_view text);
// The catalogue name of an OID (the set bit of a standard OID is ignored); empty when unknown.
std::string oidName(std::uint32_t oid);
// The query length the utility uses for an OID; 4 when the catalogue gives none.
std::uint32_t defaultQueryLength(std::uint32_t oid);

}  // namespace zentrel::oidtool
