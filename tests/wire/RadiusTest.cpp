// The RADIUS codec: attributes in and out, the authenticators both ways, EAP-Message over several
// attributes, and the MS-MPPE keys as FreeRADIUS sends them.
#include <gtest/gtest.h>

#include "Hex.h"
#include "wire/Radius.h"

namespace zentrel::test {
namespace {

using namespace wire;
using namespace wire::radius;

// An Access-Accept that FreeRADIUS 3.2 sent for a PAP request with the request authenticator
// 40 41 .. 4f and the secret "testing123secret", its user given MS-MPPE-Recv-Key 00 01 .. 1f and
// MS-MPPE-Send-Key 20 21 .. 3f. (RFC 2548 gives the construction without a worked example.)
const Bytes kAccept = unhex(
    "020700882ec3ed5fd0494ca55c56317714e75fce1a3a00000137113485bf52ef60e9aac56bec5b77447be14260176c5cd52041901daa"
    "32e32062c54a7cde900916d45a0d23ae2d7bd1ee4f0cf1201a3a00000137103488c87d32d619c8ec32b7f6b08d9ec37b636ad07325dd"
    "a3e9d6739562aa8be454088ae3728820f63f0d984b114ac8b3cef8b5");
// A response does not carry the authenticator of its request, so it has to be supplied separately,
// both to verify the packet and to decrypt the keys in it.
const Bytes kRequestAuthenticator = counting(0x40, 16);
constexpr const char* kSecret = "testing123secret";

// Follows the path a client takes: verify the datagram as a whole, parse it, pick out the two
// vendor attributes, and decrypt each with the shared secret and the request authenticator.
TEST(MppeKeys, FreeRadiusAcceptDecryptsToTheKeysItWasGiven) {
    ASSERT_TRUE(verifyResponse(kAccept, kRequestAuthenticator, kSecret));
    auto p = parse(kAccept);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->code, kAccessAccept);
    auto recv = vendorAttribute(*p, kVendorMicrosoft, kMsMppeRecvKey);
    auto send = vendorAttribute(*p, kVendorMicrosoft, kMsMppeSendKey);
    // Both lookups may come back empty, and they are dereferenced below, so the test has to stop
    // here if either is missing.
    ASSERT_TRUE(recv && send);
    EXPECT_EQ(decryptMppeKey(*recv, kSecret, kRequestAuthenticator), counting(0x00, 32));
    EXPECT_EQ(decryptMppeKey(*send, kSecret, kRequestAuthenticator), counting(0x20, 32));
    // Under another secret or request the same bytes give garbage or nothing, never the key.
    EXPECT_NE(decryptMppeKey(*recv, "other-secret", kRequestAuthenticator), counting(0x00, 32));
    EXPECT_NE(decryptMppeKey(*recv, kSecret, counting(0x41, 16)), counting(0x00, 32));
}

TEST(MppeKeys, MalformedValuesAreRefused) {
    const Bytes good = encryptMppeKey(counting(0, 32), 0x1234, kSecret, kRequestAuthenticator);
    // Two salt bytes, then the ciphertext: one length byte and 32 key bytes make 33, padded to the
    // next multiple of 16, which is 48.
    EXPECT_EQ(good.size(), 2u + 48u);
    // The salt passed in was 0x1234, whose top bit is clear, so the encryption itself must set it:
    // 0x12 becomes 0x92.
    EXPECT_EQ(good[0] & 0x80, 0x80);  // the salt's high bit
    EXPECT_EQ(decryptMppeKey(good, kSecret, kRequestAuthenticator), counting(0, 32));
    Bytes noSaltBit = good;
    noSaltBit[0] &= 0x7F;
    EXPECT_FALSE(decryptMppeKey(noSaltBit, kSecret, kRequestAuthenticator));
    // The three cases from here: 47 bytes of ciphertext, which is no whole number of 16-byte
    // blocks; a salt with no ciphertext after it; and a request authenticator one byte short.
    EXPECT_FALSE(decryptMppeKey(Bytes(good.begin(), good.end() - 1), kSecret, kRequestAuthenticator));
    EXPECT_FALSE(decryptMppeKey(Bytes(good.begin(), good.begin() + 2), kSecret, kRequestAuthenticator));
    EXPECT_FALSE(decryptMppeKey(good, kSecret, counting(0, 15)));
}

TEST(RadiusPacket, RequestCarriesAMessageAuthenticatorTheServerChecks) {
    Packet p;
    p.code = kAccessRequest;
    p.id = 9;
    // The temporary vector lives until the end of this statement, so its iterator stays valid for
    // the copy.
    std::copy_n(counting(0x10, 16).begin(), 16, p.authenticator.begin());
    p.add(kUserName, "alice").add32(kNasPortType, kNasPortTypeWireless);
    // An attribute's length byte counts its own two header bytes and so leaves at most 253 for the
    // value. The 600 bytes must therefore be split, and eapMessage must join the pieces in order.
    addEapMessage(p, counting(0, 600));
    // The test adds no Message-Authenticator itself. The one found after parsing was put there by
    // buildRequest.
    const Bytes d = buildRequest(p, kSecret);
    auto back = parse(d);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->find(kMessageAuthenticator));
    EXPECT_EQ(back->find(kMessageAuthenticator)->size(), 16u);
    EXPECT_EQ(eapMessage(*back), counting(0, 600));
    int pieces = 0;
    for (const auto& a : back->attributes) pieces += a.type == kEapMessage;
    EXPECT_EQ(pieces, 3);  // 253 + 253 + 94
    EXPECT_EQ(*back->find(kUserName), Bytes({'a', 'l', 'i', 'c', 'e'}));
    // The number 19 goes out as four bytes, the most significant first.
    EXPECT_EQ(*back->find(kNasPortType), Bytes({0, 0, 0, 19}));
}

