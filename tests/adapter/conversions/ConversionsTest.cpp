/*
 * Pins the conversions between raw driver numbers and what the user sees: signal and noise levels,
 * channel quality, rates, transmit power, and channels with their frequencies. Most tests run a
 * table of inputs chosen around the boundaries of a rule, with the extremes of the integer type
 * added where arithmetic could overflow. The channel tests check the table itself first, then the
 * lookups in both directions and the names made from them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "adapter/Conversions.h"
#include "res/Resource.h"

namespace {

TEST(Conversions, DbmToPercentPiecesAndBoundaries) {
    const struct {
        int dbm, percent;
    } cases[] = {
        {0, 100},  {-30, 100}, {-50, 100}, {-51, 99},    {-60, 76},      {-65, 63},
        {-70, 50}, {-75, 37},  {-79, 26},  {-80, 24},    {-81, 23},      {-85, 13},
        {-89, 2},  {-90, 0},   {-91, 0},   {INT_MIN, 0}, {INT_MAX, 100},
    };
    // The rows follow two lines of 2.6 percent per dB, cut to whole numbers: 24 + 2.6 * (dBm + 80)
    // from -80 up, and 2.6 * (dBm + 90) below. So -60 gives 24 + 52 = 76 and -85 gives 13. The
    // lower line would make -80 come out as 26, so its row of 24 fixes which piece owns that
    // boundary.
    for (const auto& c : cases) EXPECT_EQ(DbmToPercent(c.dbm), c.percent) << c.dbm << " dBm";
}

TEST(Conversions, SignalWordThresholds) {
    const struct {
        int percent;
        unsigned id;
    } cases[] = {{100, IDS_SIGNAL_GOOD},  {71, IDS_SIGNAL_GOOD}, {70, IDS_SIGNAL_NORMAL},
                 {41, IDS_SIGNAL_NORMAL}, {40, IDS_SIGNAL_WEAK}, {0, IDS_SIGNAL_WEAK}};
    // The limits are exclusive: 70 is still normal and 40 still weak.
    for (const auto& c : cases) EXPECT_EQ(SignalWordId(c.percent), c.id) << c.percent << "%";
    EXPECT_EQ(IDS_SIGNAL_GOOD, 50);
    EXPECT_EQ(IDS_SIGNAL_NORMAL, 51);
    EXPECT_EQ(IDS_SIGNAL_WEAK, 52);
}

TEST(Conversions, NoiseChain) {
    const struct {
        int raw, dbm, percent;
        unsigned id;
    } cases[] = {
        {43, -100, 0, IDS_NOISE_LOW},     {50, -93, 23, IDS_NOISE_LOW},    {60, -83, 56, IDS_NOISE_NORMAL},
        {73, -70, 100, IDS_NOISE_STRONG}, {72, -71, 96, IDS_NOISE_STRONG}, {0, -143, 0, IDS_NOISE_LOW},
        {200, 57, 100, IDS_NOISE_STRONG}, {58, -85, 50, IDS_NOISE_LOW},    {59, -84, 53, IDS_NOISE_NORMAL},
        {70, -73, 90, IDS_NOISE_NORMAL},
    };
    // The raw value less 143 is the dBm, and -100 to -70 dBm spreads over 0 to 100 percent. Raw 60
    // gives -83 dBm, 17 of 30 steps, hence 56. A level of 50 percent still reads as low and 90 as
    // normal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(NoiseRawToDbm(c.raw), c.dbm);
        EXPECT_EQ(NoiseDbmToPercent(c.dbm), c.percent);
        EXPECT_EQ(NoiseWordId(c.percent), c.id);
    }
    // The bottom of the raw range must not wrap round to full noise.
    EXPECT_EQ(NoiseDbmToPercent(NoiseRawToDbm(INT_MIN)), 0);
    EXPECT_EQ(IDS_NOISE_STRONG, 290);
    EXPECT_EQ(IDS_NOISE_LOW, 292);
}

TEST(Conversions, ChannelQuality) {
    const struct {
        std::uint32_t q;
        int percent;
    } cases[] = {{0, 10}, {5, 16}, {50, 70}, {74, 98}, {75, 100}, {76, 100}, {0xFFFFFFFFu, 100}};
    // Fits 10 + q * 6 / 5 in whole numbers, capped at 100: 74 gives 10 + 88 = 98. The largest
    // input must reach the cap too, although six times its value does not fit in 32 bits.
    for (const auto& c : cases) EXPECT_EQ(ChannelQualityToPercent(c.q), c.percent) << c.q;
}

TEST(Conversions, RateIndex) {
    // Indexed by position and not in rising order: 6 follows 11. An index past the end falls back
    // to 1.
    const double rates[] = {1, 2, 5.5, 11, 6, 9, 12, 18, 24, 36, 48, 54};
    for (unsigned i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(RateIndexToMbps(i), rates[i]) << i;
    EXPECT_DOUBLE_EQ(RateIndexToMbps(12), 1);
    EXPECT_DOUBLE_EQ(RateIndexToMbps(0xFFFFFFFFu), 1);
}

TEST(Conversions, TxPowerText) {
    const struct {
        int value;
        const char* text;
    } cases[] = {{-1, "100%"}, {100, "100%"}, {6, "Lowest"}, {0, "Lowest"}, {3, "Lowest"},
                 {7, "7%"},    {75, "75%"},   {-2, "-2%"},   {101, "101%"}};
    // Both -1 and 100 read as full power, and 0 to 6 as the lowest step. Any other number is
    // printed as it is, even outside 0 to 100.
    for (const auto& c : cases) EXPECT_EQ(TxPowerText(c.value).view(), c.text) << c.value;
}

TEST(Conversions, TableShape) {
    // Has to stop the test on a mismatch, because the loop below reads 49 rows whatever the count
    // says.
    ASSERT_EQ(G_nChannelFreqTableCount, 49);
    EXPECT_EQ(G_nJapanChannelBase, 200);
    // Every row follows its band's rule, in the published order.
    const int expected[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,
                            14,  34,  36,  38,  40,  42,  44,  46,  48,  52,  56,  60,  64,
                            100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 149, 153,
                            157, 161, 165, 184, 188, 192, 196, 208, 212, 216};
    for (int i = 0; i < 49; ++i) {
        const ChannelFreq& row = G_ChannelFreqTable[i];
        EXPECT_EQ(row.nChannel, expected[i]) << "row " << i + 1;
        // Frequencies are in kHz. The special ranges come before the general rule, which would put
        // channel 208 at 6040000 instead of 5000000 + 5000 * 8 = 5040000.
        std::uint32_t rule = 0;
        if (row.nChannel <= 13)
            rule = 2412000 + 5000 * (row.nChannel - 1);
        else if (row.nChannel == 14)
            rule = 2484000;
        else if (row.nChannel >= 184 && row.nChannel <= 196)
            rule = 4000000 + 5000 * row.nChannel;
        else if (row.nChannel > 200)
            rule = 5000000 + 5000 * (row.nChannel - G_nJapanChannelBase);
        else
            rule = 5000000 + 5000 * row.nChannel;
        EXPECT_EQ(row.ulFrequency, rule) << "channel " << row.nChannel;
    }
}

TEST(Conversions, ChannelFromFrequency) {
    const struct {
        std::uint32_t freq;
        int channel;
    } cases[] = {{2484000, 14},  {2467000, 12},  {2412000, 1},  {5170000, 34}, {4920000, 184}, {5040000, 208},
                 {5080000, 216}, {5825000, 165}, {2414000, -1}, {2412001, -1}, {0, -1},        {5000000, -1}};
    // Only an exact table frequency matches: 2414000 lies between channels 1 and 2, and 2412001 is
    // 1 kHz off. 5000000 is where the rule would put channel 200, but the table has no such row.
    for (const auto& c : cases) EXPECT_EQ(ChannelFromFrequency(c.freq), c.channel) << c.freq;
    EXPECT_EQ(ChannelDisplayName(ChannelFromFrequency(5040000)).view(), "J8");
}

TEST(Conversions, FrequencyFromChannelKeepsCallerValueWhenMissing) {
    std::uint32_t freq = 12345;
    EXPECT_TRUE(FrequencyFromChannel(216, &freq));
    EXPECT_EQ(freq, 5080000u);
    EXPECT_TRUE(FrequencyFromChannel(14, &freq));
    EXPECT_EQ(freq, 2484000u);
    for (int channel : {15, 0, -1, 16, 200, 217}) {
        // A marker value that a failed lookup must leave alone.
        freq = 777;
        EXPECT_FALSE(FrequencyFromChannel(channel, &freq)) << channel;
        EXPECT_EQ(freq, 777u) << channel;
    }
    // Every row looks itself up both ways.
    for (int i = 0; i < G_nChannelFreqTableCount; ++i) {
        // Cleared so that the previous row's result cannot pass for this one. The way back works
        // only while no two rows share a frequency.
        freq = 0;
        EXPECT_TRUE(FrequencyFromChannel(G_ChannelFreqTable[i].nChannel, &freq));
        EXPECT_EQ(freq, G_ChannelFreqTable[i].ulFrequency);
        EXPECT_EQ(ChannelFromFrequency(freq), G_ChannelFreqTable[i].nChannel);
    }
}

TEST(Conversions, ChannelDisplayNames) {
    const struct {
        int channel;
        std::uint32_t freq;
        const char* bare;
        const char* withFreq;
    } cases[] = {
        {208, 5040000, "J8", "J8 <--> 5040000 KHz"},
        {212, 5060000, "J12", "J12 <--> 5060000 KHz"},
        {216, 5080000, "J16", "J16 <--> 5080000 KHz"},
        {6, 2437000, "6", "6 <--> 2437000 KHz"},
        {165, 5825000, "165", "165 <--> 5825000 KHz"},
        {200, 0, "200", "200 <--> 0 KHz"},
        {-1, 4294967295u, "4294967295", "4294967295 <--> -1 KHz"},  // "%u" and "%d" as the driver's texts
    };
    // Channels above 200 show as J and the rest, 208 as J8, while 200 itself stays a plain number.
    // The frequency is printed as passed in, not looked up.
    for (const auto& c : cases) {
        EXPECT_EQ(ChannelDisplayName(c.channel).view(), c.bare);
        EXPECT_EQ(ChannelDisplayName(c.channel, c.freq).view(), c.withFreq);
    }
}

TEST(Conversions, LevelText) {
    // The first argument picks the form: 1 shows the dBm value, 0 the percentage.
    EXPECT_EQ(LevelText(1, -67, 57).view(), "-67 dBm");
    EXPECT_EQ(LevelText(0, -67, 57).view(), "57%");
    EXPECT_EQ(LevelText(1, NoiseRawToDbm(60), 56).view(), "-83 dBm");
    // The longest int, a sign and ten digits, must come out uncut with its percent sign.
    EXPECT_EQ(LevelText(0, INT_MIN, INT_MIN).view(), "-2147483648%");
}

}  // namespace
