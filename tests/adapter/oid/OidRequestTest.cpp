/*
 * Drives the OID query and set calls against a fake driver and a virtual clock, then looks at what
 * reached the driver and what waits in G_arrOidRequest. A set that the open device refuses leaves
 * a queue entry with its own timer if more than one try was asked for; moving the clock forward
 * fires that timer and sends the stored payload again. Queries leave nothing behind. The queue,
 * the device path and the Windows class are globals, so the fixture sets them up before a test and
 * restores them after it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FakeEndpoint.h"
#include "TestMachine.h"
#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "app/OsFacts.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zentrel::test::FakeEndpoint;

constexpr char kGuid[] = "{6A0B1C2D-0001-4E5F-8A9B-0C1D2E3F4A5B}";

class OidRequestTest : public zentrel::test::MachineTest {
protected:
    // The path and the scoped endpoint must carry the same GUID: the OID calls take no path
    // argument and open whatever G_szDevicePath names.
    void SetUp() override {
        MachineTest::SetUp();
        std::snprintf(G_szDevicePath, sizeof G_szDevicePath, "\\\\.\\%s", kGuid);
        G_enumOsVersion = OS_WINXP;
        fake_ = std::make_shared<FakeEndpoint>();
        plug_ = std::make_unique<zentrel::test::ScopedEndpoint>(kGuid, fake_);
    }
    // The queue is emptied while the virtual clock still exists, and the timer count then proves
    // that no retry outlives a test. The globals are reset because they survive the fixture.
    void TearDown() override {
        EmptyOidRequestQueue();
        EXPECT_EQ(clock_.activeTimers(), 0u);
        plug_.reset();
        G_szDevicePath[0] = 0;
        G_enumOsVersion = OS_UNKNOWN;
        MachineTest::TearDown();
    }
    // An empty payload goes down as a null pointer with length 0. `tries` counts attempts in
    // total, the immediate one included.
    BOOLEAN set(std::uint32_t oid, Bytes& payload, int tries, std::uint32_t* returned = nullptr) {
        std::uint32_t n = 0;
        return OidSetInformation(oid, payload.empty() ? nullptr : payload.data(),
                                 static_cast<std::uint32_t>(payload.size()), returned ? returned : &n, tries);
    }
    std::shared_ptr<FakeEndpoint> fake_;
    std::unique_ptr<zentrel::test::ScopedEndpoint> plug_;
};

TEST_F(OidRequestTest, QueryFillsTheBufferAndCount) {
    fake_->setAnswer(OID_802_11_RSSI, {0xC4, 0xFF, 0xFF, 0xFF});
    std::int32_t rssi = 0;
    // The count starts at a value no answer here would give, so the 4 below shows it was written.
    // The answer bytes read little-endian are 0xFFFFFFC4, which is -60 as a signed 32-bit number.
    std::uint32_t n = 77;
    EXPECT_EQ(OidQueryInformation(OID_802_11_RSSI, &rssi, sizeof rssi, &n), 1);
    EXPECT_EQ(rssi, -60);
    EXPECT_EQ(n, 4u);
    auto reqs = fake_->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].code, 0x00170002u);
    EXPECT_EQ(reqs[0].in, (Bytes{0x06, 0x02, 0x01, 0x0D}));  // the OID, little-endian, no set bit
}

TEST_F(OidRequestTest, FailedQueryZeroesTheCountAndIsNeverRetried) {
    std::uint32_t n = 77, v = 0;
    EXPECT_EQ(OidQueryInformation(QU_OID_802_11_QUERY_RSSI_2, &v, 4, &n), 0);  // no answer: unsupported
    EXPECT_EQ(n, 0u);
    plug_->unplug();
    n = 77;
    EXPECT_EQ(OidQueryInformation(OID_802_11_RSSI, &v, 4, &n), 0);
    EXPECT_EQ(n, 0u);
    // Four retry periods pass without another request. The single one recorded is the unsupported
    // query; the second query could not open the unplugged device and never reached the fake.
    clock_.advance(2000);
    EXPECT_EQ(fake_->requests().size(), 1u);
    EXPECT_TRUE(G_arrOidRequest.empty());
}

TEST_F(OidRequestTest, SetAddsTheSetBitOnceAndSendsThePayload) {
    Bytes mode = {1, 0, 0, 0};
    EXPECT_EQ(set(OID_802_11_INFRASTRUCTURE_MODE, mode, 3), 1);
    EXPECT_EQ(fake_->lastSet(OID_802_11_INFRASTRUCTURE_MODE), mode);
    Bytes tx = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(set(QU_OID_802_11_SET_TX_POWER_LEVEL, tx, 3), 1);  // already carries the bit
    auto reqs = fake_->requests();
    // 0x0D010108 gains the bit 0x00800000 and becomes 0x0D810108. The second OID has that bit
    // already, so it must be or-ed in: adding it would carry and give 0x0E710118.
    EXPECT_EQ(reqs[0].oid, 0x0D810108u);
    EXPECT_EQ(reqs[1].oid, 0x0DF10118u);
    EXPECT_TRUE(G_arrOidRequest.empty());
}

TEST_F(OidRequestTest, FailThenSucceedRetriesAt500ms) {
    const std::uint32_t oid = OID_802_11_SSID | QU_OID_SET_BIT;
    fake_->failNext(oid, 1);
    // The payload is a 4-byte little-endian length followed by room for 32 name bytes, hence 36 in
    // all and the name at offset 4.
    Bytes ssid(36, 0);
    ssid[0] = 4;
    std::memcpy(&ssid[4], "home", 4);
    EXPECT_EQ(set(OID_802_11_SSID, ssid, 3), 0);
    ASSERT_EQ(G_arrOidRequest.size(), 1u);
    EXPECT_EQ(G_arrOidRequest[0].Oid, oid);
    // One of the three tries was spent on the immediate attempt.
    EXPECT_EQ(G_arrOidRequest[0].RetriesLeft, 2);
    EXPECT_EQ(clock_.activeTimers(), 1u);

    ssid.assign(36, 0xAB);  // the caller reuses its buffer: the retry sends the copy
    // Stopping at 499 ms and then adding one pins the retry to exactly 500 ms.
    clock_.advance(499);
    EXPECT_EQ(fake_->count(oid), 1u);
    clock_.advance(1);
    EXPECT_EQ(fake_->count(oid), 2u);
    EXPECT_TRUE(G_arrOidRequest.empty());
    EXPECT_EQ(clock_.activeTimers(), 0u);
    EXPECT_EQ(fake_->lastSet(OID_802_11_SSID)[0], 4);
    EXPECT_EQ(fake_->lastSet(OID_802_11_SSID)[4], 'h');
}

TEST_F(OidRequestTest, ThreeTriesMeansThreeAttemptsThenSilence) {
    const std::uint32_t oid = OID_802_11_RTS_THRESHOLD | QU_OID_SET_BIT;
    // Far more failures than tries, so that running out of tries is what ends the retries.
    // Attempts fall at 0, 500 and 1000 ms, with two tries left after the first, one after the
    // second and the entry removed after the third.
    fake_->failNext(oid, 100);
    Bytes rts = {0x00, 0x09, 0, 0};
    EXPECT_EQ(set(OID_802_11_RTS_THRESHOLD, rts, 3), 0);
    clock_.advance(500);
    EXPECT_EQ(fake_->count(oid), 2u);
    ASSERT_EQ(G_arrOidRequest.size(), 1u);
    EXPECT_EQ(G_arrOidRequest[0].RetriesLeft, 1);
    clock_.advance(500);
    EXPECT_EQ(fake_->count(oid), 3u);
    EXPECT_TRUE(G_arrOidRequest.empty());
    EXPECT_EQ(clock_.activeTimers(), 0u);
    clock_.advance(5000);
    EXPECT_EQ(fake_->count(oid), 3u);
}

TEST_F(OidRequestTest, NoRetryWhenTriesIsOneOrTheDeviceIsMissing) {
    fake_->failAll(zentrel::dev::kGenFailure);
    // The temporary vectors live until the end of the full statement, so their pointers stay valid
    // for the whole call.
    Bytes key = BuildNdisKey(0x80000000, Bytes(32, 0x11).data(), 32, Bytes(6, 0xFF).data());
    EXPECT_EQ(set(QU_OID_802_11_SET_ADD_KEY, key, 1), 0);
    EXPECT_TRUE(G_arrOidRequest.empty());
    EXPECT_EQ(clock_.activeTimers(), 0u);

    plug_->unplug();
    Bytes mode = {1, 0, 0, 0};
    EXPECT_EQ(set(OID_802_11_INFRASTRUCTURE_MODE, mode, 3), 0);
    EXPECT_TRUE(G_arrOidRequest.empty());
    // The refused key is the one request seen; the mode set failed at opening the device, which is
    // not queued even with three tries.
    EXPECT_EQ(fake_->requests().size(), 1u);
}

TEST_F(OidRequestTest, ZeroLengthSetIsQueuedWithoutACopy) {
    const std::uint32_t oid = OID_802_11_DISASSOCIATE | QU_OID_SET_BIT;
    fake_->failNext(oid, 1);
    std::uint32_t n = 5;
    EXPECT_EQ(OidSetInformation(OID_802_11_DISASSOCIATE, nullptr, 0, &n, 3), 0);
    ASSERT_EQ(G_arrOidRequest.size(), 1u);
    EXPECT_EQ(G_arrOidRequest[0].Payload, nullptr);
    EXPECT_EQ(G_arrOidRequest[0].Length, 0u);
    clock_.advance(500);
    EXPECT_EQ(fake_->count(oid), 2u);
    EXPECT_TRUE(G_arrOidRequest.empty());
}

TEST_F(OidRequestTest, UnpluggingDropsTheWholeQueueOnTheNextTick) {
    fake_->failAll(zentrel::dev::kNotReady);
    Bytes a = {1, 0, 0, 0}, b = {2, 0, 0, 0}, c(8, 0x02);
    set(OID_802_11_INFRASTRUCTURE_MODE, a, 3);
    clock_.advance(100);
    set(OID_802_11_AUTHENTICATION_MODE, b, 3);
    clock_.advance(100);
    set(OID_802_11_DESIRED_RATES, c, 3);
    ASSERT_EQ(G_arrOidRequest.size(), 3u);
    EXPECT_EQ(clock_.activeTimers(), 3u);

    plug_->unplug();
    // The sets failed at 0, 100 and 200 ms, so their timers are due at 500, 600 and 700. The clock
    // now reaches 500: one tick finds the device gone and also drops the two entries not yet due.
    clock_.advance(300);  // the first entry's timer fires, cannot open the device
    EXPECT_TRUE(G_arrOidRequest.empty());
    EXPECT_EQ(clock_.activeTimers(), 0u);
    EXPECT_EQ(fake_->requests().size(), 3u);
}

TEST_F(OidRequestTest, QueuedSetsRetryIndependently) {
    const std::uint32_t a = OID_802_11_POWER_MODE | QU_OID_SET_BIT, b = QU_OID_802_11_SET_RADIO;
    // At 500 ms the first set succeeds and leaves while the second fails again; at 1000 ms the
    // second succeeds. That makes two and three attempts, counting the immediate ones.
    fake_->failNext(a, 1);
    fake_->failNext(b, 2);
    Bytes pa = {2, 0, 0, 0}, pb = {1, 0, 0, 0};
    set(OID_802_11_POWER_MODE, pa, 3);
    set(QU_OID_802_11_SET_RADIO, pb, 3);
    Bytes pc = {0, 0, 0, 0};
    EXPECT_EQ(set(OID_802_11_FRAGMENTATION_THRESHOLD, pc, 3), 1);  // goes straight through
    clock_.advance(500);
    ASSERT_EQ(G_arrOidRequest.size(), 1u);
    EXPECT_EQ(G_arrOidRequest[0].Oid, b);
    clock_.advance(500);
    EXPECT_TRUE(G_arrOidRequest.empty());
    EXPECT_EQ(fake_->count(a), 2u);
    EXPECT_EQ(fake_->count(b), 3u);
}

TEST_F(OidRequestTest, XpX64SetNeverWritesTheCallersBuffer) {
    // The fake records a set before it overwrites the buffer with 0xEE, so lastSet still shows
    // what was sent while the caller's buffer shows whether the driver was given it directly.
    fake_->setScribbleOnSet(true);
    Bytes cfg(32, 0x21);
    for (int os : {OS_WINXP64, OS_WINXP}) {
        G_enumOsVersion = os;
        Bytes mine = cfg;
        EXPECT_EQ(set(OID_802_11_CONFIGURATION, mine, 3), 1);
        EXPECT_EQ(fake_->lastSet(OID_802_11_CONFIGURATION), cfg);
        if (os == OS_WINXP64)
            EXPECT_EQ(mine, cfg);
        else
            EXPECT_EQ(mine, Bytes(32, 0xEE));  // other classes hand the driver the caller's buffer
    }
    G_enumOsVersion = OS_WINXP64;
    fake_->failNext(OID_802_11_CONFIGURATION | QU_OID_SET_BIT, 1);
    Bytes mine = cfg;
    EXPECT_EQ(set(OID_802_11_CONFIGURATION, mine, 3), 0);
    clock_.advance(500);
    EXPECT_EQ(mine, cfg);
    EXPECT_EQ(fake_->lastSet(OID_802_11_CONFIGURATION), cfg);  // the retry sent the clean copy
}

TEST_F(OidRequestTest, StrayTimerTicksKillThemselves) {
    // The callback passes its own timer id in the place where a Win32 TimerProc receives it; the
    // procedure needs that id to find the entry or, failing that, the timer to kill.
    auto stray = zentrel::clock::setThreadTimer(
        500, [](zentrel::clock::TimerId id) { SetInformationTimerProc(nullptr, 0x0113, id, 0); });
    clock_.advance(500);  // empty queue
    EXPECT_EQ(clock_.activeTimers(), 0u);

    fake_->failNext(QU_OID_802_11_SET_RADIO, 1);
    Bytes on = {1, 0, 0, 0};
    set(QU_OID_802_11_SET_RADIO, on, 3);
    stray = zentrel::clock::setThreadTimer(
        100, [](zentrel::clock::TimerId id) { SetInformationTimerProc(nullptr, 0x0113, id, 0); });
    // The entry's own timer is due at 500 ms, so this tick belongs to the stray alone. It must
    // neither resend nor remove the waiting entry.
    clock_.advance(100);  // a timer that owns no entry
    EXPECT_EQ(clock_.activeTimers(), 1u);
    EXPECT_EQ(G_arrOidRequest.size(), 1u);
    (void)stray;
}

TEST_F(OidRequestTest, EmptyingAtShutdownStopsEveryTimer) {
    fake_->failAll(zentrel::dev::kGenFailure);
    Bytes p(524, 0x33);
    set(QU_OID_802_11_SET_LEAP_AUTH_INFO, p, 3);
    set(QU_OID_802_11_SET_LEAP_AUTH_INFO, p, 3);
    EmptyOidRequestQueue();
    EXPECT_TRUE(G_arrOidRequest.empty());
    EXPECT_EQ(clock_.activeTimers(), 0u);
    // Two retry periods go by and the count stays at the two immediate attempts.
    clock_.advance(1000);
    EXPECT_EQ(fake_->requests().size(), 2u);
}

}  // namespace
