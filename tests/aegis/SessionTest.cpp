// Whole sessions between the supplicant and the simulated access point, frame by frame in
// process: the key handshakes of WPA and WPA2, a wrong pre-shared key as it fails on the air, and
// the EAP outcomes of the access point's own methods (the TLS methods meet a TLS server in
// TlsMethodTest.cpp and FreeRADIUS in the end-to-end stories).
#include <gtest/gtest.h>

#include "Harness.h"
#include "aegis/EapolLog.h"
#include "aegis/ServerTrust.h"

namespace zentrel::test {
namespace {

using namespace aegis;
using simauth::PortConfig;

const Bytes kPmk = *pskFromPassphrase("correct horse battery staple", "HomeNet");

PortConfig pskPort(KeyProtocol protocol, KeyCipher cipher, const Bytes& apPmk = kPmk) {
    PortConfig c;
    c.pmk = apPmk;
    c.key.protocol = protocol;
    c.key.pairwise = c.key.group = cipher;
    return c;
}

struct PskCase {
    const char* name;
    KeyProtocol protocol;
    KeyCipher cipher;
    std::size_t keyLength;
};

void PrintTo(const PskCase& c, std::ostream* os) {
    *os << c.name;
}

class PskSession : public ::testing::TestWithParam<PskCase> {};

// IEEE 802.11i 8.5.3 (4-way) and, for WPA, 8.5.4 (group key handshake).
TEST_P(PskSession, OpensThePortWithAgreedKeys) {
    const PskCase& c = GetParam();
    Harness h(pskPort(c.protocol, c.cipher));
    h.supplicant->setPmk(kPmk);
    h.connect();
    EXPECT_EQ(h.statuses, (std::vector<int>{AcStatus8021xConnecting, AcStatus8021xAuthenticating,
                                            AcStatus8021xAuthenticated, AcStatus8021xSuccessKeyReceived}));
    EXPECT_TRUE(h.ap->authorized());
    ASSERT_EQ(h.installed.size(), 2u);
    EXPECT_TRUE(h.installed[0].pairwise);
    EXPECT_EQ(h.installed[0].bssid, kAp);
    EXPECT_EQ(h.installed[0].key.size(), c.keyLength);
    EXPECT_EQ(h.installed[1].index, 1);
    EXPECT_TRUE(h.installedKeysAccepted());
    EXPECT_EQ(h.ap->keys().micFailures(), 0);
    EXPECT_EQ(h.advance(20000), 0);  // nothing left to retry
}

INSTANTIATE_TEST_SUITE_P(All, PskSession,
                         ::testing::Values(PskCase{"Wpa2Ccmp", KeyProtocol::kRsn, KeyCipher::kCcmp, 16},
                                           PskCase{"WpaTkip", KeyProtocol::kWpa, KeyCipher::kTkip, 32},
                                           PskCase{"WpaCcmp", KeyProtocol::kWpa, KeyCipher::kCcmp, 16},
                                           PskCase{"Wpa2Tkip", KeyProtocol::kRsn, KeyCipher::kTkip, 32}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(PskFailure, WrongKeyFailsMessage2AndTheApTimesOut) {
    Harness h(pskPort(KeyProtocol::kRsn, KeyCipher::kCcmp));
    h.supplicant->setPmk(*pskFromPassphrase("not the passphrase", "HomeNet"));
    h.connect();
    EXPECT_EQ(h.ap->keys().micFailures(), 1);
    EXPECT_TRUE(h.installed.empty());
    // The AP sends message 1 four times in all, then deauthenticates with the 4-way timeout.
    int event = 0;
    for (int i = 0; i < 10 && !event; ++i) event = h.advance(500);
    EXPECT_EQ(event, simauth::kEventFourWayTimeout);
    EXPECT_EQ(h.ap->keys().micFailures(), 4);
    h.advance(10000);
    EXPECT_TRUE(h.installed.empty());
    EXPECT_FALSE(h.ap->authorized());
    EXPECT_EQ(h.statuses.back(), AcStatus8021xSuccessButInvalidKey);
    EXPECT_EQ(std::count(h.statuses.begin(), h.statuses.end(), AcStatus8021xAuthenticated), 0);
}

TEST(PskFailure, LostMessage3IsRetriedAndReplaysAreIgnored) {
    Harness h(pskPort(KeyProtocol::kRsn, KeyCipher::kCcmp));
    h.supplicant->setPmk(kPmk);
    Bytes firstMessage3;
    h.filter = [&](Harness::Direction d, Bytes& f) {
        auto k = parseKeyFrame(f);
        if (d == Harness::Direction::kToStation && k && k->has(keyinfo::kInstall) && firstMessage3.empty()) {
            firstMessage3 = f;
            return false;
        }
        return true;
    };
    h.connect();
    EXPECT_TRUE(h.installed.empty());
    h.advance(1000);
    EXPECT_TRUE(h.ap->authorized());
    const auto installed = h.installed.size();
    h.supplicant->receive(kAp, firstMessage3, h.now);  // an old counter: dropped
    EXPECT_EQ(h.installed.size(), installed);
    EXPECT_TRUE(h.toAp.empty());
}

TEST(PskFailure, FailedKeyInstallIsReported) {
    Harness h(pskPort(KeyProtocol::kRsn, KeyCipher::kCcmp));
    h.supplicant->setPmk(kPmk);
    h.installOk = false;
    h.connect();
    EXPECT_EQ(h.statuses.back(), AcStatus8021xSuccessButInvalidKey);
}

TEST(GroupRekey, NewGroupKeyIsInstalledAndReported) {
    Harness h(pskPort(KeyProtocol::kRsn, KeyCipher::kCcmp));
    h.supplicant->setPmk(kPmk);
    h.connect();
    ASSERT_TRUE(h.ap->keys().rekeyGroup(h.now));
    h.pump();
    ASSERT_EQ(h.installed.size(), 3u);
    EXPECT_EQ(h.installed[2].index, 2);
    EXPECT_TRUE(h.ap->acceptsKey(false, 2, h.installed[2].key));
    EXPECT_EQ(h.statuses.back(), AcStatus8021xSuccessKeyReceived);
    EXPECT_TRUE(h.ap->keys().complete());
}

// ---- 802.1X ---------------------------------------------------------------------------------

std::shared_ptr<const simauth::AuthServer> server(std::vector<std::uint8_t> methods = {}) {
    simauth::AuthServerConfig c;
    simauth::ServerUser alice{"alice", {{"*", "alice-secret"}, {"leap", "alice-leap"}}};
    simauth::ServerUser bob{"bob", {{"md5", "bob-md5"}}};
    c.users = {alice, bob};
    if (!methods.empty()) c.methods = methods;
    return simauth::AuthServer::create(c);
}

PortConfig eapPort(bool keys, std::shared_ptr<const simauth::AuthServer> s = server()) {
    PortConfig c;
    c.eap = true;
    c.keys = keys;
    c.server = std::move(s);
    c.key.psk = false;
    return c;
}

PeerCredentials md5(std::string user, std::string password) {
    PeerCredentials c;
    c.method = CredentialsTypeMD5;
    c.identity = std::move(user);
    c.password = std::move(password);
    return c;
}

struct EapCase {
    const char* name;
    PeerCredentials creds;
    std::vector<std::uint8_t> methods;  // the server's offer; empty: all
    std::vector<int> statuses;          // after connecting and authenticating
};

const int kOk = AcStatus8021xAuthenticated;

void PrintTo(const EapCase& c, std::ostream* os) {
    *os << c.name;
}

class EapOutcome : public ::testing::TestWithParam<EapCase> {};

TEST_P(EapOutcome, ReportsAsARealSupplicant) {
    const EapCase& c = GetParam();
    Harness h(eapPort(false, server(c.methods)));
    h.supplicant->setCredentials(c.creds);
    h.connect();
    std::vector<int> expected{AcStatus8021xConnecting, AcStatus8021xAuthenticating};
    expected.insert(expected.end(), c.statuses.begin(), c.statuses.end());
    EXPECT_EQ(h.statuses, expected);
    EXPECT_EQ(h.ap->eapSucceeded(), c.statuses == std::vector<int>{kOk});
    EXPECT_TRUE(h.requests.empty());
}

INSTANTIATE_TEST_SUITE_P(
    All, EapOutcome,
    ::testing::Values(
        EapCase{"Md5", md5("bob", "bob-md5"), {}, {kOk}},
        EapCase{"Md5WrongPassword", md5("bob", "bob-other"), {}, {AcStatus8021xClientPasswordRejected}},
        EapCase{"Md5UnknownUser", md5("carol", "x"), {}, {AcStatus8021xClientIdentityRejected}},
        EapCase{"Md5NotOffered", md5("bob", "bob-md5"), {kEapLeap}, {AcStatus8021xEapMethodRejected}},
        EapCase{"Leap",
                [] {
                    PeerCredentials c = md5("alice", "alice-leap");
                    c.method = CredentialsTypeLeap;
                    return c;
                }(),
                {},
                {kOk}},
        EapCase{"LeapWrongPassword",
                [] {
                    PeerCredentials c = md5("alice", "alice-secret");
                    c.method = CredentialsTypeLeap;
                    return c;
                }(),
                {},
                {AcStatus8021xClientPasswordRejected}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(EapSession, NoAaaServerIsReportedAfterTheAuthPeriod) {
    Harness h(eapPort(false, nullptr));
    h.supplicant->setCredentials(md5("bob", "bob-md5"));
    h.connect();
    h.advance(29000);
    EXPECT_EQ(h.statuses.back(), AcStatus8021xAuthenticating);
    h.advance(2000);
    EXPECT_NE(std::find(h.statuses.begin(), h.statuses.end(), AcStatus8021xNoAAAServer), h.statuses.end());
}

// The server stops answering mid-way: the identity reaches the access point and goes no further.
struct Outage {
    bool serverGone = true;
    int startsSent = 0;
    Harness::Filter filter() {
        return [this](Harness::Direction d, Bytes& f) {
            auto e = parseEapol(f);
            if (d != Harness::Direction::kToAp || !e) return true;
            if (e->type == kEapolStart) ++startsSent;
            return !(serverGone && e->type == kEapolEap);
        };
    }
};

// IEEE 802.1X supplicant timers: after a timeout the station starts again by itself, so the link
// comes back once the server answers, without the program starting anything.
TEST(EapSession, AfterNoAaaServerTheStationStartsAgainAndGetsInOnceTheServerAnswers) {
    Harness h(eapPort(false));
    Outage outage;
    h.filter = outage.filter();
    h.supplicant->setCredentials(md5("bob", "bob-md5"));
    h.connect();
    // The access point asks for the identity three times, 5 s apart; the last answer times out.
    h.advance(39500);
    EXPECT_EQ(outage.startsSent, 0);
    EXPECT_EQ(h.statuses.back(), AcStatus8021xAuthenticating);
    h.advance(500);
    EXPECT_EQ(outage.startsSent, 1);  // at once after the timeout
    outage.serverGone = false;
    h.advance(40000);
    EXPECT_TRUE(h.ap->eapSucceeded());
    EXPECT_EQ(h.statuses, (std::vector<int>{AcStatus8021xConnecting, AcStatus8021xAuthenticating,
                                            AcStatus8021xNoAAAServer, AcStatus8021xAuthenticating, kOk}));
}

struct RecoveryCase {
    const char* name;
    simauth::PortConfig port;
    clock::Millis until;  // from the failure
    int startsBy;         // EAPOL-Starts the station sent by then
};

void PrintTo(const RecoveryCase& c, std::ostream* os) {
    *os << c.name;
}

class EapRecovery : public ::testing::TestWithParam<RecoveryCase> {};

// With the timers the program sets (held 5 s, auth 10 s, start 5 s, 7 starts): starts a start
// period apart, and after the last one unanswered the held period and a new round.
TEST_P(EapRecovery, StartsFollowTheTimers) {
    const RecoveryCase& c = GetParam();
    Harness h(c.port);
    h.supplicant->setTimers({5000, 10000, 5000, 7, 5000});
    int starts = 0;
    h.filter = [&](Harness::Direction d, Bytes& f) {
        auto e = parseEapol(f);
        if (d == Harness::Direction::kToAp && e && e->type == kEapolStart) ++starts;
        return true;
    };
    h.supplicant->setCredentials(md5("bob", "wrong"));
    h.connect();
    ASSERT_EQ(h.statuses.back(), AcStatus8021xClientPasswordRejected);
    h.advance(c.until);
    EXPECT_EQ(starts, c.startsBy);
}

// An access point that stays quiet after the failure for the whole test.
PortConfig quietPort() {
    PortConfig c = eapPort(false);
    c.quietPeriod = 600000;
    return c;
}

INSTANTIATE_TEST_SUITE_P(All, EapRecovery,
                         ::testing::Values(
                             // The held period, then a start, which the quiet access point does not answer.
                             RecoveryCase{"HeldThenStart", quietPort(), 5000, 1},
                             // Seven starts 5 s apart (5 s ... 35 s), the held period, a new round at 45 s.
                             RecoveryCase{"UnansweredStartsThenHeldAndAgain", quietPort(), 45000, 8},
                             RecoveryCase{"StillRetryingLater", quietPort(), 80000, 14}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(EapSession, IdentityRequestWithoutCredentialsAsksAndContinuesWithTheAnswer) {
    Harness h(eapPort(false, server({kEapLeap})));
    h.connect();
    EXPECT_EQ(h.requests, std::vector<int>{CredentialsTypeIdentity});
    PeerCredentials leap = md5("alice", "alice-leap");
    leap.method = CredentialsTypeLeap;
    h.supplicant->answerCredentials(leap, h.now);
    h.pump();
    EXPECT_EQ(h.statuses.back(), kOk);
    EXPECT_TRUE(h.ap->eapSucceeded());
}

TEST(EapSession, RepeatedIdentityRequestIsAskedForOnce) {
    Harness h(eapPort(false));
    h.connect();
    h.ap->receive(buildEapol(kEapolVersion1, kEapolStart, {}), h.now);  // the AP asks again
    h.pump();
    EXPECT_EQ(h.requests, std::vector<int>{CredentialsTypeIdentity});
    h.supplicant->answerCredentials(md5("bob", "bob-md5"), h.now);
    h.pump();
    EXPECT_EQ(h.statuses.back(), kOk);  // answered with the newer request's identifier
}

TEST(EapSession, RejectionHoldsUntilTheQuietPeriodThenRetriesWithNewCredentials) {
    Harness h(eapPort(false));
    h.supplicant->setCredentials(md5("bob", "wrong"));
    h.connect();
    EXPECT_EQ(h.statuses.back(), AcStatus8021xClientPasswordRejected);
    h.supplicant->setCredentials(md5("bob", "bob-md5"));
    h.advance(30000);
    EXPECT_FALSE(h.ap->eapSucceeded());  // the AP is quiet for 60 s
    h.advance(31000);
    EXPECT_TRUE(h.ap->eapSucceeded());
    EXPECT_EQ(h.statuses.back(), kOk);
}

TEST(EapSession, LeapServerThatCannotAnswerTheChallengeIsReported) {
    Harness h(eapPort(false, server({kEapLeap})));
    PeerCredentials leap = md5("alice", "alice-leap");
    leap.method = CredentialsTypeLeap;
    h.supplicant->setCredentials(leap);
    h.filter = [](Harness::Direction d, Bytes& f) {
        auto e = parseEapol(f);
        // The AP's answer to the peer's challenge: an EAP Response towards the station.
        if (d == Harness::Direction::kToStation && e && e->type == kEapolEap && e->body.size() > 10 &&
            e->body[0] == kEapResponse)
            f[4 + 5 + 3] ^= 0xFF;
        return true;
    };
    h.connect();
    EXPECT_EQ(h.statuses.back(), AcStatus8021xLeapChallengeToApFailed);
}

// Which kept TLS session the resumption mode offers: each mode allows what the one before allows.
struct ResumptionCase {
    const char* name;
    aegis::SessionPlace now;  // the session was made on Corp, at AP 1, in run 1
    bool allowed[5];          // Disabled, Reauthenticate, Roaming, SameSsid, Always
};

TEST(Resumption, EachModeOffersTheSessionWhereItSays) {
    const aegis::Mac ap1{2, 0, 0, 0, 0, 1}, ap2{2, 0, 0, 0, 0, 2};
    const aegis::SessionPlace made{"Corp", ap1, 1};
    const ResumptionCase cases[] = {
        {"the same access point in the same run", {"Corp", ap1, 1}, {false, true, true, true, true}},
        {"the same access point after a new start", {"Corp", ap1, 2}, {false, true, true, true, true}},
        {"another access point of the network, same run", {"Corp", ap2, 1}, {false, false, true, true, true}},
        {"another access point after a new start", {"Corp", ap2, 2}, {false, false, false, true, true}},
        {"another network", {"Guest", ap1, 1}, {false, false, false, false, true}},
    };
    for (const ResumptionCase& c : cases)
        for (int mode = 1; mode <= 5; ++mode)
            EXPECT_EQ(aegis::resumptionAllows(static_cast<aegis::Resumption>(mode), made, c.now), c.allowed[mode - 1])
                << c.name << ", mode " << mode;
}

TEST(EapolLog, MasksMicsKeyDataAndMethodDataButShowsHeaders) {
    Harness h(pskPort(KeyProtocol::kRsn, KeyCipher::kCcmp));
    h.supplicant->setPmk(kPmk);
    std::vector<Bytes> frames;
    h.filter = [&](Harness::Direction, Bytes& f) {
        frames.push_back(f);
        return true;
    };
    h.connect();
    ASSERT_GE(frames.size(), 3u);
    const Bytes& m3 = frames[2];
    const std::string log = eapolLogHex(m3, false);
    EXPECT_EQ(log.substr(0, 8), "0203" + log.substr(4, 4));  // the EAPOL header stays readable
    EXPECT_EQ(log.substr(2 * kKeyMicOffset, 32), std::string(32, '*'));
    EXPECT_EQ(log.substr(2 * (4 + kKeyBodyFixed)), std::string(2 * (m3.size() - 4 - kKeyBodyFixed), '*'));

    const std::string_view user = "bob";
    const Bytes identity =
        buildEapol(1, kEapolEap,
                   buildEap(kEapResponse, 1, kEapIdentity,
                            ByteView(reinterpret_cast<const std::uint8_t*>(user.data()), 3)));
    EXPECT_EQ(eapolLogHex(identity, false).substr(18), "626f62");
    const Bytes md5 = buildEapol(1, kEapolEap, buildEap(kEapResponse, 2, kEapMd5, Bytes(17, 0xAB)));
    EXPECT_EQ(eapolLogHex(md5, false).find("ab"), std::string::npos);
    const Bytes garbage{0x01, 0x03, 0x00, 0x02, 0xAB, 0xCD};
    EXPECT_EQ(eapolLogHex(garbage, false), "01030002****");
}

}  // namespace
}  // namespace zentrel::test
