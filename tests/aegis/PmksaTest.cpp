// Returning to an access point with a cached PMKSA: the station's PMKID names it, the access
// point that holds it goes straight to the 4-way handshake, and every other combination (the
// access point forgot or let it expire, the station's expired, a PMKID nobody issued) falls
// back to a full 802.1X authentication without a key of the old PMK going in.
#include <gtest/gtest.h>

#include "Harness.h"
#include "aegis/Pmksa.h"

namespace zentrel::test {
namespace {

using namespace aegis;
using simauth::PortConfig;

const Bytes kPmk(32, 0x3C);
const Bytes kOtherPmk(32, 0x5D);
constexpr clock::Millis kLife = 60000;

PeerCredentials alice() {
    PeerCredentials c;
    c.method = CredentialsTypeMD5;
    c.identity = "alice";
    c.password = "alice-secret";
    return c;
}

enum class Held { kNone, kLive, kExpired, kOtherPmk };

struct ReturnCase {
    const char* name;
    Held station, ap;
    bool offerBogus = false;  // the association names a PMKID no one issued
    bool straightToKeys;
};

void PrintTo(const ReturnCase& c, std::ostream* os) {
    *os << c.name;
}

class ReturnToAccessPoint : public ::testing::TestWithParam<ReturnCase> {};

int eapRequests(const std::deque<Bytes>& frames) {
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), [](const Bytes& f) {
        auto e = parseEapol(f);
        return e && e->type == kEapolEap;
    }));
}

