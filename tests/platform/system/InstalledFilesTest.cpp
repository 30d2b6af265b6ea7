// The programs find their data beside their own directory, wherever they are installed: never
// at a path of the machine that built them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/system/InstalledFiles.h"

namespace zentrel::sys {
namespace {

namespace fs = std::filesystem;

TEST(InstalledFiles, TheDataDirectoryIsShareZentrelBesideTheProgramsDirectory) {
    const struct {
        const char* program;
        const char* data;
    } cases[] = {
        {"/usr/bin/zentrel-sim", "/usr/share/zentrel"},
        {"/opt/zentrel/bin/zentrel-sim", "/opt/zentrel/share/zentrel"},
        {"/home/u/src/build/default/bin/zentrel-sim", "/home/u/src/build/default/share/zentrel"},
    };
    for (const auto& c : cases) EXPECT_EQ(dataDirBeside(c.program), fs::path(c.data)) << c.program;
}

TEST(InstalledFiles, ALinkToTheProgramFindsTheDataOfTheProgramItNames) {
    const fs::path root = fs::temp_directory_path() / ("installed-" + std::to_string(::getpid()));
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "home/bin");
    std::ofstream(root / "usr/bin/zentrel-sim").put('x');
    fs::create_symlink(root / "usr/bin/zentrel-sim", root / "home/bin/zentrel-sim");
    EXPECT_EQ(dataDirBeside(root / "home/bin/zentrel-sim"), fs::canonical(root) / "usr/share/zentrel");
    fs::remove_all(root);
}

TEST(InstalledFiles, TheRunningProgramIsItsOwnFile) {
    // The test programs are built into the build tree's bin, whose share/zentrel the build makes.
    const fs::path self = ownExecutable();
    ASSERT_FALSE(self.empty());
    EXPECT_TRUE(fs::exists(self));
    EXPECT_TRUE(fs::is_directory(installedDataDir() / "templates")) << installedDataDir();
}

}  // namespace
}  // namespace zentrel::sys