TEST(RadiusPacket, ResponsesAreCheckedAgainstTheRequestAndTheSecret) {
    Packet r;
    r.code = kAccessChallenge;
    r.id = 9;
    addEapMessage(r, counting(1, 40));
    r.add(kState, counting(0x70, 8));
    const Bytes request = counting(0x10, 16);
    // The last argument asks for a Message-Authenticator. The same packet is built without one
    // further down.
    const Bytes d = buildResponse(r, request, kSecret, true);
    EXPECT_TRUE(verifyResponse(d, request, kSecret));
    EXPECT_FALSE(verifyResponse(d, request, "wrong"));
    EXPECT_FALSE(verifyResponse(d, counting(0x11, 16), kSecret));
    // Flips one bit at a time in the identifier, in the first byte of the response authenticator,
    // inside the first attribute's value (which starts at 22, after the 20-byte header and two
    // attribute bytes), and in the last byte.
    for (std::size_t at : {std::size_t{1}, std::size_t{4}, std::size_t{25}, d.size() - 1}) {
        Bytes t = d;
        t[at] ^= 0x01;
        EXPECT_FALSE(verifyResponse(t, request, kSecret)) << at;
    }
    // EAP without a Message-Authenticator is not taken, even with a right response authenticator.
    EXPECT_FALSE(verifyResponse(buildResponse(r, request, kSecret, false), request, kSecret));
    // With the EAP-Message gone, the response authenticator alone is enough. This shows that the
    // refusal above comes from the EAP rule and not from the missing attribute as such.
    r.attributes.clear();
    EXPECT_TRUE(verifyResponse(buildResponse(r, request, kSecret, false), request, kSecret));
}

TEST(RadiusPacket, ParserRefusesWhatDoesNotFit) {
    Packet p;
    p.code = kAccessAccept;
    p.add(kReplyMessage, "ok");
    const Bytes good = build(p);
    ASSERT_TRUE(parse(good));
    struct Case {
        const char* name;
        Bytes d;
    };
    // Changes one byte of the good packet, which is 24 bytes long: 20 of header, then type, length
    // and "ok". Offset 3 is the low byte of the packet length and offset 21 the attribute's
    // length, so a 5 there would reach to 25, one past the end.
    auto with = [&](std::size_t at, std::uint8_t v) {
        Bytes d = good;
        d[at] = v;
        return d;
    };
    const Case bad[] = {
        {"short header", Bytes(good.begin(), good.begin() + 19)},
        {"length past the datagram", with(3, static_cast<std::uint8_t>(good.size() + 1))},
        {"length below the header", with(3, 19)},
        {"attribute length 0", with(21, 0)},
        {"attribute length 1", with(21, 1)},
        {"attribute past the length", with(21, 5)},
    };
    for (const Case& c : bad) EXPECT_FALSE(parse(c.d)) << c.name;
    Bytes padded = good;
    padded.push_back(0xEE);  // past the length: padding, ignored
    ASSERT_TRUE(parse(padded));
    EXPECT_EQ(parse(padded)->attributes.size(), 1u);
    // The buffer is longer than the length it declares, so the packet cannot be refused for
    // running past the datagram. Bytes 2 and 3 hold that length, high byte first.
    Bytes huge(kMaxPacket + 20, 0);
    huge[2] = static_cast<std::uint8_t>((kMaxPacket + 1) >> 8);
    huge[3] = static_cast<std::uint8_t>(kMaxPacket + 1);
    EXPECT_FALSE(parse(huge));
}

TEST(RadiusPacket, VendorAttributesAreFoundByVendorAndType) {
    Packet p;
    // Two near misses come before the right attribute: the same type under another vendor, and
    // another type under the same vendor. A lookup that compared only one of the two would return
    // the wrong bytes.
    addVendorAttribute(p, 9, kMsMppeRecvKey, Bytes{1, 2});
    addVendorAttribute(p, kVendorMicrosoft, 1, Bytes{3});
    addVendorAttribute(p, kVendorMicrosoft, kMsMppeRecvKey, Bytes{4, 5, 6});
    auto back = parse(build(p));
    ASSERT_TRUE(back);
    EXPECT_EQ(vendorAttribute(*back, kVendorMicrosoft, kMsMppeRecvKey), Bytes({4, 5, 6}));
    EXPECT_FALSE(vendorAttribute(*back, kVendorMicrosoft, kMsMppeSendKey));
}

}  // namespace
}  // namespace zentrel::test
