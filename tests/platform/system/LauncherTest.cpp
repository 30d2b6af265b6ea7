/*
 * Checks how command lines are split, which web addresses may be opened, and how programs are
 * started. Callers reach the current launcher through launcher(), and setLauncher swaps in a
 * TestLauncher that records calls and returns a chosen result. RealLauncher is used directly, with
 * a shell script standing in for the program, to show that arguments arrive as they were split.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "TestMachine.h"
#include "platform/system/Files.h"
#include "platform/system/Launcher.h"

namespace zentrel::sys {
namespace {

TEST(CommandLineTest, SplitsAsTheHostDoes) {
    // Backslashes count only before a quote. With the C++ escapes removed, a\\b stays as it is,
    // a\\"b c" becomes a\b c because the pair gives one backslash and the quote opens, and a\"b
    // becomes a"b. Quotes may open in mid-word, and an unclosed one runs to the end of the line.
    const struct {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"\"QuToggle.exe\" ON QuStation QuBaseUI \"Quorin Wireless\"",
         {"QuToggle.exe", "ON", "QuStation", "QuBaseUI", "Quorin Wireless"}},
        {"  a\t b  ", {"a", "b"}},
        {"", {}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a\\\\b", {"a\\\\b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\"b", {"a\"b"}},
        {"x; rm -rf / $(id) `id` | y", {"x;", "rm", "-rf", "/", "$(id)", "`id`", "|", "y"}},
        {"\"unclosed arg", {"unclosed arg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(splitCommandLine(c.line), c.args);
    }
}

TEST(CommandLineTest, OnlyPlainWebAddressesAreOpened) {
    for (const char* ok : {"http://www.zentrel.example/", "HTTPS://zentrel.example/support?a=1&b=2"})
        EXPECT_TRUE(isWebAddress(ok)) << ok;
    for (const char* bad : {"", "http://", "file:///etc/passwd", "javascript:alert(1)", "--help",
                            "http://a b", "http://a\nb", "ftp://x", "www.zentrel.example"})
        EXPECT_FALSE(isWebAddress(bad)) << bad;
    RealLauncher real;
    EXPECT_EQ(real.openWebAddress("file:///etc/passwd", kShowNormal), kInvalidParameter);
}

TEST(TestLauncherTest, RecordsWhatItWasAskedAndIsInstalledProcessWide) {
    TestLauncher twin;
    // The launcher is held by pointer and twin lives on this stack frame, so the
    // setLauncher(nullptr) below must run before the test returns.
    setLauncher(&twin);
    EXPECT_EQ(launcher().startProcess("", "\"QuToggle.exe\" ON QuStation QuBaseUI \"Quorin Wireless\"",
                                      kShowMinimized),
              kOk);
    // Applies to later calls only; the first one has already returned kOk. A call that reports
    // failure is still recorded, hence two entries.
    twin.result = kFileNotFound;
    EXPECT_EQ(launcher().openWebAddress("http://www.zentrel.example/", kShowNormal), kFileNotFound);
    setLauncher(nullptr);
    EXPECT_NE(&launcher(), &twin);

    ASSERT_EQ(twin.calls.size(), 2u);
    EXPECT_EQ(twin.calls[0].kind, TestLauncher::Call::kProcess);
    EXPECT_EQ(twin.calls[0].arguments.back(), "Quorin Wireless");
    EXPECT_EQ(twin.calls[0].show, kShowMinimized);
    EXPECT_EQ(twin.calls[1].kind, TestLauncher::Call::kWebAddress);
    EXPECT_EQ(twin.calls[1].commandLine, "http://www.zentrel.example/");
}

class RealLauncherTest : public test::MachineTest {};

// The started program writes its arguments into a FIFO; reading it waits for the program
// without any sleep.
TEST_F(RealLauncherTest, StartsTheProgramOfTheProgramDirectoryWithItsArgumentsUnchanged) {
    auto dir = machine() / "program";
    std::filesystem::create_directories(dir);
    const auto fifo = dir / "out.fifo";
    // The FIFO must exist before the program starts, or the script's redirection would create an
    // ordinary file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto tool = dir / "QuToggle.exe";
    std::ofstream(tool)
        << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/out.fifo\"\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);

    RealLauncher real;
    ASSERT_EQ(
        real.startProcess("", "\"QuToggle.exe\" ON \"Quorin Wireless\" $(touch pwned) ;x", kShowMinimized),
        kOk);

    // Without O_NONBLOCK this open would wait for a writer, forever if the program never started.
    // The script's own open waits for this reader, so no output is lost.
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::string got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Wakes on data or when the writer closes, and gives up after 20 seconds without either.
        // The read then returns 0 once the script has closed its end.
        ASSERT_GT(poll(&p, 1, 20000), 0) << "the program did not write";
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    close(fd);
    // The unquoted $(touch pwned) splits at its space into two plain arguments, which shows that
    // no shell expanded it.
    EXPECT_EQ(got, "[ON][Quorin Wireless][$(touch][pwned)][;x]");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST_F(RealLauncherTest, RefusesProgramsOutsideTheMachine) {
    RealLauncher real;
    // /bin/sh may well exist on the host, but it isn't a path of the machine and so counts as not
    // found. Only a call that names no program at all is an invalid parameter.
    EXPECT_EQ(real.startProcess("/bin/sh", "sh -c id", kShowNormal), kFileNotFound);
    EXPECT_EQ(real.startProcess("", "\"..\\..\\bin\\sh\"", kShowNormal), kFileNotFound);
    EXPECT_EQ(real.startProcess("", "Missing.exe", kShowNormal), kFileNotFound);
    EXPECT_EQ(real.startProcess("", "", kShowNormal), kInvalidParameter);
}

}  // namespace
}  // namespace zentrel::sys
