#include "platform/system/InstalledFiles.h"

namespace zentrel::sys {

std::filesystem::path ownExecutable() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
}

std::filesystem::path dataDirBeside(const std::filesystem::path& program) {
    // The program's directory as found, symbolic links followed: a link to /usr/bin/zentrel-sim
    // elsewhere still finds /usr/share/zentrel.
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(program, ec);
    if (ec || real.empty()) real = program;
    return real.parent_path().parent_path() / "share" / "zentrel";
}

std::filesystem::path installedDataDir() {
    return dataDirBeside(ownExecutable());
}

}  // namespace zentrel::sys
