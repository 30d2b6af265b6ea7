// The driver's side of the supplicant's private channel: frames of the access point's
// authenticator queued for the station and read with QU_OID_AEGIS_EAPOL_RECV, frames of the
// station delivered with QU_OID_AEGIS_EAPOL_SEND, and both kept secret in the request log.
#include <algorithm>

#include "SimFixture.h"
#include "aegis/AegisChannel.h"
#include "aegis/Eapol.h"

namespace zentrel::sim::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// kStation is the destination of the frames read and the source of the frames sent; kAp is the
// BSSID that SetUp gives Zentrel-WPA2 as text. The expected Ethernet headers are built from these
// two, so each must change together with its counterpart.
const Mac kStation{0x00, 0x5A, 0x17, 0x00, 0x00, 0x0A};
const Mac kAp{0x02, 0x5A, 0x00, 0x00, 0x03, 0x02};

// The body is a five-byte EAP packet: code 1, the tag as identifier, length 5, type 1. After the
// 4-byte EAPOL header the tag stands at offset 5 of the EAPOL frame, which is where the queue test
// reads it to tell frames apart.
Bytes eapolFrame(std::uint8_t tag) {
    return aegis::buildEapol(2, aegis::kEapolEap, Bytes{1, tag, 0, 5, 1});
}

// What the authenticators of a test saw and are to send.
struct Script {
    // Tags run from 0 to this count less one, so 2 sends tags 0 and 1. It has no effect while
    // sendOnAssociation holds frames.
    int framesOnAssociation = 1;
    std::vector<Bytes> sendOnAssociation;  // instead of numbered frames, when set
    // Grows over all associations of a test, because nothing clears it between joins.
    std::vector<Bytes> received;
    std::vector<std::pair<bool, Cipher>> choices;  // rsn, pairwise of each association
};

// Holds only a reference to the fixture's Script, so what it records can still be read by the
// test, whichever association it served.
class ScriptedAuthenticator : public Authenticator {
public:
    // Everything is sent from the constructor, so the frames are queued as soon as the factory
    // makes the authenticator and before the test's first read. The context is used only here and
    // not kept.
    ScriptedAuthenticator(Script& s, const AuthenticatorContext& ctx) : script_(s) {
        s.choices.emplace_back(ctx.rsn, ctx.pairwise);
        if (!s.sendOnAssociation.empty())
            for (const Bytes& f : s.sendOnAssociation) ctx.sendToStation(f);
        else
            for (int i = 0; i < s.framesOnAssociation; ++i)
                ctx.sendToStation(eapolFrame(static_cast<std::uint8_t>(i)));
    }
    // Any key will do, so these tests depend on the channel and not on a real handshake.
    bool acceptsKey(const InstalledKey&) override { return true; }
    void receive(std::span<const std::uint8_t> frame, clock::Millis) override {
        script_.received.emplace_back(frame.begin(), frame.end());
    }

private:
    Script& script_;
};

class EapolChannelTest : public SimTest {
protected:
    void SetUp() override {
        auto wpa2 = bss("02:5A:00:00:03:02", "Zentrel-WPA2", 6);
        wpa2["security"] = {{"kind", "wpa2-psk"}, {"passphrase", "zentrel-wpa2-psk"}};
        auto mixed = bss("02:5A:00:00:03:03", "Zentrel-Mixed", 4);
        mixed["security"] = {{"kind", "wpa-mixed-psk"}, {"passphrase", "zentrel-mixed-psk"}};
        build({wpa2, mixed});
        // The lambda reads script each time it is called, so a test can change the script and the
        // next join follows it.
        sim->setAuthenticatorFactory([this](const AuthenticatorContext& ctx) {
            return std::make_unique<ScriptedAuthenticator>(script, ctx);
        });
    }
    // Returns void because ASSERT macros leave the function with a plain return; a failure here
    // ends only the helper, not the calling test.
    void joinWpa2() {
        configure(Ndis802_11Infrastructure, Ndis802_11AuthModeWPA2PSK, Ndis802_11Encryption3Enabled);
        ASSERT_TRUE(join("Zentrel-WPA2").ok);
        ASSERT_TRUE(connected());
    }
    // The default length has room for the largest frame, so only a test that passes its own length
    // can meet the short-buffer answer.
    Answer receive(std::size_t length = kAegisMaxFrame) { return query(QU_OID_AEGIS_EAPOL_RECV, length); }
    Answer send(const Mac& destination, const Mac& source, const Bytes& eapol) {
        return set(QU_OID_AEGIS_EAPOL_SEND, aegis::buildEther(destination, source, eapol));
    }
    // Compares the whole number. Sets are logged with QU_OID_SET_BIT, so the oid passed must carry
    // that bit to match them.
    std::vector<RequestLogEntry> logged(std::uint32_t oid) const {
        std::vector<RequestLogEntry> out;
        std::copy_if(log.begin(), log.end(), std::back_inserter(out),
                     [&](const RequestLogEntry& e) { return e.oid == oid; });
        return out;
    }

