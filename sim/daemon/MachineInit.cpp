/*
 * Builds a machine directory from a template and a world, and installs RADIUS certificates into
 * one. initMachine() loads and checks both, has choose() merge the template's adapters with the
 * world's, and lets build() write everything into a staging directory that is then renamed into
 * place. The registry, device, service and file calls work on the process's current machine
 * directory, so that is switched to the staging directory for build() and back before the rename.
 * The helpers report errors by throwing Failure with the place in the template, which
 * initMachine() turns into a result and a text.
 */
#include "MachineInit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "InstanceLock.h"
#include "MachineTemplate.h"
#include "SimData.h"
#include "platform/certstore/CertStore.h"
#include "platform/clock/Clock.h"
#include "platform/devices/DeviceSet.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/services/ServiceManager.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/Files.h"
#include "platform/system/Machine.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/PrivateFiles.h"
#include "platform/system/OsVersion.h"
#include "sim/core/Simulator.h"

namespace zentrel::sim {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The Windows setup class of network adapters; each adapter's driver key lies below it under its
// four-digit instance.
constexpr const char* kNetClassKeyName = "{4D36E972-E325-11CE-BFC1-08002BE10318}";

// The soft access-point tools stand in as scripts that note how they were started, one line per
// start in log/<tool>.log, each argument in double quotes.
constexpr const char* kToolScript =
    "#!/bin/sh\n"
    "# Stand-in for a tool of the soft access-point utility: records its command line.\n"
    "machine=$(cd \"$(dirname \"$0\")/..\" && pwd)\n"
    "tool=$(basename \"$0\")\n"
    "umask 077\n"
    "mkdir -p \"$machine/log\"\n"
    "{ printf '%s' \"$tool\"; for a in \"$@\"; do printf ' \"%s\"' \"$a\"; done; printf '\\n'; } >> "
    "\"$machine/log/$tool.log\"\n";

// Thrown for wrong template data and for writes that fail. It does not derive from std::exception,
// so initMachine() can answer it with kBadData and a library exception with kError.
struct Failure {
    std::string text;
};

// p moves past the inserted text, so a replacement that contains the searched text is not replaced
// again: "a.b" with "." turned into ".." gives "a..b" and ends. An empty search text would match
// everywhere without end, hence the early return.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    if (from.empty()) return s;
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

// What the ${...} marks in a template stand for, one set per adapter. The template's machine-wide
// registry part is written with all three empty, so there the marks simply vanish.
struct Placeholders {
    std::string guid, adapterKey, instance;
    // The three run one after another, so a mark inside text put in by an earlier step is replaced
    // by a later one.
    std::string apply(std::string s) const {
        s = replaceAll(std::move(s), "${GUID}", guid);
        s = replaceAll(std::move(s), "${ADAPTER_KEY}", adapterKey);
        return replaceAll(std::move(s), "${INSTANCE}", instance);
    }
};

// Takes two digits per byte in either case: "0a,1B" gives the bytes 0A and 1B. Separators do not
// end a pair, so "1 2" is the single byte 12. An odd number of digits or any other character
// returns false, and out may then hold the bytes read so far.
bool parseHex(const std::string& text, std::string& out) {
    out.clear();
    // The first digit of a pair while it waits for the second, -1 when none is waiting.
    int hi = -1;
    for (char c : text) {
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) {
            if (c == ' ' || c == ',' || c == ':' || c == '-') continue;
            return false;
        }
        if (hi < 0) {
            hi = d;
        } else {
            out.push_back(static_cast<char>(hi * 16 + d));
            hi = -1;
        }
    }
    return hi < 0;
}

