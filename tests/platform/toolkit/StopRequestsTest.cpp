// Signals to end, turned into a call from the event loop; the previous handling restored after.
#include <signal.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "platform/toolkit/StopRequests.h"
#include "platform/toolkit/testing/ToolkitTest.h"

namespace zentrel::test {
namespace {

using StopRequestsTest = ToolkitTest;

TEST_F(StopRequestsTest, EachSignalBecomesOneCallFromTheEventLoop) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        std::vector<std::string> calls;
        {
            ui::StopRequests stop([&](const std::string& why) {
                calls.push_back(why);
                return true;
            });
            ASSERT_EQ(::raise(sig), 0);  // would end the test program without the hook
            EXPECT_TRUE(calls.empty()) << "never from inside the signal handler";
            QCoreApplication::processEvents();
            ASSERT_EQ(::raise(sig), 0);  // once answered, a later one is not asked again
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(calls.size(), 1u) << sig;
        EXPECT_EQ(calls[0], sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP");
    }
}

TEST_F(StopRequestsTest, ThePreviousHandlingComesBack) {
    struct sigaction before {}, after {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        ui::StopRequests stop([](const std::string&) { return true; });
        struct sigaction during {};
        ::sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace zentrel::test
