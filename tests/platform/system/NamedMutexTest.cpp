#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestMachine.h"
#include "platform/system/NamedMutex.h"

namespace zentrel::sys {
namespace {

using NamedMutexTest = test::MachineTest;

// The machine directory deleted (or the lock file replaced) under a holder: it can tell, since a
// second holder could now take the name beside it.
TEST_F(NamedMutexTest, AHolderTellsWhenItsLockFileIsGoneOrReplaced) {
    const auto file = machine() / "run" / "QB50.mutex";
    NamedMutex held;
    ASSERT_EQ(createMutex("QB50", held), kOk);
    EXPECT_EQ(held.lockFile(), file.string());
    EXPECT_TRUE(held.stillNamed());

    std::filesystem::remove(file);
    EXPECT_FALSE(held.stillNamed());
    NamedMutex beside;
    EXPECT_EQ(createMutex("QB50", beside), kOk);  // what the lock was there to prevent
    EXPECT_FALSE(held.stillNamed());              // the name is a new file now
    EXPECT_TRUE(beside.stillNamed());

    std::filesystem::remove_all(machine() / "run");
    EXPECT_FALSE(beside.stillNamed());
    NamedMutex none;
    EXPECT_FALSE(none.stillNamed());
}

TEST_F(NamedMutexTest, SecondCreateSeesTheNameUntilTheFirstCloses) {
    NamedMutex first;
    ASSERT_EQ(createMutex("QB50", first), kOk);
    EXPECT_TRUE(first.holdsName());
    EXPECT_TRUE(std::filesystem::exists(machine() / "run" / "QB50.mutex"));

    NamedMutex second;
    EXPECT_EQ(createMutex("QB50", second), kAlreadyExists);
    EXPECT_TRUE(second.isOpen());
    EXPECT_FALSE(second.holdsName());

    NamedMutex other;
    EXPECT_EQ(createMutex("qb50", other), kOk) << "names are case-sensitive";

    // Release ends no existence: the name stays until the handle closes.
    first.release();
    EXPECT_EQ(createMutex("QB50", second), kAlreadyExists);
    first.close();
    EXPECT_EQ(createMutex("QB50", second), kOk);
}

TEST_F(NamedMutexTest, AnotherProcessHoldsTheNameUntilItEnds) {
    int ready[2], quit[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(quit), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        NamedMutex m;
        char r = createMutex("QB50", m) == kOk ? 'y' : 'n';
        (void)!write(ready[1], &r, 1);
        char c;
        (void)!read(quit[0], &c, 1);
        _exit(0);  // the handle is never closed: the process end must drop the lock
    }
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    ASSERT_EQ(r, 'y');

    NamedMutex mine;
    EXPECT_EQ(createMutex("QB50", mine), kAlreadyExists);

    (void)!write(quit[1], "x", 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(createMutex("QB50", mine), kOk);
    for (int fd : {ready[0], ready[1], quit[0], quit[1]}) close(fd);
}

TEST(MutexFileNameTest, NamesCannotLeaveTheRunDirectoryOrCollide) {
    EXPECT_EQ(mutexFileName("QB50"), "QB50.mutex");
    EXPECT_EQ(mutexFileName("../x"), "%2E.%2Fx.mutex");
    EXPECT_EQ(mutexFileName("Global\\a b"), "Global%5Ca%20b.mutex");
    EXPECT_NE(mutexFileName("a/b"), mutexFileName("a_b"));
    EXPECT_NE(mutexFileName("a%2Fb"), mutexFileName("a/b"));
}

}  // namespace
}  // namespace zentrel::sys
