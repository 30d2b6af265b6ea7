#pragma once
// Where zentrel-sim finds its data: the machine templates, the worlds and the test certificates.
// The paths are fixed when the program is built (the source tree's sim/templates, sim/worlds and
// the shared test certificates).
#include <filesystem>

namespace zentrel::sim {

std::filesystem::path templatesDir();
std::filesystem::path worldsDir();
std::filesystem::path certsSourceDir();

}  // namespace zentrel::sim
