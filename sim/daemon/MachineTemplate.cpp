/*
 * Finds, loads and merges JSON templates, and turns parse failures into messages an editor user
 * can follow. loadTemplate walks from the requested name through its bases, reading files with
 * readJsonFile, then merges back from the root base to the requested template. isDataName guards
 * the names in that walk and filters the directory listing. No state is kept between calls, so the
 * files are read again each time.
 */
#include "MachineTemplate.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace zentrel::sim {

bool isDataName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

std::optional<nlohmann::json> readJsonFile(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot read";
        return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // The byte offset becomes a line and column, which is what an editor shows.
        std::size_t pos = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
        std::size_t line =
            1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n');
        std::size_t lastNl = text.rfind('\n', pos == 0 ? 0 : pos - 1);
        std::size_t col = lastNl == std::string::npos || pos == 0 ? pos + 1 : pos - lastNl;
        std::string what = e.what();
        if (auto p = what.find("syntax error"); p != std::string::npos) what = what.substr(p);
        error = file.string() + ":" + std::to_string(line) + ":" + std::to_string(col) + ": " + what;
        return std::nullopt;
    }
}

std::optional<nlohmann::json> loadTemplate(const std::string& name, std::string& error,
                                           const std::filesystem::path& dir) {
    std::vector<nlohmann::json> chain;
    std::set<std::string> seen;
    std::string current = name;
    for (;;) {
        // Checked on every round, because a base name read from a file also becomes part of a
        // path.
        if (!isDataName(current)) {
            error = "'" + current + "' is not a template name";
            return std::nullopt;
        }
        // With a based on b and b on a, the third round fails to insert a and stops here.
        if (!seen.insert(current).second) {
            error = (dir / (name + ".json")).string() + ": base templates form a loop at '" + current + "'";
            return std::nullopt;
        }
        const auto file = dir / (current + ".json");
        if (!std::filesystem::exists(file)) {
            error = "no template '" + current + "' (" + file.string() + ")";
            return std::nullopt;
        }
        auto doc = readJsonFile(file, error);
        if (!doc) return std::nullopt;
        if (!doc->is_object()) {
            error = file.string() + ": a template is a JSON object";
            return std::nullopt;
        }
        auto base = doc->find("base");
        std::string next;
        if (base != doc->end()) {
            if (!base->is_string()) {
                error = file.string() + ": base: not a template name";
                return std::nullopt;
            }
            next = base->get<std::string>();
            // The name is copied out first, since erasing invalidates the iterator. Removing the
            // member keeps it out of the merged result.
            doc->erase("base");
        }
        chain.push_back(std::move(*doc));
        if (next.empty()) break;
        current = next;
    }
    nlohmann::json result = chain.back();
    // The chain runs from the requested template to its root, so it is applied in reverse and the
    // more specific template wins. A template without a base skips the loop.
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) result.merge_patch(*it);
    result["name"] = name;
    return result;
}

std::vector<std::string> templateNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().extension() != ".json") continue;
        std::string stem = e.path().stem().string();
        // A leading underscore hides a template from this list, yet loadTemplate still accepts it
        // by name or as a base.
        if (isDataName(stem) && stem.front() != '_') names.push_back(stem);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zentrel::sim
