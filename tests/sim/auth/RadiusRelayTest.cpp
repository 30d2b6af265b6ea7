// The access point as a RADIUS client, on the virtual clock against a scripted server: what it
// sends (the station's EAP, State echoed, a Message-Authenticator the server can check), what it
// takes (only answers signed with the secret, to its own request), the PMK from the Recv-Key,
// retransmission and giving up, rejection, and LEAP kept to itself.
#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <deque>

#include "aegis/Eap.h"
#include "sim/auth/PortAuthenticator.h"
#include "wire/Radius.h"

namespace zentrel::test {
namespace {

using namespace aegis;
using namespace simauth;
namespace radius = wire::radius;

constexpr const char* kSecret = "per-machine-secret";
const Mac kAp{2, 0x5A, 0, 0, 0x0C, 1}, kSta{0, 0x5A, 0x17, 0x50, 0, 0x0A};

struct Wire {
    std::vector<Bytes> sent;
    std::deque<Bytes> replies;
};

class FakeTransport : public RadiusTransport {
public:
    explicit FakeTransport(std::shared_ptr<Wire> w) : w_(std::move(w)) {}
    bool send(const Bytes& d) override {
        w_->sent.push_back(d);
        return true;
    }
    std::optional<Bytes> receive() override {
        if (w_->replies.empty()) return std::nullopt;
        Bytes d = std::move(w_->replies.front());
        w_->replies.pop_front();
        return d;
    }

private:
    std::shared_ptr<Wire> w_;
};

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The server's check of a request's Message-Authenticator.
bool requestSigned(Bytes d, std::string_view secret) {
    auto p = radius::parse(d);
    if (!p) return false;
    for (std::size_t at = radius::kHeader; at + 2 <= d.size(); at += d[at + 1]) {
        if (d[at] != radius::kMessageAuthenticator || d[at + 1] != 18) continue;
        const Bytes mac(d.begin() + at + 2, d.begin() + at + 18);
        std::fill_n(d.begin() + at + 2, 16, 0);
        unsigned char out[16];
        unsigned n = 0;
        HMAC(EVP_md5(), secret.data(), static_cast<int>(secret.size()), d.data(), d.size(), out, &n);
        return Bytes(out, out + 16) == mac;
    }
    return false;
}

class RadiusRelay : public ::testing::Test {
protected:
    RadiusRelay() : wire_(std::make_shared<Wire>()) {
        PortConfig c;
        c.eap = true;
        c.key.protocol = KeyProtocol::kRsn;
        c.key.pairwise = c.key.group = KeyCipher::kCcmp;
        c.key.psk = false;
        c.key.aa = kAp;
        c.key.spa = kSta;
        RadiusPortConfig r;
        r.connect = [w = wire_] { return std::make_unique<FakeTransport>(w); };
        r.secret = kSecret;
        r.nasIdentifier = "ap-025a00000c01";
        r.calledStationId = "02-5A-00-00-0C-01:Story-Corp";
        r.callingStationId = "00-5A-17-50-00-0A";
        c.radius = r;
        AuthServerConfig local;
        local.users = {{"bob", {{"*", "bob-leap"}}}};
        local.methods = {kEapLeap};
        c.server = AuthServer::create(local);
        port_ = std::make_unique<PortAuthenticator>(
            std::move(c), [this](const Bytes& f) { toStation_.push_back(f); },
            [](std::span<std::uint8_t> out) {
                for (auto& b : out) b = 0x42;
                return true;
            });
        port_->associated(now_);
    }

