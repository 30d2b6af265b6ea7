/*
 * Checks what the program finds out about its host: the OS class, whether it runs under WOW64, the
 * switch for file-system redirection and whether the user is an administrator. A test typically
 * describes a machine in a MachineInfo, writes it with writeMachineInfo, calls the function and
 * looks at its return value or at a global. The class in G_enumOsVersion is a result of
 * CheckOsVersion but an input to CheckWow64 and CheckAdministrator, so tests of those two set it
 * by hand before the call. The fixture resets these globals and restores the replaceable entry
 * points, and AdministratorTest adds a way to write token groups.
 */
#include <gtest/gtest.h>

#include "TestMachine.h"
#include "app/OsFacts.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/OsVersion.h"

namespace {

using zentrel::sys::MachineInfo;

class OsFactsTest : public zentrel::test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        G_enumOsVersion = 0;
        G_bWow64 = 0;
        G_bAdministrator = 0;
        // Kept because tests set these pointers to null to play a system without the function;
        // TearDown puts them back for the tests that follow.
        savedIsWow64_ = G_pfnIsWow64Process;
        savedRedirect_ = G_pfnWow64EnableWow64FsRedirection;
    }
    void TearDown() override {
        G_pfnIsWow64Process = savedIsWow64_;
        G_pfnWow64EnableWow64FsRedirection = savedRedirect_;
        // A test may end with redirection off, and that state is not part of the fixture, so it is
        // switched on again here.
        zentrel::sys::wow64EnableFsRedirection(true);
        MachineTest::TearDown();
    }
    // Fills in the OS facts only; everything else, such as WOW64 and the user's groups, stays at
    // its default.
    static MachineInfo os(std::uint32_t platform, std::uint32_t major, std::uint32_t minor,
                          std::uint32_t build, std::uint8_t productType) {
        MachineInfo info;
        info.os.platformId = platform;
        info.os.major = major;
        info.os.minor = minor;
        info.os.build = build;
        info.os.productType = productType;
        return info;
    }
    PfnIsWow64Process savedIsWow64_;
    PfnWow64EnableWow64FsRedirection savedRedirect_;
};

// One machine with two expected classes, because the product type is known only from the larger
// record. Version 5.2 with product type 1 is OS_WINXP64 there, but OS_WIN2003 when only the basic
// record works.
struct VersionCase {
    const char* name;
    // On 9x only the low word of the build counts. 0x040A08AE has the low word 0x08AE, which is
    // 2222, and so is 98 SE; 0x08AE0000 has the low word 0 and stays plain 98.
    std::uint32_t platform, major, minor, build;
    std::uint8_t productType;
    int withExtended;  // the class from the 156-byte record
    int withBasic;     // the class when only the 148-byte record works (product type 0)
};

// -1: the class is left as it was.
const VersionCase kVersionCases[] = {
    {"Windows 95", 1, 4, 0, 950, 0, OS_WIN95, OS_WIN95},
    {"Windows 98", 1, 4, 10, 1998, 0, OS_WIN98, OS_WIN98},
    {"Windows 98 SE", 1, 4, 10, 2222, 0, OS_WIN98SE, OS_WIN98SE},
    {"Windows 98 SE, version in the high word", 1, 4, 10, 0x040A08AE, 0, OS_WIN98SE, OS_WIN98SE},
    {"Windows 98, build 2222 only in the high word", 1, 4, 10, 0x08AE0000, 0, OS_WIN98, OS_WIN98},
    {"Windows Me", 1, 4, 90, 3000, 0, OS_WINME, OS_WINME},
    {"9x version not in the table", 1, 4, 20, 0, 0, -1, -1},
    {"9x major 3", 1, 3, 0, 0, 0, -1, -1},
    {"NT 3.51", 2, 3, 51, 1057, 1, OS_WINNT4, OS_WINNT4},
    {"NT 4", 2, 4, 0, 1381, 1, OS_WINNT4, OS_WINNT4},
    {"Windows 2000", 2, 5, 0, 2195, 1, OS_WIN2000, OS_WIN2000},
    {"Windows XP", 2, 5, 1, 2600, 1, OS_WINXP, OS_WINXP},
    {"Windows Server 2003", 2, 5, 2, 3790, 3, OS_WIN2003, OS_WIN2003},
    {"Windows XP x64", 2, 5, 2, 3790, 1, OS_WINXP64, OS_WIN2003},
    {"NT 5.3 workstation", 2, 5, 3, 1, 1, OS_LATER_WORKSTATION, OS_LATER_SERVER},
    {"Vista", 2, 6, 0, 6000, 1, OS_LATER_WORKSTATION, OS_LATER_SERVER},
    {"Server 2008", 2, 6, 0, 6001, 3, OS_LATER_SERVER, OS_LATER_SERVER},
    {"Windows 10", 2, 10, 0, 19045, 1, OS_LATER_WORKSTATION, OS_LATER_SERVER},
    {"Win32s platform", 0, 3, 10, 0, 0, -1, -1},
    {"CE platform", 3, 5, 0, 0, 0, -1, -1},
};

