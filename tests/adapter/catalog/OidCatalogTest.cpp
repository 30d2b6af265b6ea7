/*
 * Checks the OID numbers and the small helpers that pack and unpack driver values. The relations
 * between query and set OIDs are asserted at compile time, so a wrong constant stops the build.
 * The tests cover the byte layout of a key built for the driver, the fields of the country region
 * word and the transmit power steps, each with values outside the valid range.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "adapter/OidCatalog.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Private set OIDs are their query twins plus the set bit.
static_assert((QU_OID_802_11_QUERY_COUNTRY_REGION | QU_OID_SET_BIT) == QU_OID_802_11_SET_COUNTRY_REGION);
static_assert((QU_OID_802_11_QUERY_ADVANCED_CONFIG | QU_OID_SET_BIT) == QU_OID_802_11_SET_ADVANCED_CONFIG);
static_assert((QU_OID_802_11_QUERY_HW_REGISTER | QU_OID_SET_BIT) == QU_OID_802_11_SET_HW_REGISTER);
static_assert((OID_802_11_ADD_KEY | QU_OID_SET_BIT) == QU_OID_802_11_SET_ADD_KEY);

TEST(NdisKey, LengthIsThirtyNinePlusTheKey) {
    const std::uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    struct Case {
        // The total is 32 bytes before the key, the key and 7 zero bytes after it: 5 gives 44, 32
        // gives 71.
        std::uint32_t keyLength, index, total;
    } cases[] = {{5, 0x80000000, 44}, {13, 0x80000001, 52}, {32, 0x80000000, 71}, {0, 0, 39}};
    for (const Case& c : cases) {
        Bytes key(c.keyLength);
        // Distinct bytes, none of them zero, so a shifted or shortened copy cannot pass for the
        // key or for the zero tail.
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
        Bytes k = BuildNdisKey(c.index, key.data(), c.keyLength, bcast);
        ASSERT_EQ(k.size(), c.total) << c.keyLength;
        NDIS_802_11_KEY head;
        std::memcpy(&head, k.data(), sizeof head);
        EXPECT_EQ(head.Length, c.total);
        EXPECT_EQ(head.KeyIndex, c.index);
        EXPECT_EQ(head.KeyLength, c.keyLength);
        EXPECT_EQ(head.KeyRSC, 0u);
        EXPECT_EQ(std::memcmp(head.BSSID, bcast, 6), 0);
        EXPECT_TRUE(std::equal(key.begin(), key.end(), k.begin() + 32));
        EXPECT_TRUE(std::all_of(k.begin() + 32 + c.keyLength, k.end(), [](auto b) { return b == 0; }));
    }
    // A key over 32 bytes, or a null pointer with a length that is not zero, gives an empty result
    // instead of a partial structure.
    EXPECT_TRUE(BuildNdisKey(0, Bytes(33).data(), 33, bcast).empty());
    EXPECT_TRUE(BuildNdisKey(0, nullptr, 5, bcast).empty());
}

TEST(CountryRegion, WordFields) {
    struct Case {
        std::uint32_t word, bg, a;
        bool bgFlag, aFlag;
        std::uint32_t stripped;
    } cases[] = {
        {0x0000, 0, 0, false, false, 0x0000},        {0x0105, 5, 1, false, false, 0x0105},
        {0x8587, 7, 5, true, true, 0x0507},          {0xFFFF, 0x7F, 0x7F, true, true, 0x7F7F},
        {0xABCD0080, 0, 0, true, false, 0xABCD0000},  // high half is not ours to read
    };
    // Each of the two low bytes holds a 7-bit region with its flag on top. 0x8587 splits into
    // 0x87, region 7 with flag, and 0x85, region 5 with flag; stripping clears both flags and
    // leaves 0x0507.
    for (const Case& c : cases) {
        EXPECT_EQ(CountryRegionBg(c.word), c.bg) << std::hex << c.word;
        EXPECT_EQ(CountryRegionA(c.word), c.a) << std::hex << c.word;
        EXPECT_EQ(CountryRegionBgFlag(c.word), c.bgFlag) << std::hex << c.word;
        EXPECT_EQ(CountryRegionAFlag(c.word), c.aFlag) << std::hex << c.word;
        EXPECT_EQ(CountryRegionStrip(c.word), c.stripped) << std::hex << c.word;
    }
    // Two different values show the order: the first argument lands in the low byte.
    EXPECT_EQ(CountryRegionWord(5, 7), 0x0705u);
}

TEST(TxPower, IndexToPercent) {
    const std::int32_t expected[] = {-1, 100, 75, 50, 25, 10, 6};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(TxPowerPercent(i), expected[i]) << i;
    // Indexes past either end give -1, the same answer as index 0.
    EXPECT_EQ(TxPowerPercent(7), -1);
    EXPECT_EQ(TxPowerPercent(-1), -1);
}

}  // namespace