    // The last EAP packet the station got.
    std::optional<EapPacket> lastEap() {
        for (auto it = toStation_.rbegin(); it != toStation_.rend(); ++it)
            if (auto f = parseEapol(*it); f && f->type == kEapolEap) return parseEap(f->body);
        return std::nullopt;
    }
    void station(std::uint8_t code, std::uint8_t id, std::uint8_t type, const Bytes& data) {
        port_->receive(buildEapol(1, kEapolEap, buildEap(code, id, type, data)), now_);
    }
    // Lets the simulator's time pass as its driver does: expire() once the deadline is reached.
    void advance(clock::Millis by) {
        const clock::Millis until = now_ + by;
        do {
            if (auto d = port_->deadline(); d && *d <= now_) port_->expire(now_);
            now_ += 10;
        } while (now_ < until);
    }
    radius::Packet lastRequest() { return *radius::parse(wire_->sent.back()); }
    void reply(std::uint8_t code, const Bytes& eap, std::vector<radius::Attribute> extra = {},
               std::string_view secret = kSecret) {
        const radius::Packet req = lastRequest();
        radius::Packet p;
        p.code = code;
        p.id = req.id;
        if (!eap.empty()) radius::addEapMessage(p, eap);
        for (auto& a : extra) p.attributes.push_back(a);
        wire_->replies.push_back(radius::buildResponse(p, req.authenticator, secret, true));
    }

