#pragma once
// The connection report's page, made from a link model and what the agent told of its adapter
// and profiles (nullopt when it did not answer).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "CliLinkModel.h"

namespace zentrel::cli {

std::string RenderReport(const LinkModel& model, const std::optional<nlohmann::json>& adapter,
                         const std::optional<nlohmann::json>& profiles);

}  // namespace zentrel::cli
