// zentrel-cli: the command-line front end of a running agent, over its control socket
// run/agent.sock in the machine directory named by ZENTREL_MACHINE.
//
//   zentrel-cli status                          one JSON object: the tray's icon and tooltip, the link
//   zentrel-cli rescan                          queues a scan
//   zentrel-cli exit                            the tray menu's Exit
//   zentrel-cli open                            opens (or raises) the configuration window
//   zentrel-cli screenshot FILE [--page CAPTION]  a PNG of the configuration window
//
// Exit codes: 0 done, 1 the agent refused or does not run, 2 wrong usage.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/ControlSocket.h"
#include "platform/system/Machine.h"

namespace {

constexpr auto kTimeout = std::chrono::seconds(10);

int Usage() {
    std::fprintf(stderr,
                 "usage: zentrel-cli status | rescan | exit | open | screenshot FILE [--page CAPTION]\n"
                 "       (the agent of the machine directory $ZENTREL_MACHINE)\n");
    return 2;
}

std::optional<std::string> DecodeBase64(const std::string& in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (in.size() % 4) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 4) {
        std::uint32_t v = 0;
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = in[i + k];
            int d = 0;
            if (c == '=' && i + 4 == in.size() && k >= 2) {
                ++pad;
            } else if (pad || (d = value(c)) < 0) {
                return std::nullopt;
            }
            v = v << 6 | static_cast<std::uint32_t>(d);
        }
        out += static_cast<char>(v >> 16);
        if (pad < 2) out += static_cast<char>(v >> 8 & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

// Sends one request; the answer's "result" (null when none), or nullopt after saying why.
std::optional<nlohmann::json> Ask(const std::string& line) {
    const auto socket = zentrel::sys::machineDir() / "run" / "agent.sock";
    std::string error;
    const auto answer = zentrel::sys::requestLine(socket, line, kTimeout, &error);
    if (!answer) {
        std::fprintf(
            stderr,
            "zentrel-cli: the agent does not answer on %s (%s); start it with scripts/run or zentrel-wcu\n",
            socket.c_str(), error.c_str());
        return std::nullopt;
    }
    const auto doc = nlohmann::json::parse(*answer, nullptr, false);
    if (!doc.is_object() || !doc.contains("ok")) {
        std::fprintf(stderr, "zentrel-cli: the agent's answer is not understood\n");
        return std::nullopt;
    }
    if (!doc["ok"].get<bool>()) {
        std::fprintf(stderr, "zentrel-cli: %s\n", doc.value("error", std::string("refused")).c_str());
        return std::nullopt;
    }
    return doc.contains("result") ? doc["result"] : nlohmann::json();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    const std::string& cmd = args[0];
    if ((cmd == "status" || cmd == "rescan" || cmd == "exit" || cmd == "open") && args.size() == 1) {
        const auto result = Ask(cmd);
        if (!result) return 1;
        if (cmd == "status") std::printf("%s\n", result->dump().c_str());
        return 0;
    }
    if (cmd == "screenshot" && (args.size() == 2 || (args.size() == 4 && args[2] == "--page"))) {
        const std::string request = args.size() == 4 ? "screenshot " + args[3] : "screenshot";
        const auto result = Ask(request);
        if (!result) return 1;
        const auto png = result->is_object() && (*result)["png"].is_string()
                             ? DecodeBase64((*result)["png"].get<std::string>())
                             : std::nullopt;
        if (!png) {
            std::fprintf(stderr, "zentrel-cli: the agent sent no picture\n");
            return 1;
        }
        std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
        if (!out.write(png->data(), static_cast<std::streamsize>(png->size()))) {
            std::fprintf(stderr, "zentrel-cli: %s cannot be written\n", args[1].c_str());
            return 1;
        }
        return 0;
    }
    return Usage();
}
