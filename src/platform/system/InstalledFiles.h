#pragma once
// Where the programs find what is installed with them: their own directory (the other
// programs) and the data directory share/zentrel beside it. The package puts the programs in
// /usr/bin and the data in /usr/share/zentrel; a build puts them in <build>/bin and mirrors the
// source tree's data in <build>/share/zentrel. No path of the building machine is compiled in.
#include <filesystem>

namespace zentrel::sys {

// The running program's own file (empty when the host does not say).
std::filesystem::path ownExecutable();
// share/zentrel beside the directory that holds `program`: /usr/bin/x -> /usr/share/zentrel.
std::filesystem::path dataDirBeside(const std::filesystem::path& program);
// dataDirBeside(ownExecutable()); named even when it does not exist, so errors can say where.
std::filesystem::path installedDataDir();

}  // namespace zentrel::sys
