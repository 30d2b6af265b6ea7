/*
 * Turns machine.json into a MachineInfo and back, and serves the parsed facts from a cache shared
 * by the whole process. The first call of machineInfo() reads and parses the file; later calls
 * copy the cached result until a write, an invalidation or a change of machine directory drops it.
 * A fault leaves the defaults in the cache together with an error text, which the directory check
 * turns into a problem and advice. The product and administrator queries build on the same cached
 * facts.
 */
#include "platform/system/MachineInfo.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/system/AtomicFile.h"
#include "platform/system/Machine.h"
#include "platform/system/Sid.h"

namespace zentrel::sys {
namespace {

using nlohmann::json;

// A null info means nothing has been loaded since the last drop. The error comes from the same
// load as info, so the two must be cleared together.
struct Cache {
    std::mutex mutex;
    bool hooked = false;
    std::shared_ptr<const MachineInfo> info;
    std::string error;
};

Cache& cache() {
    static Cache c;
    return c;
}

// Also runs as a machine-change hook, so it must not be called with the cache mutex held. Facts
// handed out earlier are copies and stay as they were.
void dropCache() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.info.reset();
    c.error.clear();
}

// Typed member readers: absent keeps the default; present with the wrong type is an error.
template <typename T>
bool readUnsigned(const json& obj, const char* name, T& out, std::uint64_t max, std::string& err) {
    auto it = obj.find(name);
    if (it == obj.end()) return true;
    // The range is checked before the narrowing cast: 65536 for a 16-bit member is refused, where
    // the cast alone would turn it into 0. Negative numbers and fractions fail the type test, even
    // 2.0.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > max) {
        err = std::string("\"") + name + "\" must be a whole number from 0 to " + std::to_string(max);
        return false;
    }
    out = static_cast<T>(it->get<std::uint64_t>());
    return true;
}

bool readBool(const json& obj, const char* name, bool& out, std::string& err) {
    auto it = obj.find(name);
    if (it == obj.end()) return true;
    if (!it->is_boolean()) {
        err = std::string("\"") + name + "\" must be true or false";
        return false;
    }
    out = it->get<bool>();
    return true;
}