    std::shared_ptr<Wire> wire_;
    std::unique_ptr<PortAuthenticator> port_;
    std::vector<Bytes> toStation_;
    clock::Millis now_ = 1000;
};

TEST_F(RadiusRelay, RelaysTheConversationAndTakesThePmkFromTheRecvKey) {
    auto identity = lastEap();
    ASSERT_TRUE(identity && identity->type == kEapIdentity);
    station(kEapResponse, identity->id, kEapIdentity, text("alice"));
    ASSERT_EQ(wire_->sent.size(), 1u);
    radius::Packet r = lastRequest();
    EXPECT_EQ(r.code, radius::kAccessRequest);
    EXPECT_TRUE(requestSigned(wire_->sent.back(), kSecret));
    EXPECT_FALSE(requestSigned(wire_->sent.back(), "other"));
    EXPECT_EQ(*r.find(radius::kUserName), text("alice"));
    EXPECT_EQ(*r.find(radius::kNasIdentifier), text("ap-025a00000c01"));
    EXPECT_EQ(*r.find(radius::kCallingStationId), text("00-5A-17-50-00-0A"));
    EXPECT_EQ(radius::eapMessage(r), buildEap(kEapResponse, identity->id, kEapIdentity, text("alice")));
    EXPECT_FALSE(r.find(radius::kState));

    // The server's challenge reaches the station when the simulator next lets time pass.
    reply(radius::kAccessChallenge, buildEap(kEapRequest, 7, kEapPeap, Bytes{0x20}), {{radius::kState, text("s1")}});
    advance(10);
    ASSERT_TRUE(lastEap());
    EXPECT_EQ(lastEap()->id, 7);
    EXPECT_EQ(lastEap()->type, kEapPeap);
    // A long answer goes over several EAP-Message attributes, with the State echoed.
    station(kEapResponse, 7, kEapPeap, Bytes(700, 0x16));
    ASSERT_EQ(wire_->sent.size(), 2u);
    r = lastRequest();
    EXPECT_EQ(*r.find(radius::kState), text("s1"));
    EXPECT_EQ(radius::eapMessage(r).size(), 705u);
    EXPECT_NE(r.id, radius::parse(wire_->sent[0])->id);

    // Accept: EAP-Success, then message 1 under the PMK from MS-MPPE-Recv-Key.
    Bytes pmk(32), other(32, 0xEE);
    for (std::size_t i = 0; i < 32; ++i) pmk[i] = static_cast<std::uint8_t>(i * 7);
    radius::Packet keys;
    radius::addVendorAttribute(keys, radius::kVendorMicrosoft, radius::kMsMppeRecvKey,
                               radius::encryptMppeKey(pmk, 0x1111, kSecret, r.authenticator));
    radius::addVendorAttribute(keys, radius::kVendorMicrosoft, radius::kMsMppeSendKey,
                               radius::encryptMppeKey(other, 0x2222, kSecret, r.authenticator));
    reply(radius::kAccessAccept, buildEapResult(kEapSuccess, 7), keys.attributes);
    advance(10);
    EXPECT_TRUE(port_->eapSucceeded());
    auto m1 = parseKeyFrame(toStation_.back());
    ASSERT_TRUE(m1);
    // Message 2 made with that PMK is the one the access point takes.
    std::array<std::uint8_t, 32> snonce{};
    snonce.fill(0x99);
    const Ptk ptk = derivePtk(pmk, kAp, kSta, m1->nonce, snonce, KeyCipher::kCcmp);
    KeyFrame m2;
    m2.descriptor = kDescriptorRsn;
    m2.info = static_cast<std::uint16_t>(2 | keyinfo::kPairwise | keyinfo::kMic);
    m2.replay = m1->replay;
    m2.nonce = snonce;
    m2.data = buildSecurityElement(KeyProtocol::kRsn, KeyCipher::kCcmp, KeyCipher::kCcmp, false);
    Bytes frame = buildKeyFrame(m2);
    ASSERT_TRUE(signKeyFrame(2, ptk.kck(), frame));
    port_->receive(frame, now_);
    EXPECT_EQ(port_->keys().state(), KeyAuthenticator::State::kMessage3);
}

TEST_F(RadiusRelay, RetriesTheSameRequestGivesUpAndTakesOnlySignedAnswers) {
    station(kEapResponse, lastEap()->id, kEapIdentity, text("alice"));
    ASSERT_EQ(wire_->sent.size(), 1u);
    advance(990);
    EXPECT_EQ(wire_->sent.size(), 1u);
    advance(30);
    ASSERT_EQ(wire_->sent.size(), 2u);
    EXPECT_EQ(wire_->sent[1], wire_->sent[0]);  // same identifier and authenticator
    // A forged answer, and one to another request, are dropped; the right one goes through.
    const std::size_t before = toStation_.size();
    reply(radius::kAccessChallenge, buildEap(kEapRequest, 3, kEapMd5, Bytes{16}), {}, "guessed");
    advance(10);
    EXPECT_EQ(toStation_.size(), before);
    reply(radius::kAccessChallenge, buildEap(kEapRequest, 3, kEapMd5, Bytes{16}));
    wire_->replies.back()[1] ^= 1;  // another identifier
    advance(10);
    EXPECT_EQ(toStation_.size(), before);
    advance(3000);
    EXPECT_EQ(wire_->sent.size(), 3u);  // three sends, then the server is taken for gone
    reply(radius::kAccessChallenge, buildEap(kEapRequest, 3, kEapMd5, Bytes{16}));
    advance(10);
    EXPECT_EQ(toStation_.size(), before);
}

TEST_F(RadiusRelay, RejectIsRelayedAndTheQuietPeriodFollows) {
    station(kEapResponse, lastEap()->id, kEapIdentity, text("alice"));
    reply(radius::kAccessReject, buildEapResult(kEapFailure, 9));
    advance(10);
    EXPECT_EQ(lastEap()->code, kEapFailure);
    EXPECT_FALSE(port_->eapSucceeded());
    port_->receive(buildEapol(1, kEapolStart, {}), now_);
    EXPECT_EQ(lastEap()->code, kEapFailure);  // quiet: no new identity request
    advance(60000);
    EXPECT_EQ(lastEap()->type, kEapIdentity);
}

TEST_F(RadiusRelay, AStationAskingForLeapGetsTheAccessPointsOwn) {
    station(kEapResponse, lastEap()->id, kEapIdentity, text("bob"));
    reply(radius::kAccessChallenge, buildEap(kEapRequest, 4, kEapPeap, Bytes{0x20}));
    advance(10);
    station(kEapResponse, 4, kEapNak, Bytes{kEapLeap});
    EXPECT_EQ(wire_->sent.size(), 1u);  // nothing more for the RADIUS server
    ASSERT_TRUE(lastEap());
    EXPECT_EQ(lastEap()->type, kEapLeap);
    EXPECT_EQ(lastEap()->code, kEapRequest);
}

}  // namespace
}  // namespace zentrel::test
