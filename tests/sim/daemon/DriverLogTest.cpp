// log/driver.log: the line format and the rotation that bounds the file.
#include <gtest/gtest.h>

#include <fstream>

#include "DriverLog.h"
#include "TestMachine.h"

namespace zentrel::sim {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DriverLog, OneLinePerRequest) {
    RequestLogEntry q{
        7, 1532, "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}", false, 0x0D010102, 36, true, "05000000414243"};
    EXPECT_EQ(formatDriverLogLine(q),
              "7 1532 {6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50} Q 0x0D010102 36 ok 05000000414243\n");
    RequestLogEntry s{8, 1533, "QB50", true, 0x0D81011A, 0, false, ""};
    EXPECT_EQ(formatDriverLogLine(s), "8 1533 QB50 S 0x0D81011A 0 fail -\n");
}

// A driver.log that cannot grow (here a full disk) is told once; requests go on being logged
// into nothing rather than failing.
TEST(DriverLog, ALogThatCannotGrowIsToldOnce) {
    test::TempDir dir;
    const fs::path file = dir.path() / "driver.log";
    fs::create_symlink("/dev/full", file);
    testing::internal::CaptureStderr();
    {
        DriverLog log(file);
        RequestLogEntry e{1, 1, "QB50", false, 0x0D010102, 36, true, "00"};
        log.write(e);
        log.flush();
        log.write(e);
        log.flush();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zentrel-sim: cannot write " + file.string() +
                  ": No space left on device (told once; the requests go on, unlogged)\n");
}

TEST(DriverLog, RotatesBeforePassingTheLimitAndKeepsOneOlderFile) {
    test::TempDir dir;
    const fs::path file = dir.path() / "log" / "driver.log";
    const RequestLogEntry e{1, 0, "QB50", false, 0x0D010206, 4, true, "c4ffffff"};
    const std::size_t line = formatDriverLogLine(e).size();
    {
        DriverLog log(file, line * 10);
        for (int i = 0; i < 25; ++i) log.write(e);
    }
    EXPECT_LE(fs::file_size(file), line * 10);
    EXPECT_EQ(fs::file_size(fs::path(file.string() + ".1")), line * 10);
    // 25 lines: ten rotated away twice over, five in the current file.
    EXPECT_EQ(fs::file_size(file), line * 5);
    // Reopening continues the file instead of truncating it.
    DriverLog again(file, line * 10);
    again.write(e);
    again.flush();
    EXPECT_EQ(fs::file_size(file), line * 6);
    EXPECT_EQ(readFile(file).substr(0, line), formatDriverLogLine(e));
}

}  // namespace
}  // namespace zentrel::sim
