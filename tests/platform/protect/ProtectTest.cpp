/*
 * Seals texts under a key kept in protect.key in the machine directory and checks when they can be
 * opened again. protectText makes the key if there is none, while unprotectText and unprotectData
 * only read it. The process caches the key, so a test that changes the file itself, or lets child
 * processes create it, calls dropCachedKey before relying on what is on disk. Refusals are checked
 * through the reason text as well, so that a blob or key file is turned down for the intended
 * cause.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestMachine.h"
#include "platform/registry/Protect.h"
#include "platform/system/Machine.h"

namespace zentrel::protect {
namespace {

namespace fs = std::filesystem;

class ProtectTest : public test::MachineTest {
protected:
    fs::path keyFile() const { return machine() / "protect.key"; }
    std::string keyBytes() const {
        std::ifstream in(keyFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Puts a chosen key file in place and drops the cached key, without which the next call could
    // go on using the key loaded earlier and never look at the new file.
    void writeKeyFile(const std::string& bytes, fs::perms perms) {
        {
            // The inner scope closes the stream, so all bytes are written before the permissions
            // change and before anything reads the file.
            std::ofstream out(keyFile(), std::ios::binary);
            out << bytes;
        }
        fs::permissions(keyFile(), perms);
        dropCachedKey();
    }
};

TEST_F(ProtectTest, RoundTripCreatesAPrivateKeyOnFirstUse) {
    ASSERT_FALSE(fs::exists(keyFile()));
    std::string reason;
    auto blob = protectText("correct horse battery staple", &reason);
    ASSERT_TRUE(blob) << reason;
    // The text has 28 characters, so a blob is exactly the fixed overhead plus the length of the
    // text, without padding.
    EXPECT_EQ(blob->size(), kBlobOverhead + 28);
    // The header starts with a four-byte magic, followed by a version byte at index 4.
    EXPECT_EQ(std::string(blob->begin(), blob->begin() + 4), "ZWPB");
    EXPECT_EQ((*blob)[4], 1);

    struct stat st {};
    ASSERT_EQ(::stat(keyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // No temporary file is left beside the key.
    EXPECT_EQ(std::distance(fs::directory_iterator(machine()), fs::directory_iterator()), 1);

    auto text = unprotectText(*blob, &reason);
    ASSERT_TRUE(text) << reason;
    EXPECT_EQ(*text, "correct horse battery staple");

    // The same text never seals to the same blob, and the key survives a dropped cache.
    auto again = protectText("correct horse battery staple");
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *blob);
    // Taken before the cache is dropped and compared afterwards, to show that loading the key
    // again does not replace the file.
    const std::string key = keyBytes();
    dropCachedKey();
    EXPECT_EQ(unprotectText(*again), "correct horse battery staple");
    EXPECT_EQ(keyBytes(), key);

    // Empty text is valid input: the result is an optional holding "", which differs from the
    // empty optional that means failure.
    auto empty = protectText("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(unprotectText(*empty), "");
}

TEST_F(ProtectTest, EveryAlteredOrShortenedBlobFails) {
    auto blob = protectText("12345678");
    ASSERT_TRUE(blob);
    // Flips the lowest bit of one byte at a time, so header bytes are covered as well as the
    // sealed part.
    for (std::size_t i = 0; i < blob->size(); ++i) {
        Bytes bad = *blob;
        bad[i] ^= 0x01;
        EXPECT_FALSE(unprotectData(bad)) << "byte " << i;
    }
    // Tries each proper prefix, from no bytes at all up to one byte short.
    for (std::size_t n = 0; n < blob->size(); ++n) {
        EXPECT_FALSE(unprotectData(ByteView(blob->data(), n))) << "length " << n;
    }
    Bytes longer = *blob;
    longer.push_back(0);
    EXPECT_FALSE(unprotectData(longer));

    // Damage to the header is reported by name, so the magic and the version must be told apart
    // from a general failure to open.
    std::string reason;
    Bytes wrongMagic = *blob;
    wrongMagic[0] = 'X';
    EXPECT_FALSE(unprotectData(wrongMagic, &reason));
    EXPECT_NE(reason.find("magic"), std::string::npos) << reason;
    Bytes wrongVersion = *blob;
    wrongVersion[4] = 2;
    EXPECT_FALSE(unprotectData(wrongVersion, &reason));
    EXPECT_NE(reason.find("version"), std::string::npos) << reason;
}

TEST_F(ProtectTest, BlobFromAnotherMachineFailsAndMakesNoKey) {
    auto blob = protectText("secret");
    ASSERT_TRUE(blob);
    test::TempDir other;
    // Pointing at another directory stands for moving to another machine. dropCachedKey is
    // deliberately absent: the switch alone must keep the first machine's key from being used.
    sys::setMachineDir(other.path());
    std::string reason;
    EXPECT_FALSE(unprotectText(*blob, &reason));
    EXPECT_FALSE(fs::exists(other.path() / "protect.key")) << "reading must not make a key";

    // Until here the second directory had no key. Now it has one that does not fit, and the reason
    // must say that the blob came from another machine.
    ASSERT_TRUE(protectText("something else"));  // this machine now has its own key
    EXPECT_FALSE(unprotectText(*blob, &reason));
    EXPECT_NE(reason.find("another machine"), std::string::npos) << reason;

    sys::setMachineDir(machine());
    EXPECT_EQ(unprotectText(*blob), "secret");
}

TEST_F(ProtectTest, UnusableKeyFileIsRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        std::string bytes;
        fs::perms perms;
        const char* reasonPart;
    };
    // The first three cases use these correct permissions and a wrong length, the last two a
    // correct 32 bytes and one permission too many, so each case has a single cause for refusal.
    const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
    const Case cases[] = {
        {"short", std::string(31, 'k'), owner, "31 bytes"},
        {"long", std::string(33, 'k'), owner, "33 bytes"},
        {"empty", std::string(), owner, "0 bytes"},
        {"group readable", std::string(32, 'k'), owner | fs::perms::group_read, "readable by others"},
        {"world readable", std::string(32, 'k'), owner | fs::perms::others_read, "readable by others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeKeyFile(c.bytes, c.perms);
        std::string reason;
        EXPECT_FALSE(protectText("x", &reason));
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        EXPECT_NE(reason.find("protect.key"), std::string::npos) << reason;
        EXPECT_EQ(keyBytes(), c.bytes) << "the key file must not be replaced";
        EXPECT_EQ(fs::status(keyFile()).permissions() & fs::perms::all, c.perms);
    }
}

TEST_F(ProtectTest, KeyFileThatIsALinkIsRefused) {
    test::TempDir elsewhere;
    // The target would be acceptable by itself, with 32 bytes and owner-only access, so only the
    // link can be the cause of the refusal.
    const fs::path target = elsewhere.path() / "key";
    {
        std::ofstream out(target, std::ios::binary);
        out << std::string(32, 'k');
    }
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(target, keyFile());
    std::string reason;
    EXPECT_FALSE(protectText("x", &reason));
    EXPECT_FALSE(reason.empty());
}

// Processes that make the key at the same moment must agree on one key.
TEST_F(ProtectTest, RacingProcessesShareOneKey) {
    constexpr int kChildren = 6;
    // The pipe is a starting gate: a read on it blocks until the last write end is closed. Each
    // child must therefore close its own inherited copy, or it would wait for itself forever.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kChildren; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit on each path, so it never returns into the test runner or
        // runs the fixture's teardown. Status 2 means sealing failed, 3 that the blob could not be
        // written.
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            (void)::read(gate[0], &c, 1);  // released all at once when the parent closes its end
            auto blob = protectText("child " + std::to_string(i));
            if (!blob) ::_exit(2);
            std::ofstream out(machine() / ("blob" + std::to_string(i)), std::ios::binary);
            out.write(reinterpret_cast<const char*>(blob->data()),
                      static_cast<std::streamsize>(blob->size()));
            // _exit runs no destructors, so without this close the buffered bytes would be lost.
            // It also sets the stream state tested on the next line.
            out.close();
            ::_exit(out ? 0 : 3);
        }
        pids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // Forces the parent to load the key left on disk. A child that had sealed with a key of its
    // own that was then replaced would show up here as a blob that does not open.
    dropCachedKey();
    for (int i = 0; i < kChildren; ++i) {
        std::ifstream in(machine() / ("blob" + std::to_string(i)), std::ios::binary);
        Bytes blob{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(unprotectText(blob), "child " + std::to_string(i));
    }
    for (const auto& entry : fs::directory_iterator(machine())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace zentrel::protect
