/*
 * Translates between OID names and numbers and gives the buffer length to query an OID with. One
 * constant table serves all three public functions: parseOid searches it by name, while oidName
 * and defaultQueryLength go through find, which searches by number. An OID in the table is
 * therefore known to all of them at once.
 */
#include "OidNames.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "adapter/OidCatalog.h"

namespace zentrel::oidtool {
namespace {

struct Row {
    const char* name;
    std::uint32_t oid;
    std::uint32_t length;  // query length; 0 for set-only OIDs
};

// #n turns the argument into text before any macro expansion, so the name is spelled exactly as
// the constant, and the two cannot drift apart.
#define ROW(n, len) \
    { #n, n, len }
constexpr Row kRows[] = {
    ROW(OID_GEN_DRIVER_VERSION, 2),
    ROW(OID_GEN_MEDIA_CONNECT_STATUS, 4),
    ROW(OID_GEN_RCV_OK, 4),
    ROW(OID_GEN_RCV_NO_BUFFER, 4),
    ROW(OID_802_3_CURRENT_ADDRESS, 6),
    ROW(OID_802_11_BSSID, 6),
    ROW(OID_802_11_SSID, sizeof(NDIS_802_11_SSID)),
    ROW(OID_802_11_INFRASTRUCTURE_MODE, 4),
    ROW(OID_802_11_DISASSOCIATE, 0),
    ROW(OID_802_11_AUTHENTICATION_MODE, 4),
    ROW(OID_802_11_BSSID_LIST_SCAN, 0),
    ROW(OID_802_11_ENCRYPTION_STATUS, 4),
    ROW(OID_802_11_RELOAD_DEFAULTS, 0),
    ROW(OID_802_11_ADD_KEY, 0),
    ROW(OID_802_11_REMOVE_KEY, 0),
    ROW(OID_802_11_NETWORK_TYPES_SUPPORTED, sizeof(NDIS_802_11_NETWORK_TYPE_LIST)),
    ROW(OID_802_11_RSSI, 4),
    ROW(OID_802_11_FRAGMENTATION_THRESHOLD, 0),
    ROW(OID_802_11_RTS_THRESHOLD, 0),
    ROW(OID_802_11_DESIRED_RATES, 0),
    ROW(OID_802_11_CONFIGURATION, sizeof(NDIS_802_11_CONFIGURATION)),
    ROW(OID_802_11_POWER_MODE, 0),
    ROW(OID_802_11_BSSID_LIST, kBssidListBufferSize),
    ROW(OID_802_11_STATISTICS, sizeof(NDIS_802_11_STATISTICS)),
    ROW(QU_OID_802_11_SET_ADD_KEY, 0),
    ROW(QU_OID_802_11_QUERY_LINK_STATUS, sizeof(QuLinkStatus)),
    ROW(QU_OID_802_11_QUERY_HW_REGISTER, sizeof(QuHwRegister)),
    ROW(QU_OID_802_11_SET_HW_REGISTER, 0),
    ROW(QU_OID_802_11_QUERY_COUNTRY_REGION, 4),
    ROW(QU_OID_802_11_SET_COUNTRY_REGION, 0),
    ROW(QU_OID_802_11_QUERY_RADIO, 4),
    ROW(QU_OID_802_11_SET_RADIO, 0),
    ROW(QU_OID_802_11_QUERY_R17_TUNING, sizeof(QuR17Tuning)),
    ROW(QU_OID_802_11_SET_R17_TUNING, 0),
    ROW(QU_OID_802_11_QUERY_PHY_MODE, 4),
    ROW(QU_OID_802_11_SET_PHY_MODE, 0),
    ROW(QU_OID_802_11_QUERY_ADVANCED_CONFIG, sizeof(AdvancedConfig)),
    ROW(QU_OID_802_11_SET_ADVANCED_CONFIG, 0),
    ROW(QU_OID_802_11_QUERY_TX_POWER_LEVEL, 4),
    ROW(QU_OID_802_11_SET_TX_POWER_LEVEL, 0),
    ROW(QU_OID_802_11_QUERY_EEPROM_VERSION, 4),
    ROW(QU_OID_802_11_QUERY_NOISE_LEVEL, 4),
    ROW(QU_OID_802_11_QUERY_LAST_RX_RATE, 4),
    ROW(QU_OID_802_11_QUERY_EXTRA_INFO, 4),
    ROW(QU_OID_802_11_QUERY_AP_IP_ADDRESS, 4),
    ROW(QU_OID_802_11_QUERY_RSSI_2, 4),
    ROW(QU_OID_802_11_QUERY_OP_MODE, 4),
    ROW(QU_OID_802_11_SET_OP_MODE, 0),
    ROW(QU_OID_802_11_QUERY_FIRMWARE_VERSION, 4),
    ROW(QU_OID_802_11_SET_PREAMBLE, 0),
    ROW(QU_OID_802_11_RESET_COUNTERS, 0),
    ROW(QU_OID_802_11_SET_AC_CAM, 0),
    ROW(QU_OID_802_11_SET_LEAP_AUTH_INFO, 0),
    ROW(QU_OID_802_11_SET_CCX_CONTROL, 0),
    ROW(QU_OID_802_11_SET_RF_REGISTERS, 0),
    ROW(QU_OID_802_11_SET_BBP_TUNING, 0),
    ROW(QU_OID_802_11_SET_SUPPORT_RATES, 0),
};
#undef ROW

// An exact match is tried first, so a private set form finds its own row. Only then is the set bit
// removed, and only for standard OIDs. The result points into the constant table and stays valid;
// null means unknown.
const Row* find(std::uint32_t oid) {
    for (const Row& r : kRows)
        if (r.oid == oid) return &r;
    // A standard OID with the set bit added is the same OID; private ones list both forms.
    const bool privateOid = (oid & ~QU_OID_SET_BIT & 0xFFFF0000u) == 0x0D710000u;
    if (privateOid || !(oid & QU_OID_SET_BIT)) return nullptr;
    for (const Row& r : kRows)
        if (r.oid == (oid & ~QU_OID_SET_BIT)) return &r;
    return nullptr;
}

// The sizes are compared first because std::equal takes its length from a alone. The unsigned char
// parameters matter: toupper is undefined for negative values.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::toupper(x) == std::toupper(y); });
}

}  // namespace

// Names are tried before numbers. A number need not be in the table, so an OID without a name can
// still be used.
std::optional<std::uint32_t> parseOid(std::string_view text) {
    for (const Row& r : kRows)
        if (sameName(text, r.name)) return r.oid;
    int base = 10;
    // A bare "0x" keeps base 10 and fails below, since the parse stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    // The whole text must be consumed: "12ab" stops at the a and is refused, and so is a value
    // above 32 bits.
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

std::string oidName(std::uint32_t oid) {
    const Row* r = find(oid);
    return r ? r->name : "";
}

std::uint32_t defaultQueryLength(std::uint32_t oid) {
    const Row* r = find(oid);
    // Unknown OIDs and set-only rows, whose length is 0, both fall back to four bytes, the size of
    // a single 32-bit word.
    return r && r->length ? r->length : 4;
}

}  // namespace zentrel::oidtool
