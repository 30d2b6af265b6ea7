#pragma once
// Machine templates: sim/templates/<name>.json. A template may name a "base" template; its own
// members are then applied to the base as a JSON merge patch (objects merge member by member,
// null removes a member, anything else replaces), so a template states only how it differs.
// The members are described in sim/templates/README.md.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zentrel::sim {

inline constexpr const char* kDefaultTemplate = "xp-admin";
inline constexpr const char* kDefaultWorld = "default";

// Template and world names: letters, digits, '-' and '_' only, so a name never leaves its folder.
bool isDataName(const std::string& name);

// The template with its base chain resolved; nullopt with `error` naming the file and problem.
std::optional<nlohmann::json> loadTemplate(const std::string& name, std::string& error,
                                           const std::filesystem::path& dir);
std::vector<std::string> templateNames(const std::filesystem::path& dir);

// Parses a JSON file; on error `error` is "FILE:LINE:COLUMN: problem" (or "FILE: cannot read").
std::optional<nlohmann::json> readJsonFile(const std::filesystem::path& file, std::string& error);

}  // namespace zentrel::sim
