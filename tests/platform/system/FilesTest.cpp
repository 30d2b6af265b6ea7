/*
 * Checks how Windows-style paths, file lookups and version records map onto host files in the test
 * machine's directory. Tests place files either by host path through put or by Windows path
 * through writeVersionedFile, then read them back with Windows paths, which hostPath translates.
 * The machine record written by writeMachineInfo steers the result: the platform picks the system
 * directory, wow64 turns on redirection, and module names the running program. The parser for
 * version records is tested alone, without a machine.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestMachine.h"
#include "platform/system/Files.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/OsVersion.h"

namespace zentrel::sys {
namespace {

class FilesTest : public test::MachineTest {
protected:
    // Takes a path relative to the machine directory and writes it directly, without hostPath, so
    // the lookup under test can't hide its own mistakes. Binary mode keeps the size equal to the
    // content's length.
    void put(const std::filesystem::path& rel, const std::string& content) {
        auto p = machine() / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
};

// Both system32 and SYSTEM lead to the one host directory "system", and slashes of either kind,
// even doubled, separate parts. Dot parts, a colon inside a name, relative paths and places
// outside the mapped directories are refused instead of being normalized.
TEST_F(FilesTest, SystemPathsMapIntoTheMachineDirectory) {
    const struct {
        const char* windowsPath;
        const char* host;  // relative to the machine directory; null: refused
    } cases[] = {
        {"C:\\WINDOWS\\system32\\drivers\\qb50.sys", "system/drivers/qb50.sys"},
        {"c:\\windows\\SYSTEM32\\drivers\\qb50.sys", "system/drivers/qb50.sys"},
        {"C:\\WINDOWS\\SYSTEM\\qb509x.sys", "system/qb509x.sys"},
        {"C:/WINDOWS/system32//drivers/x.sys", "system/drivers/x.sys"},
        {"C:\\Program Files\\Zentrel\\Wireless Client Utility\\QuToggle.exe", "program/QuToggle.exe"},
        {"C:\\WINDOWS\\system32\\..\\..\\secret", nullptr},
        {"C:\\WINDOWS\\system32\\.\\x", nullptr},
        {"C:\\WINDOWS\\system32\\a:b", nullptr},
        {"C:\\WINDOWS\\win.ini", nullptr},
        {"/etc/passwd", nullptr},
        {"QuToggle.exe", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowsPath);
        auto p = hostPath(c.windowsPath);
        if (!c.host) {
            EXPECT_FALSE(p);
        } else {
            ASSERT_TRUE(p);
            EXPECT_EQ(*p, machine() / c.host);
        }
    }
    // The length is given explicitly because a string built from the bare pointer would end at the
    // embedded NUL and test a shorter, ordinary path. Subtracting 1 leaves out only the literal's
    // own terminator.
    static const char kNul[] = "C:\\WINDOWS\\system32\\a\0b";
    EXPECT_FALSE(hostPath(std::string(kNul, sizeof kNul - 1)));
}

TEST_F(FilesTest, NamesMatchWithoutCase) {
    // The host file is upper case and the queries are lower or mixed case, so on a case-sensitive
    // file system an exact lookup would miss it.
    put("system/drivers/QB50.SYS", "drv");
    auto s = fileStatus(systemDirectory() + "\\drivers\\qb50.sys");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size, 3u);
    EXPECT_GT(s->modified, 0);
    EXPECT_EQ(readFile(systemDirectory() + "\\Drivers\\Qb50.sys"), "drv");
    EXPECT_FALSE(fileStatus(systemDirectory() + "\\drivers"));  // a directory is not a file
}

// The driver exists only in the native directory. The same path therefore fails, succeeds and
// fails again as redirection goes from on to off and back.
TEST_F(FilesTest, Wow64ProcessSeesTheNativeSystemDirectoryOnlyWithRedirectionOff) {
    put("system/drivers/qb50.sys", "native");
    MachineInfo info;
    info.wow64 = true;
    writeMachineInfo(info);
    const std::string driver = systemDirectory() + "\\drivers\\qb50.sys";
    EXPECT_FALSE(fileStatus(driver)) << "redirected to syswow64";
    ASSERT_TRUE(wow64EnableFsRedirection(false));
    EXPECT_EQ(readFile(driver), "native");
    ASSERT_TRUE(wow64EnableFsRedirection(true));
    EXPECT_FALSE(fileStatus(driver));
}

TEST_F(FilesTest, VersionRecordReadsFromItsSidecar) {
    const std::string driver = systemDirectory() + "\\drivers\\qb50.sys";
    VersionRecord rec;
    rec.fileVersion = {3, 1, 0, 4};
    rec.productVersion = {3, 1, 0, 0};
    rec.fileDate = "2005-06-28";
    rec.strings["CompanyName"] = "Zentrel";
    rec.strings["LegalCopyright"] = "Copyright (C) 2005 Zentrel";
    ASSERT_TRUE(writeVersionedFile(driver, "driver", rec));

    auto back = getFileVersionInfo(driver);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fileVersion, rec.fileVersion);
    EXPECT_EQ(back->fileVersionMS(), 0x00030001u);
    EXPECT_EQ(back->fileVersionLS(), 0x00000004u);
    EXPECT_EQ(back->productVersion, rec.productVersion);
    EXPECT_EQ(back->fileDate, "2005-06-28");
    EXPECT_EQ(queryVersionString(*back, "\\StringFileInfo\\040904b0\\LegalCopyright"),
              "Copyright (C) 2005 Zentrel");
    // The block id and the string name both match without case, but the block must be the right
    // one: 040704b0 finds nothing although CompanyName exists.
    EXPECT_EQ(queryVersionString(*back, "\\StringFileInfo\\040904B0\\companyname"), "Zentrel");
    EXPECT_EQ(queryVersionString(*back, "\\StringFileInfo\\040704b0\\CompanyName"), std::nullopt);
    EXPECT_EQ(queryVersionString(*back, "\\StringFileInfo\\040904b0\\"), std::nullopt);

    // A record without its file, or a file without a record, has no version.
    std::filesystem::remove(*hostPath(driver));
    // Only the file was removed, so the lookup must check for the file itself and not just its
    // record.
    EXPECT_FALSE(getFileVersionInfo(driver));
    put("system/drivers/other.sys", "x");
    EXPECT_FALSE(getFileVersionInfo(systemDirectory() + "\\drivers\\other.sys"));
}

TEST(VersionRecordTest, SidecarTextIsCheckedStrictly) {
    auto r = parseVersionRecord(R"({"fileVersion": "1.2.3.4", "company": "Z", "description": "D"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->productVersion, r->fileVersion) << "the product version defaults to the file version";
    EXPECT_EQ(r->strings.at("CompanyName"), "Z");
    EXPECT_EQ(r->strings.at("FileDescription"), "D");
    EXPECT_EQ(r->strings.at("FileVersion"), "1.2.3.4");
    for (const char* bad : {"", "{}", R"({"fileVersion": "1.2.3"})", R"({"fileVersion": "1.2.3.4.5"})",
                            R"({"fileVersion": "1.2.3.65536"})", R"({"fileVersion": "1..3.4"})",
                            R"({"fileVersion": "1.2.3.-4"})", R"({"fileVersion": 1})",
                            R"({"fileVersion": "1.2.3.4", "strings": {"A": 1}})",
                            R"({"fileVersion": "1.2.3.4", "company": 5})"}) {
        SCOPED_TRACE(bad);
        std::string err;
        EXPECT_FALSE(parseVersionRecord(bad, &err));
        EXPECT_FALSE(err.empty());
    }
}

TEST_F(FilesTest, ModuleAndDirectoriesFollowTheMachine) {
    EXPECT_EQ(moduleFileName(), "C:\\Program Files\\Zentrel\\Wireless Client Utility\\ZentrelWcu.exe");
    EXPECT_EQ(systemDirectory(), "C:\\WINDOWS\\system32");
    MachineInfo info;
    // This platform changes the system directory from system32 to SYSTEM. The program directory
    // stays as it was, and only the file name follows info.module.
    info.os.platformId = kPlatformWin32Windows;
    info.module = "Other.exe";
    writeMachineInfo(info);
    EXPECT_EQ(systemDirectory(), "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(*hostPath(moduleFileName()), machine() / "program" / "Other.exe");
}

}  // namespace
}  // namespace zentrel::sys
