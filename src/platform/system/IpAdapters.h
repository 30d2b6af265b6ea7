#pragma once
// GetAdaptersInfo over run/ipinfo.json, which the simulator rewrites as addresses come and go:
//   { "adapters": [ { "name": "{GUID}", "description": "...", "mac": "00-1A-2B-3C-4D-5E",
//                     "ip": [ { "address": "192.168.1.20", "mask": "255.255.255.0" } ],
//                     "gateways": [ "192.168.1.1" ] } ] }
// "mac" is hexadecimal bytes separated by '-' or ':' (any length up to 8, as the host keeps);
// addresses are the dotted texts as listed. The file is read on every call.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/SysError.h"

namespace zentrel::sys {

struct IpAddressEntry {
    std::string address;
    std::string mask;
};

struct IpAdapterInfo {
    std::string name;
    std::string description;
    std::vector<std::uint8_t> address;  // hardware address
    std::vector<IpAddressEntry> ipAddresses;
    std::vector<std::string> gateways;
};

// kOk with the list in file order; a missing file is an empty list (kOk). kInvalidData when the
// file cannot be parsed (the list is then empty).
Error getAdaptersInfo(std::vector<IpAdapterInfo>& out);
// The first IP, its mask and the first gateway of the last adapter with this 6-byte address.
std::optional<IpAdapterInfo> adapterByMac(const std::uint8_t (&mac)[6]);
// Writes run/ipinfo.json atomically (the simulator, tests).
bool writeAdaptersInfo(const std::vector<IpAdapterInfo>& adapters);

}  // namespace zentrel::sys
