#pragma once
// The service control manager. Service states and start types live in services.json of the
// machine directory (read on every call, rewritten atomically under run/services.lock):
//   { "services": [ { "name": "WZCSVC", "displayName": "Wireless Zero Configuration",
//                     "state": 4, "startType": 2, "pendingTransitions": false } ] }
// "state" is 1-4 (below), "startType" 0-4. With "pendingTransitions" a start leaves the
// service start-pending and a stop stop-pending until the simulator settles it with
// setServiceState(); without, both settle at once. A missing file holds no services.
//
// Rights follow machine.json: only a user in the Administrators group may open the manager or
// a service for more than query, enumerate and connect rights; others get kAccessDenied. A
// 9x-family machine has no service manager (kCallNotImplemented).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrel::svc {

using Status = std::uint32_t;
inline constexpr Status kSuccess = 0;
inline constexpr Status kAccessDenied = 5;
inline constexpr Status kInvalidHandle = 6;
inline constexpr Status kWriteFault = 29;  // services.json cannot be written
inline constexpr Status kReadFault = 30;   // services.json cannot be read or parsed
inline constexpr Status kInvalidParameter = 87;
inline constexpr Status kCallNotImplemented = 120;
inline constexpr Status kServiceAlreadyRunning = 1056;
inline constexpr Status kServiceDisabled = 1058;
inline constexpr Status kServiceDoesNotExist = 1060;
inline constexpr Status kServiceCannotAcceptCtrl = 1061;
inline constexpr Status kServiceNotActive = 1062;
inline constexpr Status kServiceExists = 1073;

// Current states.
inline constexpr std::uint32_t kStopped = 1;
inline constexpr std::uint32_t kStartPending = 2;
inline constexpr std::uint32_t kStopPending = 3;
inline constexpr std::uint32_t kRunning = 4;

// Start types.
inline constexpr std::uint32_t kBootStart = 0;
inline constexpr std::uint32_t kSystemStart = 1;
inline constexpr std::uint32_t kAutoStart = 2;
inline constexpr std::uint32_t kDemandStart = 3;
inline constexpr std::uint32_t kDisabled = 4;
inline constexpr std::uint32_t kNoChange = 0xFFFFFFFF;

inline constexpr std::uint32_t kControlStop = 1;

// Manager rights.
inline constexpr std::uint32_t kManagerConnect = 0x0001;
inline constexpr std::uint32_t kManagerCreateService = 0x0002;
inline constexpr std::uint32_t kManagerEnumerate = 0x0004;
inline constexpr std::uint32_t kManagerAllAccess = 0xF003F;
// Service rights.
inline constexpr std::uint32_t kServiceQueryConfig = 0x0001;
inline constexpr std::uint32_t kServiceChangeConfig = 0x0002;
inline constexpr std::uint32_t kServiceQueryStatus = 0x0004;
inline constexpr std::uint32_t kServiceStart = 0x0010;
inline constexpr std::uint32_t kServiceStop = 0x0020;
inline constexpr std::uint32_t kServiceAllAccess = 0xF01FF;

struct ServiceStatus {
    std::uint32_t serviceType = 0x20;  // own-process shared service
    std::uint32_t currentState = kStopped;
    std::uint32_t controlsAccepted = 0;  // 1 (stop) while running
    std::uint32_t win32ExitCode = 0;
};

struct ServiceConfig {
    std::uint32_t startType = kDemandStart;
    std::string displayName;
};

// A handle of the manager or of a service (SC_HANDLE). Move-only; closes itself.
class Handle {
public:
    Handle();
    ~Handle();
    Handle(Handle&&) noexcept;
    Handle& operator=(Handle&&) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool isOpen() const;
    void close();

    struct State;
    std::shared_ptr<State> state_;
};

Status openManager(std::uint32_t access, Handle& out);
// Names compare without case.
Status openService(const Handle& manager, std::string_view name, std::uint32_t access, Handle& out);
Status queryStatus(const Handle& service, ServiceStatus& out);
Status startService(const Handle& service);
// Only the stop control is known (kInvalidParameter for others); `out` gets the new status.
Status controlService(const Handle& service, std::uint32_t control, ServiceStatus& out);
Status queryConfig(const Handle& service, ServiceConfig& out);
// ChangeServiceConfig with only the start type (kNoChange keeps it).
Status changeStartType(const Handle& service, std::uint32_t startType);

// The simulator's side: no rights are checked.
struct ServiceEntry {
    std::string name;
    std::string displayName;
    std::uint32_t state = kStopped;
    std::uint32_t startType = kDemandStart;
    bool pendingTransitions = false;
};
// Adds a service or replaces the one of that name.
Status registerService(const ServiceEntry& entry);
Status removeService(std::string_view name);
Status setServiceState(std::string_view name, std::uint32_t state);
std::optional<ServiceEntry> findService(std::string_view name);
Status listServices(std::vector<ServiceEntry>& out);

}  // namespace zentrel::svc