bool readString(const json& obj, const char* name, std::string& out, std::string& err) {
    auto it = obj.find(name);
    if (it == obj.end()) return true;
    if (!it->is_string()) {
        err = std::string("\"") + name + "\" must be a text";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

bool readObject(const json& obj, const char* name, const json*& out, std::string& err) {
    // Returning true with a null out means the member is absent, so callers test the pointer
    // before using it.
    out = nullptr;
    auto it = obj.find(name);
    if (it == obj.end()) return true;
    if (!it->is_object()) {
        err = std::string("\"") + name + "\" must be an object";
        return false;
    }
    out = &*it;
    return true;
}

bool parseOs(const json& o, OsVersionFacts& os, std::string& err) {
    // The chain stops at the first fault, so err describes that one. The 127-byte limit on the
    // service pack leaves room for the closing zero in the 128-byte field of the version record.
    return readUnsigned(o, "platformId", os.platformId, 0xFFFFFFFFu, err) &&
           readUnsigned(o, "major", os.major, 0xFFFFFFFFu, err) &&
           readUnsigned(o, "minor", os.minor, 0xFFFFFFFFu, err) &&
           readUnsigned(o, "build", os.build, 0xFFFFFFFFu, err) &&
           readString(o, "servicePack", os.servicePack, err) &&
           readUnsigned(o, "servicePackMajor", os.servicePackMajor, 0xFFFF, err) &&
           readUnsigned(o, "servicePackMinor", os.servicePackMinor, 0xFFFF, err) &&
           readUnsigned(o, "suiteMask", os.suiteMask, 0xFFFF, err) &&
           readUnsigned(o, "productType", os.productType, 0xFF, err) &&
           readBool(o, "failExtended", os.failExtended, err) && readBool(o, "failBasic", os.failBasic, err) &&
           (os.servicePack.size() <= 127 || (err = "\"servicePack\" is longer than 127 bytes", false));
}

// The user may be half filled when this returns false; parseMachineInfo then throws the whole
// record away.
bool parseUser(const json& u, UserFacts& user, std::string& err) {
    if (!readString(u, "name", user.name, err) || !readBool(u, "failTokenQuery", user.failTokenQuery, err))
        return false;
    auto it = u.find("groups");
    if (it == u.end()) return true;
    if (!it->is_array()) {
        err = "\"groups\" must be a list";
        return false;
    }
    // A list replaces the default groups instead of adding to them, so "groups": [] gives a user
    // with no groups, while leaving the member out keeps Everyone and Users.
    user.groups.clear();
    for (const auto& g : *it) {
        TokenGroupFact fact;
        // The short text form keeps the default attributes of 7; only the object form can change
        // them.
        if (g.is_string()) {
            fact.sid = g.get<std::string>();
        } else if (g.is_object()) {
            if (!readString(g, "sid", fact.sid, err) ||
                !readUnsigned(g, "attributes", fact.attributes, 0xFFFFFFFFu, err))
                return false;
        } else {
            err = "a group must be a SID text or an object with \"sid\"";
            return false;
        }
        // The SID is parsed only to validate it, and the text is what gets stored. An object
        // without "sid" arrives here with an empty text.
        if (!parseSid(fact.sid)) {
            err = "\"" + fact.sid + "\" is not a SID";
            return false;
        }
        user.groups.push_back(std::move(fact));
    }
    return true;
}

std::filesystem::path machineJson() {
    return machineDir() / "machine.json";
}

}  // namespace

std::optional<MachineInfo> parseMachineInfo(std::string_view text, std::string* error) {
    std::string err;
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without its tag.
        std::string what = e.what();
        if (auto close = what.find("] "); what.starts_with("[json.") && close != std::string::npos)
            what.erase(0, close + 2);
        err = "not valid JSON (" + what + ")";
        // Without this the document would still be null after the exception, and the object test
        // below would overwrite the parse message.
        doc = json(json::value_t::discarded);
    }
    if (doc.is_discarded()) {
        if (err.empty()) err = "not valid JSON";
    } else if (!doc.is_object()) {
        err = "the top level must be an object";
    } else {
        // Starts from the defaults, and the readers overwrite only members that are present. It is
        // returned only when every reader succeeded, so a caller never gets a mix of file values
        // and defaults after a fault.
        MachineInfo info;
        const json* os = nullptr;
        const json* user = nullptr;
        const json* product = nullptr;
        bool ok = readObject(doc, "os", os, err) && (!os || parseOs(*os, info.os, err)) &&
                  readBool(doc, "wow64", info.wow64, err) && readObject(doc, "user", user, err) &&
                  (!user || parseUser(*user, info.user, err)) &&
                  readString(doc, "module", info.module, err) && readObject(doc, "product", product, err);
        if (ok && product) {
            // A text is stored without its quotes and anything else as JSON text: "a" becomes a, 5
            // becomes 5 and true becomes true.
            for (auto it = product->begin(); it != product->end(); ++it)
                info.product[it.key()] = it->is_string() ? it->get<std::string>() : it->dump();
        }
        if (ok) return info;
    }
    if (error) *error = err;
    return std::nullopt;
}

