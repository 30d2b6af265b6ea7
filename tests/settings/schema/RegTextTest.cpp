#include <gtest/gtest.h>

#include "settings/RegText.h"

namespace {

TEST(RegText, ChannelTexts) {
    const struct {
        int channel;
        const char* text;
    } cases[] = {{208, "J8"}, {212, "J12"}, {216, "J16"}, {6, "6"}, {200, "200"}, {-1, "-1"}, {165, "165"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ChannelToText(c.channel), c.text);
        EXPECT_EQ(ChannelTextToStored(ChannelToText(c.channel)), std::to_string(c.channel));
    }
    // Only the exact texts are translated; anything else is stored as typed.
    for (const char* text : {"j8", " J8", "J8 ", "J 8", "J08", "J", "", "11", "abc"}) {
        EXPECT_EQ(ChannelTextToStored(text), text);
    }
}

TEST(RegText, AsciiWepKeys) {
    EXPECT_EQ(WepAsciiToHex("ABCDE"), "4142434445");
    EXPECT_EQ(WepHexToAscii("4142434445"), "ABCDE");
    // A character above 127 gives its two digits like any other.
    const std::string high =
        "a\xE9\x80\xFF"
        "z";
    EXPECT_EQ(WepAsciiToHex(high), "61e980ff7a");
    EXPECT_EQ(WepHexToAscii(WepAsciiToHex(high)), high);
    const std::string thirteen = "0123456789abc";
    EXPECT_EQ(WepAsciiToHex(thirteen).size(), 26u);
    EXPECT_EQ(WepHexToAscii(WepAsciiToHex(thirteen)), thirteen);
    EXPECT_EQ(WepHexToAscii("6A6B6C6D6E"), "jklmn");  // upper-case digits are read too
    // Lengths other than 10 and 26, and non-digits, give an empty ASCII key.
    for (const char* hex : {"", "41", "414243444", "41424344454", "4142434445464748494a4b4c", "41424344zz"}) {
        EXPECT_EQ(WepHexToAscii(hex), "") << hex;
    }
    EXPECT_EQ(WepAsciiToHex(""), "");
    // An embedded NUL survives the round trip.
    const std::string withNul("ab\0de", 5);
    EXPECT_EQ(WepHexToAscii(WepAsciiToHex(withNul)), withNul);
}

TEST(RegText, CertificateHashes) {
    std::vector<std::uint8_t> hash(20);
    for (int i = 0; i < 20; ++i) hash[i] = static_cast<std::uint8_t>(i * 13 + 0xA0);
    const std::string text = CertHashToText(hash);
    EXPECT_EQ(text.size(), 40u);
    EXPECT_EQ(text.substr(0, 6), "a0adba");
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(CertHashFromText(text, 20, back));
    EXPECT_EQ(back, hash);

    // Only the first 2 x count digits are read.
    ASSERT_TRUE(CertHashFromText(text + "zz", 20, back));
    EXPECT_EQ(back, hash);
    ASSERT_TRUE(CertHashFromText(text, 3, back));
    EXPECT_EQ(back, std::vector<std::uint8_t>(hash.begin(), hash.begin() + 3));
    ASSERT_TRUE(CertHashFromText("A0ADBA", 3, back));
    EXPECT_EQ(back, std::vector<std::uint8_t>(hash.begin(), hash.begin() + 3));
    ASSERT_TRUE(CertHashFromText("", 0, back));
    EXPECT_TRUE(back.empty());

    // A count beyond the stored digits, a negative count or a bad digit gives no hash.
    EXPECT_FALSE(CertHashFromText(text, 21, back));
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(CertHashFromText(text, 64, back));
    EXPECT_FALSE(CertHashFromText(text, -1, back));
    EXPECT_FALSE(CertHashFromText("a0g1", 2, back));
}

}  // namespace