TEST_P(ReturnToAccessPoint, GoesStraightToTheKeysOnlyWithAPmksaBothHold) {
    const ReturnCase& c = GetParam();
    auto apCache = std::make_shared<PmksaCache>();
    PortConfig port;
    port.eap = true;
    port.key.psk = false;
    port.key.protocol = KeyProtocol::kRsn;
    port.key.pairwise = port.key.group = KeyCipher::kCcmp;
    port.pmksa = apCache;
    simauth::AuthServerConfig sc;
    sc.users = {{"alice", {{"*", "alice-secret"}}}};
    port.server = simauth::AuthServer::create(sc);

    const clock::Millis now = 1000;
    auto hold = [&](PmksaCache& cache, Held h) {
        if (h == Held::kNone) return Pmkid{};
        const clock::Millis expires = h == Held::kExpired ? now - 1 : now + kLife;
        return cache.add(kAp, kStation, h == Held::kOtherPmk ? kOtherPmk : kPmk, expires).pmkid;
    };
    const Pmkid apsId = hold(*apCache, c.ap);
    (void)apsId;

    // The supplicant is made by the harness; the access point is made again with the PMKID its
    // association request carried.
    Harness h(port);
    std::vector<std::vector<std::pair<Mac, Pmkid>>> driverLists;
    h.supplicant->setCredentials(alice());
    const Pmkid stationsId = hold(h.supplicant->pmksa(), c.station);
    Pmkid offered = stationsId;
    if (c.offerBogus) offered.fill(0xEE);
    if (c.station != Held::kNone || c.offerBogus) port.offeredPmkid = offered;
    port.key.aa = kAp;
    port.key.spa = kStation;
    h.ap = std::make_unique<simauth::PortAuthenticator>(port,
                                                        [&h](const Bytes& f) { h.toStation.push_back(f); });

    std::deque<Bytes> seenToStation;
    int message4s = 0;
    h.filter = [&](Harness::Direction d, Bytes& f) {
        if (d == Harness::Direction::kToStation) seenToStation.push_back(f);
        auto k = parseKeyFrame(f);
        // The first message 4 is lost: the access point repeats message 3.
        if (d == Harness::Direction::kToAp && k && k->has(keyinfo::kPairwise) && !k->has(keyinfo::kAck) &&
            std::all_of(k->nonce.begin(), k->nonce.end(), [](std::uint8_t b) { return b == 0; }))
            return ++message4s > 1;
        return true;
    };
    h.connect();
    h.advance(1500);

    if (c.straightToKeys) {
        EXPECT_TRUE(h.ap->cachedPmksa());
        EXPECT_EQ(eapRequests(seenToStation), 0);
        EXPECT_TRUE(h.ap->authorized());
        EXPECT_TRUE(h.installedKeysAccepted());
        // Message 3 came twice, the pairwise key went in once.
        EXPECT_EQ(std::count_if(h.installed.begin(), h.installed.end(), [](auto& k) { return k.pairwise; }),
                  1);
        EXPECT_EQ(h.statuses,
                  (std::vector<int>{AcStatus8021xConnecting, AcStatus8021xAuthenticating,
                                    AcStatus8021xAuthenticated, AcStatus8021xSuccessKeyReceived}));
    } else {
        EXPECT_FALSE(h.ap->cachedPmksa());
        EXPECT_GE(eapRequests(seenToStation), 1);  // the identity request: 802.1X after all
        EXPECT_TRUE(h.ap->eapSucceeded());         // MD5 against the access point's own server
        EXPECT_TRUE(h.installed.empty());          // MD5 makes no PMK, and no old one is used
        EXPECT_FALSE(h.ap->authorized());
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, ReturnToAccessPoint,
    ::testing::Values(ReturnCase{"BothHoldIt", Held::kLive, Held::kLive, false, true},
                      ReturnCase{"AccessPointForgotIt", Held::kLive, Held::kNone, false, false},
                      ReturnCase{"AccessPointsExpired", Held::kLive, Held::kExpired, false, false},
                      ReturnCase{"StationsExpired", Held::kExpired, Held::kLive, false, false},
                      ReturnCase{"AccessPointHoldsAnotherPmk", Held::kLive, Held::kOtherPmk, false, false},
                      ReturnCase{"PmkidNobodyIssued", Held::kNone, Held::kLive, true, false},
                      ReturnCase{"NoPmkidOffered", Held::kNone, Held::kLive, false, false}),
    [](const auto& i) { return std::string(i.param.name); });

// The station's answer to a message 1 naming a PMKSA it does not hold is a request for 802.1X,
// once; the message 1 itself is not answered (there is no PMK to answer it with).
TEST(Pmksa, Message1NamingAnUnknownPmksaAsksForAFullAuthenticationOnce) {
    PortConfig port;
    port.key.psk = false;
    Harness h(port);
    h.supplicant->setCredentials(alice());
    h.supplicant->start(h.now);
    h.toAp.clear();
    KeyFrame m1;
    m1.eapolVersion = kEapolVersion2;
    m1.descriptor = kDescriptorRsn;
    m1.info = static_cast<std::uint16_t>(2 | keyinfo::kPairwise | keyinfo::kAck);
    m1.keyLength = 16;
    m1.replay = 1;
    m1.nonce.fill(0x11);
    Pmkid unknown;
    unknown.fill(0x42);
    m1.data = buildPmkidKde(unknown);
    for (int i = 0; i < 3; ++i) {
        ++m1.replay;
        h.supplicant->receive(kAp, buildKeyFrame(m1), h.now);
    }
    ASSERT_EQ(h.toAp.size(), 1u);
    auto f = parseEapol(h.toAp.front());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, kEapolStart);
}

