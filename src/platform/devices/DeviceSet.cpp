/*
 * Answers set-up style queries about the machine's devices from one JSON file and lets that file
 * be changed. load() and save() turn the file into DeviceEntry lists and back, and the other
 * functions reach it only through them. A query starts with getClassDevs(), which copies the
 * matching devices into a State; enumDeviceInfo() hands out indexes into it, and
 * getDeviceRegistryProperty() and openDevRegKey() take such an index back. Later changes to the
 * file do not reach a set already made. The changing calls hold a lock file around their work,
 * while the queries read without it.
 */
#include "platform/devices/DeviceSet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/system/AtomicFile.h"
#include "platform/system/Machine.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/OsVersion.h"
#include "platform/system/AsciiCase.h"

namespace zentrel::devs {
namespace {

using nlohmann::json;

constexpr std::string_view kNtClassKey = "System\\CurrentControlSet\\Control\\Class";
constexpr std::string_view k9xClassKey = "System\\CurrentControlSet\\Services\\Class";

std::filesystem::path stateFile() {
    return sys::machineDir() / "devices.json";
}
std::filesystem::path lockFile() {
    return sys::machineDir() / "run" / "devices.lock";
}

using sys::equalNoCase;

// "Net" is the one class name with a GUID here. A device of another class loads and saves as usual
// but appears in no set, because getClassDevs() skips entries without a GUID.
std::optional<Guid> classGuidOf(std::string_view className) {
    if (equalNoCase(className, "Net")) return kNetClassGuid;
    return std::nullopt;
}

// A missing file means a machine without devices: kOk and an empty list. One member of the wrong
// type fails the whole load, and the entries before it stay in out, so use the list only after
// kOk.
Error load(std::vector<DeviceEntry>& out) {
    out.clear();
    bool missing = false;
    auto text = sys::readWholeFile(stateFile(), &missing);
    if (!text) return missing ? kOk : kReadFault;
    // The last argument turns exceptions off, so a syntax error or an empty file comes back as a
    // discarded value, which becomes kReadFault.
    json doc = json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return kReadFault;
    auto list = doc.find("devices");
    if (list == doc.end()) return kOk;
    if (!list->is_array()) return kReadFault;
    for (const auto& d : *list) {
        if (!d.is_object() || !d.contains("instanceId") || !d["instanceId"].is_string()) return kReadFault;
        DeviceEntry e;
        e.instanceId = d["instanceId"].get<std::string>();
        // Returns false only for a member that is present but not a string, JSON null included; an
        // absent one leaves v as it was. The contains() test has to come first, since operator[]
        // on a const object requires the key to exist.
        auto text_of = [&](const char* key, std::optional<std::string>& v) {
            if (!d.contains(key)) return true;
            if (!d[key].is_string()) return false;
            v = d[key].get<std::string>();
            return true;
        };
        // Read through an optional of its own so that an absent class keeps the default of
        // DeviceEntry.
        std::optional<std::string> cls;
        if (!text_of("class", cls) || !text_of("friendlyName", e.friendlyName) ||
            !text_of("deviceDesc", e.deviceDesc) || !text_of("location", e.location) ||
            !text_of("manufacturer", e.manufacturer) || !text_of("driver", e.driver))
            return kReadFault;
        if (cls) e.className = *cls;
        if (d.contains("present")) {
            if (!d["present"].is_boolean()) return kReadFault;
            e.present = d["present"].get<bool>();
        }
        if (d.contains("hardwareIds")) {
            if (!d["hardwareIds"].is_array()) return kReadFault;
            for (const auto& h : d["hardwareIds"]) {
                if (!h.is_string()) return kReadFault;
                e.hardwareIds.push_back(h.get<std::string>());
            }
        }
        out.push_back(std::move(e));
    }
    return kOk;
}

// Absent texts are left out rather than written as null, which load() would reject. The file is
// rebuilt from these fields alone, so a new field must be added both here and in load(), or the
// next change drops it.
Error save(const std::vector<DeviceEntry>& list) {
    json arr = json::array();
    for (const auto& e : list) {
        json d = {{"instanceId", e.instanceId},
                  {"class", e.className},
                  {"present", e.present},
                  {"hardwareIds", e.hardwareIds}};
        if (e.friendlyName) d["friendlyName"] = *e.friendlyName;
        if (e.deviceDesc) d["deviceDesc"] = *e.deviceDesc;
        if (e.location) d["location"] = *e.location;
        if (e.manufacturer) d["manufacturer"] = *e.manufacturer;
        if (e.driver) d["driver"] = *e.driver;
        arr.push_back(std::move(d));
    }
    json doc = {{"devices", arr}};
    // By default dump() throws on text that is not valid UTF-8. The replace handler writes U+FFFD
    // for the bad bytes instead, so one odd name cannot stop a save.
    return sys::writeFileAtomic(stateFile(), doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n")
               ? kOk
               : kWriteFault;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Filled by getClassDevs() and held through a pointer to const afterwards. layout is already
// settled to kNt or kWin9x there, and a device's position in devices is its devInst.
struct DevInfoSet::State {
    Guid classGuid;
    KeyLayout layout = KeyLayout::kNt;
    std::vector<DeviceEntry> devices;
};

DevInfoSet::DevInfoSet() = default;
DevInfoSet::~DevInfoSet() = default;
DevInfoSet::DevInfoSet(DevInfoSet&&) noexcept = default;
DevInfoSet& DevInfoSet::operator=(DevInfoSet&&) noexcept = default;
bool DevInfoSet::isValid() const {
    return state_ != nullptr;
}
void DevInfoSet::destroy() {
    state_.reset();
}

std::optional<Guid> parseGuid(std::string_view t) {
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return std::nullopt;
    std::uint8_t bytes[16];
    std::size_t b = 0;
    // Takes two digits at a time and steps over dashes, storing bytes in text order: "4d" gives 4
    // * 16 + 13 = 77, which is 0x4d.
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] == '-') {
            ++i;
            continue;
        }
        int hi = hexDigit(t[i]), lo = hexDigit(t[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[b++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    Guid g;
    // The first three fields are numbers written high byte first, so 4d 36 e9 72 becomes
    // 0x4d36e972 on any host. The last eight bytes are an array and keep their order.
    g.data1 = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 |
              bytes[3];
    g.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    g.data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(g.data4, bytes + 8, 8);
    return g;
}

std::string guidToString(const Guid& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.data1, g.data2,
                  g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                  g.data4[7]);
    return buf;
}

Error classGuidsFromName(std::string_view className, Guid* guids, std::uint32_t size,
                         std::uint32_t* required) {
    // guids may be null when size is 0, which lets a caller ask for the count alone: "Net" then
    // sets *required to 1 and returns kInsufficientBuffer. An unknown name is kOk with count 0, so
    // check the count before using guids[0].
    if (!required || (size && !guids)) return kInvalidParameter;
    auto g = classGuidOf(className);
    *required = g ? 1 : 0;
    if (!g) return kOk;
    if (size < 1) return kInsufficientBuffer;
    guids[0] = *g;
    return kOk;
}

std::string classKeyPath(KeyLayout layout) {
    if (layout == KeyLayout::kFromMachine)
        layout = sys::machineInfo().os.platformId == sys::kPlatformWin32Windows ? KeyLayout::kWin9x
                                                                                : KeyLayout::kNt;
    return std::string(layout == KeyLayout::kWin9x ? k9xClassKey : kNtClassKey);
}

Error getClassDevs(const Guid& classGuid, std::uint32_t flags, DevInfoSet& out, KeyLayout layout) {
    // Emptied first, so a failed load leaves out invalid instead of holding an older set. Finding
    // no match is no error: the set is then valid and empty.
    out.destroy();
    std::vector<DeviceEntry> all;
    if (Error e = load(all); e != kOk) return e;
    auto st = std::make_shared<DevInfoSet::State>();
    st->classGuid = classGuid;
    st->layout = layout == KeyLayout::kFromMachine
                     ? (sys::machineInfo().os.platformId == sys::kPlatformWin32Windows ? KeyLayout::kWin9x
                                                                                       : KeyLayout::kNt)
                     : layout;
    for (auto& d : all) {
        auto g = classGuidOf(d.className);
        if (!g || !(*g == classGuid)) continue;
        if ((flags & kDigcfPresent) && !d.present) continue;
        st->devices.push_back(std::move(d));
    }
    out.state_ = std::move(st);
    return kOk;
}

Error enumDeviceInfo(const DevInfoSet& set, std::uint32_t index, DevInfoData& out) {
    if (!set.isValid()) return kInvalidHandle;
    if (index >= set.state_->devices.size()) return kNoMoreItems;
    out.classGuid = set.state_->classGuid;
    // The index is all that identifies the device, so out is meaningful only with the set it came
    // from.
    out.devInst = index;
    return kOk;
}

Error getDeviceRegistryProperty(const DevInfoSet& set, const DevInfoData& device, std::uint32_t property,
                                std::uint32_t* regType, void* buffer, std::uint32_t size,
                                std::uint32_t* required) {
    if (!set.isValid()) return kInvalidHandle;
    if (device.devInst >= set.state_->devices.size()) return kInvalidParameter;
    if (size && !buffer) return kInvalidParameter;
    const DeviceEntry& d = set.state_->devices[device.devInst];
    std::string data;
    std::uint32_t type = reg::kSz;
    const std::optional<std::string>* text = nullptr;
    switch (property) {
        case kHardwareId:
            if (d.hardwareIds.empty()) return kInvalidData;
            // The IDs "A" and "BC" become A, 0, B, C, 0, 0: six bytes.
            for (const auto& h : d.hardwareIds) data.append(h).push_back('\0');
            data.push_back('\0');
            type = reg::kMultiSz;
            break;
        case kDeviceDesc:
            text = &d.deviceDesc;
            break;
        case kDriver:
            text = &d.driver;
            break;
        case kMfg:
            text = &d.manufacturer;
            break;
        case kFriendlyName:
            text = &d.friendlyName;
            break;
        case kLocationInformation:
            text = &d.location;
            break;
        default:
            return kInvalidData;
    }
    if (text) {
        if (!*text) return kInvalidData;
        data = **text;
        data.push_back('\0');
    }
    // Type and size are reported before the length check, so a first call with size 0 and no
    // buffer learns how much to allocate: "eth0" needs 5 bytes. Neither is touched when the
    // property is missing.
    if (regType) *regType = type;
    if (required) *required = static_cast<std::uint32_t>(data.size());
    if (size < data.size()) return kInsufficientBuffer;
    std::memcpy(buffer, data.data(), data.size());
    return kOk;
}

Error openDevRegKey(const DevInfoSet& set, const DevInfoData& device, std::uint32_t scope,
                    std::uint32_t hwProfile, std::uint32_t keyType, std::uint32_t access, reg::Key& out) {
    out.close();
    if (!set.isValid()) return kInvalidHandle;
    if (device.devInst >= set.state_->devices.size() || scope != kDicsFlagGlobal || keyType != kDiregDrv)
        return kInvalidParameter;
    const DeviceEntry& d = set.state_->devices[device.devInst];
    // An empty driver text would make the path name the class key itself, so it counts as having
    // no driver key.
    if (!d.driver || d.driver->empty()) return kKeyDoesNotExist;
    const std::string path = classKeyPath(set.state_->layout) + "\\" + *d.driver;
    reg::Status st = reg::openKey(reg::hklm(), path, access, out);
    if (st == reg::kSuccess) return kOk;
    out.close();
    return st == reg::kNotFound ? kKeyDoesNotExist : static_cast<Error>(st);
}

Error listDevices(std::vector<DeviceEntry>& out) {
    return load(out);
}

Error writeDevices(const std::vector<DeviceEntry>& devices) {
    sys::FileLock lock(lockFile());
    return save(devices);
}

Error addDevice(const DeviceEntry& device) {
    if (device.instanceId.empty()) return kInvalidParameter;
    // The lock object lives until the return and so covers load and save together. Locking only
    // the save would let two processes load the same list, and the later save would undo the
    // earlier change.
    sys::FileLock lock(lockFile());
    std::vector<DeviceEntry> list;
    if (Error e = load(list); e != kOk) return e;
    auto it = std::find_if(list.begin(), list.end(), [&](const DeviceEntry& d) {
        return equalNoCase(d.instanceId, device.instanceId);
    });
    // A match is overwritten as a whole and keeps its place in the list; texts that the new entry
    // lacks are not carried over from the old one.
    if (it != list.end()) {
        *it = device;
    } else {
        list.push_back(device);
    }
    return save(list);
}

Error removeDevice(std::string_view instanceId) {
    sys::FileLock lock(lockFile());
    std::vector<DeviceEntry> list;
    if (Error e = load(list); e != kOk) return e;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const DeviceEntry& d) { return equalNoCase(d.instanceId, instanceId); });
    // An unknown ID returns before save(), so the file is not rewritten.
    if (it == list.end()) return kInvalidParameter;
    list.erase(it);
    return save(list);
}

Error setDevicePresent(std::string_view instanceId, bool present) {
    sys::FileLock lock(lockFile());
    std::vector<DeviceEntry> list;
    if (Error e = load(list); e != kOk) return e;
    for (auto& d : list) {
        if (equalNoCase(d.instanceId, instanceId)) {
            d.present = present;
            return save(list);
        }
    }
    return kInvalidParameter;
}

}  // namespace zentrel::devs
