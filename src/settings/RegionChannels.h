#pragma once
// The channels a country region permits, for the adapter family's numbering of the 2.4 GHz
// regions and for the 5 GHz regions.
#include <vector>

// The longest list: 2.4 GHz channels 1-14 and all 24 channels of 5 GHz region 7.
inline constexpr int MAX_REGION_CHANNELS = 38;

// The 2.4 GHz list of the region (when bWith24) followed by the 5 GHz list (when bWith5).
// Families 0 and 1 and families 4 and 5 number the 2.4 GHz regions differently; other families
// have no 2.4 GHz list. Unknown 2.4 GHz regions give 1-11, unknown 5 GHz regions region 0's list.
std::vector<int> GetRegionChannels(int nFamily, int nRegion24, int nRegion5, int bWith24, int bWith5);