// Once the access point asked for 802.1X, a message 1 naming our cached PMKSA (anyone can copy
// a PMKID off the air) is not taken: neither answered nor allowed to end the cache entry.
TEST(Pmksa, Message1DuringAnAuthenticationDoesNotTakeTheCachedPmk) {
    PortConfig port;
    port.eap = true;
    port.key.psk = false;
    simauth::AuthServerConfig sc;
    sc.users = {{"alice", {{"*", "alice-secret"}}}};
    port.server = simauth::AuthServer::create(sc);
    Harness h(port);
    h.supplicant->setCredentials(alice());
    const Pmkid ours = h.supplicant->pmksa().add(kAp, kStation, kPmk, h.now + kLife).pmkid;
    h.supplicant->start(h.now);
    h.toAp.clear();
    // The identity request, answered; then the forgery.
    h.supplicant->receive(
        kAp, buildEapol(kEapolVersion1, kEapolEap, buildEap(kEapRequest, 1, kEapIdentity, {})), h.now);
    ASSERT_EQ(h.toAp.size(), 1u);
    h.toAp.clear();
    KeyFrame m1;
    m1.eapolVersion = kEapolVersion2;
    m1.descriptor = kDescriptorRsn;
    m1.info = static_cast<std::uint16_t>(2 | keyinfo::kPairwise | keyinfo::kAck);
    m1.keyLength = 16;
    m1.replay = 7;
    m1.nonce.fill(0x22);
    m1.data = buildPmkidKde(ours);
    h.supplicant->receive(kAp, buildKeyFrame(m1), h.now);
    EXPECT_TRUE(h.toAp.empty());
    h.supplicant->tick(h.now + 10000);
    EXPECT_TRUE(h.supplicant->pmksa().find(kAp, kStation, ours, h.now));
}

// A PMKSA belongs to the account it was made with; other credentials or a pre-shared key end it,
// and the driver's PMKID list is emptied with it. The same credentials again keep it.
TEST(Pmksa, OtherCredentialsEndTheCache) {
    std::vector<std::size_t> lists;
    SupplicantIo io;
    io.pmkidsChanged = [&](const std::vector<std::pair<Mac, Pmkid>>& l) { lists.push_back(l.size()); };
    Supplicant s(kStation, io);
    s.setCredentials(alice());
    s.pmksa().add(kAp, kStation, kPmk, 10000);
    s.setCredentials(alice());
    EXPECT_EQ(s.pmksa().entries().size(), 1u);
    EXPECT_TRUE(lists.empty());
    PeerCredentials bob = alice();
    bob.identity = "bob";
    s.setCredentials(bob);
    EXPECT_TRUE(s.pmksa().entries().empty());
    EXPECT_EQ(lists, (std::vector<std::size_t>{0}));

    s.pmksa().add(kAp, kStation, kPmk, 10000);
    s.setPmk(kOtherPmk);
    EXPECT_TRUE(s.pmksa().entries().empty());
}

TEST(Pmksa, CacheKeepsOneEntryPerPairExpiresAndEvictsTheOldest) {
    PmksaCache cache(2);
    const Mac ap2{0x02, 0, 0, 0, 0, 2}, ap3{0x02, 0, 0, 0, 0, 3};
    const Pmkid first = cache.add(kAp, kStation, kPmk, 5000).pmkid;
    EXPECT_EQ(first, pmkidOf(kPmk, kAp, kStation));
    EXPECT_NE(first, pmkidOf(kPmk, ap2, kStation));  // the PMKID names the pair as well as the PMK
    const Pmkid second = cache.add(kAp, kStation, kOtherPmk, 6000).pmkid;
    EXPECT_EQ(cache.entries().size(), 1u);
    EXPECT_FALSE(cache.find(kAp, kStation, first, 1000));
    EXPECT_TRUE(cache.find(kAp, kStation, second, 1000));
    EXPECT_FALSE(cache.find(kAp, kStation, second, 6000));  // expired
    cache.add(ap2, kStation, kPmk, 3000);
    cache.add(ap3, kStation, kPmk, 9000);  // full: the one that expires first goes
    EXPECT_FALSE(cache.find(ap2, kStation, 0));
    EXPECT_TRUE(cache.find(kAp, kStation, 0));
    EXPECT_TRUE(cache.purge(6500));
    EXPECT_EQ(cache.entries().size(), 1u);
    EXPECT_FALSE(cache.purge(6500));
}

}  // namespace
}  // namespace zentrel::test
