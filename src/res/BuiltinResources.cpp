/*
 * Turns the embedded script into the toolkit's resources: parse it with its header, look up each
 * icon and bitmap it names, then hand over script and images together. Installation comes last, so
 * a failure at an earlier step leaves the toolkit untouched.
 */
#include "res/BuiltinResources.h"

#include <map>

#include "platform/toolkit/ResourceTemplates.h"
#include "res/EmbeddedFiles.h"

namespace zentrel::res {
namespace {

constexpr std::string_view kScriptName = "zentrel.rc";
constexpr std::string_view kHeaderName = "Resource.h";

// Called once for icons and once for bitmaps with the same map; emplace() keeps the first entry,
// so an image named by several ids is stored once.
bool collectImages(const std::map<int, std::string>& images, std::string_view kind,
                   std::map<std::string, std::string>& files, std::string* error) {
    for (const auto& [id, name] : images) {
        const std::string_view data = builtinFile(name);
        // An embedded file with no content counts as missing too, since the lookup returns an
        // empty view for both.
        if (data.empty()) {
            if (error) {
                *error = std::string(kScriptName) + ": " + std::string(kind) + " " + std::to_string(id) +
                         " names \"" + name + "\", which is not built in";
            }
            return false;
        }
        files.emplace(name, std::string(data));
    }
    return true;
}

}  // namespace

// Compares names exactly, case included, and returns a view of the embedded data without copying
// it.
std::string_view builtinFile(std::string_view name) {
    for (const EmbeddedFile& f : embeddedFiles()) {
        if (f.name == name) return f.data;
    }
    return {};
}

bool installBuiltinResources(std::string* error) {
    const std::map<std::string, std::string, std::less<>> includes{
        {std::string(kHeaderName), std::string(builtinFile(kHeaderName))}};
    std::string message;
    std::optional<ui::ResourceSet> set =
        ui::parseResourceScript(builtinFile(kScriptName), kScriptName, includes, message);
    if (!set) {
        if (error) *error = message;
        return false;
    }
    std::map<std::string, std::string> files;
    if (!collectImages(set->icons, "icon", files, error) ||
        !collectImages(set->bitmaps, "bitmap", files, error)) {
        return false;
    }
    ui::installResources(std::move(*set), std::move(files));
    if (error) error->clear();
    return true;
}

}  // namespace zentrel::res
