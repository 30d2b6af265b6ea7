// Several processes on one hive: a writer killed at random moments, and two writers at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "TestMachine.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"

namespace zentrel::test {
namespace {

namespace fs = std::filesystem;

// Each profile is one transaction with 40 values, which gives the kill plenty of points to land in
// the middle of one.
constexpr int kProfiles = 1000;
constexpr int kValuesPerProfile = 40;

std::string profileName(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Profile\\Station\\P%04d", i);
    return buf;
}

std::string valueName(int v) {
    return "Value" + std::to_string(v);
}

// Each value names its generation, profile and number, for example "gen=1000;p=3;v=7;" and the
// padding. Values left over from another generation or put in the wrong place therefore show up in
// a plain comparison.
std::string valueText(long generation, int profile, int v) {
    return "gen=" + std::to_string(generation) + ";p=" + std::to_string(profile) + ";v=" + std::to_string(v) +
           ";padding-padding-padding";
}

bool writeAll(int fd, const void* p, std::size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        // A write to a pipe may take fewer bytes than asked, so the loop moves on by what was
        // taken.
        ssize_t w = ::write(fd, c, n);
        if (w <= 0) return false;
        c += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool readAll(int fd, void* p, std::size_t n) {
    char* c = static_cast<char*>(p);
    while (n > 0) {
        ssize_t r = ::read(fd, c, n);
        // Zero means that the write ends are closed, so false also tells the parent that the child
        // has died.
        if (r <= 0) return false;
        c += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// The child: writes every profile in its own transaction, generation after generation, and
// reports each commit. Never returns.
[[noreturn]] void profileWriter(const fs::path& file, int reportFd, long firstGeneration) {
    reg::Status st;
    // The child opens the hive itself, after the fork. A SQLite connection must not be carried
    // over from the parent process.
    auto hive = reg::openHive(file, st);
    // Each failing call has its own exit code, which the parent prints. _exit skips the exit
    // handlers inherited from the test program.
    if (!hive) _exit(20);
    reg::Key root = reg::rootOf(hive);
    for (long generation = firstGeneration;; ++generation) {
        for (int i = 0; i < kProfiles; ++i) {
            // Covers the creation of the key as well as the 40 writes, so a killed child leaves no
            // key with part of its values.
            reg::Transaction tx(root);
            reg::Key k;
            if (reg::createKey(root, profileName(i), reg::kAllAccess, k) != reg::kSuccess) _exit(21);
            for (int v = 0; v < kValuesPerProfile; ++v) {
                if (reg::writeText(k, valueName(v), valueText(generation, i, v)) != reg::kSuccess) _exit(22);
            }
            if (tx.commit() != reg::kSuccess) _exit(23);
            std::int32_t done = i;
            // Sent after the commit, so a number in the pipe stands for a profile that is in the
            // hive. A kill between the two steps leaves a commit that was not reported.
            if (!writeAll(reportFd, &done, sizeof done)) _exit(24);
        }
    }
}

// Looks at the file through SQLite directly, without the registry code. A sound database gives the
// single row "ok".
std::string integrityCheck(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string result = "<cannot open>";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            // Copied into the string before sqlite3_finalize, which frees the column text.
            result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return result;
}

using RegistryCrashTest = MachineTest;

// Kills a writer five times on the same file and checks each time that a profile holds one
// generation throughout, that no reported commit is lost, and that the file itself is sound.
TEST_F(RegistryCrashTest, KilledWriterLeavesEveryProfileWhollyOldOrWhollyNew) {
    const fs::path file = machine() / "registry.db";
    std::random_device rd;
    const unsigned seed = rd();
    // Adds the seed to failure messages, so the same random choices can be made again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);

    std::vector<long> committed(kProfiles, 0);  // the newest generation known to be committed
    constexpr int kRuns = 5;
    for (int run = 0; run < kRuns; ++run) {
        // Runs start at 1000, 2000 and so on up to 5000, so a generation number also tells which
        // run wrote it.
        const long base = (run + 1) * 1000L;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            // Does not return, so the child cannot run on into the parent's checks.
            profileWriter(file, fds[1], base);
        }
        ::close(fds[1]);
        // Let it commit a random number of profiles (sometimes more than one pass), then kill
        // it wherever it is.
        const int reports = std::uniform_int_distribution<int>(1, kProfiles + 500)(rng);
        for (int n = 0; n < reports; ++n) {
            std::int32_t done = -1;
            // The parent has closed its own write end, so a dead writer gives an end of file here
            // instead of an endless wait.
            ASSERT_TRUE(readAll(fds[0], &done, sizeof done)) << "writer died early, run " << run;
            ASSERT_EQ(done, n % kProfiles);
            // With n = 1200 the report is for profile 200 in the second pass, so its generation is
            // base + 1.
            committed[done] = base + n / kProfiles;
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The child must have died from the signal. If it had left by _exit, one of its registry
        // calls or pipe writes had failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer exited with " << WEXITSTATUS(status);
        ::close(fds[0]);

        ASSERT_EQ(integrityCheck(file), "ok") << "run " << run;
        reg::Status st;
        std::string error;
        auto hive = reg::openHive(file, st, &error);
        ASSERT_TRUE(hive) << error;
        reg::Key root = reg::rootOf(hive);
        for (int i = 0; i < kProfiles; ++i) {
            reg::Key k;
            st = reg::openKey(root, profileName(i), reg::kRead, k);
            if (st == reg::kNotFound) {
                // A profile may be missing only while no commit of it is known, which is what 0
                // stands for.
                ASSERT_EQ(committed[i], 0) << "profile " << i << " was committed and is gone";
                continue;
            }
            ASSERT_EQ(st, reg::kSuccess);
            std::uint32_t nValues = 0;
            ASSERT_EQ(reg::queryInfo(k, nullptr, &nValues), reg::kSuccess);
            ASSERT_EQ(nValues, static_cast<std::uint32_t>(kValuesPerProfile)) << "profile " << i;
            std::string first;
            ASSERT_TRUE(reg::readText(k, valueName(0), first));
            // Skips "gen=", and stol stops at the semicolon. The first value sets the generation
            // that the other values must share.
            long generation = std::stol(first.substr(4));
            for (int v = 0; v < kValuesPerProfile; ++v) {
                std::string text;
                ASSERT_TRUE(reg::readText(k, valueName(v), text));
                ASSERT_EQ(text, valueText(generation, i, v)) << "profile " << i << " is torn, run " << run;
            }
            // Newer than reported is fine, since the child may have committed more than the parent
            // read from the pipe.
            ASSERT_GE(generation, committed[i]) << "a committed write of profile " << i << " was lost";
            ASSERT_LT(generation, base + 1000) << "profile " << i;
            // What was found now becomes the least that the next run must leave behind.
            committed[i] = generation;
        }
    }
}

// Two processes that each add to one counter and write their own values, in transactions and
// as single writes, as fast as they can.
[[noreturn]] void contender(const fs::path& file, int goFd, char tag) {
    char go;
    // Waits for one byte, so both children begin once the parent gives the signal.
    if (!readAll(goFd, &go, 1)) _exit(30);
    reg::Status st;
    auto hive = reg::openHive(file, st);
    if (!hive) _exit(31);
    reg::Key root = reg::rootOf(hive);
    reg::Key k;
    if (reg::createKey(root, "Shared", reg::kAllAccess, k) != reg::kSuccess) _exit(32);
    for (int n = 0; n < 300; ++n) {
        // Reading and raising the counter happen in one transaction. Otherwise both processes
        // could read 7 and both write 8, losing one step.
        reg::Transaction tx(root);
        int counter = 0;
        reg::readInt(k, "Counter", counter);
        if (reg::writeInt(k, "Counter", counter + 1) != reg::kSuccess) _exit(33);
        if (reg::writeInt(k, std::string(1, tag) + std::to_string(n), n) != reg::kSuccess) _exit(34);
        if (tx.commit() != reg::kSuccess) _exit(35);
        // Runs after the commit, so it is a write of its own that competes with the other
        // process's transactions.
        st = reg::writeInt(k, std::string("single") + tag + std::to_string(n), n);
        if (st != reg::kSuccess) _exit(36);
    }
    _exit(0);
}

TEST_F(RegistryCrashTest, TwoProcessesWritingAtOnceLoseNothing) {
    const fs::path file = machine() / "registry.db";
    {
        reg::Status st;
        ASSERT_TRUE(reg::openHive(file, st));  // created before the race
    }
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> pids;
    for (char tag : {'a', 'b'}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            contender(file, go[0], tag);
        }
        pids.push_back(pid);
    }
    ::close(go[0]);
    // One byte for each child, as each reads exactly one.
    ASSERT_TRUE(writeAll(go[1], "gg", 2));
    ::close(go[1]);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a writer saw a failure (exit code names the call)";
    }
    reg::Status st;
    auto hive = reg::openHive(file, st);
    ASSERT_TRUE(hive);
    reg::Key k;
    ASSERT_EQ(reg::openKey(reg::rootOf(hive), "Shared", reg::kRead, k), reg::kSuccess);
    int counter = 0;
    ASSERT_TRUE(reg::readInt(k, "Counter", counter));
    // Two processes with 300 rounds each.
    EXPECT_EQ(counter, 600);
    std::uint32_t nValues = 0;
    ASSERT_EQ(reg::queryInfo(k, nullptr, &nValues), reg::kSuccess);
    // The counter, plus 300 values in a transaction and 300 single ones from each of the two
    // processes, makes 1201.
    EXPECT_EQ(nValues, 1u + 4 * 300);
}

}  // namespace
}  // namespace zentrel::test