    Script script;
};

TEST_F(EapolChannelTest, FramesOfTheAccessPointWaitWrappedForTheStation) {
    joinWpa2();
    Answer a = receive();
    ASSERT_TRUE(a.ok);
    const Bytes want = aegis::buildEther(kStation, kAp, eapolFrame(0));
    ASSERT_EQ(a.bytes, want.size());
    // Only the first a.bytes bytes belong to the frame; the buffer asked for may be longer.
    EXPECT_EQ(Bytes(a.data.begin(), a.data.begin() + a.bytes), want);
    // Nothing more: success with no bytes, and such polls stay out of the log.
    Answer empty = receive();
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.bytes, 0u);
    ASSERT_EQ(logged(QU_OID_AEGIS_EAPOL_RECV).size(), 1u);
    // Sequence numbers have no gaps, so the empty poll left out of the log must not use one up
    // either.
    for (std::size_t i = 1; i < log.size(); ++i) EXPECT_EQ(log[i].seq, log[i - 1].seq + 1);
}

TEST_F(EapolChannelTest, ShortBufferTellsTheSizeAndKeepsTheFrame) {
    joinWpa2();
    const std::size_t size = aegis::buildEther(kStation, kAp, eapolFrame(0)).size();
    // One byte too few must fail with the needed size in bytes and leave the frame queued. The
    // second read, with exactly that size, then succeeds.
    Answer small = receive(size - 1);
    EXPECT_FALSE(small.ok);
    EXPECT_EQ(small.error, dev::kInsufficientBuffer);
    EXPECT_EQ(small.bytes, size);
    Answer whole = receive(size);
    EXPECT_TRUE(whole.ok);
    EXPECT_EQ(whole.bytes, size);
}

TEST_F(EapolChannelTest, QueueKeepsTheNewestFramesOfTheCurrentAssociationOnly) {
    // With four frames more than the queue holds, tags 0 to 3 are pushed out, so the first tag
    // read is 4 and the last is the depth plus 3.
    script.framesOnAssociation = static_cast<int>(kAegisQueueDepth) + 4;
    joinWpa2();
    std::vector<std::uint8_t> tags;
    // Reading stops at the first failure or at the empty success that marks a drained queue.
    for (Answer a; (a = receive()).ok && a.bytes > 0;) tags.push_back(a.data[kAegisEtherHeader + 5]);
    ASSERT_EQ(tags.size(), kAegisQueueDepth);
    EXPECT_EQ(tags.front(), 4);
    EXPECT_EQ(tags.back(), kAegisQueueDepth + 3);

    // A frame longer than the channel carries is not queued, so it cannot block the others.
    script.sendOnAssociation = {aegis::buildEapol(2, aegis::kEapolEap, Bytes(kAegisMaxEapol, 0)),
                                eapolFrame(7)};
    // The body alone is kAegisMaxEapol bytes and the EAPOL header adds four, so the first frame is
    // over the limit and tag 7 is the first one read.
    ASSERT_TRUE(join("Zentrel-WPA2").ok);
    EXPECT_EQ(receive().data[kAegisEtherHeader + 5], 7);
    script.sendOnAssociation.clear();

    // A new association and a disassociation each drop what the old one left.
    script.framesOnAssociation = 2;
    ASSERT_TRUE(join("Zentrel-WPA2").ok);
    ASSERT_TRUE(receive().ok);
    ASSERT_TRUE(join("Zentrel-WPA2").ok);
    // The previous association left tag 1 unread. Reading 0 here shows that it was dropped and
    // that this is the new association's first frame; its own tag 1 is then what the
    // disassociation must drop.
    EXPECT_EQ(receive().data[kAegisEtherHeader + 5], 0);
    ASSERT_TRUE(set(OID_802_11_DISASSOCIATE).ok);
    EXPECT_EQ(receive().bytes, 0u);
}

