// What another local user can reach of the machine directory: directories 0700 and files 0600
// whatever the umask, a directory found open repaired or refused, peers of another user refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "OtherUser.h"
#include "TestMachine.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/EventJournal.h"
#include "platform/system/NamedMutex.h"
#include "platform/system/PrivateFiles.h"
#include "platform/system/Trace.h"

namespace zentrel::sys {
namespace {

namespace fs = std::filesystem;
using test::modeOf;

class PrivateFilesTest : public test::MachineTest {};

TEST_F(PrivateFilesTest, FilesAndDirectoriesTheProgramsMakeAreOwnerOnlyWhateverTheUmask) {
    // 0277 is the hardest case: it takes the owner's write bit, so a file created with 0600 would
    // end up 0400. Passing a mode to the creating call is therefore not enough.
    for (mode_t mask : {0000, 0022, 0077, 0277}) {
        SCOPED_TRACE(mask);
        test::UmaskScope scope(mask);
        // Each mask gets a directory of its own, so everything in it is newly created under that
        // mask. The name holds the mask in decimal: 0022 gives "u18".
        const fs::path base = machine() / ("u" + std::to_string(mask));
        ASSERT_TRUE(createPrivateDirectories(base / "a" / "b"));
        EXPECT_EQ(modeOf(base), 0700);
        EXPECT_EQ(modeOf(base / "a" / "b"), 0700);

        // The file does not exist and O_CREAT is not passed; creating it is left to
        // openPrivateFile.
        int fd = openPrivateFile(base / "new.lock", O_RDWR);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(modeOf(base / "new.lock"), 0600);

        // The directory c is not there yet, so this also covers the parents that writeFileAtomic
        // makes on its way.
        ASSERT_TRUE(writeFileAtomic(base / "c" / "state.json", "{}\n"));
        EXPECT_EQ(modeOf(base / "c"), 0700);
        EXPECT_EQ(modeOf(base / "c" / "state.json"), 0600);
        { FileLock lock(base / "run" / "state.lock"); }
        // The lock file outlives the FileLock object, so its mode can still be read here.
        EXPECT_EQ(modeOf(base / "run"), 0700);
        EXPECT_EQ(modeOf(base / "run" / "state.lock"), 0600);
    }
    {
        test::UmaskScope scope(0022);
        NamedMutex m;
        ASSERT_EQ(createMutex("Zentrel WCU", m), kOk);
        // The name has to go through mutexFileName because the space is stored as %20.
        EXPECT_EQ(modeOf(machine() / "run" / mutexFileName("Zentrel WCU")), 0600);
        // Tracing is a switch for the whole process, so it is turned off again once the line is
        // written.
        trace::setEnabled(true);
        trace("one line");
        trace::setEnabled(false);
        EXPECT_EQ(modeOf(machine() / "log"), 0700);
        EXPECT_EQ(modeOf(machine() / "log" / "trace.log"), 0600);
        EventJournal journal(machine() / "journal" / "events.jsonl");
        ASSERT_TRUE(journal.append({{"event", "scan"}}));
        EXPECT_EQ(modeOf(machine() / "journal"), 0700);
        EXPECT_EQ(modeOf(journal.file()), 0600);
    }
}

TEST_F(PrivateFilesTest, AnExistingFileLosesGroupAndOtherRightsButKeepsItsContent) {
    const fs::path f = machine() / "old.lock";
    std::ofstream(f) << "1234\n";
    fs::permissions(f, fs::perms(0664));
    int fd = openPrivateFile(f, O_RDWR);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Opening is what narrows the mode, from 0664 to 0600, and it must not truncate the file on
    // the way.
    EXPECT_EQ(modeOf(f), 0600);
    EXPECT_EQ(readWholeFile(f).value_or(""), "1234\n");

    fs::permissions(f, fs::perms(0755));  // a script keeps its owner's execute right
    // Only the group and other bits go: 0755 becomes 0700, not a fixed 0600.
    EXPECT_TRUE(makePrivate(f));
    EXPECT_EQ(modeOf(f), 0700);
    // A missing file counts as success, since there is nothing that others could read.
    EXPECT_TRUE(makePrivate(machine() / "missing"));
    // An existing directory is not changed by making one below it.
    fs::permissions(machine(), fs::perms(0755));
    ASSERT_TRUE(createPrivateDirectories(machine() / "x"));
    EXPECT_EQ(modeOf(machine()), 0755);
    EXPECT_EQ(modeOf(machine() / "x"), 0700);
    std::ofstream(machine() / "plain") << "x";
    std::string why;
    // "plain" is a file, so no directory can be made below it, and the reason has to name it.
    EXPECT_FALSE(createPrivateDirectories(machine() / "plain" / "sub", &why));
    EXPECT_NE(why.find("plain"), std::string::npos) << why;
}

TEST_F(PrivateFilesTest, FilesTheProgramsAppendToAreMadePrivateWhateverModeTheyAreFoundWith) {
    for (const auto found : {fs::perms(0644), fs::perms(0666), fs::perms(0640)}) {
        SCOPED_TRACE(static_cast<int>(found));
        const fs::path dir = machine() / ("log" + std::to_string(static_cast<int>(found)));
        const fs::path live = dir / "events.jsonl";
        ASSERT_TRUE(createPrivateDirectories(dir));
        // The live file and both rotated ones left by an older program, open to others, the live
        // one about to rotate.
        std::ofstream(live) << std::string(kJournalRotateBytes, 'x') << "\n";
        std::ofstream(live.string() + ".1") << "{}\n";
        std::ofstream(live.string() + ".2") << "{}\n";
        for (const char* suffix : {"", ".1", ".2"}) fs::permissions(live.string() + suffix, found);
        EventJournal journal(live);
        // With kJournalRotateBytes characters and a newline the live file is due for rotation, so
        // this append moves open files to the suffixed names. Each of the three names must end up
        // 0600, whichever file it holds by then.
        ASSERT_TRUE(journal.append({{"event", "scan"}}));
        for (const char* suffix : {"", ".1", ".2"}) EXPECT_EQ(modeOf(live.string() + suffix), 0600) << suffix;
        // Appended again without a rotation: the live file found open is closed again.
        fs::permissions(live, found);
        ASSERT_TRUE(journal.append({{"event", "scan"}}));
        EXPECT_EQ(modeOf(live), 0600);
    }
}

TEST_F(PrivateFilesTest, AMachineDirectoryOpenToOthersIsRepairedWithAWarning) {
    // A machine as an older version left it under umask 022.
    const fs::path m = machine() / "m";
    fs::create_directories(m / "run" / "dev");
    fs::create_directories(m / "log");
    for (const fs::path& f : {m / "registry.db", m / "registry.db-wal", m / "log" / "driver.log",
                              m / "run" / "sim.lock"}) {
        std::ofstream(f) << "secret";
        // Set explicitly, so the starting modes do not depend on the umask the test runs under.
        fs::permissions(f, fs::perms(0644));
    }
    for (const fs::path& d : {m, m / "run", m / "run" / "dev", m / "log"}) fs::permissions(d, fs::perms(0755));
    fs::create_symlink("/etc/hostname", m / "link");  // never followed

    std::string message;
    ASSERT_EQ(secureMachineDir(m, message), PrivateDir::kRepaired);
    // rfind with position 0 matches at the start alone, so this reads as "begins with".
    EXPECT_EQ(message.rfind("warning: ", 0), 0u) << message;
    EXPECT_NE(message.find(m.string()), std::string::npos) << message;
    EXPECT_NE(message.find("0755"), std::string::npos) << message;
    for (const fs::path& d : {m, m / "run", m / "run" / "dev", m / "log"}) EXPECT_EQ(modeOf(d), 0700) << d;
    for (const fs::path& f : {m / "registry.db", m / "registry.db-wal", m / "log" / "driver.log",
                              m / "run" / "sim.lock"})
        EXPECT_EQ(modeOf(f), 0600) << f;
    // 0044 picks the read bits of group and others. Run as root, a repair that followed the link
    // would have removed them from the target.
    EXPECT_EQ(modeOf("/etc/hostname") & 0044, 0044);

    // The second call finds nothing to repair and has to clear the message left by the first.
    EXPECT_EQ(secureMachineDir(m, message), PrivateDir::kPrivate);
    EXPECT_TRUE(message.empty());

    // Only run/ open (a socket directory made by another program) is repaired too.
    fs::permissions(m / "run", fs::perms(0777));
    // m itself is still 0700, so a check of the top directory alone would miss this.
    EXPECT_EQ(secureMachineDir(m, message), PrivateDir::kRepaired);
    EXPECT_NE(message.find((m / "run").string()), std::string::npos) << message;
    EXPECT_EQ(modeOf(m / "run"), 0700);
}

TEST_F(PrivateFilesTest, WhatCannotBeAPrivateMachineDirectoryIsRefusedOrReportedMissing) {
    std::string message;
    EXPECT_EQ(secureMachineDir(machine() / "nothing", message), PrivateDir::kMissing);
    std::ofstream(machine() / "file") << "x";
    EXPECT_EQ(secureMachineDir(machine() / "file", message), PrivateDir::kRefused);
    EXPECT_NE(message.find("not a directory"), std::string::npos) << message;

    // Another user's open directory cannot be repaired by us: refused, saying what to do.
    const fs::path m = machine() / "theirs";
    fs::create_directories(m);
    // The parent is opened so that the other user can reach m; otherwise the call would fail on
    // the way there and not on the ownership of m.
    fs::permissions(machine(), fs::perms(0755));
    fs::permissions(m, fs::perms(0755));
    // The callback returns a number in place of using EXPECT: 1, 2 or 3 names the check that
    // failed and 0 means that all held. An empty result means that the user could not be changed.
    auto code = test::runAsOtherUser([&] {
        std::string why;
        if (secureMachineDir(m, why) != PrivateDir::kRefused) return 1;
        if (why.find("cannot be made private") == std::string::npos) return 2;
        if (why.find("chmod 700 " + m.string()) == std::string::npos) return 3;
        return 0;
    });
    if (!code) GTEST_SKIP() << "needs root to act as another user";
    EXPECT_EQ(*code, 0);
    // A refusal leaves the mode as it was found.
    EXPECT_EQ(modeOf(m), 0755);
}

TEST_F(PrivateFilesTest, OnlyPeersOfTheSameUserAreAccepted) {
    // The effective user id decides, and the next higher number serves as a different user.
    EXPECT_TRUE(uidIsOwner(::geteuid()));
    EXPECT_FALSE(uidIsOwner(::geteuid() + 1));
    int pair[2];
    // Both ends belong to this process, so the peer's credentials are its own.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(peerIsOwner(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_FALSE(peerIsOwner(pipeFds[0]));  // not a socket: no credentials, no trust
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

}  // namespace
}  // namespace zentrel::sys
