#include "CliAgent.h"

#include <chrono>
#include <cstdio>

#include "platform/system/ControlSocket.h"
#include "platform/system/Machine.h"

namespace zentrel::cli {

namespace {
constexpr auto kTimeout = std::chrono::seconds(10);
}

std::optional<nlohmann::json> Ask(const nlohmann::json& request) {
    const auto socket = zentrel::sys::machineDir() / "run" / "agent.sock";
    std::string error;
    const auto answer = zentrel::sys::requestLine(socket, request.dump(), kTimeout, &error);
    if (!answer) {
        std::fprintf(
            stderr,
            "zentrel-cli: the agent does not answer on %s (%s); start it with scripts/run or zentrel-wcu\n",
            socket.c_str(), error.c_str());
        return std::nullopt;
    }
    const auto doc = nlohmann::json::parse(*answer, nullptr, false);
    if (!doc.is_object() || !doc.contains("ok") || !doc["ok"].is_boolean()) {
        std::fprintf(stderr, "zentrel-cli: the agent's answer is not understood\n");
        return std::nullopt;
    }
    if (!doc["ok"].get<bool>()) {
        const auto it = doc.find("error");
        std::fprintf(stderr, "zentrel-cli: %s\n",
                     it != doc.end() && it->is_string() ? it->get<std::string>().c_str() : "refused");
        return std::nullopt;
    }
    return doc.contains("result") ? doc["result"] : nlohmann::json();
}

}  // namespace zentrel::cli
