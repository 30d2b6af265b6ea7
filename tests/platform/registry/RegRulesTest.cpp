/*
 * Checks the rules that turn stored bytes into text and numbers, and those for writing them back.
 * Text can be read straight from a key or from a KeyValues set that loads the key's values at
 * once, and the tests hold both routes to the same results. Numbers pass through the text rules
 * first and then through parseLenientInt, so a value too long for text has no number either. A
 * failed read leaves the caller's variable alone, which is why the tests fill it with a default
 * beforehand.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "RegTestSupport.h"
#include "platform/registry/RegRules.h"

namespace zentrel::test {
namespace {

using namespace std::string_literals;
using RegRulesTest = HiveTest;

TEST_F(RegRulesTest, ReadTextTakesAtMost127BytesWithOrWithoutTerminator) {
    reg::Key k = create("Rules");
    // The limit applies to the text, not to the stored size. 127 characters plus a NUL make 128
    // bytes and are read, while 128 characters without a NUL are refused. Another 128 bytes, "ab",
    // a NUL and 125 more, give "ab".
    struct Case {
        const char* what;
        std::uint32_t type;
        std::string data;
        bool found;
        std::string text;
    } cases[] = {
        {"no terminator", reg::kSz, "abc", true, "abc"},
        {"terminator", reg::kSz, "abc\0"s, true, "abc"},
        {"text ends at the first NUL", reg::kSz, "ab\0cd"s, true, "ab"},
        {"empty", reg::kSz, "", true, ""},
        {"127 characters", reg::kSz, std::string(127, 'x'), true, std::string(127, 'x')},
        {"127 characters and terminator", reg::kSz, std::string(127, 'x') + '\0', true,
         std::string(127, 'x')},
        {"128 characters", reg::kSz, std::string(128, 'x'), false, ""},
        {"129 bytes ending in NUL", reg::kSz, std::string(128, 'x') + '\0', false, ""},
        {"128 bytes with an early NUL", reg::kSz, "ab"s + '\0' + std::string(125, 'x'), true, "ab"},
        {"stored type is ignored", reg::kBinary, "12", true, "12"},
        {"dword bytes", reg::kDword, "\x31\x00\x00\x00"s, true, "1"},
    };
    // The key read value by value, and all its values read at once: the same rules.
    for (const auto& c : cases) {
        ASSERT_EQ(put(k, "v", c.type, c.data), reg::kSuccess);
        // Each case overwrites "v", so a new set is loaded to see the new data.
        reg::KeyValues values;
        ASSERT_TRUE(values.load(k)) << c.what;
        std::string out = "default", fromSet = "default";
        EXPECT_EQ(reg::readText(k, "v", out), c.found) << c.what;
        EXPECT_EQ(values.readText("V", fromSet), c.found) << c.what;  // names without case
        EXPECT_EQ(out, c.found ? c.text : "default") << c.what;
        EXPECT_EQ(fromSet, out) << c.what;
    }
    // The blank is skipped and the number ends at the x, giving -12.
    ASSERT_EQ(put(k, "n", reg::kSz, " -12x"), reg::kSuccess);
    reg::KeyValues values;
    ASSERT_TRUE(values.load(k));
    int n = 5;
    EXPECT_TRUE(values.readInt("n", n));
    EXPECT_EQ(n, -12);
    std::string out = "default";
    EXPECT_FALSE(reg::readText(k, "missing", out));
    EXPECT_FALSE(values.readText("missing", out));
    EXPECT_FALSE(values.readInt("missing", n));
    EXPECT_EQ(out, "default");
    EXPECT_EQ(n, -12);
    // A key that is gone reads as nothing.
    ASSERT_EQ(reg::deleteTree(root_, "Rules"), reg::kSuccess);
    // The earlier load had found "v". After the failed load it must be gone, so old values are not
    // served for a deleted key.
    EXPECT_FALSE(values.load(k));
    EXPECT_FALSE(values.readText("v", out));
}

// Leading white space and one sign are accepted, then digits up to the first other character. So
// "0x1f" gives 0, "- 5" gives 0 because the sign is not followed by a digit, and numbers out of
// range stop at INT_MAX or INT_MIN.
TEST(RegRules, ParseLenientInt) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},
        {"42", 42},
        {"  \t\n 7", 7},
        {"-17x", -17},
        {"+5", 5},
        {"abc", 0},
        {"- 5", 0},
        {"12 34", 12},
        {"0x1f", 0},
        {"2347\r\n", 2347},
        {"-0", 0},
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(reg::parseLenientInt(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(RegRulesTest, WritesCarryNoTerminatorAndMissingNumbersKeepTheDefault) {
    reg::Key k = create("Rules");
    ASSERT_EQ(reg::writeText(k, "SSID", "home"), reg::kSuccess);
    ASSERT_EQ(reg::writeInt(k, "RtsThresh", -2347), reg::kSuccess);
    std::uint32_t type = 0;
    EXPECT_EQ(get(k, "SSID", &type), "home");
    EXPECT_EQ(type, reg::kSz);
    EXPECT_EQ(get(k, "RtsThresh"), "-2347");

    int value = 99;
    EXPECT_TRUE(reg::readInt(k, "RtsThresh", value));
    EXPECT_EQ(value, -2347);
    EXPECT_TRUE(reg::readInt(k, "SSID", value));  // present but not a number: 0
    EXPECT_EQ(value, 0);
    value = 99;
    EXPECT_FALSE(reg::readInt(k, "Channel", value));
    EXPECT_EQ(value, 99);
    // 200 digits are over the text limit, so this reads as missing and keeps 99 instead of being
    // clamped to INT_MAX.
    ASSERT_EQ(reg::writeText(k, "Long", std::string(200, '7')), reg::kSuccess);
    EXPECT_FALSE(reg::readInt(k, "Long", value));
    EXPECT_EQ(value, 99);
}

}  // namespace
}  // namespace zentrel::test
