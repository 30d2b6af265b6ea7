/*
 * Checks how the description of a simulated computer, kept as machine.json in the machine
 * directory, is read, cached and turned into answers. A test puts facts on disk as raw text or
 * through writeMachineInfo, then asks machineInfo, getVersionEx, isWow64Process or
 * checkMachineDir. Reads go through a cache, so text written straight to the file is seen after
 * invalidateMachineInfo or a change of directory, while writeMachineInfo needs no such step. Tests
 * that point setMachineDir elsewhere set it back before they end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "TestMachine.h"
#include "platform/system/Machine.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/OsVersion.h"

namespace zentrel::sys {
namespace {

class MachineInfoTest : public test::MachineTest {
protected:
    // Puts any text on disk, even broken JSON. The stream is a temporary, so it is flushed and
    // closed at the end of its statement; the invalidation has to follow that, or a read could
    // cache unfinished content.
    void writeRaw(const std::string& text) {
        std::ofstream(machine() / "machine.json") << text;
        invalidateMachineInfo();
    }
};

TEST_F(MachineInfoTest, MissingFileGivesDefaultsWithoutError) {
    MachineInfo info = machineInfo();
    EXPECT_EQ(machineInfoError(), "");
    // Platform 2 with version 5.1 is the default set. Other tests take a major of 5 as the sign
    // that no file was used.
    EXPECT_EQ(info.os.platformId, 2u);
    EXPECT_EQ(info.os.major, 5u);
    EXPECT_EQ(info.os.minor, 1u);
    EXPECT_FALSE(info.wow64);
    EXPECT_FALSE(userIsAdministrator());
}

TEST_F(MachineInfoTest, BadFileGivesWholeDefaultsAndNamesTheFile) {
    // inError is a fragment that the message must contain, so a row pins which member is blamed
    // and not the whole wording. The productType of 300 is over 255, the most that the one-byte
    // field of the version record holds.
    const struct {
        const char* text;
        const char* inError;
    } cases[] = {
        {"{not json", "not valid JSON"},
        {"[1,2]", "top level"},
        {R"({"os": {"major": 6}, "wow64": "yes"})", "\"wow64\""},
        {R"({"os": {"major": -1}})", "\"major\""},
        {R"({"os": {"productType": 300}})", "\"productType\""},
        {R"({"user": {"groups": ["S-1-5-32-544", "administrators"]}})", "administrators"},
        {R"({"user": {"groups": "S-1-5-32-544"}})", "\"groups\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeRaw(c.text);
        MachineInfo info = machineInfo();
        const std::string err = machineInfoError();
        EXPECT_NE(err.find("machine.json"), std::string::npos) << err;
        EXPECT_NE(err.find(c.inError), std::string::npos) << err;
        // Never a mix: a valid member before the faulty one is not taken either.
        EXPECT_EQ(info.os.major, 5u);
        // The sixth row lists the administrators group before its faulty entry, so a partial load
        // would make this true.
        EXPECT_FALSE(userIsAdministrator());
    }
}

TEST_F(MachineInfoTest, WrittenFactsReadBackAndProductSettingsKeepNonText) {
    MachineInfo info;
    // The values are positional, so a member inserted into the struct shifts them: the ninth is
    // productType and the tenth failExtended, both read back below.
    info.os = {2, 6, 1, 7601, "Service Pack 1", 1, 0, 0x300, 3, true, false};
    info.wow64 = true;
    info.user.name = "admin";
    info.user.groups = {{"S-1-1-0", 7}, {"S-1-5-32-544", 16}};
    info.product["webAddress"] = "http://www.zentrel.example/";
    ASSERT_TRUE(writeMachineInfo(info));
    MachineInfo back = machineInfo();
    EXPECT_EQ(machineInfoError(), "");
    EXPECT_EQ(back.os.build, 7601u);
    EXPECT_EQ(back.os.productType, 3);
    EXPECT_TRUE(back.os.failExtended);
    EXPECT_TRUE(back.wow64);
    ASSERT_EQ(back.user.groups.size(), 2u);
    // 16 differs from the 7 that a group without attributes gets, so it can only have come from
    // the file.
    EXPECT_EQ(back.user.groups[1].attributes, 16u);
    EXPECT_TRUE(userIsAdministrator());
    EXPECT_EQ(productSetting("webAddress"), "http://www.zentrel.example/");
    EXPECT_EQ(productSetting("missing"), std::nullopt);

    // Product values that are not text come back as compact JSON: 246 as "246", and the array
    // without the space after its comma.
    writeRaw(R"({"product": {"logo": 246, "flags": [1, 2]}, "user": {"groups": [{"sid": "S-1-5-32-544"}]}})");
    EXPECT_EQ(productSetting("logo"), "246");
    EXPECT_EQ(productSetting("flags"), "[1,2]");
    EXPECT_EQ(machineInfo().user.groups.at(0).attributes, 7u);
}

TEST_F(MachineInfoTest, CacheFollowsTheMachineDirectory) {
    writeRaw(R"({"os": {"major": 6}})");
    EXPECT_EQ(machineInfo().os.major, 6u);
    // Without invalidation a change on disk is not seen...
    std::ofstream(machine() / "machine.json") << R"({"os": {"major": 4}})";
    EXPECT_EQ(machineInfo().os.major, 6u);
    // ...but another machine directory is a different computer.
    test::TempDir other;
    setMachineDir(other.path());
    // The new directory holds no machine.json, so the defaults answer.
    EXPECT_EQ(machineInfo().os.major, 5u);
    setMachineDir(machine());
    // Coming back reads the file again instead of reviving the cached 6, so the 4 written above
    // shows up.
    EXPECT_EQ(machineInfo().os.major, 4u);
}

TEST_F(MachineInfoTest, VersionRecordHonoursTheSizeAndTheFailureSwitches) {
    MachineInfo info;
    info.os = {2, 5, 2, 3790, "Service Pack 1", 1, 0, 0, 1, false, false};
    writeMachineInfo(info);

    OsVersionInfoEx v{};
    v.size = 100;
    EXPECT_EQ(getVersionEx(&v), kInvalidParameter);
    EXPECT_EQ(getVersionEx(nullptr), kInvalidParameter);

    // The fill marks each byte, so a field that the call leaves alone still reads 0xAB. It
    // overwrites size as well, which is why size is set afterwards.
    std::memset(&v, 0xAB, sizeof v);
    v.size = kOsVersionInfoSize;
    ASSERT_EQ(getVersionEx(&v), kOk);
    EXPECT_EQ(v.buildNumber, 3790u);
    EXPECT_STREQ(v.csdVersion, "Service Pack 1");
    EXPECT_EQ(v.productType, 0xAB) << "the basic form must not write the extended tail";

    v.size = kOsVersionInfoExSize;
    ASSERT_EQ(getVersionEx(&v), kOk);
    EXPECT_EQ(v.productType, 1);
    EXPECT_EQ(v.servicePackMajor, 1);

    // v.size still asks for the extended record, which this switch refuses; the basic size goes on
    // working until failBasic is set too.
    info.os.failExtended = true;
    writeMachineInfo(info);
    EXPECT_EQ(getVersionEx(&v), kGenFailure);
    v.size = kOsVersionInfoSize;
    EXPECT_EQ(getVersionEx(&v), kOk);
    info.os.failBasic = true;
    writeMachineInfo(info);
    EXPECT_EQ(getVersionEx(&v), kGenFailure);
}

TEST_F(MachineInfoTest, Wow64AndRedirectionFollowTheMachine) {
    // -1 is neither answer, so the 0 below proves that the call wrote its result.
    int wow = -1;
    EXPECT_EQ(isWow64Process(currentProcess(), &wow), kOk);
    EXPECT_EQ(wow, 0);
    EXPECT_EQ(isWow64Process(reinterpret_cast<void*>(0x1234), &wow), kInvalidHandle);
    EXPECT_FALSE(wow64EnableFsRedirection(false)) << "a native process has no redirection";

    MachineInfo info;
    info.wow64 = true;
    writeMachineInfo(info);
    EXPECT_EQ(isWow64Process(currentProcess(), &wow), kOk);
    EXPECT_EQ(wow, 1);
    // Redirection starts out on for a wow64 process. The result of the switch call tells that it
    // could be done, not the former or new state: it is true for turning off and for turning on.
    EXPECT_TRUE(fsRedirectionActive());
    EXPECT_TRUE(wow64EnableFsRedirection(false));
    EXPECT_FALSE(fsRedirectionActive());
    EXPECT_TRUE(wow64EnableFsRedirection(true));
    EXPECT_TRUE(fsRedirectionActive());
}

// What every program but `zentrel-sim init` checks at start: never a directory made on the fly,
// never a damaged machine.json quietly replaced by the defaults.
TEST_F(MachineInfoTest, MachineDirCheckTellsWhatIsWrongAndWhatToRun) {
    const auto dir = machine();
    // The rows run in order on one directory. The last three rewrite the same machine.json, ending
    // with an empty object, which is enough to be usable.
    struct Case {
        std::function<void()> make;
        std::filesystem::path pointAt;
        bool usable, damaged;
        std::string problem, advice;
    } cases[] = {
        {[] {}, dir / "typo", false, false, "the machine directory " + (dir / "typo").string() + " does not exist",
         "zentrel-sim init"},
        {[&] { std::ofstream(dir / "file") << "x"; }, dir / "file", false, false, "is not a directory",
         "zentrel-sim init"},
        {[&] { std::filesystem::create_directory(dir / "bare"); }, dir / "bare", false, false, "has no machine.json",
         "zentrel-sim init"},
        {[&] { std::ofstream(dir / "machine.json") << "{\"wow64\": 1}"; }, dir, false, true,
         (dir / "machine.json").string() + ": \"wow64\" must be true or false", "zentrel-sim init --force"},
        {[&] { std::ofstream(dir / "machine.json") << "{oops"; }, dir, false, true, "not valid JSON (parse error at line 1",
         "--force"},
        {[&] { std::ofstream(dir / "machine.json") << "{}"; }, dir, true, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointAt.string() + " " + c.problem);
        c.make();
        setMachineDir(c.pointAt);
        const MachineDirCheck r = checkMachineDir();
        EXPECT_EQ(r.usable, c.usable);
        EXPECT_EQ(r.damaged, c.damaged);
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
        EXPECT_NE(r.advice.find(c.advice), std::string::npos) << r.advice;
        // The search for "zentrel-sim init" also matches advice that goes on with --force, so its
        // absence is checked separately where there is no damaged file to overwrite.
        if (!c.usable && !c.damaged) {
            EXPECT_EQ(r.advice.find("--force"), std::string::npos) << r.advice;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "typo"));
    setMachineDir(dir);
}

}  // namespace
}  // namespace zentrel::sys
