#include "adapter/Conversions.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "res/Resource.h"

// clang-format off
const ChannelFreq G_ChannelFreqTable[CHANNEL_FREQ_TABLE_SIZE] = {
    {1, 2412000}, {2, 2417000}, {3, 2422000}, {4, 2427000}, {5, 2432000}, {6, 2437000}, {7, 2442000},
    {8, 2447000}, {9, 2452000}, {10, 2457000}, {11, 2462000}, {12, 2467000}, {13, 2472000},
    {14, 2484000},  // the one 2.4 GHz exception to the 5 MHz rule
    {34, 5170000}, {36, 5180000}, {38, 5190000}, {40, 5200000}, {42, 5210000}, {44, 5220000},
    {46, 5230000}, {48, 5240000},
    {52, 5260000}, {56, 5280000}, {60, 5300000}, {64, 5320000},
    {100, 5500000}, {104, 5520000}, {108, 5540000}, {112, 5560000}, {116, 5580000}, {120, 5600000},
    {124, 5620000}, {128, 5640000}, {132, 5660000}, {136, 5680000}, {140, 5700000},
    {149, 5745000}, {153, 5765000}, {157, 5785000}, {161, 5805000}, {165, 5825000},
    // 4.9 GHz channels count from 4000 MHz
    {184, 4920000}, {188, 4940000}, {192, 4960000}, {196, 4980000},
    // J8, J12, J16 carry the frequencies of 5 GHz channels 8, 12 and 16
    {G_nJapanChannelBase + 8, 5040000}, {G_nJapanChannelBase + 12, 5060000}, {G_nJapanChannelBase + 16, 5080000},
};
// clang-format on
const int G_nChannelFreqTableCount = CHANNEL_FREQ_TABLE_SIZE;

namespace {

template <typename... Args>
ConvText format(const char* pszFormat, Args... args) {
    ConvText text{};
    std::snprintf(text.sz, sizeof text.sz, pszFormat, args...);
    return text;
}

}  // namespace

int DbmToPercent(int nDbm) {
    // Integer form of the 2.6 factor; each boundary belongs to the upper piece.
    if (nDbm >= -50) return 100;
    if (nDbm >= -80) return (nDbm + 80) * 26 / 10 + 24;
    if (nDbm >= -90) return (nDbm + 90) * 26 / 10;
    return 0;
}

unsigned SignalWordId(int nPercent) {
    if (nPercent > 70) return IDS_SIGNAL_GOOD;
    if (nPercent > 40) return IDS_SIGNAL_NORMAL;
    return IDS_SIGNAL_WEAK;
}

int NoiseRawToDbm(int nRaw) {
    // A raw figure near the bottom of the range saturates instead of wrapping to a strong noise.
    return nRaw < INT_MIN + 143 ? INT_MIN : nRaw - 143;
}

int NoiseDbmToPercent(int nDbm) {
    // Limit first so that the multiplication cannot overflow; the result is the same.
    if (nDbm <= -100) return 0;
    if (nDbm >= -70) return 100;
    return (nDbm + 100) * 10 / 3;
}

unsigned NoiseWordId(int nPercent) {
    if (nPercent > 90) return IDS_NOISE_STRONG;
    if (nPercent > 50) return IDS_NOISE_NORMAL;
    return IDS_NOISE_LOW;
}

int ChannelQualityToPercent(std::uint32_t ulQuality) {
    if (ulQuality >= 75) return 100;  // 75 x 1.2 + 10 = 100; also keeps large figures from overflowing
    return static_cast<int>(ulQuality * 12 / 10 + 10);
}

double RateIndexToMbps(unsigned uIndex) {
    // The four CCK rates, then the eight OFDM rates in ascending order.
    static constexpr double kRates[] = {1, 2, 5.5, 11, 6, 9, 12, 18, 24, 36, 48, 54};
    return uIndex < sizeof kRates / sizeof kRates[0] ? kRates[uIndex] : 1;
}

ConvText TxPowerText(int nPercent) {
    if (nPercent == -1 || nPercent == 100) return format("100%%");
    if (static_cast<unsigned>(nPercent) <= 6) return format("Lowest");
    return format("%d%%", nPercent);
}

int ChannelFromFrequency(std::uint32_t ulFrequency) {
    for (int i = 0; i < G_nChannelFreqTableCount; ++i) {
        if (G_ChannelFreqTable[i].ulFrequency == ulFrequency) return G_ChannelFreqTable[i].nChannel;
    }
    return NO_CHANNEL;
}

int FrequencyFromChannel(int nChannel, std::uint32_t* pulFrequency) {
    for (int i = 0; i < G_nChannelFreqTableCount; ++i) {
        if (G_ChannelFreqTable[i].nChannel == nChannel) {
            if (pulFrequency) *pulFrequency = G_ChannelFreqTable[i].ulFrequency;
            return 1;
        }
    }
    return 0;
}

ConvText ChannelDisplayName(int nChannel) {
    if (const char* pszName = JapanChannelName(nChannel)) return format("%s", pszName);
    return format("%u", static_cast<unsigned>(nChannel));
}

ConvText ChannelDisplayName(int nChannel, std::uint32_t ulFrequency) {
    // The frequency is shown as the driver reported it, in the driver's "%d".
    const int nFrequency = static_cast<int>(ulFrequency);
    if (const char* pszName = JapanChannelName(nChannel))
        return format("%s <--> %d KHz", pszName, nFrequency);
    return format("%u <--> %d KHz", static_cast<unsigned>(nChannel), nFrequency);
}

ConvText LevelText(int bDbmFormat, int nDbm, int nPercent) {
    return bDbmFormat ? format("%d dBm", nDbm) : format("%d%%", nPercent);
}

const char* JapanChannelName(int nChannel) {
    switch (nChannel) {
        case G_nJapanChannelBase + 8:
            return "J8";
        case G_nJapanChannelBase + 12:
            return "J12";
        case G_nJapanChannelBase + 16:
            return "J16";
        default:
            return nullptr;
    }
}

std::string SsidText(const NDIS_802_11_SSID& ssid) {
    // A copy first: the field is packed, and std::min would bind a reference to it.
    const std::uint32_t nStated = ssid.SsidLength;
    return std::string(reinterpret_cast<const char*>(ssid.Ssid), std::min<std::uint32_t>(nStated, NDIS_802_11_LENGTH_SSID));
}
