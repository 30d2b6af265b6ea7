// The hive holds the adapter keys' secrets in the clear: its file and its -wal and -shm files are
// the owner's alone whatever the umask, and a hive left readable by others is made private.
#include <gtest/gtest.h>

#include "OtherUser.h"
#include "TestMachine.h"
#include "platform/registry/Registry.h"

namespace zentrel::test {
namespace {

namespace fs = std::filesystem;

class HiveModeTest : public MachineTest {
protected:
    fs::path file() const { return machine() / "registry.db"; }
    std::shared_ptr<reg::Hive> openWithAValue() {
        reg::Status st;
        auto hive = reg::openHive(file(), st);
        EXPECT_TRUE(hive);
        if (!hive) return hive;
        reg::Key k;
        EXPECT_EQ(reg::createKey(reg::rootOf(hive), "Adapter", reg::kAllAccess, k), reg::kSuccess);
        EXPECT_EQ(reg::setValue(k, "WPAPSK", reg::kSz, "secret", 7), reg::kSuccess);
        return hive;
    }
    void expectPrivate(const char* when) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::path p = file();
            p += suffix;
            EXPECT_EQ(modeOf(p), 0600) << when << ": " << p;
        }
    }
};

TEST_F(HiveModeTest, ANewHiveAndItsJournalFilesAreOwnerOnly) {
    for (mode_t mask : {0000, 0022}) {
        UmaskScope scope(mask);
        fs::remove(file());
        fs::remove(fs::path(file()) += "-wal");
        fs::remove(fs::path(file()) += "-shm");
        auto hive = openWithAValue();  // open: the -wal and -shm files exist meanwhile
        expectPrivate(mask ? "umask 022" : "umask 0");
    }
}

TEST_F(HiveModeTest, AHiveLeftReadableByOthersIsMadePrivateWhenOpened) {
    UmaskScope scope(0022);
    auto hive = openWithAValue();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::permissions(fs::path(file()) += suffix, fs::perms(0644));
    hive.reset();
    hive = openWithAValue();
    expectPrivate("reopened");
}

}  // namespace
}  // namespace zentrel::test
