/*
 * Exercises the service manager calls against a service list kept in the test machine's directory.
 * The fixture registers one running service and makes the user an administrator; openManager then
 * gives a manager handle, openService turns it into a service handle with the requested rights,
 * and the query, control and start calls work through that. Calls such as findService,
 * setServiceState and removeService take a name instead of a handle and act on the same entries,
 * so the tests use them to check or change what a handle sees.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestMachine.h"
#include "platform/services/ServiceManager.h"
#include "platform/system/MachineInfo.h"

namespace zentrel::svc {
namespace {

class ServiceManagerTest : public test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        setAdministrator(true);
        // The closing false makes starts and stops take effect at once. The pending-state test
        // registers the same name with true to get the intermediate states.
        ASSERT_EQ(registerService({"WZCSVC", "Wireless Zero Configuration", kRunning, kAutoStart, false}),
                  kSuccess);
    }
    // Writes a whole new machine record, so passing false drops the group again. S-1-5-32-544 is
    // the well-known SID of the built-in Administrators group.
    void setAdministrator(bool admin) {
        sys::MachineInfo info;
        if (admin) info.user.groups.push_back({"S-1-5-32-544", 16});
        sys::writeMachineInfo(info);
    }
    // The default name is lower case while SetUp registers upper case, so a default open also
    // relies on names matching without case. The checks are EXPECT because gtest's ASSERT macros
    // need a function returning void.
    Handle open(std::uint32_t access = kServiceAllAccess, const char* name = "wzcsvc") {
        Handle scm, svc;
        EXPECT_EQ(openManager(kManagerAllAccess, scm), kSuccess);
        EXPECT_EQ(openService(scm, name, access, svc), kSuccess);
        return svc;
    }
    std::uint32_t state(const Handle& h) {
        ServiceStatus st;
        EXPECT_EQ(queryStatus(h, st), kSuccess);
        return st.currentState;
    }
};

TEST_F(ServiceManagerTest, StopStartAndStartTypeAsTheHostAnswers) {
    Handle svc = open();
    EXPECT_EQ(state(svc), kRunning);
    EXPECT_EQ(startService(svc), kServiceAlreadyRunning);

    ServiceStatus st;
    EXPECT_EQ(controlService(svc, kControlStop, st), kSuccess);
    EXPECT_EQ(st.currentState, kStopped);
    // A second stop is an error of its own, not a silent success.
    EXPECT_EQ(controlService(svc, kControlStop, st), kServiceNotActive);
    EXPECT_EQ(controlService(svc, 2, st), kInvalidParameter);

    EXPECT_EQ(changeStartType(svc, kDemandStart), kSuccess);
    ServiceConfig cfg;
    ASSERT_EQ(queryConfig(svc, cfg), kSuccess);
    EXPECT_EQ(cfg.startType, kDemandStart);
    EXPECT_EQ(cfg.displayName, "Wireless Zero Configuration");
    EXPECT_EQ(changeStartType(svc, kNoChange), kSuccess);
    EXPECT_EQ(changeStartType(svc, 5), kInvalidParameter);

    // Disabling blocks the next start only through the start type: the service stays stopped until
    // the type is changed back, and then the same handle can start it.
    EXPECT_EQ(changeStartType(svc, kDisabled), kSuccess);
    EXPECT_EQ(startService(svc), kServiceDisabled);
    EXPECT_EQ(state(svc), kStopped);
    EXPECT_EQ(changeStartType(svc, kAutoStart), kSuccess);
    EXPECT_EQ(startService(svc), kSuccess);
    EXPECT_EQ(state(svc), kRunning);
}

TEST_F(ServiceManagerTest, StateIsKeptInTheMachineDirectory) {
    Handle svc = open();
    ServiceStatus st;
    ASSERT_EQ(controlService(svc, kControlStop, st), kSuccess);
    ASSERT_EQ(changeStartType(svc, kDemandStart), kSuccess);
    auto e = findService("WZCSVC");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, kStopped);
    EXPECT_EQ(e->startType, kDemandStart);
    std::ifstream in(machine() / "services.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The start type is stored as its number, kDemandStart being 3. The search text includes the
    // space after the colon, so it also depends on how the JSON is laid out.
    EXPECT_NE(text.find("\"startType\": 3"), std::string::npos) << text;
}

TEST_F(ServiceManagerTest, StandardUserMayOnlyLook) {
    // This has to come before the opens, because rights are decided when a handle is opened.
    setAdministrator(false);
    Handle scm, svc;
    EXPECT_EQ(openManager(kManagerAllAccess, scm), kAccessDenied);
    ASSERT_EQ(openManager(kManagerConnect, scm), kSuccess);
    EXPECT_EQ(openService(scm, "WZCSVC", kServiceAllAccess, svc), kAccessDenied);
    EXPECT_EQ(openService(scm, "WZCSVC", kServiceStart, svc), kAccessDenied);
    EXPECT_EQ(openService(scm, "WZCSVC", kServiceStop, svc), kAccessDenied);
    EXPECT_EQ(openService(scm, "WZCSVC", kServiceChangeConfig, svc), kAccessDenied);
    ASSERT_EQ(openService(scm, "WZCSVC", kServiceQueryStatus | kServiceQueryConfig, svc), kSuccess);
    EXPECT_EQ(state(svc), kRunning);

    // A handle without the right cannot be used for more, whoever holds it.
    ServiceStatus st;
    EXPECT_EQ(startService(svc), kAccessDenied);
    EXPECT_EQ(controlService(svc, kControlStop, st), kAccessDenied);
    EXPECT_EQ(changeStartType(svc, kDisabled), kAccessDenied);
    // Looks the entry up by name, past the handle's rights, to show that the refused calls changed
    // nothing.
    EXPECT_EQ(findService("WZCSVC")->state, kRunning);
    EXPECT_EQ(findService("WZCSVC")->startType, kAutoStart);
}

TEST_F(ServiceManagerTest, PendingStatesWaitForTheSimulator) {
    // Registering an existing name again replaces the fixture's entry, here with a stopped service
    // whose transitions stay pending.
    ASSERT_EQ(registerService({"WZCSVC", "Wireless Zero Configuration", kStopped, kAutoStart, true}),
              kSuccess);
    Handle svc = open();
    ASSERT_EQ(startService(svc), kSuccess);
    EXPECT_EQ(state(svc), kStartPending);
    // A pending start already counts as running for a second start, yet the service can't take a
    // stop until the start has finished.
    EXPECT_EQ(startService(svc), kServiceAlreadyRunning);
    ServiceStatus st;
    EXPECT_EQ(controlService(svc, kControlStop, st), kServiceCannotAcceptCtrl);
    // setServiceState plays the part of the simulator and completes the transition that
    // startService or controlService began.
    ASSERT_EQ(setServiceState("WZCSVC", kRunning), kSuccess);
    EXPECT_EQ(controlService(svc, kControlStop, st), kSuccess);
    EXPECT_EQ(st.currentState, kStopPending);
    ASSERT_EQ(setServiceState("WZCSVC", kStopped), kSuccess);
    EXPECT_EQ(state(svc), kStopped);
    EXPECT_EQ(setServiceState("WZCSVC", 5), kInvalidParameter);
}

TEST_F(ServiceManagerTest, MissingServiceBadHandlesAndOlderSystems) {
    Handle scm, svc;
    ASSERT_EQ(openManager(kManagerAllAccess, scm), kSuccess);
    EXPECT_EQ(openService(scm, "NoSuch", kServiceQueryStatus, svc), kServiceDoesNotExist);
    // The svc passed as the manager never received a manager handle, since the open above failed.
    // The query below makes the opposite mix-up.
    EXPECT_EQ(openService(svc, "WZCSVC", kServiceQueryStatus, svc), kInvalidHandle);
    ServiceStatus st;
    EXPECT_EQ(queryStatus(scm, st), kInvalidHandle);

    // The handle outlives its service: later calls look the entry up again and report it missing.
    Handle gone = open();
    ASSERT_EQ(removeService("WZCSVC"), kSuccess);
    EXPECT_EQ(queryStatus(gone, st), kServiceDoesNotExist);
    EXPECT_EQ(startService(gone), kServiceDoesNotExist);

    sys::MachineInfo me;
    me.os.platformId = 1;
    me.os.major = 4;
    me.os.minor = 90;
    sys::writeMachineInfo(me);
    EXPECT_EQ(openManager(kManagerConnect, scm), kCallNotImplemented);
}

TEST_F(ServiceManagerTest, CorruptStateFileIsReportedNotOverwritten) {
    // The temporary stream closes at the end of the statement, so the broken text has replaced the
    // fixture's list before the next call reads it.
    std::ofstream(machine() / "services.json") << "{broken";
    Handle scm, svc;
    ASSERT_EQ(openManager(kManagerAllAccess, scm), kSuccess);
    EXPECT_EQ(openService(scm, "WZCSVC", kServiceQueryStatus, svc), kReadFault);
    // Registering must read the existing list first. If it treated an unreadable file as empty, it
    // would write a new list over the old contents.
    EXPECT_EQ(registerService({"X", "", kStopped, kDemandStart, false}), kReadFault);
    std::ifstream in(machine() / "services.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "{broken");
}

}  // namespace
}  // namespace zentrel::svc
