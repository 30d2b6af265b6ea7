// The rest of the catalogue: the answers of the identity and radio OIDs, the register files, the
// settings the driver keeps, the access-point mode, and the error answers.
#include "SimFixture.h"

namespace zentrel::sim::test {
namespace {

// The checks on "a" read back what its world entry gives; those on "old" show what a family 1
// adapter answers when its entry carries neither version fields nor a netCfgInstanceId.
TEST_F(SimTest, IdentityAndVersions) {
    auto w = baseWorld();
    w["adapters"][0].update(
        {{"ndisVersion", "0x0500"}, {"eepromVersion", "0x0203"}, {"firmwareVersion", "0x0104"}});
    w["adapters"].push_back({{"name", "old"}, {"family", 1}, {"mac", "00:5A:17:00:00:0B"}});
    build(w);
    // Four bytes are offered but the version takes two, so bytes comes back as 2 and the
    // comparison masks the word to its low half.
    Answer v = query(OID_GEN_DRIVER_VERSION, 4);
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(v.bytes, 2u);
    EXPECT_EQ(v.u32() & 0xFFFF, 0x0500u);
    Answer mac = query(OID_802_3_CURRENT_ADDRESS, 6);
    EXPECT_EQ(mac.data, (std::vector<std::uint8_t>{0x00, 0x5A, 0x17, 0x00, 0x00, 0x0A}));
    EXPECT_EQ(query(QU_OID_802_11_QUERY_EEPROM_VERSION).u32(), 0x0203u);
    EXPECT_EQ(query(QU_OID_802_11_QUERY_FIRMWARE_VERSION).u32(), 0x0104u);
    Answer types = query(OID_802_11_NETWORK_TYPES_SUPPORTED, 20);
    EXPECT_EQ(types.u32(0), 2u);  // DS and OFDM 2.4 GHz; no 5 GHz part
    EXPECT_FALSE(setWord(OID_802_11_AUTHENTICATION_MODE, Ndis802_11AuthModeWPAPSK));  // NDIS 5.0: no WPA

    // query() and setWord() go to the adapter chosen last with use(), so the firmware query below
    // reaches "old", while deviceName() takes its adapter by name.
    use("old");
    EXPECT_EQ(sim->deviceName("old"), "QB1U9");  // no NetCfgInstanceId: the 9x device name
    EXPECT_EQ(sim->deviceName("a"), "{A}");
    EXPECT_EQ(query(QU_OID_802_11_QUERY_FIRMWARE_VERSION).error, dev::kNotSupported);
}

TEST_F(SimTest, RegisterFilesKeepWhatIsWritten) {
    build({});
    // The BBP value is wider than a byte on purpose: 0x1A3 & 0xFF is 0xA3, the value expected when
    // register 17 is read back.
    QuHwRegister mac{QU_HW_REGISTER_MAC, 0x3000, 0xDEADBEEF}, bbp{QU_HW_REGISTER_BBP, 17, 0x1A3};
    ASSERT_TRUE(set(QU_OID_802_11_SET_HW_REGISTER, record(mac)).ok);
    ASSERT_TRUE(set(QU_OID_802_11_SET_HW_REGISTER, record(bbp)).ok);
    // A register query sends its request in the same buffer that takes the answer. The value word
    // at offset 8 goes in as zero, so 0xDEADBEEF found there must come from the register.
    QuHwRegister ask{QU_HW_REGISTER_MAC, 0x3000, 0};
    EXPECT_EQ(query(QU_OID_802_11_QUERY_HW_REGISTER, 12, record(ask)).u32(8), 0xDEADBEEFu);
    ask = {QU_HW_REGISTER_BBP, 17, 0};
    EXPECT_EQ(query(QU_OID_802_11_QUERY_HW_REGISTER, 12, record(ask)).u32(8),
              0xA3u);  // BBP registers are bytes
    // The neighbour of the written register still reads zero, so a write to 0x3000 stays within
    // that one address.
    ask = {QU_HW_REGISTER_MAC, 0x3004, 0};
    EXPECT_EQ(query(QU_OID_802_11_QUERY_HW_REGISTER, 12, record(ask)).u32(8), 0u);
    // The kind has to be MAC or BBP; 2 is neither, and the query fails instead of returning a zero
    // value.
    ask = {2, 0, 0};
    EXPECT_EQ(query(QU_OID_802_11_QUERY_HW_REGISTER, 12, record(ask)).error, dev::kGenFailure);
    // BBP register numbers have to fit in a byte, so 256 is the first one refused.
    ask = {QU_HW_REGISTER_BBP, 256, 0};
    EXPECT_EQ(query(QU_OID_802_11_QUERY_HW_REGISTER, 12, record(ask)).error, dev::kGenFailure);

    ASSERT_TRUE(set(QU_OID_802_11_SET_R17_TUNING, {0x11, 0x22, 0x03, 0x44}).ok);
    EXPECT_EQ(query(QU_OID_802_11_QUERY_R17_TUNING).data,
              (std::vector<std::uint8_t>{0x11, 0x22, 0x03, 0x44}));
    // These two are checked for acceptance only, as nothing reads them back.
    EXPECT_TRUE(set(QU_OID_802_11_SET_RF_REGISTERS, std::vector<std::uint8_t>(20, 1)).ok);
    EXPECT_TRUE(setWord(QU_OID_802_11_SET_BBP_TUNING, 0));
}

TEST_F(SimTest, AdvancedConfigCarriesItsUninterpretedWords) {
    auto w = baseWorld();
    w["adapters"][0]["advancedReserved"] = {7, 9};
    build(w);
    // The record is eight 32-bit words. Offset 20 is the sixth word, the radio status, and the two
    // advancedReserved numbers follow at 24 and 28.
    Answer a = query(QU_OID_802_11_QUERY_ADVANCED_CONFIG, 32);
    EXPECT_EQ(a.u32(20), 1u);  // radio on
    EXPECT_EQ(a.u32(24), 7u);
    EXPECT_EQ(a.u32(28), 9u);
    // The sixth word is 0 while the radio is on. The query after the set still finds 1 there,
    // which shows that this word is ignored, while the last two are stored as given.
    std::vector<std::uint32_t> words = {1, 1, 2, 0, 1, 0, 0x1234, 0x5678};
    std::vector<std::uint8_t> bytes(32);
    std::memcpy(bytes.data(), words.data(), 32);
    ASSERT_TRUE(set(QU_OID_802_11_SET_ADVANCED_CONFIG, bytes).ok);
    a = query(QU_OID_802_11_QUERY_ADVANCED_CONFIG, 32);
    EXPECT_EQ(a.u32(0), 1u);
    EXPECT_EQ(a.u32(8), 2u);
    EXPECT_EQ(a.u32(20), 1u);  // the radio status is not set through this record
    EXPECT_EQ(a.u32(24), 0x1234u);
    EXPECT_EQ(a.u32(28), 0x5678u);
    // The radio's own OID does change the status word that the record could not.
    setWord(QU_OID_802_11_SET_RADIO, 0);
    EXPECT_EQ(query(QU_OID_802_11_QUERY_ADVANCED_CONFIG, 32).u32(20), 0u);
}

// One value offered to one set OID. A queryOid of 0 means that an accepted value is not read back;
// a refused value must answer kGenFailure.
struct SettingCase {
    const char* name;
    std::uint32_t setOid, queryOid;
    std::uint32_t value;
    bool accepted;
};

TEST_F(SimTest, SettingsAreCheckedAndKept) {
    // Some set OIDs are written with QU_OID_SET_BIT and some without. Both work, since set() ORs
    // the bit in and a second OR changes nothing.
    const SettingCase cases[] = {
        {"tx power 50", QU_OID_802_11_SET_TX_POWER_LEVEL, QU_OID_802_11_QUERY_TX_POWER_LEVEL, 50, true},
        {"tx power full", QU_OID_802_11_SET_TX_POWER_LEVEL, QU_OID_802_11_QUERY_TX_POWER_LEVEL, 0xFFFFFFFF,
         true},
        {"tx power 101", QU_OID_802_11_SET_TX_POWER_LEVEL, 0, 101, false},
        {"phy b", QU_OID_802_11_SET_PHY_MODE, QU_OID_802_11_QUERY_PHY_MODE, 1, true},
        {"phy a without 5 GHz", QU_OID_802_11_SET_PHY_MODE, 0, 2, false},
        {"phy 5", QU_OID_802_11_SET_PHY_MODE, 0, 5, false},
        {"ad hoc", OID_802_11_INFRASTRUCTURE_MODE | QU_OID_SET_BIT, OID_802_11_INFRASTRUCTURE_MODE, 0, true},
        {"auto network type", OID_802_11_INFRASTRUCTURE_MODE | QU_OID_SET_BIT, 0, 2, false},
        {"WPA2-PSK", OID_802_11_AUTHENTICATION_MODE | QU_OID_SET_BIT, OID_802_11_AUTHENTICATION_MODE, 7,
         true},
        {"auth 8", OID_802_11_AUTHENTICATION_MODE | QU_OID_SET_BIT, 0, 8, false},
        {"key absent is no setting", OID_802_11_ENCRYPTION_STATUS | QU_OID_SET_BIT, 0, 2, false},
        {"power mode fast", OID_802_11_POWER_MODE | QU_OID_SET_BIT, 0, 2, true},
        {"power mode 3", OID_802_11_POWER_MODE | QU_OID_SET_BIT, 0, 3, false},
        {"preamble auto", QU_OID_802_11_SET_PREAMBLE, 0, 2, true},
        {"preamble 3", QU_OID_802_11_SET_PREAMBLE, 0, 3, false},
        {"reload 1", OID_802_11_RELOAD_DEFAULTS | QU_OID_SET_BIT, 0, 1, false},
        {"op mode 2", QU_OID_802_11_SET_OP_MODE, 0, 2, false},
        {"ccx", QU_OID_802_11_SET_CCX_CONTROL, 0, 0x00640003, true},
        {"ac cam", QU_OID_802_11_SET_AC_CAM, 0, 1, true},
    };
    for (const auto& c : cases) {
        // Each row gets a new simulator, so a mode accepted in one row cannot decide whether the
        // next is accepted.
        build({});
        Answer a = set(c.setOid, word(c.value));
        EXPECT_EQ(a.ok, c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(a.error, dev::kGenFailure) << c.name;
        } else if (c.queryOid) {
            EXPECT_EQ(query(c.queryOid).u32(), c.value) << c.name;
        }
    }
}

// The field needed is the byte count the answer must report: the full record size when the buffer
// is too short, and 0 for the other errors.
struct ErrorCase {
    const char* name;
    bool isSet;
    std::uint32_t oid;
    std::size_t length;
    dev::Error error;
    std::uint32_t needed;
};

TEST_F(SimTest, RequestsTheDriverCannotServe) {
    const ErrorCase cases[] = {
        {"unknown query", false, 0x0D7101FF, 4, dev::kNotSupported, 0},
        {"unknown set", true, 0x0DF101FF, 4, dev::kNotSupported, 0},
        {"query of a set-only OID", false, OID_802_11_DISASSOCIATE, 4, dev::kNotSupported, 0},
        {"set of a query-only OID", true, OID_802_11_RSSI, 4, dev::kNotSupported, 0},
        {"short SSID query", false, OID_802_11_SSID, 35, dev::kInsufficientBuffer, 36},
        {"short statistics", false, OID_802_11_STATISTICS, 100, dev::kInsufficientBuffer, 176},
        {"short SSID set", true, OID_802_11_SSID, 8, dev::kInsufficientBuffer, 36},
        {"short LEAP block", true, QU_OID_802_11_SET_LEAP_AUTH_INFO, 100, dev::kInsufficientBuffer, 524},
        {"short word", false, OID_GEN_MEDIA_CONNECT_STATUS, 2, dev::kInsufficientBuffer, 4},
        {"RSSI while not associated", false, OID_802_11_RSSI, 4, dev::kGenFailure, 0},
    };
    // One simulator serves the whole table because every row is refused. The RSSI row also depends
    // on the adapter not having joined anything.
    build({});
    for (const auto& c : cases) {
        // Set payloads are zero-filled and only their length matters here: an SSID set of 8 bytes
        // is turned down with 36 as the size needed.
        Answer a = c.isSet ? set(c.oid, std::vector<std::uint8_t>(c.length)) : query(c.oid, c.length);
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_EQ(a.error, c.error) << c.name;
        EXPECT_EQ(a.bytes, c.needed) << c.name;
    }
    std::uint32_t bytes = 0;
    dev::Error error = 0;
    std::vector<std::uint8_t> out(4);
    // The OID is one the driver answers elsewhere, so the refusal here is due to the control code.
    EXPECT_FALSE(endpoint->ioControl(0x00170006, word(OID_GEN_RCV_OK), out, bytes, error));
    EXPECT_EQ(error, dev::kNotSupported);
    // The control code is right this time, but two input bytes cannot hold a 32-bit OID, which
    // gives kInvalidParameter rather than kNotSupported.
    EXPECT_FALSE(endpoint->ioControl(dev::kIoctlNdisQueryGlobalStats, std::vector<std::uint8_t>{1, 2}, out,
                                     bytes, error));
    EXPECT_EQ(error, dev::kInvalidParameter);
}

TEST_F(SimTest, KeyRecordsAreChecked) {
    build({});
    // Value 0 enables WEP. The status query near the end relies on it: with WEP on and no key
    // left, the driver reports the key as absent.
    ASSERT_TRUE(setWord(OID_802_11_ENCRYPTION_STATUS, 0));
    // The top bit of the index marks the transmit key and the low byte selects the slot, here slot
    // 0. Thirteen characters make a 104-bit WEP key.
    auto good = keyRecord(0x80000000, "0123456789abc");
    EXPECT_EQ(good.size(), 52u);
    EXPECT_TRUE(set(OID_802_11_ADD_KEY, good).ok);
    auto bad = good;
    // Byte 8 is the low byte of the key length, behind the 32-bit record length and key index.
    bad[8] = 21;  // key length beyond the record
    EXPECT_EQ(set(OID_802_11_ADD_KEY, bad).error, dev::kInsufficientBuffer);
    bad = good;
    bad[8] = 7;  // no cipher has 7-byte keys
    EXPECT_EQ(set(OID_802_11_ADD_KEY, bad).error, dev::kGenFailure);
    // Five bytes are a valid WEP key, so these two refusals come from the index: slot 4 lies past
    // slots 0 to 3, and 0x80010000 has a bit set between the slot number and the flags.
    EXPECT_EQ(set(OID_802_11_ADD_KEY, keyRecord(0x80000004, "01234")).error, dev::kGenFailure);
    EXPECT_EQ(set(OID_802_11_ADD_KEY, keyRecord(0x80010000, "01234")).error, dev::kGenFailure);
    NDIS_802_11_REMOVE_KEY remove{16, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}};
    EXPECT_TRUE(set(OID_802_11_REMOVE_KEY, record(remove)).ok);
    EXPECT_EQ(query(OID_802_11_ENCRYPTION_STATUS).u32(), Ndis802_11WEPKeyAbsent);
    EXPECT_TRUE(set(OID_802_11_REMOVE_KEY, record(remove)).ok);  // an empty slot is no error
}

TEST_F(SimTest, AccessPointModeStopsTheStationAndBeacons) {
    auto w = baseWorld();
    // The second adapter is there to listen: once "a" is an access point it can no longer scan, so
    // another radio has to confirm the beacons.
    w["adapters"].push_back(
        {{"name", "b"}, {"family", 4}, {"mac", "00:5A:17:00:00:0B"}, {"netCfgInstanceId", "{B}"}});
    w["bss"] = {bss("02:00:00:00:00:01", "Lan", 1)};
    build(w);
    std::vector<std::string> asked;
    // The provider is asked for the name when access-point mode starts. Recording its argument
    // shows that it is called once, with the adapter's name.
    sim->setApSsidProvider([&](const std::string& a) {
        asked.push_back(a);
        return "SoftAP-0A";
    });
    configure(1, 0, 1);
    join("Lan");
    ASSERT_TRUE(connected());
    ASSERT_TRUE(setWord(QU_OID_802_11_SET_OP_MODE, 1));
    EXPECT_EQ(asked, std::vector<std::string>{"a"});
    EXPECT_FALSE(connected());
    EXPECT_EQ(query(QU_OID_802_11_QUERY_OP_MODE).u32(), 1u);
    EXPECT_FALSE(set(OID_802_11_BSSID_LIST_SCAN).ok);
    EXPECT_FALSE(join("Lan").ok);
    const auto status = sim->status();
    EXPECT_EQ(status["adapters"][0]["ap"]["ssid"], "SoftAP-0A");
    // The access point uses the adapter's own MAC address as its BSSID.
    EXPECT_EQ(status["adapters"][0]["ap"]["bssid"], "00:5A:17:00:00:0A");

    use("b");  // the other adapter hears the access point
    // listed() gives the result of the last finished scan, so "b" needs a new scan after the
    // access point has come up.
    scanAndWait();
    EXPECT_THAT(listed(), ::testing::Contains("SoftAP-0A"));
    // The mode must be reset on the adapter that runs the access point, so the endpoint goes back
    // to "a" first.
    use("a");
    ASSERT_TRUE(setWord(QU_OID_802_11_SET_OP_MODE, 0));
    EXPECT_TRUE(sim->status()["adapters"][0]["ap"].is_null());
}

}  // namespace
}  // namespace zentrel::sim::test
