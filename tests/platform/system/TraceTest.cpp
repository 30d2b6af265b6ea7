/*
 * Checks that the trace log is written only while tracing is on and that values of registered
 * secret names are replaced by *** first. The fixture registers two names and turns tracing on
 * after the machine directory is set up, and the tests then read trace.log back as text. The
 * masking is also called directly, without a file.
 */
#include <gtest/gtest.h>

#include "TestMachine.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/Trace.h"

namespace zentrel::sys {
namespace {

class TraceTest : public test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        trace::addSecretName("WPAPSK");
        trace::addSecretName("WEPKey1");
        trace::setEnabled(true);
    }
    // Tracing stops first, so nothing the base class does while cleaning up is logged.
    void TearDown() override {
        trace::setEnabled(false);
        MachineTest::TearDown();
    }
    // A log that does not exist reads as empty text.
    std::string log() { return readWholeFile(machine() / "log" / "trace.log").value_or(""); }
};

TEST_F(TraceTest, OffWritesNothing) {
    trace::setEnabled(false);
    tracef("RegOpenKeyEx '%s' failed\n", "x");
    EXPECT_FALSE(std::filesystem::exists(machine() / "log" / "trace.log"));
}

TEST_F(TraceTest, RegisteredSecretsNeverReachTheFile) {
    const char* kSecret = "correct horse battery";
    // Each line gives a secret in another form: in quotes after a quoted name, bare after a name
    // in lower case, in double quotes, and with no closing quote. The bare value ends before the
    // semicolon, which is kept.
    tracef("RegSetValueEx 'WPAPSK' '%s' failed\n", kSecret);
    tracef("set wpapsk=%s;\n", "hunter2");
    tracef("WEPKey1 = \"%s\" and more\n", "0123456789");
    tracef("WEPKey1: '%s\n", "unterminated-secret");
    trace("RegOpenKeyEx 'Profile\\Home' failed");
    const std::string text = log();
    for (const char* secret : {kSecret, "hunter2", "0123456789", "unterminated-secret"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " leaked:\n" << text;
    EXPECT_NE(text.find("RegSetValueEx 'WPAPSK' '***' failed\n"), std::string::npos) << text;
    EXPECT_NE(text.find("set wpapsk=***;\n"), std::string::npos) << text;
    // Texts that name no secret are kept as they are, each on its own line.
    EXPECT_NE(text.find("RegOpenKeyEx 'Profile\\Home' failed\n"), std::string::npos) << text;
}

TEST(TraceMaskTest, OnlyWholeNamesCount) {
    trace::addSecretName("WEPKey2");
    // A name inside a longer word is no match, but its case does not matter. After a match, later
    // quoted values on the line are masked as well; after "=" the quotes go too, so 'a b' becomes
    // *** and the x stays.
    EXPECT_EQ(trace::mask("WEPKey2Type '1'"), "WEPKey2Type '1'");
    EXPECT_EQ(trace::mask("MyWEPKey2 '1'"), "MyWEPKey2 '1'");
    EXPECT_EQ(trace::mask("wepkey2 '1'"), "wepkey2 '***'");
    EXPECT_EQ(trace::mask("'WEPKey2' '1' \"2\""), "'WEPKey2' '***' \"***\"");
    EXPECT_EQ(trace::mask("WEPKey2='a b' x"), "WEPKey2=*** x");
}

// A trace.log that cannot grow (here a full disk) is told on standard error once, not per line.
TEST_F(TraceTest, ALogThatCannotGrowIsToldOnce) {
    std::filesystem::create_directories(machine() / "log");
    // /dev/full can be opened but fails each write with "no space left", which gives a full disk
    // without filling one.
    std::filesystem::create_symlink("/dev/full", machine() / "log" / "trace.log");
    testing::internal::CaptureStderr();
    tracef("first %d\n", 1);
    tracef("second %d\n", 2);
    const std::string err = testing::internal::GetCapturedStderr();
    // The whole output is compared, so a second message for the second line would fail here.
    EXPECT_EQ(err, "trace: cannot write " + (machine() / "log" / "trace.log").string() +
                       ": No space left on device (told once; the lines it cannot take are lost)\n");
}

}  // namespace
}  // namespace zentrel::sys
