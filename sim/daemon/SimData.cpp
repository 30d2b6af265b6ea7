#include "SimData.h"

namespace zentrel::sim {

std::filesystem::path templatesDir() {
    return ZENTREL_SIM_TEMPLATES_DIR;
}
std::filesystem::path worldsDir() {
    return ZENTREL_SIM_WORLDS_DIR;
}
std::filesystem::path certsSourceDir() {
    return ZENTREL_SIM_CERTS_DIR;
}

}  // namespace zentrel::sim
