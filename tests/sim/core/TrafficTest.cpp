// The traffic model: counters that move with time, retries and errors that follow the signal and
// the noise, byte counters that wrap, and the link figures derived from the signal.
#include "SimFixture.h"

namespace zentrel::sim::test {
namespace {

class TrafficTest : public SimTest {
protected:
    // Builds a world with a single access point and joins it. Zero jitter makes the signal
    // readings exact. Tests may call it again to start over in a new world with fresh counters.
    // The extra settings replace whole top-level entries of the adapter, so a "traffic" object
    // given here takes the place of an existing one.
    void connectTo(nlohmann::json b, nlohmann::json adapterExtra = nlohmann::json::object()) {
        auto w = baseWorld();
        w["adapters"][0].update(adapterExtra);
        b["jitter"] = 0;
        w["bss"] = {b};
        build(w);
        configure(1, 0, 1);
        join(b["ssid"].get<std::string>());
        ASSERT_TRUE(connected());
    }
    QuLinkStatus link() {
        Answer a = query(QU_OID_802_11_QUERY_LINK_STATUS, sizeof(QuLinkStatus));
        QuLinkStatus s;
        std::memcpy(&s, a.data.data(), sizeof s);
        return s;
    }
};

TEST_F(TrafficTest, ByteCountersWrapModuloTwoToTheThirtyTwo) {
    connectTo(
        bss("02:00:00:00:00:01", "Lan", 1, -55),
        {{"traffic", {{"initialTxBytes", 4294967000u}, {"txFramesPerSecond", 100}, {"txFrameBytes", 1000}}}});
    // The counter starts 296 below 2^32. Two seconds at 100 frames of 1000 bytes add about 200000,
    // so it passes zero and ends near 199704.
    const QuLinkStatus before = link();
    EXPECT_EQ(before.TxByteCount, 4294967000u);
    clock.advance(2000);
    const QuLinkStatus after = link();
    EXPECT_LT(after.TxByteCount, before.TxByteCount);                    // wrapped
    // Unsigned subtraction is also modulo 2^32, so the difference is right across the wrap: 199704
    // - 4294967000 gives 200000.
    const std::uint32_t moved = after.TxByteCount - before.TxByteCount;  // what the link page computes
    EXPECT_GT(moved, 150000u);
    EXPECT_LT(moved, 210000u);
}

TEST_F(TrafficTest, CountersGrowOnlyWhileAssociated) {
    connectTo(bss("02:00:00:00:00:01", "Lan", 1, -55));
    clock.advance(10000);
    const auto s = stats();
    // Ten seconds at the default traffic: about 25 frames sent and 40 received per second.
    EXPECT_NEAR(static_cast<double>(s.TransmittedFragmentCount), 250, 15);
    EXPECT_NEAR(static_cast<double>(rcvOk()), 400, 20);
    EXPECT_EQ(s.Length, sizeof(NDIS_802_11_STATISTICS));
    set(OID_802_11_DISASSOCIATE);
    // Taken after the disassociation, so that frames counted up to that moment do not look like
    // later growth.
    const auto frozen = stats();
    const std::uint32_t rx = rcvOk();
    clock.advance(10000);
    EXPECT_EQ(stats().TransmittedFragmentCount, frozen.TransmittedFragmentCount);
    EXPECT_EQ(rcvOk(), rx);
}

TEST_F(TrafficTest, ShortStretchesAddUp) {
    // Requests every 10 ms must not lose the frames of each stretch.
    connectTo(bss("02:00:00:00:00:01", "Lan", 1, -55));
    // A thousand stretches of 10 ms make the same ten seconds as above. At 25 frames per second
    // each stretch is worth a quarter of a frame, so rounding down each time would leave the
    // counter at zero.
    for (int i = 0; i < 1000; ++i) {
        clock.advance(10);
        set(OID_802_11_RTS_THRESHOLD, word(i % 2 ? 2347 : 2346));
    }
    EXPECT_NEAR(static_cast<double>(stats().TransmittedFragmentCount), 250, 15);
}

TEST_F(TrafficTest, WeakSignalMeansRetriesFailuresAndLowerRates) {
    // retryShare is retries per transmitted fragment. txRate counts in steps of 500 kbit/s: 108 is
    // 54 Mbit/s, 48 is 24 and 4 is 2.
    struct Level {
        int rssi;
        double retryShare;
        std::uint32_t txRate;
    } const levels[] = {{-50, 0.02, 108}, {-75, 0.23, 48}, {-88, 0.50, 4}};
    // The levels run from strong to weak, so each share must exceed the one before; starting at 0
    // also demands some retries at the best signal.
    double lastRetry = 0;
    for (const auto& l : levels) {
        connectTo(bss("02:00:00:00:00:01", "Lan", 1, l.rssi));
        // A hundred seconds give about 2500 frames, enough for the share to settle within the
        // tolerance of 0.03.
        clock.advance(100000);
        const auto s = stats();
        const double share =
            static_cast<double>(s.RetryCount) / static_cast<double>(s.TransmittedFragmentCount);
        EXPECT_NEAR(share, l.retryShare, 0.03) << l.rssi;
        EXPECT_GT(share, lastRetry) << l.rssi;
        lastRetry = share;
        EXPECT_EQ(link().TxRate, l.txRate) << l.rssi;
        EXPECT_EQ(query(OID_802_11_RSSI).i32(), l.rssi);
    }
    // The world of the last level, -88 dBm, is still in place after the loop.
    const auto weak = stats();
    EXPECT_GT(weak.FailedCount, 0u);
    EXPECT_GT(weak.FCSErrorCount, 0u);
}

TEST_F(TrafficTest, FcsErrorsFollowTheNoise) {
    auto quiet = bss("02:00:00:00:00:01", "Lan", 1, -70);
    quiet["noise"] = -100;
    connectTo(quiet);
    clock.advance(100000);
    const auto calm = stats().FCSErrorCount;
    // The driver reports noise with an offset of 143, so -100 dBm reads as 43 and -75 dBm as 68.
    EXPECT_NEAR(query(QU_OID_802_11_QUERY_NOISE_LEVEL).i32() - 143, -100, 1);
    quiet["noise"] = -75;
    connectTo(quiet);
    clock.advance(100000);
    EXPECT_GT(stats().FCSErrorCount, 10 * calm);
    const int noise = query(QU_OID_802_11_QUERY_NOISE_LEVEL).i32() - 143;
    EXPECT_NEAR(noise, -75, 1);
}

TEST_F(TrafficTest, DesiredRatesCapTheTransmitRate) {
    connectTo(bss("02:00:00:00:00:01", "Lan", 1, -50));
    EXPECT_EQ(link().TxRate, 108u);
    // The same steps of 500 kbit/s: 0x16 is 22, or 11 Mbit/s, followed by 5.5, 2 and 1. Zeros fill
    // up the eight entries.
    ASSERT_TRUE(set(OID_802_11_DESIRED_RATES, {0x16, 0x0B, 0x04, 0x02, 0, 0, 0, 0}).ok);
    EXPECT_EQ(link().TxRate, 22u);  // 11 Mbit/s
    // The access point answers at the best rate both ends support: index 11 is 54 Mbit/s.
    EXPECT_EQ(query(QU_OID_802_11_QUERY_LAST_RX_RATE).u32(), 11u);
    SupportRates b{};
    b.SupportedRatesLength = 4;
    // The top bit marks a basic rate and the rest is the rate: 0x96 is 0x80 plus 22, or 11 Mbit/s.
    // This set limits what the access point may send, which the desired rates above did not.
    const std::uint8_t cck[] = {0x82, 0x84, 0x8B, 0x96};
    std::memcpy(b.SupportedRates, cck, 4);
    ASSERT_TRUE(set(QU_OID_802_11_SET_SUPPORT_RATES, record(b)).ok);
    EXPECT_EQ(query(QU_OID_802_11_QUERY_LAST_RX_RATE).u32(), 3u);  // 11 Mbit/s
    EXPECT_EQ(link().ChannelQuality, 75u);
}

// 802.11b hardware (families 0 and 1) does what it can: PHY mode 1 only, DS only, CCK rates on a
// b/g access point however strong.
TEST_F(TrafficTest, BOnlyHardwareRefusesOtherModesAndLinksAtCckRates) {
    // The strong signal rules out weak reception as the reason for the low rate.
    connectTo(bss("02:00:00:00:00:01", "Lan", 1, -45), {{"family", 0}});
    EXPECT_EQ(query(QU_OID_802_11_QUERY_PHY_MODE).u32(), 1u);
    for (std::uint32_t mode : {0u, 2u, 3u, 4u}) {
        // Each refused mode must also leave the current one untouched.
        EXPECT_FALSE(setWord(QU_OID_802_11_SET_PHY_MODE, mode)) << mode;
        EXPECT_EQ(query(QU_OID_802_11_QUERY_PHY_MODE).u32(), 1u) << mode;
    }
    EXPECT_TRUE(setWord(QU_OID_802_11_SET_PHY_MODE, 1));
    EXPECT_TRUE(connected());
    EXPECT_EQ(link().TxRate, 22u);                                 // 11 Mbit/s, never 54
    EXPECT_EQ(query(QU_OID_802_11_QUERY_LAST_RX_RATE).u32(), 3u);  // 11 Mbit/s
    // The answer starts with the number of types, followed by the types themselves, hence the
    // offsets 0 and 4.
    Answer types = query(OID_802_11_NETWORK_TYPES_SUPPORTED, 20);
    EXPECT_EQ(types.u32(0), 1u);
    EXPECT_EQ(types.u32(4), static_cast<std::uint32_t>(Ndis802_11DS));

    // A world cannot give such hardware modes it does not have.
    for (const auto& extra : {nlohmann::json{{"family", 1}, {"phyMode", 0}},
                              nlohmann::json{{"family", 0}, {"phyMode", 4}},
                              nlohmann::json{{"family", 1}, {"aBand", true}}}) {
        auto w = baseWorld();
        w["adapters"][0].update(extra);
        std::string error;
        // Calls create() directly because the failure is the expected result, and the message has
        // to name the reason.
        EXPECT_FALSE(Simulator::create(w, clock, error)) << extra;
        EXPECT_NE(error.find("802.11b hardware"), std::string::npos) << error;
    }
}

TEST_F(TrafficTest, ResetCountersClearsFramesButNotBytes) {
    connectTo(bss("02:00:00:00:00:01", "Lan", 1, -55));
    clock.advance(5000);
    const std::uint32_t bytes = link().TxByteCount;
    ASSERT_TRUE(set(QU_OID_802_11_RESET_COUNTERS, word(0)).ok);
    EXPECT_EQ(stats().TransmittedFragmentCount, 0u);
    EXPECT_EQ(rcvOk(), 0u);
    // Not an equality, since traffic may add bytes after the first reading; a cleared counter
    // would fall below it.
    EXPECT_GE(link().TxByteCount, bytes);
}

TEST_F(TrafficTest, SecondReceivePathOnlyWhereTheAdapterHasOne) {
    connectTo(bss("02:00:00:00:00:01", "Lan", 1, -60));
    EXPECT_EQ(query(QU_OID_802_11_QUERY_RSSI_2).error, dev::kNotSupported);
    connectTo(bss("02:00:00:00:00:01", "Lan", 1, -60), {{"secondRx", true}, {"secondRxOffset", 4}});
    Answer r2 = query(QU_OID_802_11_QUERY_RSSI_2);
    ASSERT_TRUE(r2.ok);
    // The first path's -60 dBm plus the configured offset of 4.
    EXPECT_EQ(r2.i32(), -56);
    set(OID_802_11_DISASSOCIATE);
    // Without an association there is no signal to report, so both paths refuse, even on an
    // adapter that has the second one.
    EXPECT_FALSE(query(QU_OID_802_11_QUERY_RSSI_2).ok);
    EXPECT_FALSE(query(OID_802_11_RSSI).ok);
}

}  // namespace
}  // namespace zentrel::sim::test