TEST_F(EapolChannelTest, SendReachesTheAuthenticatorOnlyFromTheStationToItsAccessPoint) {
    Answer before = send(kAp, kStation, eapolFrame(1));
    EXPECT_FALSE(before.ok);
    EXPECT_EQ(before.error, dev::kGenFailure);  // not associated
    joinWpa2();
    Mac pae;
    std::copy(std::begin(kAegisPaeGroupAddress), std::end(kAegisPaeGroupAddress), pae.begin());
    const Mac stranger{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    // Bytes 12 and 13 of an Ethernet frame hold the EtherType, so changing the last of them turns
    // a good frame into one of another protocol.
    Bytes otherType = aegis::buildEther(kAp, kStation, eapolFrame(1));
    otherType[13] = 0x00;  // EtherType 0x8800
    struct Row {
        const char* what;
        Bytes payload;
        dev::Error error;
        std::uint32_t bytes;
    };
    // Each row that carries an EAPOL frame has its own tag, so the final comparison shows which
    // one got through if a refused frame is delivered. The 17-byte row is one short of 18, the
    // 14-byte Ethernet header plus the 4-byte EAPOL header, and the answer names that 18.
    const std::vector<Row> rows = {
        {"to the access point", aegis::buildEther(kAp, kStation, eapolFrame(1)), dev::kOk, 0},
        {"to the PAE group address", aegis::buildEther(pae, kStation, eapolFrame(2)), dev::kOk, 0},
        {"from another station", aegis::buildEther(kAp, stranger, eapolFrame(3)), dev::kGenFailure, 0},
        {"to another access point", aegis::buildEther(stranger, kStation, eapolFrame(4)), dev::kGenFailure,
         0},
        {"not EAPOL", otherType, dev::kGenFailure, 0},
        {"shorter than the headers", Bytes(17, 0), dev::kInsufficientBuffer, 18},
        {"longer than a frame", aegis::buildEther(kAp, kStation, Bytes(kAegisMaxEapol + 1, 0)),
         dev::kGenFailure, 0},
    };
    for (const Row& r : rows) {
        // Uses set directly, since send would wrap the payload in well-formed headers.
        Answer a = set(QU_OID_AEGIS_EAPOL_SEND, r.payload);
        EXPECT_EQ(a.ok, r.error == dev::kOk) << r.what;
        if (!a.ok) {
            EXPECT_EQ(a.error, r.error) << r.what;
        }
        EXPECT_EQ(a.bytes, r.bytes) << r.what;
    }
    // The authenticator gets the bare EAPOL frames, in order.
    EXPECT_EQ(script.received, (std::vector<Bytes>{eapolFrame(1), eapolFrame(2)}));
}

// 802.1X over static WEP keys: the server's answer comes while time passes (as a RADIUS
// server's does), and no EAPOL frame of the station follows the EAP-Success.
class LateAuthorizer : public Authenticator {
public:
    bool acceptsKey(const InstalledKey&) override { return true; }
    // Any frame starts the wait, whatever it holds: one received at 1000 ms falls due at 1040.
    void receive(std::span<const std::uint8_t>, clock::Millis now) override { due_ = now + 40; }
    std::optional<clock::Millis> deadline() const override { return due_; }
    // Clearing the time leaves no deadline pending, and from then on the port counts as authorized
    // for the life of this object.
    int expire(clock::Millis) override {
        due_.reset();
        authorized_ = true;
        return 0;
    }
    bool authorized() const override { return authorized_; }

private:
    std::optional<clock::Millis> due_;
    bool authorized_ = false;
};

TEST_F(EapolChannelTest, StaticWepPortOpensWhenTheServersAnswerArrivesLater) {
    auto wep = bss("02:5A:00:00:0C:01", "Zentrel-WEP-1X", 11, -55);
    wep["security"] = {{"kind", "wep"}, {"keys", {"0123456789"}}, {"auth", "open"},
                       {"users", {{{"name", "carol"}, {"password", "carol-secret"}}}}};
    build({wep});
    // Takes the place of the scripted factory from SetUp, as this test needs an answer that
    // depends on time.
    sim->setAuthenticatorFactory(
        [](const AuthenticatorContext&) { return std::make_unique<LateAuthorizer>(); });
    auto portOpen = [this] {
        rcvOk();  // a request lets the driver see the time that passed
        return sim->status()["adapters"][0]["association"]["portOpen"].get<bool>();
    };
    configure(Ndis802_11Infrastructure, Ndis802_11AuthModeOpen, Ndis802_11WEPEnabled);
    // The five bytes are the access point's key 0123456789 in binary, with the length given
    // explicitly. The index is 0 with the transmit flag.
    ASSERT_TRUE(set(OID_802_11_ADD_KEY, keyRecord(NDIS_KEY_TRANSMIT, std::string("\x01\x23\x45\x67\x89", 5))).ok);
    ASSERT_TRUE(join("Zentrel-WEP-1X").ok);
    ASSERT_TRUE(connected());
    // Being connected is not enough: with 802.1X the link is up while the port stays closed.
    EXPECT_FALSE(portOpen());
    const Mac ap{0x02, 0x5A, 0x00, 0x00, 0x0C, 0x01};
    ASSERT_TRUE(send(ap, kStation, aegis::buildEapol(1, aegis::kEapolStart, {})).ok);
    EXPECT_FALSE(portOpen());
    // The answer is due 40 ms after the start frame. Until here the clock has not moved, so the
    // port was still closed; 100 ms passes the deadline, and the request inside portOpen lets it
    // take effect.
    clock.advance(100);
    EXPECT_TRUE(portOpen());
}

TEST_F(EapolChannelTest, MixedNetworkTellsTheAuthenticatorWhatTheStationChose) {
    configure(Ndis802_11Infrastructure, Ndis802_11AuthModeWPAPSK, Ndis802_11Encryption2Enabled);
    ASSERT_TRUE(join("Zentrel-Mixed").ok);
    configure(Ndis802_11Infrastructure, Ndis802_11AuthModeWPA2PSK, Ndis802_11Encryption3Enabled);
    ASSERT_TRUE(join("Zentrel-Mixed").ok);
    // One entry for each association, in order: WPA with TKIP has rsn false, WPA2 with CCMP has it
    // true.
    EXPECT_EQ(script.choices,
              (std::vector<std::pair<bool, Cipher>>{{false, Cipher::kTkip}, {true, Cipher::kCcmp}}));
}

TEST_F(EapolChannelTest, LogShowsHeadersButNeverMicsOrKeyData) {
    aegis::KeyFrame k;
    k.info = 0x010A;
    k.keyLength = 16;
    k.replay = 1;
    // Repeated bytes make any leaked stretch of two or more show up as a short pattern in the hex
    // text.
    k.mic.fill(0xAB);
    k.data.assign(24, 0xCD);
    k.nonce.fill(0x11);
    script.sendOnAssociation = {aegis::buildKeyFrame(k)};
    joinWpa2();
    ASSERT_GT(receive().bytes, 0u);
    // Other values than in the received frame, so the secrets of both directions are looked for.
    k.mic.fill(0xBA);
    k.data.assign(24, 0xDC);
    ASSERT_TRUE(send(kAp, kStation, aegis::buildKeyFrame(k)).ok);
    for (std::uint32_t oid : {QU_OID_AEGIS_EAPOL_RECV, QU_OID_AEGIS_EAPOL_SEND}) {
        const auto entries = logged(oid);
        ASSERT_EQ(entries.size(), 1u) << std::hex << oid;
        const std::string& hex = entries[0].payloadHex;
        // The two addresses take 12 bytes, or 24 hex digits, so the EtherType starts at 24.
        EXPECT_EQ(hex.find("888e0103"), 24u) << hex;  // EtherType, version, type stay readable
        EXPECT_NE(hex.find("1111111111"), std::string::npos) << hex;  // the nonce is public
        for (const char* secret : {"abab", "baba", "cdcd", "dcdc"})
            EXPECT_EQ(hex.find(secret), std::string::npos) << hex;
        EXPECT_NE(hex.find("********"), std::string::npos) << hex;
    }
}

}  // namespace
}  // namespace zentrel::sim::test