std::string toJson(const MachineInfo& info) {
    // Groups and product are created as an empty array and an empty object on purpose. A plain
    // json value is null, and with no entries it would be written as null, which parseMachineInfo
    // refuses for both members.
    json groups = json::array();
    for (const auto& g : info.user.groups) groups.push_back({{"sid", g.sid}, {"attributes", g.attributes}});
    json product = json::object();
    for (const auto& [k, v] : info.product) product[k] = v;
    // Every member is written, defaults included, under the names the parser looks up. A name
    // changed on one side only would be ignored on reading and fall back to its default.
    json doc = {
        {"os",
         {{"platformId", info.os.platformId},
          {"major", info.os.major},
          {"minor", info.os.minor},
          {"build", info.os.build},
          {"servicePack", info.os.servicePack},
          {"servicePackMajor", info.os.servicePackMajor},
          {"servicePackMinor", info.os.servicePackMinor},
          {"suiteMask", info.os.suiteMask},
          {"productType", info.os.productType},
          {"failExtended", info.os.failExtended},
          {"failBasic", info.os.failBasic}}},
        {"wow64", info.wow64},
        {"user",
         {{"name", info.user.name}, {"groups", groups}, {"failTokenQuery", info.user.failTokenQuery}}},
        {"module", info.module},
        {"product", product},
    };
    // Invalid UTF-8 in a text is replaced rather than thrown.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

MachineInfo machineInfo() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    // Registers once, because hooks are kept for the life of the process. This takes the machine
    // directory's mutex while the cache mutex is held; that cannot deadlock, since setMachineDir()
    // lets go of its own mutex before calling dropCache().
    if (!c.hooked) {
        c.hooked = true;
        onMachineChange(&dropCache);
    }
    if (!c.info) {
        const auto file = machineJson();
        bool missing = false;
        auto text = readWholeFile(file, &missing);
        std::optional<MachineInfo> parsed;
        if (text) {
            std::string err;
            parsed = parseMachineInfo(*text, &err);
            if (!parsed) c.error = file.string() + ": " + err;
        } else if (!missing) {
            c.error = file.string() + ": cannot be read: " + std::strerror(errno);
        }
        // The result is stored even when reading or parsing failed, so a bad file is not read
        // again on each call and its error stays until the cache is dropped. A missing file gives
        // the defaults with no error.
        c.info = std::make_shared<const MachineInfo>(parsed ? std::move(*parsed) : MachineInfo{});
    }
    return *c.info;
}

std::string machineInfoError() {
    // Forces the load that fills in the error. It has to come before the lock, because
    // machineInfo() takes the same non-recursive mutex.
    machineInfo();
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    return c.error;
}

void invalidateMachineInfo() {
    dropCache();
}

bool writeMachineInfo(const MachineInfo& info, std::string* error) {
    bool ok = writeFileAtomic(machineJson(), toJson(info), error);
    // Dropped after a failed write too, so the next read shows what is really on disk.
    dropCache();
    return ok;
}

MachineDirCheck checkMachineDir() {
    MachineDirCheck r;
    const auto& dir = machineDir();
    std::error_code ec;
    const auto kind = std::filesystem::status(dir, ec).type();
    const std::string made = "make one with `zentrel-sim init` (ZENTREL_MACHINE names the directory), or start "
                             "everything with scripts/run";
    // Tested before ec, because a missing path can set ec as well and would then be reported as a
    // directory that cannot be looked at.
    if (kind == std::filesystem::file_type::not_found) {
        r.problem = "the machine directory " + dir.string() + " does not exist";
        r.advice = made;
    } else if (ec) {
        r.problem = "the machine directory " + dir.string() + " cannot be looked at: " + ec.message();
        r.advice = "check its rights and those of the directories above it";
    } else if (kind != std::filesystem::file_type::directory) {
        r.problem = dir.string() + " is not a directory, so it cannot be a machine directory";
        r.advice = "point ZENTREL_MACHINE at a machine directory, or " + made;
    } else if (!std::filesystem::exists(dir / "machine.json", ec)) {
        r.problem = "the directory " + dir.string() + " is not a machine directory (it has no machine.json)";
        r.advice = made;
    } else if (std::string err = machineInfoError(); !err.empty()) {
        // Only this case sets damaged: the file exists, but reading or parsing it left an error.
        r.problem = err;
        r.damaged = true;
        r.advice = "mend the file, or replace the machine with `zentrel-sim init --force`";
    } else {
        r.usable = true;
    }
    return r;
}

std::optional<std::string> productSetting(std::string_view name) {
    // The iterator points into this local copy, so the copy needs a name that outlives the lookup.
    MachineInfo info = machineInfo();
    auto it = info.product.find(std::string(name));
    if (it == info.product.end()) return std::nullopt;
    return it->second;
}

bool userIsAdministrator() {
    auto admin = parseSid(kAdministratorsSid);
    // Binding the loop to a member of the returned temporary keeps that whole copy alive until the
    // loop ends. SIDs are compared in parsed form, not as text.
    for (const auto& g : machineInfo().user.groups) {
        auto sid = parseSid(g.sid);
        if (sid && admin && equalSid(*sid, *admin)) return true;
    }
    return false;
}

}  // namespace zentrel::sys
