// The key material against the reference vectors: IEEE 802.11i H.4 pre-shared keys, the PTK of
// PRF-512, both MIC versions, and the supplicant's message 2 for a recorded message 1.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Harness.h"
#include "aegis/KeyHandshake.h"

namespace zentrel::test {
namespace {

using namespace aegis;

// Each call reads and parses the file afresh, so tests share no state. readFile gives an empty
// string for a file it cannot open, and parse throws on that, so a missing file fails the test.
nlohmann::json vectors() {
    return nlohmann::json::parse(readFile(ZENTREL_AEGIS_DATA "/handshake-vectors.json"));
}

// The copy runs for as many bytes as h decodes to, with no check against the size of a Mac: h must
// hold exactly 12 hex digits.
Mac mac(const std::string& h) {
    Mac m;
    auto b = hex(h);
    std::copy(b.begin(), b.end(), m.begin());
    return m;
}

TEST(PreSharedKey, MatchesEveryVector) {
    std::istringstream lines(readFile(ZENTREL_AEGIS_DATA "/psk-vectors.tsv"));
    int checked = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Columns are passphrase, SSID and key in hex, split by tabs. For "password", "IEEE" and a
        // key, t1 is 8 and t2 is 13, so the SSID is the 13 - 8 - 1 = 4 characters from position 9.
        const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        auto psk = pskFromPassphrase(line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1));
        ASSERT_TRUE(psk) << line;
        EXPECT_EQ(*psk, hex(line.substr(t2 + 1))) << line;
        ++checked;
    }
    // A missing or empty file leaves the loop without a single pass; without this check the test
    // would succeed having compared nothing.
    EXPECT_GT(checked, 0);
}

TEST(PreSharedKey, RefusesPassphrasesAndSsidsOutOfRange) {
    EXPECT_FALSE(pskFromPassphrase("1234567", "HomeNet"));              // 7 characters
    EXPECT_FALSE(pskFromPassphrase(std::string(64, 'a'), "HomeNet"));   // 64: that is a hex key
    EXPECT_FALSE(pskFromPassphrase("12345678", std::string(33, 's')));  // SSID over 32 bytes
    // Both upper limits are inclusive: 63 characters and 32 bytes still give a key.
    EXPECT_TRUE(pskFromPassphrase(std::string(63, 'a'), std::string(32, 's')));
}

TEST(PairwiseKeys, PtkAndMicsMatchTheVectors) {
    const auto v = vectors();
    const Bytes pmk = hex(v["pmk"].get<std::string>());
    EXPECT_EQ(*pskFromPassphrase(v["passphrase"].get<std::string>(), v["ssid"].get<std::string>()), pmk);
    const Bytes anonce = hex(v["anonce"].get<std::string>()), snonce = hex(v["snonce"].get<std::string>());
    const Mac aa = mac(v["aa"]), spa = mac(v["spa"]);

    Ptk tkip = derivePtk(pmk, aa, spa, anonce, snonce, KeyCipher::kTkip);
    EXPECT_EQ(tkip.bytes, hex(v["ptk"].get<std::string>()));
    EXPECT_EQ(Bytes(tkip.tk().begin(), tkip.tk().end()), hex(v["tk"].get<std::string>()));
    // The order of the addresses and nonces does not matter: min/max decide.
    EXPECT_EQ(derivePtk(pmk, spa, aa, snonce, anonce, KeyCipher::kTkip).bytes, tkip.bytes);
    // The PRF output is only cut to length, so the CCMP key is the front of the TKIP one: 16 bytes
    // of KCK, 16 of KEK and 16 of temporal key make 48.
    Ptk ccmp = derivePtk(pmk, aa, spa, anonce, snonce, KeyCipher::kCcmp);
    EXPECT_EQ(ccmp.bytes, Bytes(tkip.bytes.begin(), tkip.bytes.begin() + 48));
    EXPECT_EQ(Bytes(ccmp.kck().begin(), ccmp.kck().end()), hex(v["kck"].get<std::string>()));
    EXPECT_EQ(Bytes(ccmp.kek().begin(), ccmp.kek().end()), hex(v["kek"].get<std::string>()));

    const Bytes frame = hex(v["frame_hex"].get<std::string>());
    // The vector frame has its MIC field zeroed, as the message 2 test below relies on too, so it
    // can go into the MIC as it is.
    auto v2 = keyMic(2, ccmp.kck(), frame), v1 = keyMic(1, ccmp.kck(), frame);
    EXPECT_EQ(Bytes(v2->begin(), v2->end()), hex(v["mic_hmac_sha1_v2"].get<std::string>()));
    EXPECT_EQ(Bytes(v1->begin(), v1->end()), hex(v["mic_hmac_md5_v1"].get<std::string>()));
    EXPECT_FALSE(keyMic(3, ccmp.kck(), frame));

    Bytes signed2 = frame;
    ASSERT_TRUE(signKeyFrame(2, ccmp.kck(), signed2));
    EXPECT_TRUE(verifyKeyFrame(2, ccmp.kck(), signed2));
    // One flipped bit inside the 16-byte MIC field must be enough to fail verification.
    signed2[kKeyMicOffset + 3] ^= 1;
    EXPECT_FALSE(verifyKeyFrame(2, ccmp.kck(), signed2));
}

