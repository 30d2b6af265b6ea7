/*
 * Turns channel numbers into centre frequencies and back, and region codes into channel lists. The
 * frequency function holds the formulas; the reverse lookup walks a fixed list of numbers and asks
 * it about them, so the two directions cannot disagree. The allowed list joins a 2.4 GHz and a 5
 * GHz table according to the PHY mode and the hardware.
 */
#include "sim/core/Channels.h"

#include <algorithm>

namespace zentrel::sim {
namespace {

std::vector<int> range(int from, int to, int step = 1) {
    std::vector<int> r;
    for (int c = from; c <= to; c += step) r.push_back(c);
    return r;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

std::uint32_t channelFrequency(int channel) {
    // Steps of 5 MHz: channel 6 gives 2412000 + 25000 = 2437000. Channel 14 lies off this grid.
    if (channel >= 1 && channel <= 13) return 2412000 + 5000u * (channel - 1);
    if (channel == 14) return 2484000;
    if (channel == 208) return 5040000;
    if (channel == 212) return 5060000;
    if (channel == 216) return 5080000;
    // These count from 4 GHz, not 5: channel 184 gives 4920000, while 36 below gives 5180000.
    if (channel >= 184 && channel <= 196 && channel % 4 == 0) return 4000000 + 5000u * channel;
    const bool low = channel >= 34 && channel <= 48 && channel % 2 == 0;
    const bool mid = channel >= 52 && channel <= 64 && channel % 4 == 0;
    const bool high = channel >= 100 && channel <= 140 && channel % 4 == 0;
    const bool upper = channel >= 149 && channel <= 165 && (channel - 149) % 4 == 0;
    if (low || mid || high || upper) return 5000000 + 5000u * channel;
    return 0;
}

int channelOfFrequency(std::uint32_t kHz) {
    // A channel added to channelFrequency must be added here too, or the reverse lookup will miss
    // it.
    static const std::vector<int> all = [] {
        std::vector<int> v = concat(range(1, 14), range(34, 48, 2));
        v = concat(v, range(52, 64, 4));
        v = concat(v, range(100, 140, 4));
        v = concat(v, range(149, 165, 4));
        v = concat(v, range(184, 196, 4));
        return concat(v, {208, 212, 216});
    }();
    for (int c : all)
        if (channelFrequency(c) == kHz) return c;
    return -1;
}

bool is5GHz(int channel) {
    return channel > 14;
}

std::vector<int> regionChannels24(int family, std::uint32_t code) {
    // Same lists in both tables, one code apart: channels 1 to 13 are code 1 here and code 2
    // below. Unlisted codes give 1 to 11.
    if (family >= 4) {
        switch (code) {
            case 1:
                return range(1, 13);
            case 2:
                return {10, 11};
            case 3:
                return range(10, 13);
            case 4:
                return {14};
            case 5:
                return range(1, 14);
            case 6:
                return range(3, 9);
            default:
                return range(1, 11);
        }
    }
    switch (code) {
        case 2:
            return range(1, 13);
        case 3:
            return {10, 11};
        case 4:
            return range(10, 13);
        case 5:
            return {14};
        case 6:
            return range(1, 14);
        case 7:
            return range(3, 9);
        default:
            return range(1, 11);
    }
}

std::vector<int> regionChannels5(std::uint32_t code) {
    const std::vector<int> lower = range(36, 64, 4);
    const std::vector<int> upper = range(149, 165, 4);
    switch (code) {
        case 1:
            return concat(lower, range(100, 140, 4));
        case 2:
            return lower;
        case 3:
            return {52, 56, 60, 64, 149, 153, 157, 161};
        case 4:
            return upper;
        case 5:
            return range(149, 161, 4);
        case 6:
            return range(36, 48, 4);
        case 7:
            return concat(concat(lower, range(100, 140, 4)), upper);
        case 8:
            return concat(concat(lower, range(184, 196, 4)), {208, 212, 216});
        default:
            return concat({36, 40, 44, 48, 52, 56, 60, 64}, upper);
    }
}

std::vector<int> allowedChannels(int family, std::uint32_t regionWord, std::uint32_t phyMode,
                                 bool supports5GHz) {
    const bool want24 = phyMode != 2;
    const bool want5 = supports5GHz && (phyMode == 2 || phyMode == 3);
    std::vector<int> r;
    // The low byte holds the 2.4 GHz code and the next byte the 5 GHz one, both without their top
    // bit: 0x0201 means code 1 and code 2. PHY mode 2 without 5 GHz support leaves the list empty.
    if (want24) r = regionChannels24(family, regionWord & 0x7F);
    if (want5) r = concat(r, regionChannels5((regionWord >> 8) & 0x7F));
    return r;
}

}  // namespace zentrel::sim