// A template value: "text" (REG_SZ), a number or {"dword": n}, {"binary": "hex"},
// {"multi": ["a", "b"]}, {"expand": "text"}.
void writeValue(const reg::Key& key, const std::string& name, const json& v, const Placeholders& ph,
                const std::string& place) {
    reg::Status st = reg::kInvalidParameter;
    // Throws and so does not come back; the code after each call relies on that, for example when
    // it narrows n to 32 bits.
    auto bad = [&](const std::string& why) { throw Failure{place + ": " + why}; };
    if (v.is_string()) {
        st = reg::writeText(key, name, ph.apply(v.get<std::string>()));
    } else if (v.is_number_unsigned() || (v.is_object() && v.contains("dword"))) {
        const json& n = v.is_object() ? v["dword"] : v;
        if (!n.is_number_unsigned() || n.get<std::uint64_t>() > 0xFFFFFFFFu) bad("not a 32-bit word");
        std::uint32_t w = n.get<std::uint32_t>();
        // Laid out lowest byte first, so the stored value does not depend on the host's byte
        // order: 0x8001 becomes 01 80 00 00.
        std::uint8_t le[4] = {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16),
                              std::uint8_t(w >> 24)};
        st = reg::setValue(key, name, reg::kDword, le, 4);
    } else if (v.is_object() && v.contains("binary") && v["binary"].is_string()) {
        std::string bytes;
        if (!parseHex(v["binary"].get<std::string>(), bytes)) bad("not hexadecimal bytes");
        st = reg::setValue(key, name, reg::kBinary, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    } else if (v.is_object() && v.contains("multi") && v["multi"].is_array()) {
        // Every text is closed by a NUL and one more NUL closes the list: ["a", "b"] takes five
        // bytes, a NUL b NUL NUL. An empty list is a single NUL.
        std::string data;
        for (const auto& s : v["multi"]) {
            if (!s.is_string()) bad("multi: not a list of texts");
            data += ph.apply(s.get<std::string>());
            data.push_back('\0');
        }
        data.push_back('\0');
        st = reg::setValue(key, name, reg::kMultiSz, data.data(), static_cast<std::uint32_t>(data.size()));
    } else if (v.is_object() && v.contains("expand") && v["expand"].is_string()) {
        std::string text = ph.apply(v["expand"].get<std::string>());
        st = reg::setValue(key, name, reg::kExpandSz, text.data(), static_cast<std::uint32_t>(text.size()));
    } else {
        bad("not a registry value (text, number, or {\"dword\"|\"binary\"|\"multi\"|\"expand\": ...})");
    }
    if (st != reg::kSuccess) bad("cannot be written (status " + std::to_string(st) + ")");
}

// Placeholders are filled in the key's path as well as in its values. The place argument serves
// only error texts and grows on the way down, as in "adapters[0].settings.DriverDesc".
void writeKey(const std::string& path, const json& values, const Placeholders& ph, const std::string& place) {
    if (!values.is_object()) throw Failure{place + ": not an object of values"};
    reg::Key key;
    const std::string keyPath = ph.apply(path);
    if (reg::createKey(reg::hklm(), keyPath, reg::kAllAccess, key) != reg::kSuccess)
        throw Failure{place + ": the key " + keyPath + " cannot be created"};
    for (auto it = values.begin(); it != values.end(); ++it)
        writeValue(key, it.key(), it.value(), ph, place + "." + it.key());
}

void writeKeys(const json& keys, const Placeholders& ph, const std::string& place) {
    // A template without this part is no error; callers pass null for it.
    if (keys.is_null()) return;
    if (!keys.is_object()) throw Failure{place + ": not an object of keys"};
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (it.value().is_null()) continue;  // removed by a derived template
        writeKey(it.key(), it.value(), ph, place + "[\"" + it.key() + "\"]");
    }
}

