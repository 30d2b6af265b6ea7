// Removal and arrival, injected faults, and the request log with its secrets masked.
#include "SimFixture.h"

namespace zentrel::sim::test {
namespace {

// Follows one adapter through removal and return: while it is gone, queries and sets alike fail
// with kDevNotExist, and afterwards neither the connection nor the old scan list is relied on.
TEST_F(SimTest, UnpluggedAdapterIsNotReachableAndComesBackFresh) {
    build({bss("02:00:00:00:00:01", "Lan", 1)});
    clock.advance(1500);
    // The numbers are infrastructure mode, open authentication and no encryption.
    configure(1, 0, 1);
    join("Lan");
    ASSERT_TRUE(connected());
    ASSERT_TRUE(sim->unplug("a"));
    EXPECT_FALSE(sim->present("a"));
    for (std::uint32_t oid : {OID_GEN_MEDIA_CONNECT_STATUS, OID_802_11_BSSID_LIST}) {
        Answer q = query(oid);
        EXPECT_FALSE(q.ok);
        EXPECT_EQ(q.error, dev::kDevNotExist);
    }
    EXPECT_EQ(set(OID_802_11_SSID, ssidRecord("Lan")).error, dev::kDevNotExist);
    ASSERT_TRUE(sim->plug("a"));
    EXPECT_FALSE(connected());  // a driver that loads again starts from its defaults
    EXPECT_EQ(query(QU_OID_802_11_QUERY_RADIO).u32(), 1u);
    // The list is checked only after another 1500 ms, time for the newly loaded driver to find the
    // network again.
    clock.advance(1500);
    EXPECT_EQ(listed(), std::vector<std::string>{"Lan"});
    // An unknown adapter name is reported as false.
    EXPECT_FALSE(sim->unplug("nobody"));
}

// The count is shared by the set and query forms: the set uses the first failure, the query the
// second, and the next query succeeds. A request for another OID in between uses none.
TEST_F(SimTest, FailNextFailsThatManyRequestsOfTheOid) {
    build({});
    sim->failNext(QU_OID_802_11_SET_RADIO, 2);  // either form names the OID
    EXPECT_EQ(set(QU_OID_802_11_SET_RADIO, word(1)).error, dev::kGenFailure);
    EXPECT_FALSE(query(QU_OID_802_11_QUERY_RADIO).ok);
    EXPECT_TRUE(query(OID_GEN_MEDIA_CONNECT_STATUS).ok);  // other OIDs are not affected
    EXPECT_TRUE(query(QU_OID_802_11_QUERY_RADIO).ok);
    sim->failNext(OID_802_11_SSID, 5);
    // A count of 0 replaces the five failures still waiting, so the next request goes through.
    sim->failNext(OID_802_11_SSID, 0);
    EXPECT_TRUE(query(OID_802_11_SSID, 36).ok);
}

TEST_F(SimTest, NotReadyDriverAnswersNothing) {
    build({});
    sim->setNotReady(true);
    // The buffer is filled with ones beforehand, so a driver that wrote anything into it would be
    // noticed.
    Answer a = query(OID_GEN_MEDIA_CONNECT_STATUS, 4, {1, 1, 1, 1});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, dev::kNotReady);
    EXPECT_EQ(a.data, (std::vector<std::uint8_t>{1, 1, 1, 1}));  // the caller's buffer as it was
    EXPECT_EQ(set(QU_OID_802_11_SET_RADIO, word(1)).error, dev::kNotReady);
    sim->setNotReady(false);
    EXPECT_TRUE(query(OID_GEN_MEDIA_CONNECT_STATUS).ok);
}

TEST_F(SimTest, RequestLogMasksSecrets) {
    build({bss("02:00:00:00:00:01", "Lan", 1)});
    ASSERT_TRUE(setWord(OID_802_11_ENCRYPTION_STATUS, 0));
    // Drops the requests of the preparation, so that the two keys are entries 0 and 1.
    log.clear();
    set(OID_802_11_ADD_KEY, keyRecord(0x80000002, "SECRET"));  // 6 bytes: refused, and masked all the same
    set(OID_802_11_ADD_KEY, keyRecord(0x80000001, "\xAA\xBB\xCC\xDD\xEE"));
    ASSERT_EQ(log.size(), 2u);
    const RequestLogEntry& e = log[1];
    EXPECT_TRUE(e.set);
    EXPECT_EQ(e.oid, OID_802_11_ADD_KEY | QU_OID_SET_BIT);
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.length, 44u);
    // Length 44, KeyIndex 0x80000001, KeyLength 5, the broadcast BSSID, then only masks.
    EXPECT_EQ(e.payloadHex.substr(0, 24),
              "2c00000001000080"
              "05000000");
    // The key material starts at byte 32, hex digit 64. Of the 44 bytes 12 remain, and all are
    // masked, not just the 5 that KeyLength counts.
    EXPECT_EQ(e.payloadHex.substr(64), std::string(2 * 12, '*'));
    EXPECT_EQ(e.payloadHex.find("aabb"), std::string::npos);
    EXPECT_FALSE(log[0].ok);
    // The hex digits spell SECRET, so a refused key must not show either.
    EXPECT_EQ(log[0].payloadHex.find("534543524554"), std::string::npos);

