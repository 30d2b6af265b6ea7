// zentrel-oid's decoded view: records field by field, and a hostile BSSID list read safely.
#include <gtest/gtest.h>

#include <cstring>

#include "OidDecode.h"
#include "OidNames.h"
#include "adapter/OidCatalog.h"

namespace zentrel::oidtool {
namespace {

// Checks the decoder as text in, text out: hex payloads go through parseHex into raw bytes,
// decodePayload renders them for a given OID, and the tests search the resulting view for
// fragments. The OID lookups are tested in both directions, from name or number to value and back.
// The last test builds a two-entry BSSID list in memory and then decodes every prefix of it. Hex
// that doesn't parse is reported with the string itself, but the test carries on.
std::vector<std::uint8_t> bytes(const std::string& hex) {
    std::string b;
    EXPECT_TRUE(parseHex(hex, b)) << hex;
    return {b.begin(), b.end()};
}

TEST(OidTool, NamesAndNumbersNameTheSameOid) {
    EXPECT_EQ(parseOid("OID_802_11_SSID"), OID_802_11_SSID);
    EXPECT_EQ(parseOid("oid_802_11_ssid"), OID_802_11_SSID);
    EXPECT_EQ(parseOid("0x0D010102"), OID_802_11_SSID);
    EXPECT_EQ(parseOid("218169602"), OID_802_11_SSID);
    // A bare prefix has no digits, nine hex digits starting with 1 need 33 bits, and a name
    // without its OID_802_11_ prefix isn't completed; each yields no value instead of a partial
    // match.
    EXPECT_FALSE(parseOid("0x"));
    EXPECT_FALSE(parseOid("0x1FFFFFFFF"));
    EXPECT_FALSE(parseOid("SSID"));
    // The set bit is ignored when naming, so a set request and a query of the same object print
    // alike. A number absent from the catalog gives an empty name, not an error.
    EXPECT_EQ(oidName(OID_802_11_SSID | QU_OID_SET_BIT), "OID_802_11_SSID");
    EXPECT_EQ(oidName(QU_OID_802_11_SET_RADIO), "QU_OID_802_11_SET_RADIO");
    EXPECT_EQ(oidName(0x0DF10199), "");
    EXPECT_EQ(defaultQueryLength(OID_802_11_BSSID_LIST), 65536u);
    EXPECT_EQ(defaultQueryLength(OID_802_11_STATISTICS), 176u);
}

TEST(OidTool, RecordsAreDecodedFieldByField) {
    struct Case {
        std::uint32_t oid;
        std::string hex;
        // A fragment the view must contain; the rest of the view is free to change.
        std::string expect;
    };
    // Words are little-endian. For instance f0f42400 is 0x0024F4F0, which is 2422000 kHz and so
    // channel 3, noise 0x3c is 60 and prints as -83 dBm, and TxRate 0x6c is 108 half-megabit
    // units, giving 54 Mbit/s. The five-byte SSID shows that the length, not a zero byte, ends the
    // name, and the two-byte one that a short record is reported with the size it needs.
    const Case cases[] = {
        {OID_802_11_SSID, "20000000" + std::string(64, '4') + "",
         "\"DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD\" (32 bytes)"},
        {OID_802_11_SSID,
         "05000000"
         "41420a" +
             std::string(58, '0'),
         "\"AB\\x0a\\x00\\x00\" (5 bytes)"},
        {OID_802_11_SSID, "0500", "(2 bytes, the record needs 36)"},
        {OID_802_11_BSSID, "025a00000101", "MAC 02-5A-00-00-01-01"},
        {OID_802_11_CONFIGURATION, "200000006400000000000000f0f42400" + std::string(32, '0'),
         "2422000 kHz, channel 3"},
        {OID_802_11_AUTHENTICATION_MODE, "07000000", "WPA2-PSK"},
        {QU_OID_802_11_QUERY_COUNTRY_REGION, "85870000",
         "2.4 GHz code 5 (bit 7 set), 5 GHz code 7 (bit 15 set)"},
        {QU_OID_802_11_QUERY_NOISE_LEVEL, "3c000000", "noise raw 60 = -83 dBm"},
        {QU_OID_802_11_QUERY_FIRMWARE_VERSION, "04010000", "firmware version 1.4"},
        {QU_OID_802_11_QUERY_EEPROM_VERSION, "03020000", "EEPROM version 3.2"},
        {QU_OID_802_11_QUERY_LINK_STATUS,
         "6c000000"
         "32000000"
         "ffffffff"
         "01000000",
         "TxRate 108 (54 Mbit/s)"},
        {QU_OID_802_11_QUERY_AP_IP_ADDRESS, "c0a80a01", "192.168.10.1"},
        // Key material is never part of the view.
        {OID_802_11_ADD_KEY | QU_OID_SET_BIT,
         "34000000"
         "00000080"
         "0d000000"
         "ffffffffffff"
         "0000"
         "0000000000000000"
         "31323334353637383930313233",
         "KeyIndex 0x80000000 (key 0, transmit), KeyLength 13"},
    };
    for (const Case& c : cases) {
        const std::string view = decodePayload(c.oid, bytes(c.hex));
        EXPECT_NE(view.find(c.expect), std::string::npos) << std::hex << c.oid << ": " << view;
    }
    const std::string key = decodePayload(OID_802_11_ADD_KEY | QU_OID_SET_BIT,
                                          bytes("34000000000000800d000000ffffffffffff00000000000000000000"
                                                "31323334353637383930313233"));
    // The key bytes are the ASCII digits 1234567890123, so the view is searched for both forms a
    // leak could take, hex here and plain text next.
    EXPECT_EQ(key.find("31323334"), std::string::npos);
    EXPECT_EQ(key.find("1234"), std::string::npos);
}

TEST(OidTool, ABssidListIsWalkedByEachEntrysLengthAndHostileFieldsStayInBounds) {
    // Two entries of different lengths; the second's IEs end in a partial element and its WPA
    // element claims more pairwise suites than it holds.
    auto entry = [](std::uint8_t last, const std::vector<std::uint8_t>& ies) {
        std::vector<std::uint8_t> e(kBssidExIesOffset + kBssidExFixedIes + ies.size());
        NDIS_WLAN_BSSID_EX f{};
        // Length spans the whole entry, variable elements included, and is what leads the walk to
        // the next entry.
        f.Length = static_cast<std::uint32_t>(e.size());
        f.MacAddress[0] = 0x02;
        f.MacAddress[5] = last;
        f.Ssid.SsidLength = 2;
        f.Ssid.Ssid[0] = 'h';
        f.Ssid.Ssid[1] = 'i';
        f.Rssi = -60;
        f.Configuration.DSConfig = 2437000;
        f.InfrastructureMode = 1;
        // IELength counts the fixed part as well as the elements, but not the record before them.
        f.IELength = static_cast<std::uint32_t>(kBssidExFixedIes + ies.size());
        std::memcpy(e.data(), &f, sizeof f);
        // Written after the struct copy, so that struct bytes reaching into this area can't
        // overwrite the elements.
        std::copy(ies.begin(), ies.end(), e.begin() + kBssidExIesOffset + kBssidExFixedIes);
        return e;
    };
    // The item count, 2 as a little-endian word; the entries follow it directly.
    std::vector<std::uint8_t> list = {2, 0, 0, 0};
    auto a = entry(1, {0, 2, 'h', 'i',  3,    1, 6, 48, 20, 1,    0,    0, 0x0F, 0xAC, 4,
                       1, 0, 0,   0x0F, 0xAC, 4, 1, 0,  0,  0x0F, 0xAC, 2, 0,    0});
    auto b = entry(2, {221, 10, 0x00, 0x50, 0xF2, 1, 1, 0, 0x00, 0x50, 0xF2, 2, 0xFF, 0xFF, 221, 40, 1});
    // Raising the length from 10 to 12 pulls the two 0xFF bytes into the element, so it claims
    // 65535 pairwise suites with no bytes left for even one. The trailing 221, 40, 1 then promises
    // 40 bytes and has one.
    b[kBssidExIesOffset + kBssidExFixedIes + 1] = 12;  // WPA element: version, group, then a huge count
    b.resize(b.size());
    list.insert(list.end(), a.begin(), a.end());
    list.insert(list.end(), b.begin(), b.end());
    const std::string view = decodePayload(OID_802_11_BSSID_LIST, list);
    EXPECT_NE(view.find("NumberOfItems: 2"), std::string::npos) << view;
    EXPECT_NE(view.find("[0] 02-00-00-00-00-01 \"hi\""), std::string::npos) << view;
    EXPECT_NE(view.find("RSN version 1, group CCMP, pairwise CCMP, AKM PSK"), std::string::npos) << view;
    // Finding the second address proves the step over the first entry, whose elements are 12 bytes
    // longer.
    EXPECT_NE(view.find("[1] 02-00-00-00-00-02"), std::string::npos) << view;
    EXPECT_NE(view.find("exceeds the element"), std::string::npos) << view;

    // Cut anywhere, the list decodes without reading past its end (ASan watches this).
    for (std::size_t n = 0; n <= list.size(); ++n) {
        // Each prefix gets its own allocation rather than a view into list, where an overread
        // would land on valid bytes and go unnoticed. Lengths 0 to 3 cut into the count itself.
        std::vector<std::uint8_t> cut(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
        cut.shrink_to_fit();
        (void)decodePayload(OID_802_11_BSSID_LIST, cut);
    }
}

}  // namespace
}  // namespace zentrel::oidtool