// A recorded message 1 in, the vector's message 2 out (MIC aside, byte for byte).
TEST(PairwiseKeys, SupplicantAnswersMessage1WithTheVectorFrame) {
    const auto v = vectors();
    const Bytes snonce = hex(v["snonce"].get<std::string>());
    std::vector<Bytes> sent;
    SupplicantIo io;
    io.send = [&](const Mac&, const Bytes& f) {
        sent.push_back(f);
        return true;
    };
    // Handing out the recorded SNonce makes message 2 reproducible; with a random one neither its
    // MIC nor its bytes could match the vector.
    io.random = [&](std::span<std::uint8_t> out) {
        std::copy(snonce.begin(), snonce.end(), out.begin());
        return true;
    };
    Supplicant s(mac(v["spa"]), io);
    s.setPmk(hex(v["pmk"].get<std::string>()));
    s.start(0);

    KeyFrame m1;
    m1.eapolVersion = 1;
    m1.descriptor = kDescriptorRsn;
    // Version 2 in the low bits selects the HMAC-SHA1 MIC compared below. kMic stays unset because
    // message 1 is unsigned.
    m1.info = 2 | keyinfo::kPairwise | keyinfo::kAck;
    m1.keyLength = 16;
    m1.replay = 1;
    const Bytes anonce = hex(v["anonce"].get<std::string>());
    std::copy(anonce.begin(), anonce.end(), m1.nonce.begin());
    s.receive(mac(v["aa"]), buildKeyFrame(m1), 0);

    // The count covers the whole run, so start() must send nothing of its own when the PMK is
    // already set.
    ASSERT_EQ(sent.size(), 1u);
    Bytes m2 = sent[0];
    EXPECT_EQ(Bytes(m2.begin() + kKeyMicOffset, m2.begin() + kKeyMicOffset + 16),
              hex(v["mic_hmac_sha1_v2"].get<std::string>()));
    // The MIC has to be compared before this line wipes it; the recorded frame carries zeros
    // there.
    std::fill_n(m2.begin() + kKeyMicOffset, 16, 0);
    EXPECT_EQ(m2, hex(v["frame_hex"].get<std::string>()));
}

TEST(KeyData, BothEncryptionsRoundTripAndAesDetectsTampering) {
    const Bytes kek(16, 0x42), iv(16, 0x07);
    const Bytes gtk = hex("00112233445566778899aabbccddeeff");
    for (int version : {1, 2}) {
        auto c = encryptKeyData(version, kek, iv, gtk);
        ASSERT_TRUE(c) << version;
        EXPECT_NE(*c, gtk);
        auto p = decryptKeyData(version, kek, iv, *c);
        ASSERT_TRUE(p);
        // Only the first 16 bytes are compared, since decryption may return padding after the
        // data.
        EXPECT_EQ(Bytes(p->begin(), p->begin() + gtk.size()), gtk);
    }
    auto wrapped = *encryptKeyData(2, kek, iv, gtk);
    // Tampering is tried on version 2 alone: AES key wrap has a built-in integrity check, while
    // version 1's RC4 would just decrypt to different bytes.
    wrapped[5] ^= 0x80;
    EXPECT_FALSE(decryptKeyData(2, kek, iv, wrapped));
    // The KDE padding (DD 00..) of a 22-byte body brings it to 24.
    auto padded = *decryptKeyData(2, kek, iv, *encryptKeyData(2, kek, iv, buildGtkKde(1, gtk)));
    // AES key wrap works in 8-byte blocks, so the plaintext comes back as a multiple of 8, and
    // findGtkKde must pick exactly the 16 key bytes out of it.
    EXPECT_EQ(padded.size(), 24u);
    auto found = findGtkKde(padded);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->index, 1);
    EXPECT_EQ(found->key, gtk);
}

TEST(KeyData, ElementParsingStopsAtEveryCut) {
    // Pairwise and group ciphers differ on purpose, so a parser that swapped them would be caught.
    const Bytes rsn = buildSecurityElement(KeyProtocol::kRsn, KeyCipher::kCcmp, KeyCipher::kTkip, true);
    const Bytes wpa = buildSecurityElement(KeyProtocol::kWpa, KeyCipher::kTkip, KeyCipher::kTkip, true);
    auto r = findSecurityElement(rsn);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->group, KeyCipher::kTkip);
    EXPECT_EQ(r->pairwise, std::vector{KeyCipher::kCcmp});
    ASSERT_TRUE(findSecurityElement(wpa));
    EXPECT_EQ(findSecurityElement(wpa)->protocol, KeyProtocol::kWpa);
    // Cuts run from the empty input to one byte short; the full length is left out because it
    // parses, as shown above.
    for (std::size_t cut = 0; cut < rsn.size(); ++cut)
        EXPECT_FALSE(findSecurityElement(ByteView(rsn).first(cut))) << cut;
    Bytes huge = rsn;
    // Bytes 0 to 7 hold the element header, version and group suite. With both count bytes at 0xFF
    // the element claims 65535 suites of 4 bytes each, far beyond its end.
    huge[8] = 0xFF;  // pairwise count 0x??FF: more suites than bytes
    huge[9] = 0xFF;
    EXPECT_FALSE(findSecurityElement(huge));
}

TEST(KeyFrames, ParserRefusesEveryTruncationAndOverlongData) {
    KeyFrame k;
    k.data = Bytes(10, 0xAB);
    const Bytes frame = buildKeyFrame(k);
    auto back = parseKeyFrame(frame);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data, k.data);
    for (std::size_t cut = 0; cut < frame.size(); ++cut)
        EXPECT_FALSE(parseKeyFrame(ByteView(frame).first(cut))) << cut;
    Bytes lying = frame;
    // After the 4-byte EAPOL header, the fixed body ends with the big-endian data length, so this
    // index is its low byte. It goes from 10 to 11 while the frame keeps its size, and the parser
    // must not read the eleventh byte.
    lying[kKeyBodyFixed + 4 - 1] = 11;  // key data length 11 of 10 bytes
    EXPECT_FALSE(parseKeyFrame(lying));
}

}  // namespace
}  // namespace zentrel::test
