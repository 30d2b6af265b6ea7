#pragma once
// What a BSS puts on the air, in the form the driver reports it: one NDIS_WLAN_BSSID_EX entry
// with the beacon's fixed fields and information elements (SSID, supported rates, DS parameter
// set, IBSS parameter set, ERP, RSN, extended rates, the WPA vendor element).
#include <cstdint>
#include <vector>

#include "sim/core/World.h"

namespace zentrel::sim {

// The information elements after the 12 bytes of fixed fields.
std::vector<std::uint8_t> buildInformationElements(const BssSpec& bss);

// The RSN (48) or WPA (vendor 221) element of the beacon, header included; empty when it has none.
std::vector<std::uint8_t> securityElement(const BssSpec& bss, bool rsn);

// A whole list entry, its Length a multiple of 4. Rssi and the timestamp are left 0: patch
// them per scan with patchBssidEntry.
std::vector<std::uint8_t> buildBssidEntry(const BssSpec& bss);
void patchBssidEntry(std::uint8_t* entry, std::int32_t rssi, std::uint64_t timestampUs);

// NetworkTypeInUse of a BSS (DS, OFDM 2.4 GHz or OFDM 5 GHz).
std::uint32_t networkTypeInUse(const BssSpec& bss);

}  // namespace zentrel::sim
