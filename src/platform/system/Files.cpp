/*
 * Maps Windows-style paths onto directories below the machine directory and reads or writes files
 * and their version records there. Every function that takes a path goes through hostPath first,
 * so its refusals hold for status, reading and writing alike. Version records pass through
 * parseVersionRecord on the way in and writeVersionedFile on the way out, both using the same JSON
 * keys and the a.b.c.d text form.
 */
#include "platform/system/Files.h"

#include <sys/stat.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/system/AtomicFile.h"
#include "platform/system/Machine.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/OsVersion.h"
#include "platform/system/AsciiCase.h"

namespace zentrel::sys {
namespace {

constexpr std::string_view kProgramDirectory = "C:\\Program Files\\Zentrel\\Wireless Client Utility";
constexpr std::string_view kStringBlockPrefix = "\\StringFileInfo\\040904b0\\";


// Accepts both separators and drops empty parts, so "C:\WINDOWS\\system32\" gives "C:", "WINDOWS"
// and "system32". The parts are views into `p`, whose text must outlive them.
std::vector<std::string_view> splitPath(std::string_view p) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The index runs one past the end so that the last part is stored without a trailing
    // separator.
    for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '\\' || p[i] == '/') {
            if (i > start) parts.push_back(p.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Compares whole parts, so "C:\WINDOWS\system32x" does not match the system directory. `used` is
// set only on success and tells the caller where the remaining parts begin.
bool startsWithParts(const std::vector<std::string_view>& parts, std::string_view prefix, std::size_t& used) {
    auto pre = splitPath(prefix);
    if (parts.size() < pre.size()) return false;
    for (std::size_t i = 0; i < pre.size(); ++i)
        if (!equalNoCase(parts[i], pre[i])) return false;
    used = pre.size();
    return true;
}

// Dot parts could climb out of the base directory; the other refusals are control characters and
// characters Windows does not allow in names. Separators need no test because splitPath has
// removed them.
bool safePart(std::string_view part) {
    if (part == "." || part == "..") return false;
    for (unsigned char c : part)
        if (c < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            return false;
    return true;
}

// The existing entry of `dir` named `part` without regard to case, else `part` as given.
std::filesystem::path childNoCase(const std::filesystem::path& dir, std::string_view part) {
    // An exact match wins, which saves the directory scan and settles the choice when two entries
    // differ only in case.
    std::filesystem::path exact = dir / std::string(part);
    std::error_code ec;
    if (std::filesystem::exists(exact, ec)) return exact;
    // If `dir` cannot be opened, ec is set and the loop has no entries, so the name is returned as
    // given. That lets hostPath name files that do not exist yet.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (equalNoCase(name, part)) return entry.path();
    }
    return exact;
}

// Reads exactly four decimal numbers separated by dots. On failure `out` may already hold the
// leading parts, so callers must discard it.
bool parseQuad(const nlohmann::json& v, std::array<std::uint16_t, 4>& out) {
    if (!v.is_string()) return false;
    const std::string s = v.get<std::string>();
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t end = s.find('.', pos);
        // The first three parts must end in a dot and the fourth must not: "1.2.3" fails at i = 2,
        // "1.2.3.4.5" at i = 3.
        if ((i < 3) != (end != std::string::npos)) return false;
        if (end == std::string::npos) end = s.size();
        unsigned value = 0;
        auto [p, ec] = std::from_chars(s.data() + pos, s.data() + end, value);
        // from_chars takes no sign or leading space for an unsigned value and reports overflow;
        // comparing p with the end refuses trailing text such as "4a".
        if (ec != std::errc() || p != s.data() + end || end == pos || value > 0xFFFF) return false;
        out[i] = static_cast<std::uint16_t>(value);
        pos = end + 1;
    }
    return true;
}

std::string quadText(const std::array<std::uint16_t, 4>& q) {
    return std::to_string(q[0]) + "." + std::to_string(q[1]) + "." + std::to_string(q[2]) + "." +
           std::to_string(q[3]);
}

}  // namespace

std::string systemDirectory() {
    return machineInfo().os.platformId == kPlatformWin32Windows ? "C:\\WINDOWS\\SYSTEM"
                                                                : "C:\\WINDOWS\\system32";
}

std::string programDirectory() {
    return std::string(kProgramDirectory);
}

std::string moduleFileName() {
    return programDirectory() + "\\" + machineInfo().module;
}

std::optional<std::filesystem::path> hostPath(std::string_view windowsPath) {
    // The path is later handed to stat as a C string, which would end at the NUL and name a
    // different file from the one checked.
    if (windowsPath.find('\0') != std::string_view::npos) return std::nullopt;
    const auto parts = splitPath(windowsPath);
    std::size_t used = 0;
    std::filesystem::path base;
    // Both spellings are accepted whatever systemDirectory() returns, and both lead to the same
    // host directory. Redirection is asked for on each call, so one path can map differently over
    // time.
    if (startsWithParts(parts, "C:\\WINDOWS\\system32", used) ||
        startsWithParts(parts, "C:\\WINDOWS\\SYSTEM", used)) {
        base = machineDir() / (fsRedirectionActive() ? "syswow64" : "system");
    } else if (startsWithParts(parts, kProgramDirectory, used)) {
        base = machineDir() / "program";
    } else {
        return std::nullopt;
    }
    std::filesystem::path p = base;
    // Each part is looked up inside the parent already resolved, so the case may differ at every
    // level. One bad part refuses the whole path.
    for (std::size_t i = used; i < parts.size(); ++i) {
        if (!safePart(parts[i])) return std::nullopt;
        p = childNoCase(p, parts[i]);
    }
    return p;
}

std::optional<FileStatus> fileStatus(std::string_view windowsPath) {
    auto p = hostPath(windowsPath);
    if (!p) return std::nullopt;
    struct stat st {};
    // Directories and other non-regular entries give nullopt, just like a missing file.
    if (::stat(p->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStatus{static_cast<std::uint64_t>(st.st_size), st.st_mtime};
}

std::optional<std::string> readFile(std::string_view windowsPath) {
    auto p = hostPath(windowsPath);
    if (!p) return std::nullopt;
    return readWholeFile(*p);
}

std::optional<VersionRecord> parseVersionRecord(std::string_view text, std::string* error) {
    auto fail = [&](const char* what) -> std::optional<VersionRecord> {
        if (error) *error = what;
        return std::nullopt;
    };
    auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return fail("not a JSON object");
    VersionRecord r;
    if (!doc.contains("fileVersion") || !parseQuad(doc["fileVersion"], r.fileVersion))
        return fail("\"fileVersion\" must be a.b.c.d with numbers 0-65535");
    r.productVersion = r.fileVersion;
    if (doc.contains("productVersion") && !parseQuad(doc["productVersion"], r.productVersion))
        return fail("\"productVersion\" must be a.b.c.d with numbers 0-65535");
    // An absent key is accepted and leaves `out` untouched; only a value of the wrong type fails.
    auto text_of = [&](const char* key, std::string& out) {
        if (!doc.contains(key)) return true;
        if (!doc[key].is_string()) return false;
        out = doc[key].get<std::string>();
        return true;
    };
    std::string company, description;
    if (!text_of("fileDate", r.fileDate) || !text_of("company", company) ||
        !text_of("description", description))
        return fail("\"fileDate\", \"company\" and \"description\" must be texts");
    if (doc.contains("strings")) {
        if (!doc["strings"].is_object()) return fail("\"strings\" must be an object");
        for (auto it = doc["strings"].begin(); it != doc["strings"].end(); ++it) {
            if (!it->is_string()) return fail("every string must be a text");
            r.strings[it.key()] = it->get<std::string>();
        }
    }
    // Assigned after the "strings" loop, so "company" overrides a "CompanyName" listed there. The
    // contains test keeps an absent key from blanking that entry.
    if (doc.contains("company")) r.strings["CompanyName"] = company;
    if (doc.contains("description")) r.strings["FileDescription"] = description;
    // try_emplace fills in the version texts only where "strings" gave none, so a text such as
    // "1.2 beta" survives beside the numeric version.
    r.strings.try_emplace("FileVersion", quadText(r.fileVersion));
    r.strings.try_emplace("ProductVersion", quadText(r.productVersion));
    return r;
}

std::optional<VersionRecord> getFileVersionInfo(std::string_view windowsPath) {
    auto p = hostPath(windowsPath);
    if (!p) return std::nullopt;
    std::error_code ec;
    // The file itself must exist; a leftover sidecar alone yields no record.
    if (!std::filesystem::is_regular_file(*p, ec)) return std::nullopt;
    auto side = *p;
    // += appends without a separator, so "a.sys" becomes "a.sys.version" in the same directory.
    side += ".version";
    auto text = readWholeFile(side);
    if (!text) return std::nullopt;
    return parseVersionRecord(*text);
}

std::optional<std::string> queryVersionString(const VersionRecord& record, std::string_view subBlock) {
    // The <= also refuses the bare prefix, which would leave an empty name.
    if (subBlock.size() <= kStringBlockPrefix.size() ||
        !equalNoCase(subBlock.substr(0, kStringBlockPrefix.size()), kStringBlockPrefix))
        return std::nullopt;
    const std::string_view name = subBlock.substr(kStringBlockPrefix.size());
    // The map orders its keys by case, so a lookup that ignores case has to walk it; the first
    // match in key order is returned.
    for (const auto& [k, v] : record.strings)
        if (equalNoCase(k, name)) return v;
    return std::nullopt;
}

bool writeVersionedFile(std::string_view windowsPath, std::string_view content, const VersionRecord& record) {
    auto p = hostPath(windowsPath);
    if (!p) return false;
    nlohmann::json strings = nlohmann::json::object();
    for (const auto& [k, v] : record.strings) strings[k] = v;
    // Company and description are not written as keys of their own: they already sit in `strings`
    // as CompanyName and FileDescription, and parsing restores them from there.
    nlohmann::json doc = {{"fileVersion", quadText(record.fileVersion)},
                          {"productVersion", quadText(record.productVersion)},
                          {"fileDate", record.fileDate},
                          {"strings", strings}};
    auto side = *p;
    side += ".version";
    // The record is written only after the content has succeeded, and true means that both were
    // written.
    return writeFileAtomic(*p, content) &&
           writeFileAtomic(side, doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace zentrel::sys
