/*
 * Carries one JSON request to the agent's control socket and turns what comes back into either a
 * result or a sentence saying why there is none. AskQuietly holds the whole exchange: it sends,
 * sorts transport failures by kind, checks the shape of the answer, and repeats a request the
 * agent was too busy for. Ask wraps it and moves the sentence to standard error. Neither keeps
 * state between calls.
 */
#include "CliAgent.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/system/ControlSocket.h"
#include "platform/system/Machine.h"

namespace zentrel::cli {

namespace {
// Limits a whole AskQuietly call, retries included, not each attempt. The timeout message prints
// this count followed by "s", so the unit has to stay seconds.
constexpr auto kTimeout = std::chrono::seconds(10);
}

std::optional<nlohmann::json> AskQuietly(const nlohmann::json& request, std::string& said) {
    char text[768];
    const auto socket = zentrel::sys::machineDir() / "run" / "agent.sock";
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    auto pause = std::chrono::milliseconds(5);
    for (;;) {
        std::string error;
        zentrel::sys::RequestFailure why = zentrel::sys::RequestFailure::kNone;
        // A retry gets only what is left of the budget: after 2 s of busy answers about 8000 ms
        // remain. The floor of 1 ms in the call below keeps a spent deadline from being passed on
        // as zero or a negative wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto answer =
            zentrel::sys::requestLine(socket, request.dump(), std::max(left, std::chrono::milliseconds(1)), &error, &why);
        if (!answer) {
            using F = zentrel::sys::RequestFailure;
            switch (why) {
                case F::kNoSocket:
                case F::kRefused:
                    std::snprintf(text, sizeof text,
                                  "the agent is not running on %s (%s); start it with scripts/run or "
                                  "zentrel-wcu",
                                  zentrel::sys::machineDir().c_str(), error.c_str());
                    break;
                case F::kTimeout:
                    std::snprintf(text, sizeof text, "the agent runs but did not answer within %lld s (%s)",
                                  static_cast<long long>(kTimeout.count()), error.c_str());
                    break;
                case F::kClosed:
                    std::snprintf(text, sizeof text, "the agent closed the connection without an answer (%s)",
                                  error.c_str());
                    break;
                default:
                    std::snprintf(text, sizeof text, "the agent cannot be reached: %s", error.c_str());
                    break;
            }
            said = text;
            return std::nullopt;
        }
        // With exceptions turned off, malformed text gives a discarded value. That is not an
        // object, so it ends in the same message as an answer without a boolean "ok".
        const auto doc = nlohmann::json::parse(*answer, nullptr, false);
        if (!doc.is_object() || !doc.contains("ok") || !doc["ok"].is_boolean()) {
            said = "the agent's answer is not understood";
            return std::nullopt;
        }
        // Too many clients at once: the agent said so; try again a little later, until the deadline.
        if (!doc["ok"].get<bool>() && doc.value("busy", false) && std::chrono::steady_clock::now() + pause < deadline) {
            // The condition above counts the pause in, so a sleep is not begun that would end past
            // the deadline. A busy answer that comes too late for another try falls through and is
            // reported like any refusal.
            std::this_thread::sleep_for(pause);
            // The pauses run 5, 10, 20, then 25 ms for each later try.
            pause = std::min(pause * 2,
                             std::chrono::milliseconds(25));  // a place frees at a deadline: come soon after
            continue;
        }
        if (!doc["ok"].get<bool>()) {
            const auto it = doc.find("error");
            std::snprintf(text, sizeof text, "%s",
                          it != doc.end() && it->is_string() ? it->get<std::string>().c_str() : "refused");
            said = text;
            return std::nullopt;
        }
        // A success without "result" is an optional holding JSON null. Callers therefore test the
        // optional for success and the value's type before reading members.
        return doc.contains("result") ? doc["result"] : nlohmann::json();
    }
}

std::optional<nlohmann::json> Ask(const nlohmann::json& request) {
    std::string why;
    auto answer = AskQuietly(request, why);
    if (!answer) std::fprintf(stderr, "zentrel-cli: %s\n", why.c_str());
    return answer;
}

}  // namespace zentrel::cli
