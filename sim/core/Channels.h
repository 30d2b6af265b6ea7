#pragma once
// The radio's channels: centre frequencies, the bands, and which channels a country region, the
// PHY mode and the hardware let the radio use.
#include <cstdint>
#include <vector>

namespace zentrel::sim {

// kHz of a channel number (the Japanese 5 GHz channels J8, J12, J16 are 208, 212, 216); 0 when
// the number is no channel.
std::uint32_t channelFrequency(int channel);
// Channel of a centre frequency in kHz; -1 when none.
int channelOfFrequency(std::uint32_t kHz);
bool is5GHz(int channel);

// 2.4 GHz channels of a region code; the numbering depends on the chip generation (families
// 0-3 use one table, 4 and 5 the other).
std::vector<int> regionChannels24(int family, std::uint32_t code);
std::vector<int> regionChannels5(std::uint32_t code);

// Channels the radio tunes to: the region word's lists, cut by the PHY mode (0 b/g, 1 b, 2 a,
// 3 a/b/g, 4 g) and by the adapter's 5 GHz support.
std::vector<int> allowedChannels(int family, std::uint32_t regionWord, std::uint32_t phyMode,
                                 bool supports5GHz);

}  // namespace zentrel::sim
