// Files that are not sound hives: opening them fails with kCorrupt and a text naming the file,
// and the file keeps every byte.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <string>

#include "TestMachine.h"
#include "platform/registry/Registry.h"
#include "platform/system/Machine.h"

namespace zentrel::test {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole content, so it serves both to create a file and to put back an altered copy
// of a hive.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Opening creates the database if it is missing, so this can build a foreign file or alter an
// existing hive. The ASSERTs only leave this function; the calling test carries on after a
// failure.
void runSql(const fs::path& p, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A real hive with some content, closed so that everything is in the main file.
void makeHive(const fs::path& p) {
    reg::Status st;
    auto hive = reg::openHive(p, st);
    ASSERT_TRUE(hive);
    reg::Key k;
    ASSERT_EQ(reg::createKey(reg::rootOf(hive), "A\\B", reg::kAllAccess, k), reg::kSuccess);
    // Twenty values of 3000 bytes make about 60000 bytes, enough to push the file well past the
    // three 4096-byte blocks that the damage tests need.
    std::string big(3000, 'v');
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(reg::setValue(k, "v" + std::to_string(i), reg::kSz, big.data(), 3000), reg::kSuccess);
    }
}

class HiveFileTest : public MachineTest {
protected:
    fs::path file() const { return machine() / "registry.db"; }

    // Expects the unsound file to be in place already. It tries the file twice, directly through
    // openHive and then as the machine's hive, and compares the bytes after each attempt.
    void expectRefused(const char* what, const std::string& reason) {
        std::string before = readFile(file());
        // Starts as success so that the kCorrupt expected below must come from the call.
        reg::Status st = reg::kSuccess;
        std::string error;
        auto hive = reg::openHive(file(), st, &error);
        EXPECT_FALSE(hive) << what;
        EXPECT_EQ(st, reg::kCorrupt) << what;
        EXPECT_NE(error.find(file().string()), std::string::npos) << error;
        EXPECT_NE(error.find(reason), std::string::npos) << what << ": " << error;
        EXPECT_EQ(readFile(file()), before) << what << ": the file was changed";
        // A missing or empty -wal file passes. The size is asked for only if the file exists,
        // since file_size throws otherwise.
        EXPECT_FALSE(fs::exists(file().string() + "-wal") && fs::file_size(file().string() + "-wal") > 0)
            << what;

        // The machine hive gives the same answer, and nothing that writes can get through.
        sys::setMachineDir(machine());
        EXPECT_FALSE(reg::machineHive()) << what;
        EXPECT_FALSE(reg::hklm().isOpen());
        EXPECT_NE(reg::lastHiveError().find(reason), std::string::npos) << reg::lastHiveError();
        reg::Key k;
        // With no hive, hklm() gives a key that is not open, so creating below it fails on the
        // handle before anything could reach the file.
        EXPECT_EQ(reg::createKey(reg::hklm(), "X", reg::kAllAccess, k), reg::kInvalidHandle);
        EXPECT_EQ(readFile(file()), before) << what;
    }
};

TEST_F(HiveFileTest, TextFile) {
    writeFile(file(), "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\X]\n");
    expectRefused("text", "not an SQLite database");
}

TEST_F(HiveFileTest, ShortGarbage) {
    // These 15 characters are the SQLite header text without the NUL that completes its 16 bytes,
    // so even a near match is refused.
    writeFile(file(), "SQLite format 3");
    expectRefused("short", "not an SQLite database");
}

TEST_F(HiveFileTest, ForeignDatabase) {
    // A sound database that happens to have a table called keys: that name alone must not pass it
    // off as a hive.
    runSql(file(), "CREATE TABLE keys(x); INSERT INTO keys VALUES(1);");
    expectRefused("foreign", "another program");
}

TEST_F(HiveFileTest, ForeignDatabaseInWalMode) {
    // Opening a database in WAL mode can create side files, so here the -wal check in
    // expectRefused matters as well as the comparison of the main file.
    runSql(file(), "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);");
    expectRefused("foreign wal", "another program");
}

TEST_F(HiveFileTest, NewerLayout) {
    makeHive(file());
    // Only the version number in the database header changes and the content stays sound, so the
    // refusal must come from the number, which the message repeats.
    runSql(file(), "PRAGMA user_version = 9;");
    expectRefused("newer", "layout 9 is newer");
}

TEST_F(HiveFileTest, TruncatedHive) {
    makeHive(file());
    std::string bytes = readFile(file());
    ASSERT_GT(bytes.size(), 8192u);
    // Keeps the first 4096 bytes whole and 100 of the next block, so the file still begins like a
    // hive and the damage has to be found beyond the header.
    writeFile(file(), bytes.substr(0, 4096 + 100));
    expectRefused("truncated", "damaged registry hive");
}

TEST_F(HiveFileTest, DamagedPage) {
    makeHive(file());
    std::string bytes = readFile(file());
    ASSERT_GT(bytes.size(), 3 * 4096u);
    // Overwrites bytes 4096 to 12287 with a repeatable pattern (7 at 4096, 138 at 4097) and leaves
    // the header and the file size alone, so neither of those gives the damage away.
    for (std::size_t i = 4096; i < 3 * 4096; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    writeFile(file(), bytes);
    expectRefused("damaged", "damaged registry hive");
}

TEST_F(HiveFileTest, Directory) {
    // expectRefused is not used here because it compares file contents, which a directory does not
    // have.
    fs::create_directory(file());
    reg::Status st = reg::kSuccess;
    std::string error;
    EXPECT_FALSE(reg::openHive(file(), st, &error));
    EXPECT_EQ(st, reg::kCorrupt);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// An emptied registry.db is not a new hive: taking it for one would lose every key silently.
TEST_F(HiveFileTest, EmptyFileIsRefused) {
    writeFile(file(), "");
    expectRefused("empty", "the registry hive is empty (0 bytes)");
    EXPECT_EQ(fs::file_size(file()), 0u);
}

TEST_F(HiveFileTest, MissingFileInTheMachineDirectoryBecomesAHive) {
    // Starts as an error so that the success checked below must have been set by openHive.
    reg::Status st = reg::kIoError;
    auto hive = reg::openHive(file(), st);
    ASSERT_TRUE(hive);
    EXPECT_EQ(st, reg::kSuccess);
}

TEST_F(HiveFileTest, MachineHiveNeverMakesTheMachineDirectory) {
    // A missing hive file in an existing directory is created, but a missing directory is not: a
    // mistyped path must give kNotFound and leave no trace on disk.
    const fs::path nowhere = machine() / "typo";
    sys::setMachineDir(nowhere);
    EXPECT_FALSE(reg::machineHive());
    EXPECT_EQ(reg::lastHiveStatus(), reg::kNotFound);
    EXPECT_EQ(reg::lastHiveError(), "the machine directory " + nowhere.string() + " does not exist");
    EXPECT_FALSE(fs::exists(nowhere));
}

}  // namespace
}  // namespace zentrel::test
