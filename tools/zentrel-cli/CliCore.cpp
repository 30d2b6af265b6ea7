// status, rescan, exit, open, screenshot.
#include <cstdio>
#include <fstream>

#include "CliAgent.h"
#include "platform/crypto/OnDemand.h"

namespace zentrel::cli {

// The callbacks run while CLI11 parses the command line, after this function has returned. Their
// option values therefore live in shared pointers captured by value, while `rc` is captured by
// reference and must outlive the parse.
void AddCoreCommands(CLI::App& app, int& rc) {
    app.add_subcommand("status", "the tray's icon and tooltip and the link, as one JSON object")->callback([&rc] {
        const auto result = Ask({{"cmd", "status"}});
        if (result) std::printf("%s\n", result->dump().c_str());
        rc = result ? 0 : 1;
    });
    for (const auto& [name, what] : {std::pair{"rescan", "queue a scan"}, std::pair{"exit", "the tray menu's Exit"},
                                     std::pair{"open", "open (or raise) the configuration window"}}) {
        // Each callback owns a copy of its command word, which is both the subcommand's name and
        // the "cmd" sent to the agent.
        const std::string cmd = name;
        app.add_subcommand(name, what)->callback([&rc, cmd] { rc = Ask({{"cmd", cmd}}) ? 0 : 1; });
    }

    auto* shot = app.add_subcommand("screenshot", "a PNG of the configuration window");
    auto file = std::make_shared<std::string>();
    auto page = std::make_shared<std::string>();
    shot->add_option("FILE", *file, "the PNG file to write")->required();
    shot->add_option("--page", *page, "the tab caption of the page to show, e.g. \"Link Status\"");
    shot->callback([&rc, file, page] {
        nlohmann::json request = {{"cmd", "screenshot"}};
        if (!page->empty()) request["page"] = *page;
        const auto result = Ask(request);
        // Failure is assumed first, so each early return below leaves 1; only a completed write
        // reaches the 0 at the end.
        rc = 1;
        if (!result) return;
        const auto png = result->is_object() && result->contains("png") && (*result)["png"].is_string()
                             ? zentrel::crypto::ondemand::base64Decode((*result)["png"].get<std::string>())
                             : std::nullopt;
        if (!png || png->empty()) {
            std::fprintf(stderr, "zentrel-cli: the agent sent no picture\n");
            return;
        }
        // Opening truncates the file, so it waits until a picture has been decoded: a refused
        // request leaves an existing file as it was.
        std::ofstream out(*file, std::ios::binary | std::ios::trunc);
        // A stream that did not open also fails here, so one test covers both opening and writing.
        if (!out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()))) {
            std::fprintf(stderr, "zentrel-cli: %s cannot be written\n", file->c_str());
            return;
        }
        rc = 0;
    });
}

}  // namespace zentrel::cli
