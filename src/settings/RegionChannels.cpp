/*
 * Turns a country region into the list of permitted channels from fixed tables. The 2.4 GHz part
 * is a first-to-last range chosen by adapter family and region, the 5 GHz part a zero-ended list
 * chosen by region alone. Region numbers out of range fall back to a default entry, and nothing is
 * kept between calls.
 */
#include "settings/RegionChannels.h"

#include "adapter/Conversions.h"

namespace {

struct ChannelRange {
    int nFirst;
    int nLast;
};

// 2.4 GHz regions 0-7, then the list of any other region, per family group.
constexpr ChannelRange kRegions24Family01[9] = {
    {1, 11}, {1, 11}, {1, 13}, {10, 11}, {10, 13}, {14, 14}, {1, 14}, {3, 9}, {1, 11},
};
// Region 1 is 1-13 here but 1-11 in the other group, so a region number means nothing without its
// family.
constexpr ChannelRange kRegions24Family45[9] = {
    {1, 11}, {1, 13}, {10, 11}, {10, 13}, {14, 14}, {1, 14}, {3, 9}, {1, 11}, {1, 11},
};

constexpr int J8 = G_nJapanChannelBase + 8;
constexpr int J12 = G_nJapanChannelBase + 12;
constexpr int J16 = G_nJapanChannelBase + 16;

// 5 GHz regions 0-8; a 0 ends a list.
constexpr int kRegions5[9][25] = {
    {36, 40, 44, 48, 52, 56, 60, 64, 149, 153, 157, 161, 165},
    {36, 40, 44, 48, 52, 56, 60, 64, 100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140},
    {36, 40, 44, 48, 52, 56, 60, 64},
    {52, 56, 60, 64, 149, 153, 157, 161},
    {149, 153, 157, 161, 165},
    {149, 153, 157, 161},
    {36, 40, 44, 48},
    {36,  40,  44,  48,  52,  56,  60,  64,  100, 104, 108, 112,
     116, 120, 124, 128, 132, 136, 140, 149, 153, 157, 161, 165},
    {36, 40, 44, 48, 52, 56, 60, 64, 184, 188, 192, 196, J8, J12, J16},
};

const ChannelRange* Region24Range(int nFamily, int nRegion24) {
    const ChannelRange* pGroup = nullptr;
    if (nFamily == 0 || nFamily == 1)
        pGroup = kRegions24Family01;
    else if (nFamily == 4 || nFamily == 5)
        pGroup = kRegions24Family45;
    else
        return nullptr;  // families 2 and 3 have no 2.4 GHz list
    // Row 8 is the fallback: region 9 or -1 gives 1-11.
    return &pGroup[nRegion24 >= 0 && nRegion24 <= 7 ? nRegion24 : 8];
}

}  // namespace

std::vector<int> GetRegionChannels(int nFamily, int nRegion24, int nRegion5, int bWith24, int bWith5) {
    std::vector<int> channels;
    channels.reserve(MAX_REGION_CHANNELS);
    if (bWith24) {
        if (const ChannelRange* pRange = Region24Range(nFamily, nRegion24)) {
            for (int ch = pRange->nFirst; ch <= pRange->nLast; ++ch) channels.push_back(ch);
        }
    }
    if (bWith5) {
        const int* pList = kRegions5[nRegion5 >= 0 && nRegion5 <= 8 ? nRegion5 : 0];
        // Places without an initialiser are 0, and the longest list fills 24 of the 25, so a 0
        // ends every list.
        for (int i = 0; i < 25 && pList[i] != 0; ++i) channels.push_back(pList[i]);
    }
    return channels;
}
