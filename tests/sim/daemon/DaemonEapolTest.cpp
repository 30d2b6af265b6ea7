// The daemon runs the access points' authenticators: a WPA2 association over the device socket
// brings the access point's message 1 to the supplicant's receive OID, and the driver log shows
// the frame with its secrets masked.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "Daemon.h"
#include "MachineInit.h"
#include "TestMachine.h"
#include "adapter/OidCatalog.h"
#include "aegis/AegisChannel.h"
#include "aegis/Eapol.h"
#include "platform/device/Device.h"

namespace zentrel::sim {
namespace {

namespace fs = std::filesystem;

// Plays the supplicant's part of a WPA2-PSK join against a running daemon. The fixture builds a
// machine with one adapter and one access point, and each request opens the device by this GUID,
// makes one control call and closes it again. The test sets the security modes, then the SSID,
// moves the virtual clock on, and polls the receive OID for the handshake's first message. Last it
// reads the driver log to see how that poll was recorded.
constexpr const char* kGuid = "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}";

// The test relies on both addresses: the BSSID must return as the frame's source and the adapter's
// MAC as its destination.
constexpr const char* kWorld = R"({
  "adapters": [
    {"name": "qb50-0", "family": 4, "hardwareId": "PCI\\VEN_5A17&DEV_0500&SUBSYS_00015A17&REV_01",
     "mac": "00:0C:5A:17:50:0A"}
  ],
  "bss": [
    {"bssid": "02:00:00:00:03:02", "ssid": "Home", "channel": 6, "rssi": -50,
     "security": {"kind": "wpa2-psk", "passphrase": "home-network-key"}}
  ]
})";

class DaemonEapolTest : public test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before initMachine reads it.
        std::ofstream(machine() / "world.src.json") << kWorld;
        InitOptions o;
        o.machineDir = machine() / "m";
        o.world = (machine() / "world.src.json").string();
        std::string error;
        ASSERT_EQ(initMachine(o, error), InitResult::kOk) << error;
        daemon_ = std::make_unique<Daemon>(o.machineDir, clock_);
        ASSERT_EQ(daemon_->start(error), Daemon::Start::kOk) << error;
    }
    void TearDown() override {
        // The daemon goes first, as it works in a directory under the one the base class set up.
        daemon_.reset();
        MachineTest::TearDown();
    }
    // The payload is both the data of a set and the buffer for a query's answer. Its size never
    // changes; returned says how many bytes of it count.
    bool request(std::uint32_t oid, std::vector<std::uint8_t>& payload, std::uint32_t& returned) {
        dev::Device d;
        dev::Error error = dev::kOk;
        returned = 0;
        return dev::Device::open(std::string("\\\\.\\") + kGuid, dev::kAccessNone, dev::kShareRead,
                                 dev::kOpenExisting, d, error) &&
               d.ioControl(dev::kIoctlNdisQueryGlobalStats, &oid, 4, payload.data(),
                           static_cast<std::uint32_t>(payload.size()), &returned, error);
    }
    void setWord(std::uint32_t oid, std::uint32_t v) {
        std::vector<std::uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        std::uint32_t n = 0;
        // Sets use the same control code as queries; the set bit in the OID tells them apart.
        ASSERT_TRUE(request(oid | QU_OID_SET_BIT, b, n)) << std::hex << oid;
    }

    std::unique_ptr<Daemon> daemon_;
};

TEST_F(DaemonEapolTest, Wpa2AssociationStartsTheAccessPointsHandshake) {
    // Both modes must be in place before the SSID is set, because setting the SSID starts the
    // join.
    setWord(OID_802_11_AUTHENTICATION_MODE, Ndis802_11AuthModeWPA2PSK);
    setWord(OID_802_11_ENCRYPTION_STATUS, Ndis802_11Encryption3Enabled);
    NDIS_802_11_SSID s{};
    s.SsidLength = 4;
    std::memcpy(s.Ssid, "Home", 4);
    std::vector<std::uint8_t> ssid(sizeof s);
    std::memcpy(ssid.data(), &s, sizeof s);
    std::uint32_t n = 0;
    ASSERT_TRUE(request(OID_802_11_SSID | QU_OID_SET_BIT, ssid, n));
    clock_.advance(500);  // authentication and association on air

    std::vector<std::uint8_t> frame(kAegisMaxFrame);
    ASSERT_TRUE(request(QU_OID_AEGIS_EAPOL_RECV, frame, n));
    // Only the first n bytes are the frame; the buffer has room for the largest one.
    auto ether = aegis::parseEther(std::span(frame.data(), n));
    ASSERT_TRUE(ether);
    EXPECT_EQ(ether->source, (aegis::Mac{0x02, 0x00, 0x00, 0x00, 0x03, 0x02}));
    EXPECT_EQ(ether->destination, (aegis::Mac{0x00, 0x0C, 0x5A, 0x17, 0x50, 0x0A}));
    auto key = aegis::parseKeyFrame(ether->eapol);
    ASSERT_TRUE(key);  // message 1: pairwise, ack, no MIC yet
    EXPECT_TRUE(key->has(aegis::keyinfo::kPairwise) && key->has(aegis::keyinfo::kAck));
    EXPECT_FALSE(key->has(aegis::keyinfo::kMic));
    // The first poll took the waiting frame, so this one succeeds with zero bytes.
    ASSERT_TRUE(request(QU_OID_AEGIS_EAPOL_RECV, frame, n));
    EXPECT_EQ(n, 0u);

    daemon_->flushLog();
    std::ifstream in(machine() / "m" / "log" / "driver.log");
    std::stringstream log;
    log << in.rdbuf();
    const std::string text = log.str();
    // 4110 is the size of the buffer offered. The hex is the Ethernet header: destination
    // 000c5a17500a, source 020000000302, then type 888e for EAPOL.
    const auto at = text.find(" Q 0x0D7A0002 4110 ok 000c5a17500a020000000302888e");
    ASSERT_NE(at, std::string::npos) << text;
    // The MIC has 16 bytes, hence 32 masked hex digits.
    EXPECT_NE(text.find("********************************", at), std::string::npos) << text;  // the MIC field
    // Searching from at + 1 steps past the line already found.
    EXPECT_EQ(text.find(" Q 0x0D7A0002 ", at + 1), std::string::npos)
        << text;  // the empty poll is not logged
}

}  // namespace
}  // namespace zentrel::sim
