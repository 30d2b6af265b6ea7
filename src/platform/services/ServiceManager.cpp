/*
 * Answers service-manager calls from a table of services kept in one JSON file. A caller opens the
 * manager, uses that handle to open a service, and then queries or changes the service through its
 * own handle. Rights are decided at opening and stored in the handle; later calls compare against
 * them, then load the file again and look the service up by name. Changes hold the file lock from
 * load to save, while plain reads take no lock and rely on the file being replaced atomically. The
 * functions at the end work by name, without a handle or rights check.
 */
#include "platform/services/ServiceManager.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/system/AtomicFile.h"
#include "platform/system/Machine.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/OsVersion.h"
#include "platform/system/AsciiCase.h"

namespace zentrel::svc {
namespace {

using nlohmann::json;

// Rights a standard user is granted; anything more needs an administrator.
constexpr std::uint32_t kReadControl = 0x00020000;
// Used inverted: a requested bit outside this mask calls for an administrator.
// kManagerCreateService (0x2) is outside, so asking for it together with kManagerConnect fails for
// a standard user.
constexpr std::uint32_t kManagerUserRights = kManagerConnect | kManagerEnumerate | 0x0010 | kReadControl;
// kServiceStart, kServiceStop and kServiceChangeConfig are left out, so a standard user can't get
// a handle that carries them.
constexpr std::uint32_t kServiceUserRights =
    kServiceQueryConfig | kServiceQueryStatus | 0x0008 | 0x0080 | kReadControl;

std::filesystem::path stateFile() {
    return sys::machineDir() / "services.json";
}
std::filesystem::path lockFile() {
    return sys::machineDir() / "run" / "services.lock";
}

using sys::equalNoCase;

// One malformed entry fails the whole load. Skipping it instead would make the next save drop it
// from the file. On kReadFault `out` may still hold the entries read before the bad one.
Status load(std::vector<ServiceEntry>& out) {
    out.clear();
    bool missing = false;
    auto text = sys::readWholeFile(stateFile(), &missing);
    if (!text) return missing ? kSuccess : kReadFault;
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // line tests.
    json doc = json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return kReadFault;
    auto list = doc.find("services");
    if (list == doc.end()) return kSuccess;
    if (!list->is_array()) return kReadFault;
    for (const auto& s : *list) {
        if (!s.is_object() || !s.contains("name") || !s["name"].is_string()) return kReadFault;
        ServiceEntry e;
        e.name = s["name"].get<std::string>();
        if (s.contains("displayName")) {
            if (!s["displayName"].is_string()) return kReadFault;
            e.displayName = s["displayName"].get<std::string>();
        }
        // An absent key keeps the default from ServiceEntry. The number is compared as 64 bits
        // before narrowing, so 4294967297 is refused instead of wrapping to 1. Negative numbers
        // and fractions fail the unsigned test.
        auto number = [&](const char* key, std::uint32_t& v, std::uint32_t lo, std::uint32_t hi) {
            if (!s.contains(key)) return true;
            if (!s[key].is_number_unsigned()) return false;
            auto n = s[key].get<std::uint64_t>();
            if (n < lo || n > hi) return false;
            v = static_cast<std::uint32_t>(n);
            return true;
        };
        if (!number("state", e.state, kStopped, kRunning) ||
            !number("startType", e.startType, kBootStart, kDisabled))
            return kReadFault;
        if (s.contains("pendingTransitions")) {
            if (!s["pendingTransitions"].is_boolean()) return kReadFault;
            e.pendingTransitions = s["pendingTransitions"].get<bool>();
        }
        out.push_back(std::move(e));
    }
    return kSuccess;
}

// The document is rebuilt from these fields alone, so a new field has to be added both here and in
// load(), or the next write loses it.
Status save(const std::vector<ServiceEntry>& list) {
    json arr = json::array();
    for (const auto& e : list)
        arr.push_back({{"name", e.name},
                       {"displayName", e.displayName},
                       {"state", e.state},
                       {"startType", e.startType},
                       {"pendingTransitions", e.pendingTransitions}});
    json doc = {{"services", arr}};
    // The replace handler keeps dump() from throwing on text that isn't valid UTF-8; the bad bytes
    // are written as replacement characters.
    return sys::writeFileAtomic(stateFile(), doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n")
               ? kSuccess
               : kWriteFault;
}

// The result points into `list` and is valid only until the vector grows, shrinks or goes away.
// Among duplicates the first one wins.
ServiceEntry* find(std::vector<ServiceEntry>& list, std::string_view name) {
    for (auto& e : list)
        if (equalNoCase(e.name, name)) return &e;
    return nullptr;
}

// Read-modify-write of one service under the cross-process lock.
template <typename F>
Status update(std::string_view name, F&& change) {
    // Taken before load(), so that no other holder of the lock can write between our read and our
    // save and have its change overwritten.
    sys::FileLock lock(lockFile());
    if (!lock.locked()) return kWriteFault;
    std::vector<ServiceEntry> list;
    if (Status st = load(list); st != kSuccess) return st;
    ServiceEntry* e = find(list, name);
    if (!e) return kServiceDoesNotExist;
    // `change` must set this when it alters the entry; otherwise the edit is discarded with the
    // list and the file isn't rewritten.
    bool changed = false;
    if (Status st = change(*e, changed); st != kSuccess) return st;
    return changed ? save(list) : kSuccess;
}

ServiceStatus statusOf(const ServiceEntry& e) {
    ServiceStatus st;
    st.currentState = e.state;
    st.controlsAccepted = e.state == kRunning ? kControlStop : 0;
    return st;
}

}  // namespace

// Holds the service's name, not its entry, so a service removed after opening gives
// kServiceDoesNotExist on the next call.
struct Handle::State {
    bool manager = false;
    std::uint32_t access = 0;
    std::string service;
};

Handle::Handle() = default;
Handle::~Handle() = default;
Handle::Handle(Handle&&) noexcept = default;
Handle& Handle::operator=(Handle&&) noexcept = default;
bool Handle::isOpen() const {
    return state_ != nullptr;
}
void Handle::close() {
    state_.reset();
}

Status openManager(std::uint32_t access, Handle& out) {
    out.close();
    if (sys::machineInfo().os.platformId != sys::kPlatformWin32Nt) return kCallNotImplemented;
    if ((access & ~kManagerUserRights) && !sys::userIsAdministrator()) return kAccessDenied;
    auto st = std::make_shared<Handle::State>();
    st->manager = true;
    st->access = access;
    out.state_ = std::move(st);
    return kSuccess;
}

// `out` is closed before `manager` is looked at, so they must be different objects. A failed call
// leaves `out` closed. An unknown name is reported before rights are checked.
Status openService(const Handle& manager, std::string_view name, std::uint32_t access, Handle& out) {
    out.close();
    if (!manager.state_ || !manager.state_->manager) return kInvalidHandle;
    if (name.empty()) return kInvalidParameter;
    std::vector<ServiceEntry> list;
    if (Status st = load(list); st != kSuccess) return st;
    const ServiceEntry* e = find(list, name);
    if (!e) return kServiceDoesNotExist;
    if ((access & ~kServiceUserRights) && !sys::userIsAdministrator()) return kAccessDenied;
    auto st = std::make_shared<Handle::State>();
    st->access = access;
    st->service = e->name;
    out.state_ = std::move(st);
    return kSuccess;
}

namespace {
// Every bit of `right` must have been granted at opening. Callers run this before they dereference
// the handle's state, as it also turns away closed and manager handles.
Status checkService(const Handle& h, std::uint32_t right) {
    if (!h.state_ || h.state_->manager) return kInvalidHandle;
    if ((h.state_->access & right) != right) return kAccessDenied;
    return kSuccess;
}
}  // namespace

Status queryStatus(const Handle& service, ServiceStatus& out) {
    if (Status st = checkService(service, kServiceQueryStatus); st != kSuccess) return st;
    std::vector<ServiceEntry> list;
    if (Status st = load(list); st != kSuccess) return st;
    const ServiceEntry* e = find(list, service.state_->service);
    if (!e) return kServiceDoesNotExist;
    out = statusOf(*e);
    return kSuccess;
}

Status startService(const Handle& service) {
    if (Status st = checkService(service, kServiceStart); st != kSuccess) return st;
    return update(service.state_->service, [](ServiceEntry& e, bool& changed) -> Status {
        // Both pending states count as already running here, so only a stopped service can start.
        if (e.state != kStopped) return kServiceAlreadyRunning;
        if (e.startType == kDisabled) return kServiceDisabled;
        e.state = e.pendingTransitions ? kStartPending : kRunning;
        changed = true;
        return kSuccess;
    });
}

// `out` is filled on success and with kServiceCannotAcceptCtrl, where it shows the pending state;
// a service already stopped leaves it untouched.
Status controlService(const Handle& service, std::uint32_t control, ServiceStatus& out) {
    if (control != kControlStop) return kInvalidParameter;
    if (Status st = checkService(service, kServiceStop); st != kSuccess) return st;
    return update(service.state_->service, [&](ServiceEntry& e, bool& changed) -> Status {
        if (e.state == kStopped) return kServiceNotActive;
        if (e.state != kRunning) {
            out = statusOf(e);
            return kServiceCannotAcceptCtrl;
        }
        e.state = e.pendingTransitions ? kStopPending : kStopped;
        changed = true;
        out = statusOf(e);
        return kSuccess;
    });
}

Status queryConfig(const Handle& service, ServiceConfig& out) {
    if (Status st = checkService(service, kServiceQueryConfig); st != kSuccess) return st;
    std::vector<ServiceEntry> list;
    if (Status st = load(list); st != kSuccess) return st;
    const ServiceEntry* e = find(list, service.state_->service);
    if (!e) return kServiceDoesNotExist;
    out.startType = e->startType;
    out.displayName = e->displayName;
    return kSuccess;
}

Status changeStartType(const Handle& service, std::uint32_t startType) {
    if (Status st = checkService(service, kServiceChangeConfig); st != kSuccess) return st;
    // Has to come before the range check, which would refuse 0xFFFFFFFF as greater than 4. The
    // file isn't read in this case.
    if (startType == kNoChange) return kSuccess;
    if (startType > kDisabled) return kInvalidParameter;
    return update(service.state_->service, [&](ServiceEntry& e, bool& changed) -> Status {
        changed = e.startType != startType;
        e.startType = startType;
        return kSuccess;
    });
}

Status registerService(const ServiceEntry& entry) {
    // These are the ranges load() accepts. A value outside them, once saved, would make every
    // later load fail with kReadFault.
    if (entry.name.empty() || entry.state < kStopped || entry.state > kRunning || entry.startType > kDisabled)
        return kInvalidParameter;
    sys::FileLock lock(lockFile());
    if (!lock.locked()) return kWriteFault;
    std::vector<ServiceEntry> list;
    if (Status st = load(list); st != kSuccess) return st;
    // A replaced service keeps its place in the list but takes the new entry's spelling of the
    // name.
    if (ServiceEntry* e = find(list, entry.name)) {
        *e = entry;
    } else {
        list.push_back(entry);
    }
    return save(list);
}

Status removeService(std::string_view name) {
    sys::FileLock lock(lockFile());
    if (!lock.locked()) return kWriteFault;
    std::vector<ServiceEntry> list;
    if (Status st = load(list); st != kSuccess) return st;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const ServiceEntry& e) { return equalNoCase(e.name, name); });
    if (it == list.end()) return kServiceDoesNotExist;
    list.erase(it);
    return save(list);
}

// Sets any valid state from any other, without the transition rules of startService() and
// controlService(); this is how a pending state gets settled, for example 2 to 4.
Status setServiceState(std::string_view name, std::uint32_t state) {
    if (state < kStopped || state > kRunning) return kInvalidParameter;
    return update(name, [&](ServiceEntry& e, bool& changed) -> Status {
        changed = e.state != state;
        e.state = state;
        return kSuccess;
    });
}

// An unreadable file and an unknown name both give nullopt; listServices() returns the status that
// tells them apart.
std::optional<ServiceEntry> findService(std::string_view name) {
    std::vector<ServiceEntry> list;
    if (load(list) != kSuccess) return std::nullopt;
    if (ServiceEntry* e = find(list, name)) return *e;
    return std::nullopt;
}

Status listServices(std::vector<ServiceEntry>& out) {
    return load(out);
}

}  // namespace zentrel::svc
