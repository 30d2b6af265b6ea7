#pragma once
// The product's version, the same in every program's --version.
#include <string>
#include <string_view>

namespace zentrel::sys {

// "1.0.0": the version the build was made as.
std::string_view productVersion();
// What `tool --version` prints: "zentrel-reg (Zentrel Wireless Client Utility) 1.0.0".
std::string versionLine(std::string_view tool);

}  // namespace zentrel::sys
