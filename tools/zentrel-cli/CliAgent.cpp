#include "CliAgent.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/system/ControlSocket.h"
#include "platform/system/Machine.h"

namespace zentrel::cli {

namespace {
constexpr auto kTimeout = std::chrono::seconds(10);
}

std::optional<nlohmann::json> Ask(const nlohmann::json& request) {
    const auto socket = zentrel::sys::machineDir() / "run" / "agent.sock";
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    auto pause = std::chrono::milliseconds(5);
    for (;;) {
        std::string error;
        zentrel::sys::RequestFailure why = zentrel::sys::RequestFailure::kNone;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto answer =
            zentrel::sys::requestLine(socket, request.dump(), std::max(left, std::chrono::milliseconds(1)), &error, &why);
        if (!answer) {
            using F = zentrel::sys::RequestFailure;
            switch (why) {
                case F::kNoSocket:
                case F::kRefused:
                    std::fprintf(stderr,
                                 "zentrel-cli: the agent is not running on %s (%s); start it with scripts/run or "
                                 "zentrel-wcu\n",
                                 zentrel::sys::machineDir().c_str(), error.c_str());
                    break;
                case F::kTimeout:
                    std::fprintf(stderr, "zentrel-cli: the agent runs but did not answer within %lld s (%s)\n",
                                 static_cast<long long>(kTimeout.count()), error.c_str());
                    break;
                case F::kClosed:
                    std::fprintf(stderr, "zentrel-cli: the agent closed the connection without an answer (%s)\n",
                                 error.c_str());
                    break;
                default:
                    std::fprintf(stderr, "zentrel-cli: the agent cannot be reached: %s\n", error.c_str());
                    break;
            }
            return std::nullopt;
        }
        const auto doc = nlohmann::json::parse(*answer, nullptr, false);
        if (!doc.is_object() || !doc.contains("ok") || !doc["ok"].is_boolean()) {
            std::fprintf(stderr, "zentrel-cli: the agent's answer is not understood\n");
            return std::nullopt;
        }
        // Too many clients at once: the agent said so; try again a little later, until the deadline.
        if (!doc["ok"].get<bool>() && doc.value("busy", false) && std::chrono::steady_clock::now() + pause < deadline) {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2,
                             std::chrono::milliseconds(25));  // a place frees at a deadline: come soon after
            continue;
        }
        if (!doc["ok"].get<bool>()) {
            const auto it = doc.find("error");
            std::fprintf(stderr, "zentrel-cli: %s\n",
                         it != doc.end() && it->is_string() ? it->get<std::string>().c_str() : "refused");
            return std::nullopt;
        }
        return doc.contains("result") ? doc["result"] : nlohmann::json();
    }
}

}  // namespace zentrel::cli
