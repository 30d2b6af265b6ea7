/*
 * Builds each path afresh from the installed data directory, without checking that it exists;
 * certificates sit inside the templates directory.
 */
#include "SimData.h"

#include "platform/system/InstalledFiles.h"

namespace zentrel::sim {

std::filesystem::path templatesDir() {
    return sys::installedDataDir() / "templates";
}
std::filesystem::path worldsDir() {
    return sys::installedDataDir() / "worlds";
}
std::filesystem::path certsSourceDir() {
    return templatesDir() / "certs";
}

}  // namespace zentrel::sim
