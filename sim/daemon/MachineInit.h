#pragma once
// `zentrel-sim init`: a machine directory made from a template (MachineTemplate.h) and a world
// (sim/worlds/<name>.json). Everything is checked and built in a sibling directory first and
// moved into place at the end, so a failure leaves no half-made machine and an existing one
// untouched.
#include <filesystem>
#include <string>

namespace zentrel::sim {

struct InitOptions {
    std::filesystem::path machineDir;
    std::string templateName;            // empty: the default template
    std::string world;                   // a world name or a .json file; empty: the template's
    bool force = false;                  // replace an existing machine directory
    std::filesystem::path templatesDir;  // empty: the installed ones
    std::filesystem::path worldsDir;
};

enum class InitResult {
    kOk,
    kRefused,  // the directory exists (without --force), is not a machine, or is being served
    kBadData,  // the template or the world is wrong; `error` names the file, place and problem
    kError,    // the directory cannot be written
};
InitResult initMachine(const InitOptions& options, std::string& error);

// Puts the test CA's RADIUS server certificate (with its chain), key and CA into certs/radius/.
bool installRadiusCertificates(const std::filesystem::path& machineDir, std::string& error);

// The network class's key name below the class key: "{4D36E972-...}\" + instance.
std::string driverKeyName(const std::string& instance);

}  // namespace zentrel::sim