// A field of another type counts as missing and gives the fallback. find() on a json that is not
// an object returns end(), so list entries can be passed in without checking their type.
std::string text(const json& o, const char* name, const std::string& fallback = {}) {
    auto it = o.find(name);
    return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The first 21 characters are what the utility matches ("PCI\VEN_xxxx&DEV_xxxx").
std::vector<std::string> hardwareIdList(const std::string& hw) {
    // The full ID stays first, because Daemon::bindAdapters() compares a device's first hardware
    // ID with the world's. "PCI\VEN_5A17&DEV_0500&REV_01" is followed by its first 21 characters,
    // "PCI\VEN_5A17&DEV_0500"; a shorter ID is not listed twice.
    std::vector<std::string> ids{hw};
    if (hw.size() > 21) ids.push_back(hw.substr(0, 21));
    return ids;
}

void setFileDate(const fs::path& file, const std::string& date) {
    int y = 0, m = 0, d = 0;
    if (std::sscanf(date.c_str(), "%d-%d-%d", &y, &m, &d) != 3) return;
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    // A date the calendar lacks, such as 2004-02-30, leaves the file's time as it is, and so does
    // text that does not hold three numbers.
    if (!ymd.ok()) return;
    // Noon UTC, so the file shows the same day in time zones less than twelve hours away.
    const auto when = time_point_cast<seconds>(sys_days{ymd} + hours{12});
    timespec times[2] = {{when.time_since_epoch().count(), 0}, {when.time_since_epoch().count(), 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// The version is parsed before anything is written, so a wrong one leaves no file. The content is
// one line of text; what matters is the version record and the file date taken from it.
void writeVersioned(const std::string& windowsPath, const json& version, const std::string& place) {
    std::string why;
    auto record = sys::parseVersionRecord(version.dump(), &why);
    if (!record) throw Failure{place + ".version: " + why};
    const std::string content = "Stand-in for " + windowsPath + "\n";
    if (!sys::writeVersionedFile(windowsPath, content, *record))
        throw Failure{place + ": cannot write " + windowsPath};
    if (auto host = sys::hostPath(windowsPath)) setFileDate(*host, record->fileDate);
}

// The two lists run side by side: adapters[i] is the template's half and world["adapters"][i] the
// world's half of the same adapter. build() indexes both with one i, so entries must be added in
// pairs.
struct Chosen {
    json world;     // the machine's world.json
    json adapters;  // template adapter entries with the defaults applied, in world order
};

// Expects the process's machine directory to be set to dir already, since most calls below take no
// path. It stops at the first Failure and leaves removing the half-built directory to
// initMachine().
void build(const json& tmpl, const std::string& tmplName, const Chosen& chosen, const fs::path& dir) {
    std::string why;
    for (const char* sub : {"run", "log", "system", "program", "certs/MY", "certs/ROOT"})
        if (!sys::createPrivateDirectories(dir / sub, &why)) throw Failure{why};

    if (!sys::writeFileAtomic(dir / "machine.json", tmpl["machine"].dump(2) + "\n", &why)) throw Failure{why};
    // machine.json is new, so nothing read from an earlier machine may answer for it; the wow64
    // test below depends on this.
    sys::invalidateMachineInfo();
    if (!sys::writeFileAtomic(dir / "world.json", chosen.world.dump(2) + "\n", &why)) throw Failure{why};

    const std::string classKey = text(tmpl, "classKey", "System\\CurrentControlSet\\Control\\Class");
    // Opens the hive before any key is written, so that a registry that cannot be opened is
    // reported with its own reason.
    if (!reg::machineHive()) throw Failure{"registry: " + reg::lastHiveError()};
    std::vector<devs::DeviceEntry> devices;
    {
        // The keys of all adapters go in under one transaction, committed at the end of the block;
        // a Failure on the way leaves before the commit.
        reg::Transaction tx;
        writeKeys(tmpl.value("registry", json()), Placeholders{}, tmplName + ": registry");
        for (std::size_t i = 0; i < chosen.adapters.size(); ++i) {
            const json& a = chosen.adapters[i];
            const json& w = chosen.world["adapters"][i];
            const std::string place = tmplName + ": adapters[" + std::to_string(i) + "]";
            const std::string instance = text(a, "instance");
            // For instance "0001" the adapter key is the class key, the network class GUID and
            // "0001", joined by backslashes; ${ADAPTER_KEY} in the template becomes that path.
            Placeholders ph{text(a, "guid"), classKey + "\\" + driverKeyName(instance), instance};
            const std::string hw = text(w, "hardwareId");
            // The values the driver's installation leaves in its key, then its settings; the
            // "Default" sub-key starts as a copy of them.
            json values = json::object();
            values["DriverDesc"] = text(a, "driverDesc", text(a, "friendlyName"));
            values["ProviderName"] = text(a, "manufacturer", "Zentrel");
            // Cut to the same 21 characters that hardwareIdList() adds as its short form; min()
            // covers shorter IDs.
            values["MatchingDeviceId"] = hw.substr(0, std::min<std::size_t>(hw.size(), 21));
            if (!ph.guid.empty()) values["NetCfgInstanceId"] = ph.guid;
            // Applied over the values above, so a template can replace each of them. The device
            // entry below reads DriverDesc back as plain text.
            if (auto s = a.find("settings"); s != a.end() && s->is_object())
                for (auto it = s->begin(); it != s->end(); ++it) values[it.key()] = it.value();
            writeKey(ph.adapterKey, values, ph, place + ".settings");
            writeKey(ph.adapterKey + "\\Default", values, ph, place + ".settings");
            // Written after the settings, so an adapter's own "registry" part can overwrite a
            // value set above through ${ADAPTER_KEY}.
            writeKeys(a.value("registry", json()), ph, place + ".registry");

            devs::DeviceEntry d;
            d.instanceId = text(a, "instanceId");
            d.present = w.value("present", true);
            d.hardwareIds = hardwareIdList(hw);
            d.friendlyName = text(a, "friendlyName", values["DriverDesc"].get<std::string>());
            d.deviceDesc = values["DriverDesc"].get<std::string>();
            if (a.contains("location")) d.location = text(a, "location");
            d.manufacturer = text(a, "manufacturer", "Zentrel");
            // Links the entry to the key written above: Daemon::bindAdapters() appends this name
            // to the class path to find the adapter's NetCfgInstanceId.
            d.driver = driverKeyName(instance);
            devices.push_back(std::move(d));
        }
        if (tx.commit() != reg::kSuccess) throw Failure{"registry: the template's keys cannot be committed"};
    }
    // Comes after the commit, so devices.json does not name driver keys that were never stored.
    if (devs::writeDevices(devices) != devs::kOk) throw Failure{"devices.json cannot be written"};

    if (auto s = tmpl.find("services"); s != tmpl.end() && s->is_array()) {
        for (std::size_t i = 0; i < s->size(); ++i) {
            const json& e = (*s)[i];
            const std::string place = tmplName + ": services[" + std::to_string(i) + "]";
            svc::ServiceEntry entry;
            entry.name = text(e, "name");
            if (entry.name.empty()) throw Failure{place + ": no name"};
            entry.displayName = text(e, "displayName", entry.name);
            const std::string state = text(e, "state", "stopped");
            // Any state but "running" counts as stopped, and below any start type but "auto" and
            // "disabled" counts as demand; unknown words are not refused.
            entry.state = state == "running" ? svc::kRunning : svc::kStopped;
            const std::string start = text(e, "startType", "demand");
            entry.startType = start == "auto"       ? svc::kAutoStart
                              : start == "disabled" ? svc::kDisabled
                                                    : svc::kDemandStart;
            entry.pendingTransitions = e.value("pendingTransitions", false);
            if (svc::registerService(entry) != svc::kSuccess) throw Failure{place + ": cannot be registered"};
        }
    }

    const json program = tmpl.value("program", json::object());
    if (auto tools = program.find("tools"); tools != program.end() && tools->is_array()) {
        for (const auto& t : *tools) {
            const std::string name = t.is_string() ? t.get<std::string>() : std::string();
            // Dots and spaces become underscores for this test only, so "my tool.exe" is tested as
            // "my_tool_exe" while the file keeps its real name.
            if (!isDataName(replaceAll(replaceAll(name, ".", "_"), " ", "_")))
                throw Failure{tmplName + ": program.tools: '" + name + "' is not a file name"};
            const fs::path file = dir / "program" / name;
            if (!sys::writeFileAtomic(file, kToolScript, &why)) throw Failure{why};
            fs::permissions(file, fs::perms::owner_all);
        }
    }
    if (auto files = program.find("files"); files != program.end() && files->is_array())
        for (std::size_t i = 0; i < files->size(); ++i)
            writeVersioned(sys::programDirectory() + "\\" + text((*files)[i], "name"),
                           (*files)[i].value("version", json()),
                           tmplName + ": program.files[" + std::to_string(i) + "]");

    // The driver files live in the native system directory; a WOW64 machine's 32-bit view
    // would put them in syswow64, so its redirection is off while they are written.
    const bool wow64 = sys::machineInfo().wow64;
    if (wow64) sys::wow64EnableFsRedirection(false);
    if (auto files = tmpl.find("systemFiles"); files != tmpl.end() && files->is_array())
        for (std::size_t i = 0; i < files->size(); ++i)
            writeVersioned(sys::systemDirectory() + "\\" + text((*files)[i], "path"),
                           (*files)[i].value("version", json()),
                           tmplName + ": systemFiles[" + std::to_string(i) + "]");
    if (wow64) sys::wow64EnableFsRedirection(true);

    // The user's certificates go in as zentrel-cert would import them, so a bundle's key is
    // sealed for this machine rather than copied with its password.
    if (auto certs = tmpl.find("certs"); certs != tmpl.end() && certs->is_object()) {
        for (auto it = certs->begin(); it != certs->end(); ++it) {
            if (it.key() != "MY" && it.key() != "ROOT")
                throw Failure{tmplName + ": certs: no store " + it.key()};
            if (!it.value().is_array()) throw Failure{tmplName + ": certs." + it.key() + ": not a list"};
            for (const auto& f : it.value()) {
                // A bare text is shorthand for {"file": text}, so the code below handles one shape
                // only.
                const json entry = f.is_string() ? json{{"file", f}} : f;
                const std::string name = entry.is_object() ? text(entry, "file") : std::string();
                if (!isDataName(replaceAll(name, ".", "_")))
                    throw Failure{tmplName + ": certs: '" + name + "'"};
                const fs::path from = certsSourceDir() / name;
                auto data = sys::readWholeFile(from);
                if (!data) throw Failure{"certs: cannot read " + from.string()};
                certs::ImportOptions options;
                // Set only when the entry has the field; otherwise the option keeps its default.
                if (entry.contains("password")) options.password = text(entry, "password");
                if (entry.contains("friendlyName")) options.friendlyName = text(entry, "friendlyName");
                const auto result = certs::importCertificates(
                    it.key(), certs::ByteView(reinterpret_cast<const std::uint8_t*>(data->data()), data->size()),
                    options);
                if (result.status != certs::ImportStatus::kOk)
                    throw Failure{tmplName + ": certs: " + name + ": " + result.message};
            }
        }
    }
    std::string error;
    if (!installRadiusCertificates(dir, error)) throw Failure{error};
}

// Stands between --force and deleting some other folder. An empty directory passes, and so does
// one with at least one of the three files, so a damaged machine can still be replaced. A
// directory that cannot be examined does not pass.
bool looksLikeMachineDir(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    if (fs::is_empty(dir, ec)) return true;
    for (const char* f : {"machine.json", "registry.db", "world.json"})
        if (fs::exists(dir / f, ec)) return true;
    return false;
}

// Picks the template's adapters out of the world and applies the adapter defaults.
bool choose(const json& tmpl, const std::string& tmplFile, const json& worldDoc, const std::string& worldFile,
            Chosen& out, std::string& error) {
    // The world's adapter list is emptied and filled again in the template's order, so an adapter
    // the template does not pick is dropped; the world's other fields stay as they are.
    out.world = worldDoc;
    out.world["adapters"] = json::array();
    out.adapters = json::array();
    const json defaults = tmpl.value("adapterDefaults", json::object());
    const json list = tmpl.value("adapters", json::array());
    if (!list.is_array()) {
        error = tmplFile + ": adapters: not a list";
        return false;
    }
    const json worldAdapters = worldDoc.value("adapters", json::array());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string place = tmplFile + ": adapters[" + std::to_string(i) + "]";
        json a = defaults;
        // A JSON merge patch: the entry's fields win over the defaults, objects merge field by
        // field, and null removes a default, so {"guid": null} drops a GUID set in
        // adapterDefaults.
        a.merge_patch(list[i]);
        // The adapter comes from the world by name, or the template defines it whole.
        const std::string name = text(a, "world");
        const json* found = nullptr;
        if (auto d = a.find("define"); d != a.end() && d->is_object()) {
            found = &*d;
        } else {
            // There is no break, so if several adapters share the name, the last one is taken.
            for (const auto& w : worldAdapters)
                if (w.is_object() && text(w, "name") == name) found = &w;
        }
        if (!found) {
            error = place + ".world: " + worldFile + " has no adapter '" + name + "'";
            return false;
        }
        // The instance becomes the last part of the driver key's path, as in "0001".
        if (text(a, "instance").size() != 4) {
            error = place + ".instance: not a four-digit driver instance";
            return false;
        }
        // A copy, taken before a is changed below, because found may point into a itself when the
        // template uses "define". Overrides thus touch this machine's adapter and not the world it
        // came from.
        json w = *found;
        if (auto o = a.find("override"); o != a.end()) w.merge_patch(*o);
        // The interface GUID is the machine's: the template decides it (none on 9x).
        if (a.contains("guid") && a["guid"].is_string())
            w["netCfgInstanceId"] = a["guid"];
        else
            w.erase("netCfgInstanceId");
        // Display data the template leaves out comes from the world's adapter.
        for (const char* k : {"friendlyName", "driverDesc", "manufacturer", "location"})
            if (!a.contains(k) && w.contains(k)) a[k] = w[k];
        // An adapter without a hardware ID gets this one in world.json and in its device entry
        // alike, because bindAdapters() may have nothing but that ID to pair the two.
        const std::string hw = text(w, "hardwareId", "PCI\\VEN_5A17&DEV_0500");
        if (!w.contains("hardwareId")) w["hardwareId"] = hw;
        // Unless the template gives one, the ID ends in the instance, as in
        // "PCI\VEN_5A17&DEV_0500\0001", which keeps two equal cards apart.
        a["instanceId"] = text(a, "instanceId", hw + "\\" + text(a, "instance"));
        out.world["adapters"].push_back(std::move(w));
        out.adapters.push_back(std::move(a));
    }
    return true;
}

}  // namespace

// Gives only the part below the class key. A registry path needs the class key in front, while a
// device entry stores this name as it stands.
std::string driverKeyName(const std::string& instance) {
    return std::string(kNetClassKeyName) + "\\" + instance;
}

// Template and world are loaded and checked before the target is looked at. The new machine then
// replaces the old one by renames, so a failed build leaves an existing machine in place.
InitResult initMachine(const InitOptions& o, std::string& error) {
    const fs::path tdir = o.templatesDir.empty() ? templatesDir() : o.templatesDir;
    const fs::path wdir = o.worldsDir.empty() ? worldsDir() : o.worldsDir;
    const std::string tmplName = o.templateName.empty() ? kDefaultTemplate : o.templateName;
    if (o.machineDir.empty()) {
        error = "no machine directory given";
        return InitResult::kError;
    }
    // Made absolute and normal because parent_path() and filename() of it place the staging
    // directory beside the target.
    const fs::path dir = fs::absolute(o.machineDir).lexically_normal();
    auto tmpl = loadTemplate(tmplName, error, tdir);
    if (!tmpl) return InitResult::kBadData;
    const std::string tmplFile = (tdir / (tmplName + ".json")).string();
    if (!tmpl->contains("machine") || !(*tmpl)["machine"].is_object()) {
        error = tmplFile + ": machine: missing";
        return InitResult::kBadData;
    }
    if (std::string why; !sys::parseMachineInfo((*tmpl)["machine"].dump(), &why)) {
        error = tmplFile + ": machine: " + why;
        return InitResult::kBadData;
    }

    // The world: a name of the installed worlds or a file.
    const std::string worldArg = !o.world.empty() ? o.world : text(*tmpl, "world", kDefaultWorld);
    fs::path worldFile;
    // A slash or the ending ".json" makes it a path: "home" means home.json in the worlds
    // directory, "./home" a file called home.
    if (worldArg.find('/') != std::string::npos || worldArg.ends_with(".json")) {
        worldFile = worldArg;
    } else if (isDataName(worldArg)) {
        worldFile = wdir / (worldArg + ".json");
    } else {
        error = "'" + worldArg + "' is not a world name";
        return InitResult::kBadData;
    }
    auto worldDoc = readJsonFile(worldFile, error);
    if (!worldDoc) return InitResult::kBadData;
    clock::VirtualClock probeClock;
    // Built only for the checks that create() makes and dropped at once. The world is tried twice:
    // here as it stands, so that its own faults are reported under its own file name, and again
    // after choose(), whose overrides can make a good world wrong.
    if (!Simulator::create(*worldDoc, probeClock, error, worldFile.string())) return InitResult::kBadData;
    Chosen chosen;
    if (!choose(*tmpl, tmplFile, *worldDoc, worldFile.string(), chosen, error)) return InitResult::kBadData;
    if (!Simulator::create(chosen.world, probeClock, error, tmplFile + " with " + worldFile.string()))
        return InitResult::kBadData;

    std::error_code ec;
    // Looks at the name itself and not at a link's target, so even a dangling link counts as
    // existing.
    const bool exists = fs::exists(fs::symlink_status(dir, ec));
    if (exists) {
        if (!o.force) {
            error = dir.string() + " exists already (--force replaces it)";
            return InitResult::kRefused;
        }
        if (!looksLikeMachineDir(dir)) {
            error = dir.string() + " is not a machine directory; not replacing it";
            return InitResult::kRefused;
        }
        // Takes the lock only to see whether somebody holds it. probe lets go at the end of this
        // block, before the directory is moved.
        InstanceLock probe;
        std::string holder;
        if (probe.acquire(dir / "run" / "sim.lock", holder) == InstanceLock::Result::kHeld) {
            error = "a simulator serves " + dir.string() + (holder.empty() ? "" : " (" + holder + ")") +
                    "; stop it first (zentrel-sim ctl stop)";
            return InitResult::kRefused;
        }
    }

    sys::createPrivateDirectories(dir.parent_path());
    const std::string tag = std::to_string(::getpid());
    // Placed beside the target so that the rename stays within one directory; the pid keeps two
    // runs apart. For /m/box and pid 42 it is /m/.box.init-42.
    const fs::path staging = dir.parent_path() / ("." + dir.filename().string() + ".init-" + tag);
    // Clears what an earlier run with the same pid may have left, on which mkdir() would fail.
    fs::remove_all(staging, ec);
    // The new machine is owner-only from its first moment, whatever the umask.
    if (::mkdir(staging.c_str(), 0700) != 0 || ::chmod(staging.c_str(), 0700) != 0) {
        error = "cannot create " + staging.string() + ": " + std::strerror(errno);
        return InitResult::kError;
    }
    // Remembered so that the caller's machine is current again after the build, whether it
    // succeeds or not.
    const fs::path previous = sys::machineDir();
    sys::setMachineDir(staging);
    bool built = true;
    InitResult failure = InitResult::kBadData;
    try {
        build(*tmpl, tmplFile, chosen, staging);
    } catch (const Failure& f) {
        error = f.text;
        built = false;
    } catch (const std::exception& e) {
        error = e.what();
        failure = InitResult::kError;
        built = false;
    }
    sys::setMachineDir(previous);  // closes the staging hive before it moves
    if (!built) {
        fs::remove_all(staging, ec);
        return failure;
    }
    fs::path old;
    if (exists) {
        // The old machine is only moved aside, so it can be renamed back if the new one cannot
        // take its place.
        old = dir.parent_path() / ("." + dir.filename().string() + ".old-" + tag);
        fs::remove_all(old, ec);
        fs::rename(dir, old, ec);
        if (ec) {
            error = "cannot move " + dir.string() + " aside: " + ec.message();
            fs::remove_all(staging, ec);
            return InitResult::kError;
        }
    }
    fs::rename(staging, dir, ec);
    if (ec) {
        error = "cannot move the new machine to " + dir.string() + ": " + ec.message();
        // Puts the old machine back. The error text is complete by now, which matters because this
        // call overwrites ec.
        if (exists) fs::rename(old, dir, ec);
        fs::remove_all(staging, ec);
        return InitResult::kError;
    }
    // Failing to delete the old copy is not reported, since the new machine is already in place.
    if (exists) fs::remove_all(old, ec);
    if (previous == dir) sys::setMachineDir(dir);  // drops anything cached of the old machine
    return InitResult::kOk;
}

// The world's RADIUS server: its certificate with the chain it presents (the CA too, as servers
// commonly send it), its key, and the CA that issues the users' certificates.
bool installRadiusCertificates(const fs::path& dir, std::string& error) {
    // With no server certificate to copy from there is nothing to install, which counts as
    // success.
    if (!fs::exists(certsSourceDir() / "server.pem")) return true;
    const fs::path to = dir / "certs" / "radius";
    std::error_code ec;
    sys::createPrivateDirectories(to);
    for (const char* name : {"server.pem", "server.key", "ca.pem"}) {
        fs::copy_file(certsSourceDir() / name, to / name, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            error = "certs: cannot copy " + (certsSourceDir() / name).string() + ": " + ec.message();
            return false;
        }
        // The copy may carry the source file's mode, so it is set here: private to the owner, and
        // writable, which the append to server.pem below needs.
        fs::permissions(to / name, fs::perms::owner_read | fs::perms::owner_write, ec);
    }
    // Appends the CA to server.pem to form the chain. The loop has just overwritten server.pem, so
    // a second call does not add the CA twice.
    std::ifstream ca(certsSourceDir() / "ca.pem", std::ios::binary);
    std::ofstream(to / "server.pem", std::ios::app) << ca.rdbuf();
    return true;
}

}  // namespace zentrel::sim
