/*
 * Builds the --version text from the ZENTREL_VERSION macro, which falls back to 0.0.0 when the
 * build defines none.
 */
#include "platform/system/ToolVersion.h"

#ifndef ZENTREL_VERSION
#define ZENTREL_VERSION "0.0.0"
#endif

namespace zentrel::sys {

std::string_view productVersion() {
    return ZENTREL_VERSION;
}

std::string versionLine(std::string_view tool) {
    return std::string(tool) + " (Zentrel Wireless Client Utility) " + std::string(productVersion());
}

}  // namespace zentrel::sys
