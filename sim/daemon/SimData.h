#pragma once
// Where zentrel-sim finds its data: the machine templates, the worlds and the certificates the
// templates import, in the data directory installed beside the program (share/zentrel).
#include <filesystem>

namespace zentrel::sim {

std::filesystem::path templatesDir();
std::filesystem::path worldsDir();
std::filesystem::path certsSourceDir();

}  // namespace zentrel::sim
