#pragma once
// The fixed rules that turn the driver's radio values into what the user sees: percentages,
// the three-step words (as string-table ids), rates, channel numbers and channel texts.
// All pure: no state, no allocation, no failure ("not found" is a value).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "adapter/OidCatalog.h"

// Japanese 5 GHz channels J8, J12, J16 are numbered from here (208, 212, 216).
inline constexpr int G_nJapanChannelBase = 200;
inline constexpr int NO_CHANNEL = -1;

struct ChannelFreq {
    int nChannel;
    std::uint32_t ulFrequency;  // kHz, the unit of NDIS_802_11_CONFIGURATION.DSConfig
};

inline constexpr int CHANNEL_FREQ_TABLE_SIZE = 49;
extern const ChannelFreq G_ChannelFreqTable[CHANNEL_FREQ_TABLE_SIZE];
extern const int G_nChannelFreqTableCount;

// A short text held by value: the conversions return their texts without touching the heap.
// "J8", "J12" or "J16" for the Japanese channels 208, 212, 216; null for any other.
const char* JapanChannelName(int nChannel);

struct ConvText {
    char sz[40];
    const char* c_str() const { return sz; }
    std::string_view view() const { return sz; }
    operator std::string_view() const { return sz; }
};

// Signal level in dBm -> percent 0-100.
int DbmToPercent(int nDbm);
// "Good" above 70 %, "Normal" above 40 %, else "Weak"; also used for the channel quality percent.
unsigned SignalWordId(int nPercent);

// The driver's raw noise figure -> dBm (raw - 143) -> percent 0-100 -> word.
int NoiseRawToDbm(int nRaw);
int NoiseDbmToPercent(int nDbm);
// "Strong" above 90 %, "Normal" above 50 %, else "Low".
unsigned NoiseWordId(int nPercent);

// Raw link quality figure -> percent 10-100.
int ChannelQualityToPercent(std::uint32_t ulQuality);

// The driver's rate index -> Mbit/s; unknown indexes give 1.
double RateIndexToMbps(unsigned uIndex);

// The reported transmit power: "100%", "Lowest" or "<v>%".
ConvText TxPowerText(int nPercent);

// First table row with exactly this frequency; NO_CHANNEL when none.
int ChannelFromFrequency(std::uint32_t ulFrequency);
// TRUE and the frequency of the channel's row; FALSE leaves *pulFrequency unchanged.
int FrequencyFromChannel(int nChannel, std::uint32_t* pulFrequency);

// "J8", "J12", "J16" or the number.
ConvText ChannelDisplayName(int nChannel);
// The same followed by " <--> <frequency> KHz".
ConvText ChannelDisplayName(int nChannel, std::uint32_t ulFrequency);

// "%d dBm" of the dBm value when the user chose dBm display, else "%d%%" of the percent.
ConvText LevelText(int bDbmFormat, int nDbm, int nPercent);

// The SSID's bytes: as many as it states, at most the field's 32.
std::string SsidText(const NDIS_802_11_SSID& ssid);