TEST_F(OsFactsTest, EveryOsClassFromEitherRecordSize) {
    for (const auto& c : kVersionCases) {
        for (bool basic : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (basic ? " (basic record)" : " (extended record)"));
            MachineInfo info = os(c.platform, c.major, c.minor, c.build, c.productType);
            // Makes the request with the larger record fail, so the function has to fall back to
            // the basic one.
            info.os.failExtended = basic;
            zentrel::sys::writeMachineInfo(info);
            // 77 is an arbitrary start value; finding it again shows that an unlisted version
            // wrote nothing.
            G_enumOsVersion = 77;
            CheckOsVersion();
            const int expected = basic ? c.withBasic : c.withExtended;
            EXPECT_EQ(G_enumOsVersion, expected < 0 ? 77 : expected);
        }
    }
}

TEST_F(OsFactsTest, BothRecordSizesFailingLeavesTheClass) {
    MachineInfo info = os(2, 5, 1, 2600, 1);
    info.os.failExtended = true;
    info.os.failBasic = true;
    zentrel::sys::writeMachineInfo(info);
    CheckOsVersion();
    EXPECT_EQ(G_enumOsVersion, 0);
    // A second start value, so that code which stores 0 on failure cannot pass by chance.
    G_enumOsVersion = OS_WINXP;
    CheckOsVersion();
    EXPECT_EQ(G_enumOsVersion, OS_WINXP);

    // Only the basic form failing does not matter.
    info.os.failExtended = false;
    zentrel::sys::writeMachineInfo(info);
    G_enumOsVersion = 0;
    CheckOsVersion();
    EXPECT_EQ(G_enumOsVersion, OS_WINXP);
}

// XP and Server 2003 must give 0 even though the machine reports WOW64: below the XP x64 class the
// question is not asked.
TEST_F(OsFactsTest, Wow64IsAskedOnlyFromClass10On) {
    const struct {
        int osClass;
        bool wow64Machine;
        int expected;
    } cases[] = {
        {OS_WINXP, true, 0},    {OS_WIN2003, true, 0},           {OS_WINXP64, true, 1},
        {OS_WINXP64, false, 0}, {OS_LATER_WORKSTATION, true, 1}, {OS_LATER_SERVER, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.osClass);
        MachineInfo info;
        info.wow64 = c.wow64Machine;
        zentrel::sys::writeMachineInfo(info);
        G_enumOsVersion = c.osClass;
        EXPECT_EQ(CheckWow64(), c.expected);
    }
    // The last row left a WOW64 machine of a class that gives 1, so the 0 here can only come from
    // the missing entry point.
    G_pfnIsWow64Process = nullptr;
    EXPECT_EQ(CheckWow64(), 0);
}

TEST_F(OsFactsTest, RedirectionCallsReturnWhatTheEntryPointSays) {
    EXPECT_EQ(DisableWow64FsRedirection(), 0) << "a native process has nothing to switch";
    MachineInfo info;
    info.wow64 = true;
    zentrel::sys::writeMachineInfo(info);
    EXPECT_EQ(DisableWow64FsRedirection(), 1);
    EXPECT_FALSE(zentrel::sys::fsRedirectionActive());
    EXPECT_EQ(EnableWow64FsRedirection(), 1);
    EXPECT_TRUE(zentrel::sys::fsRedirectionActive());
    // Without the entry point both calls report 0, and redirection stays on as the successful
    // enable before left it.
    G_pfnWow64EnableWow64FsRedirection = nullptr;
    EXPECT_EQ(DisableWow64FsRedirection(), 0);
    EXPECT_EQ(EnableWow64FsRedirection(), 0);
    EXPECT_TRUE(zentrel::sys::fsRedirectionActive());
}

