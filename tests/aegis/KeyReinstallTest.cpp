// The key handshakes against the attacks on them: repeated messages 3 and group messages that
// would reinstall a key in use, a forged message 1, an element in message 3 that is not the
// beacon's, and the receive counter group keys must go in with.
#include <gtest/gtest.h>

#include "Harness.h"

namespace zentrel::test {
namespace {

using namespace aegis;
using simauth::PortConfig;

const Bytes kPmk = *pskFromPassphrase("correct horse battery staple", "HomeNet");
constexpr std::uint64_t kRsc = 0x00001234'56789Aull;

PortConfig port(KeyProtocol protocol, KeyCipher cipher) {
    PortConfig c;
    c.pmk = kPmk;
    c.key.protocol = protocol;
    c.key.pairwise = c.key.group = cipher;
    c.key.groupRsc = kRsc;
    return c;
}

enum class Kind { kMessage1, kMessage2, kMessage3, kMessage4, kGroup, kGroupAnswer };

Kind kindOf(const KeyFrame& k) {
    if (!k.has(keyinfo::kPairwise)) return k.has(keyinfo::kAck) ? Kind::kGroup : Kind::kGroupAnswer;
    if (k.has(keyinfo::kAck)) return k.has(keyinfo::kMic) ? Kind::kMessage3 : Kind::kMessage1;
    const bool noNonce = std::all_of(k.nonce.begin(), k.nonce.end(), [](std::uint8_t b) { return b == 0; });
    return noNonce ? Kind::kMessage4 : Kind::kMessage2;
}

// Counts frames by kind, and drops the first `drop` of one kind.
struct Wire {
    std::map<Kind, int> seen;
    std::optional<Kind> dropKind;
    int drop = 0;
    Harness::Filter filter() {
        return [this](Harness::Direction, Bytes& f) {
            auto k = parseKeyFrame(f);
            if (!k) return true;
            const Kind kind = kindOf(*k);
            ++seen[kind];
            if (dropKind == kind && drop > 0) {
                --drop;
                return false;
            }
            return true;
        };
    }
};

struct ProtocolCase {
    const char* name;
    KeyProtocol protocol;
    KeyCipher cipher;
};

class Reinstall : public ::testing::TestWithParam<ProtocolCase> {};

int count(const std::vector<int>& v, int x) {
    return static_cast<int>(std::count(v.begin(), v.end(), x));
}

// The access point never hears message 4 and repeats message 3 with a new counter: the station
// answers it, but the PTK (and the GTK) in the driver stay as installed, with their counters.
TEST_P(Reinstall, RepeatedMessage3IsAnsweredWithoutInstallingAgain) {
    Harness h(port(GetParam().protocol, GetParam().cipher));
    h.supplicant->setPmk(kPmk);
    Wire wire;
    wire.dropKind = Kind::kMessage4;
    wire.drop = 2;
    h.filter = wire.filter();
    h.connect();
    const auto afterFirst = h.installed.size();
    EXPECT_GE(afterFirst, 1u);
    EXPECT_FALSE(h.ap->authorized());
    h.advance(2500);  // two repetitions of message 3, the last one heard
    EXPECT_EQ(wire.seen[Kind::kMessage3], 3);
    EXPECT_EQ(wire.seen[Kind::kMessage4], 3);
    EXPECT_TRUE(h.ap->authorized());
    ASSERT_EQ(h.installed.size(), 2u);
    EXPECT_EQ(std::count_if(h.installed.begin(), h.installed.end(), [](auto& k) { return k.pairwise; }), 1);
    EXPECT_TRUE(h.installedKeysAccepted());
    EXPECT_EQ(count(h.statuses, AcStatus8021xSuccessKeyReceived), 1);
    EXPECT_EQ(count(h.statuses, AcStatus8021xSuccessButInvalidKey), 0);
}

// The group answer is lost and the access point repeats the group message with the same GTK.
TEST_P(Reinstall, RepeatedGroupMessageIsAnsweredWithoutInstallingAgain) {
    Harness h(port(GetParam().protocol, GetParam().cipher));
    h.supplicant->setPmk(kPmk);
    Wire wire;
    h.filter = wire.filter();
    h.connect();
    ASSERT_TRUE(h.ap->authorized());
    wire.dropKind = Kind::kGroupAnswer;
    wire.drop = 1;
    ASSERT_TRUE(h.ap->keys().rekeyGroup(h.now));
    h.pump();
    EXPECT_FALSE(h.ap->keys().complete());
    ASSERT_EQ(h.installed.size(), 3u);
    h.advance(1000);
    EXPECT_TRUE(h.ap->keys().complete());
    EXPECT_EQ(h.installed.size(), 3u);
    EXPECT_EQ(count(h.statuses, AcStatus8021xSuccessKeyReceived), 2);
    EXPECT_TRUE(h.ap->acceptsKey(false, h.installed.back().index, h.installed.back().key));
}

// Message 1 carries no MIC: anyone may send one. The station answers, but keeps its PTK until a
// message 3 verifies with the new one, so the next genuine group rekey still goes in.
TEST_P(Reinstall, ForgedMessage1LeavesTheLivePtk) {
    Harness h(port(GetParam().protocol, GetParam().cipher));
    h.supplicant->setPmk(kPmk);
    h.connect();
    ASSERT_TRUE(h.ap->authorized());
    const auto installed = h.installed.size();

    KeyFrame forged;
    forged.eapolVersion = GetParam().protocol == KeyProtocol::kRsn ? kEapolVersion2 : kEapolVersion1;
    forged.descriptor = GetParam().protocol == KeyProtocol::kRsn ? kDescriptorRsn : kDescriptorWpa;
    forged.info = static_cast<std::uint16_t>(descriptorVersion(GetParam().cipher) | keyinfo::kPairwise |
                                             keyinfo::kAck);
    forged.keyLength = static_cast<std::uint16_t>(temporalKeyLength(GetParam().cipher));
    forged.replay = 1000;
    forged.nonce.fill(0x5A);
    h.supplicant->receive(kAp, buildKeyFrame(forged), h.now);
    ASSERT_EQ(h.toAp.size(), 1u);  // message 2 to the forger
    h.toAp.clear();

    ASSERT_TRUE(h.ap->keys().rekeyGroup(h.now));
    h.pump();
    EXPECT_TRUE(h.ap->keys().complete());
    ASSERT_EQ(h.installed.size(), installed + 1);
    EXPECT_FALSE(h.installed.back().pairwise);
    EXPECT_TRUE(h.ap->acceptsKey(false, h.installed.back().index, h.installed.back().key));
    // The forged handshake runs out quietly: the link is as good as it was.
    h.advance(10000);
    EXPECT_EQ(count(h.statuses, AcStatus8021xSuccessButInvalidKey), 0);
    EXPECT_EQ(h.installed.size(), installed + 1);
}

// Group keys go to the driver with the Key RSC of the frame that carried them.
TEST_P(Reinstall, GroupKeyCarriesTheFramesReceiveCounter) {
    Harness h(port(GetParam().protocol, GetParam().cipher));
    h.supplicant->setPmk(kPmk);
    h.connect();
    ASSERT_EQ(h.installed.size(), 2u);
    EXPECT_FALSE(h.installed[0].setRsc);
    EXPECT_TRUE(h.installed[1].setRsc);
    EXPECT_EQ(h.installed[1].rsc, kRsc);
    // A new group key counts from 0, and says so.
    ASSERT_TRUE(h.ap->keys().rekeyGroup(h.now));
    h.pump();
    ASSERT_EQ(h.installed.size(), 3u);
    EXPECT_TRUE(h.installed[2].setRsc);
    EXPECT_EQ(h.installed[2].rsc, 0u);
}

INSTANTIATE_TEST_SUITE_P(All, Reinstall,
                         ::testing::Values(ProtocolCase{"Wpa2Ccmp", KeyProtocol::kRsn, KeyCipher::kCcmp},
                                           ProtocolCase{"WpaTkip", KeyProtocol::kWpa, KeyCipher::kTkip}),
                         [](const auto& i) { return std::string(i.param.name); });

struct BeaconCase {
    const char* name;
    KeyProtocol protocol;
    std::function<void(Harness&)> beacon;  // what the station saw in the beacon
};

void PrintTo(const BeaconCase& c, std::ostream* os) {
    *os << c.name;
}

class Downgrade : public ::testing::TestWithParam<BeaconCase> {};

// The beacon the station joined on is not what the access point's message 3 says: someone
// changed one of them. No key goes in, the library reports the failure and leaves.
TEST_P(Downgrade, Message3ThatDiffersFromTheBeaconEndsTheAssociation) {
    const BeaconCase& c = GetParam();
    Harness h(port(c.protocol, KeyCipher::kTkip));
    h.supplicant->setPmk(kPmk);
    Wire wire;
    h.filter = wire.filter();
    c.beacon(h);
    h.connect();
    EXPECT_EQ(wire.seen[Kind::kMessage3], 1);
    EXPECT_EQ(wire.seen[Kind::kMessage4], 0);
    EXPECT_TRUE(h.installed.empty());
    EXPECT_EQ(h.statuses.back(), AcStatus8021xSuccessButInvalidKey);
    EXPECT_EQ(count(h.statuses, AcStatus8021xAuthenticated), 0);
    EXPECT_EQ(h.disassociations, 1);
    EXPECT_FALSE(h.ap->authorized());
}

INSTANTIATE_TEST_SUITE_P(
    All, Downgrade,
    ::testing::Values(
        BeaconCase{"RsnWithAnotherCipher", KeyProtocol::kRsn,
                   [](Harness& h) {
                       h.beacon = buildSecurityElement(KeyProtocol::kRsn, KeyCipher::kCcmp, KeyCipher::kTkip, true);
                   }},
        BeaconCase{"RsnCapabilitiesDiffer", KeyProtocol::kRsn, [](Harness& h) { h.beacon.back() = 0x0C; }},
        BeaconCase{"RsnBeaconWithoutRsnElement", KeyProtocol::kRsn,
                   [](Harness& h) {
                       h.beacon = buildSecurityElement(KeyProtocol::kWpa, KeyCipher::kTkip, KeyCipher::kTkip, true);
                   }},
        BeaconCase{"RsnAccessPointNotListed", KeyProtocol::kRsn, [](Harness& h) { h.beaconListed = false; }},
        BeaconCase{"WpaWithAnotherGroupCipher", KeyProtocol::kWpa,
                   [](Harness& h) {
                       h.beacon = buildSecurityElement(KeyProtocol::kWpa, KeyCipher::kTkip, KeyCipher::kCcmp, true);
                   }},
        BeaconCase{"WpaMessage3CarriesAnRsnElementTheBeaconLacks", KeyProtocol::kWpa,
                   [](Harness& h) {
                       const Bytes rsn =
                           buildSecurityElement(KeyProtocol::kRsn, KeyCipher::kTkip, KeyCipher::kTkip, true);
                       h.ap = std::make_unique<simauth::PortAuthenticator>(
                           [&] {
                               PortConfig c = port(KeyProtocol::kWpa, KeyCipher::kTkip);
                               c.key.aa = kAp;
                               c.key.spa = kStation;
                               c.key.announced = h.beacon;
                               c.key.announced.insert(c.key.announced.end(), rsn.begin(), rsn.end());
                               return c;
                           }(),
                           [&h](const Bytes& f) { h.toStation.push_back(f); });
                   }}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zentrel::test
