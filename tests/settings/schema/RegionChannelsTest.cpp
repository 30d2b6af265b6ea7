/*
 * Checks the channel lists that GetRegionChannels builds from a radio family, a 2.4 GHz region
 * code, a 5 GHz region code and one flag per band. The helpers `range` and `concat` assemble the
 * expected lists, and the tests cover each band alone, then both together. The comparisons are on
 * ordered vectors, so the order of channels counts as much as their presence.
 */
#include <gtest/gtest.h>

#include <vector>

#include "settings/RegionChannels.h"

namespace {

std::vector<int> range(int first, int last) {
    std::vector<int> v;
    for (int ch = first; ch <= last; ++ch) v.push_back(ch);
    return v;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<int> kRegion0 = {36, 40, 44, 48, 52, 56, 60, 64, 149, 153, 157, 161, 165};
const std::vector<int> k36To64 = {36, 40, 44, 48, 52, 56, 60, 64};
const std::vector<int> k100To140 = {100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140};

TEST(RegionChannels, TwoFourGhzByFamilyGroup) {
    // The second table is the first moved down one place: family01[i + 1] equals family45[i] for i
    // from 0 to 6, and family45[7] goes back to 1 to 11. A region code therefore means nothing
    // without its family group.
    const std::vector<int> family01[] = {range(1, 11),  range(1, 11),  range(1, 13), range(10, 11),
                                         range(10, 13), range(14, 14), range(1, 14), range(3, 9)};
    const std::vector<int> family45[] = {range(1, 11),  range(1, 13), range(10, 11), range(10, 13),
                                         range(14, 14), range(1, 14), range(3, 9),   range(1, 11)};
    for (int region = 0; region < 8; ++region) {
        SCOPED_TRACE(region);
        EXPECT_EQ(GetRegionChannels(0, region, 0, 1, 0), family01[region]);
        EXPECT_EQ(GetRegionChannels(1, region, 0, 1, 0), family01[region]);
        EXPECT_EQ(GetRegionChannels(4, region, 0, 1, 0), family45[region]);
        EXPECT_EQ(GetRegionChannels(5, region, 0, 1, 0), family45[region]);
    }
    // Region 7 is where the two groups differ most visibly.
    EXPECT_EQ(GetRegionChannels(0, 7, 0, 1, 0), range(3, 9));
    EXPECT_EQ(GetRegionChannels(4, 7, 0, 1, 0), range(1, 11));
    for (int region : {8, 33, 127, -1}) {
        EXPECT_EQ(GetRegionChannels(0, region, 0, 1, 0), range(1, 11)) << region;
        EXPECT_EQ(GetRegionChannels(5, region, 0, 1, 0), range(1, 11)) << region;
    }
    for (int family : {2, 3, 6, -1}) {
        EXPECT_TRUE(GetRegionChannels(family, 0, 0, 1, 0).empty()) << family;
        // The 5 GHz part still comes for families without a 2.4 GHz list.
        EXPECT_EQ(GetRegionChannels(family, 0, 4, 1, 1), (std::vector<int>{149, 153, 157, 161, 165}))
            << family;
    }
}

TEST(RegionChannels, FiveGhzRegions) {
    const std::vector<int> regions[] = {
        kRegion0,
        concat(k36To64, k100To140),
        k36To64,
        {52, 56, 60, 64, 149, 153, 157, 161},
        {149, 153, 157, 161, 165},
        {149, 153, 157, 161},
        {36, 40, 44, 48},
        concat(concat(k36To64, k100To140), {149, 153, 157, 161, 165}),
        concat(k36To64, {184, 188, 192, 196, 208, 212, 216}),
    };
    for (int region = 0; region < 9; ++region) {
        EXPECT_EQ(GetRegionChannels(0, 0, region, 0, 1), regions[region]) << region;
    }
    // Codes outside 0 to 8, negative ones included, give the same list as region 0 and not an
    // empty one.
    for (int region : {9, 12, 255, -3}) EXPECT_EQ(GetRegionChannels(4, 0, region, 0, 1), kRegion0) << region;
}

TEST(RegionChannels, PartsAndOrder) {
    EXPECT_TRUE(GetRegionChannels(0, 1, 1, 0, 0).empty());
    EXPECT_EQ(GetRegionChannels(0, 3, 6, 1, 1), (std::vector<int>{10, 11, 36, 40, 44, 48}));
    // The longest list.
    auto longest = GetRegionChannels(0, 6, 7, 1, 1);
    // Region 6 gives 14 channels at 2.4 GHz and region 7 gives 8 + 11 + 5 = 24 at 5 GHz, so the
    // limit is 38. A longer region list has to raise MAX_REGION_CHANNELS too.
    EXPECT_EQ(longest.size(), static_cast<std::size_t>(MAX_REGION_CHANNELS));
    EXPECT_EQ(longest.front(), 1);
    EXPECT_EQ(longest.back(), 165);
}

}  // namespace
