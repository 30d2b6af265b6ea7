/*
 * Checks security identifiers as text and as binary, and the token queries that hand them out. The
 * token tests store a user with chosen groups through writeMachineInfo, open a token on the
 * current process and ask for the groups. The answer is one block in the caller's buffer, whose
 * entries point at SIDs inside that same block. A call with too little room reports the size
 * needed, and the caller repeats it with that size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TestMachine.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/OsVersion.h"
#include "platform/system/Sid.h"
#include "platform/system/Token.h"

namespace zentrel::sys {
namespace {

TEST(SidTest, TextFormsRoundTripAndBadOnesAreRefused) {
    // S-1-5 shows that an authority without sub-authorities is valid. An authority beyond 32 bits
    // is written in hex with twelve digits and must come back that way.
    for (const char* text : {"S-1-5-32-544", "S-1-1-0", "S-1-5-21-1004336348-1177238915-682003330-512",
                             "S-1-5", "S-1-0x010203040506-7"}) {
        SCOPED_TRACE(text);
        auto sid = parseSid(text);
        ASSERT_TRUE(sid);
        EXPECT_EQ(sidToString(*sid), text);
    }
    // 4294967296 is 2^32, one more than a sub-authority can hold, and the last text has sixteen
    // sub-authorities where fifteen is the limit.
    for (const char* bad : {"", "S", "S-1", "S-2-5-32", "X-1-5-32", "S-1-5-", "S-1-5-32-4294967296",
                            "S-1-x-1", "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseSid(bad));
    }
    auto admins = initializeSid(kNtAuthority, 2, kBuiltinDomainRid, kAliasRidAdmins);
    ASSERT_TRUE(admins);
    EXPECT_TRUE(equalSid(*admins, *parseSid("S-1-5-32-544")));
    // The three unequal ones differ in one place each: the last sub-authority, the number of
    // sub-authorities, and the authority.
    EXPECT_FALSE(equalSid(*admins, *parseSid("S-1-5-32-545")));
    EXPECT_FALSE(equalSid(*admins, *parseSid("S-1-5-32")));
    EXPECT_FALSE(equalSid(*admins, *parseSid("S-1-16-32-544")));
    // Eight bytes of revision, count and authority, then four for each sub-authority: 8 + 2 * 4 =
    // 16.
    EXPECT_EQ(sidLength(*admins), 16u);
}

class TokenTest : public test::MachineTest {
protected:
    // Group i gets a SID ending in 1000 + i and the attributes i, so a swapped or shifted entry
    // shows. The clear keeps groups that a new MachineInfo may bring out of the count.
    void setGroups(std::size_t count, bool fail = false) {
        MachineInfo info;
        info.user.groups.clear();
        for (std::size_t i = 0; i < count; ++i)
            info.user.groups.push_back(
                {"S-1-5-21-1-2-3-" + std::to_string(1000 + i), static_cast<std::uint32_t>(i)});
        info.user.failTokenQuery = fail;
        writeMachineInfo(info);
    }
};

TEST_F(TokenTest, GroupQueryReportsTheSizeItNeedsAndFillsTheLayout) {
    // Each of these SIDs has five sub-authorities and takes 28 bytes, so 40 of them need 1120 and
    // cannot fit the first buffer of 1024.
    setGroups(40);
    Token token;
    ASSERT_EQ(openProcessToken(currentProcess(), kTokenQuery, token), kOk);
    std::vector<std::uint8_t> buf(1024);
    std::uint32_t needed = 0;
    ASSERT_EQ(getTokenInformation(token, kTokenGroupsClass, buf.data(), 1024, &needed), kInsufficientBuffer);
    ASSERT_GT(needed, 1024u);
    buf.assign(needed, 0);
    // One byte too few is still refused, while the exact size is accepted below.
    ASSERT_EQ(getTokenInformation(token, kTokenGroupsClass, buf.data(), needed - 1, &needed),
              kInsufficientBuffer);
    ASSERT_EQ(getTokenInformation(token, kTokenGroupsClass, buf.data(), needed, &needed), kOk);

    const auto* groups = reinterpret_cast<const TokenGroups*>(buf.data());
    ASSERT_EQ(groups->groupCount, 40u);
    for (std::uint32_t i = 0; i < 40; ++i) {
        const auto* sid = reinterpret_cast<const std::uint8_t*>(groups->groups[i].sid);
        // The pointers lead into buf, so the entries are valid only as long as buf is neither
        // freed nor resized.
        ASSERT_GE(sid, buf.data());
        ASSERT_LE(sid + sidLength(*groups->groups[i].sid), buf.data() + needed);
        EXPECT_EQ(sidToString(*groups->groups[i].sid), "S-1-5-21-1-2-3-" + std::to_string(1000 + i));
        EXPECT_EQ(groups->groups[i].attributes, i);
    }
}

TEST_F(TokenTest, RefusalsUseTheHostCodes) {
    setGroups(2);
    std::uint8_t buf[256];
    std::uint32_t needed = 0;
    Token closed;
    EXPECT_EQ(getTokenInformation(closed, kTokenGroupsClass, buf, sizeof buf, &needed), kInvalidHandle);
    EXPECT_EQ(openProcessToken(reinterpret_cast<void*>(8), kTokenQuery, closed), kInvalidHandle);

    Token noQuery;
    // Opening without query access succeeds; the lack of it shows at the query.
    ASSERT_EQ(openProcessToken(currentProcess(), 0, noQuery), kOk);
    EXPECT_EQ(getTokenInformation(noQuery, kTokenGroupsClass, buf, sizeof buf, &needed), kAccessDenied);

    Token token;
    ASSERT_EQ(openProcessToken(currentProcess(), kTokenQuery, token), kOk);
    EXPECT_EQ(getTokenInformation(token, 1, buf, sizeof buf, &needed), kInvalidParameter);
    // No buffer and a length of 0 is the way to ask for the size alone.
    EXPECT_EQ(getTokenInformation(token, kTokenGroupsClass, nullptr, 0, &needed), kInsufficientBuffer);
    EXPECT_GT(needed, 0u);

    // The failure switch acts on the query, so the token itself still opens.
    setGroups(2, true);
    Token failing;
    ASSERT_EQ(openProcessToken(currentProcess(), kTokenQuery, failing), kOk);
    EXPECT_EQ(getTokenInformation(failing, kTokenGroupsClass, buf, sizeof buf, &needed), kAccessDenied);
}

}  // namespace
}  // namespace zentrel::sys