class AdministratorTest : public OsFactsTest {
protected:
    // With fail set, the groups are still written but the query for them fails, so a test can list
    // the administrators group and yet have it go unseen.
    void setGroups(std::vector<zentrel::sys::TokenGroupFact> groups, bool fail = false) {
        MachineInfo info;
        info.user.groups = std::move(groups);
        info.user.failTokenQuery = fail;
        zentrel::sys::writeMachineInfo(info);
    }
};

// The token holds only S-1-1-0, which does not make an administrator on later systems, so the 1
// has to come from the OS class.
TEST_F(AdministratorTest, BelowWindows2000EveryoneIsAdministrator) {
    setGroups({{"S-1-1-0", 7}});
    for (int osClass : {OS_UNKNOWN, OS_WIN95, OS_WIN98, OS_WIN98SE, OS_WINME, OS_WINNT4}) {
        G_bAdministrator = 0;
        G_enumOsVersion = osClass;
        CheckAdministrator();
        EXPECT_EQ(G_bAdministrator, 1) << osClass;
    }
}

// Only the presence of S-1-5-32-544 decides. Its attributes are ignored, so 0, 0x10 and 15 all
// count, while the domain group ending in 512 does not.
TEST_F(AdministratorTest, AdministratorsAliasInTheTokenGroups) {
    const struct {
        const char* name;
        std::vector<zentrel::sys::TokenGroupFact> groups;
        bool fail;
        int expected;
    } cases[] = {
        {"standard user", {{"S-1-1-0", 7}, {"S-1-5-32-545", 7}}, false, 0},
        {"administrator", {{"S-1-1-0", 7}, {"S-1-5-32-544", 15}}, false, 1},
        {"deny-only alias still counts", {{"S-1-5-32-544", 0x10}}, false, 1},
        {"disabled alias still counts", {{"S-1-5-32-544", 0}}, false, 1},
        {"domain admins is not the alias", {{"S-1-5-21-1-2-3-512", 7}}, false, 0},
        {"query fails", {{"S-1-5-32-544", 7}}, true, 0},
        {"no groups", {}, false, 0},
    };
    for (int osClass : {OS_WIN2000, OS_WINXP, OS_WINXP64, OS_LATER_SERVER}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on class " + std::to_string(osClass));
            setGroups(c.groups, c.fail);
            G_enumOsVersion = osClass;
            // Must be cleared for each row: on a failed query the function leaves the flag alone,
            // and the "query fails" row would otherwise keep the 1 of an earlier row.
            G_bAdministrator = 0;
            CheckAdministrator();
            EXPECT_EQ(G_bAdministrator, c.expected);
        }
    }
}

// The administrators group is the last of 201 entries, so a fixed buffer or a list cut short would
// miss it.
TEST_F(AdministratorTest, LargeGroupListIsReadWithTheSizeAsked) {
    std::vector<zentrel::sys::TokenGroupFact> groups;
    for (int i = 0; i < 200; ++i) groups.push_back({"S-1-5-21-9-8-7-" + std::to_string(1000 + i), 7});
    groups.push_back({"S-1-5-32-544", 7});
    setGroups(groups);
    G_enumOsVersion = OS_WINXP;
    CheckAdministrator();
    EXPECT_EQ(G_bAdministrator, 1);
}

// Starts from 1, since with 0 a flag left alone could not be told from one that was cleared.
TEST_F(AdministratorTest, FailuresLeaveTheFlagAsItWas) {
    setGroups({{"S-1-5-32-544", 7}}, true);
    G_enumOsVersion = OS_WINXP;
    G_bAdministrator = 1;
    CheckAdministrator();
    EXPECT_EQ(G_bAdministrator, 1);
}

}  // namespace