    LeapAuthInfo info{};
    info.bEnableLeap = 1;
    std::memcpy(info.UserName, "bob", 3);
    info.UserNameLength = 3;
    std::memcpy(info.Password, "hunter2", 7);
    info.PasswordLength = 7;
    log.clear();
    set(QU_OID_802_11_SET_LEAP_AUTH_INFO, record(info));
    ASSERT_EQ(log.size(), 1u);
    const std::string& hex = log[0].payloadHex;
    EXPECT_EQ(hex.substr(8, 6), "626f62");  // the user name is no secret
    // The flag, the 256-byte name and its length take 264 bytes. The whole 256-byte password field
    // is masked, so the stars do not tell how much of it is used; the length follows at 520.
    EXPECT_EQ(hex.substr(2 * 264, 2 * 256), std::string(512, '*'));
    EXPECT_EQ(hex.substr(2 * 520), "07000000");  // its length stays readable

    clock.advance(1500);
    log.clear();
    query(OID_802_11_BSSID_LIST, kBssidListBufferSize);
    query(OID_GEN_MEDIA_CONNECT_STATUS);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].payloadHex.size(), 128u);  // cut to 64 bytes
    // The length is that of the caller's buffer, not of the shortened text.
    EXPECT_EQ(log[0].length, kBssidListBufferSize);
    // The little-endian value 1 means disconnected, as this test never joins a network.
    EXPECT_EQ(log[1].payloadHex, "01000000");
    EXPECT_EQ(log[1].seq, log[0].seq + 1);
    EXPECT_EQ(log[1].ms, 1500);
    EXPECT_EQ(log[1].device, "{A}");
}

// Sends a request the way a client program would, through a registered endpoint and a device
// handle instead of the fixture's helpers. The path says {a} although the request log names the
// device {A}.
TEST_F(SimTest, WorksThroughTheDeviceLayer) {
    build({});
    dev::registerEndpoint(sim->deviceName("a"), sim->endpoint("a"));
    dev::Device device;
    dev::Error error = 0;
    ASSERT_TRUE(
        dev::Device::open("\\\\.\\{a}", dev::kAccessNone, dev::kShareRead, dev::kOpenExisting, device, error))
        << error;
    std::uint32_t oid = OID_802_3_CURRENT_ADDRESS, bytes = 0;
    std::uint8_t mac[6] = {};
    // The OID goes in as the 4-byte input and the address comes back in a separate 6-byte output,
    // with the count in bytes.
    EXPECT_TRUE(device.ioControl(dev::kIoctlNdisQueryGlobalStats, &oid, 4, mac, 6, &bytes, error));
    EXPECT_EQ(bytes, 6u);
    EXPECT_EQ(mac[5], 0x0A);
    // The endpoint belongs to this test's simulator, so its name must not stay registered once the
    // test ends.
    dev::unregisterEndpoint(sim->deviceName("a"));
}

}  // namespace
}  // namespace zentrel::sim::test
