#pragma once
// Device enumeration in the host's setup-API shape. The machine's devices are listed in
// devices.json of the machine directory, which the simulator maintains as devices arrive and
// leave:
//   { "devices": [ {
//       "instanceId": "PCI\\VEN_5A17&DEV_0100\\4&1A2B3C4D&0&00E0",   // unique
//       "class": "Net",                      // setup class name
//       "present": true,                     // plugged in
//       "hardwareIds": ["PCI\\VEN_5A17&DEV_0100&SUBSYS_00015A17&REV_01", "PCI\\VEN_5A17&DEV_0100"],
//       "friendlyName": "...", "deviceDesc": "...", "location": "PCI bus 2, device 3, function 0",
//       "manufacturer": "Zentrel",
//       "driver": "{4d36e972-e325-11ce-bfc1-08002be10318}\\0001"   // driver key below the class key
//   } ] }
// Every member but "instanceId" is optional; a missing text is a property the device lacks.
// A set is a snapshot taken when it is made. The driver key is the registry key
// "System\CurrentControlSet\Control\Class\" + driver (NT family) or
// "System\CurrentControlSet\Services\Class\" + driver (9x family) below HKEY_LOCAL_MACHINE.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"

namespace zentrel::devs {

using Error = std::uint32_t;
inline constexpr Error kOk = 0;
inline constexpr Error kInvalidData = 13;  // the device lacks the property
inline constexpr Error kInvalidParameter = 87;
inline constexpr Error kInsufficientBuffer = 122;
inline constexpr Error kNoMoreItems = 259;
inline constexpr Error kInvalidHandle = 6;
inline constexpr Error kReadFault = 30;  // devices.json cannot be read or parsed
inline constexpr Error kWriteFault = 29;
inline constexpr Error kKeyDoesNotExist = 0xE0000208;  // the device has no driver key

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};
    friend bool operator==(const Guid&, const Guid&) = default;
};
// "{4d36e972-e325-11ce-bfc1-08002be10318}", braces optional, any case.
std::optional<Guid> parseGuid(std::string_view text);
// Braced, lower case.
std::string guidToString(const Guid& guid);

inline constexpr Guid kNetClassGuid = {
    0x4d36e972, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Flags of getClassDevs.
inline constexpr std::uint32_t kDigcfPresent = 0x02;
// Property codes (SPDRP_...).
inline constexpr std::uint32_t kDeviceDesc = 0x00;
inline constexpr std::uint32_t kHardwareId = 0x01;
inline constexpr std::uint32_t kDriver = 0x09;
inline constexpr std::uint32_t kMfg = 0x0B;
inline constexpr std::uint32_t kFriendlyName = 0x0C;
inline constexpr std::uint32_t kLocationInformation = 0x0D;
// openDevRegKey scope and key type.
inline constexpr std::uint32_t kDicsFlagGlobal = 0x01;
inline constexpr std::uint32_t kDiregDrv = 0x02;

// Which registry layout the driver keys follow.
enum class KeyLayout { kFromMachine, kNt, kWin9x };

// One device as devices.json lists it.
struct DeviceEntry {
    std::string instanceId;
    std::string className = "Net";
    bool present = true;
    std::vector<std::string> hardwareIds;
    std::optional<std::string> friendlyName;
    std::optional<std::string> deviceDesc;
    std::optional<std::string> location;
    std::optional<std::string> manufacturer;
    std::optional<std::string> driver;
};

// SetupDiClassGuidsFromName: the GUIDs of a class name (compared without case). *required
// gets their count (0 for an unknown name); up to `size` are copied.
Error classGuidsFromName(std::string_view className, Guid* guids, std::uint32_t size,
                         std::uint32_t* required);

// A device information set (HDEVINFO). Move-only; destroyed with the object.
class DevInfoSet {
public:
    DevInfoSet();
    ~DevInfoSet();
    DevInfoSet(DevInfoSet&&) noexcept;
    DevInfoSet& operator=(DevInfoSet&&) noexcept;
    DevInfoSet(const DevInfoSet&) = delete;
    DevInfoSet& operator=(const DevInfoSet&) = delete;
    bool isValid() const;
    void destroy();

    struct State;
    std::shared_ptr<const State> state_;
};

// One device of a set (SP_DEVINFO_DATA).
struct DevInfoData {
    Guid classGuid;
    std::uint32_t devInst = 0;
};

// SetupDiGetClassDevs of one class; with kDigcfPresent only present devices. `layout` fixes
// where the set's driver keys are (kFromMachine: by the platform of machine.json).
Error getClassDevs(const Guid& classGuid, std::uint32_t flags, DevInfoSet& out,
                   KeyLayout layout = KeyLayout::kFromMachine);
// SetupDiEnumDeviceInfo: kNoMoreItems past the end.
Error enumDeviceInfo(const DevInfoSet& set, std::uint32_t index, DevInfoData& out);
// SetupDiGetDeviceRegistryProperty. Texts come as REG_SZ with their terminator, the hardware
// IDs as REG_MULTI_SZ (each string terminated, then an empty one). When `size` is too small
// nothing is copied, *required gets the size needed and the result is kInsufficientBuffer.
// `regType` and `required` may be null.
Error getDeviceRegistryProperty(const DevInfoSet& set, const DevInfoData& device, std::uint32_t property,
                                std::uint32_t* regType, void* buffer, std::uint32_t size,
                                std::uint32_t* required);
// SetupDiOpenDevRegKey for the driver key (global scope, profile 0, kDiregDrv): opens, never
// creates. kKeyDoesNotExist when the device has no driver or its key is not in the registry.
Error openDevRegKey(const DevInfoSet& set, const DevInfoData& device, std::uint32_t scope,
                    std::uint32_t hwProfile, std::uint32_t keyType, std::uint32_t access, reg::Key& out);

// Path of the class key the set's driver keys live below.
std::string classKeyPath(KeyLayout layout);

// The simulator's and the tests' side of devices.json (written atomically).
Error listDevices(std::vector<DeviceEntry>& out);
Error writeDevices(const std::vector<DeviceEntry>& devices);
// Adds a device or replaces the one with the same instance ID.
Error addDevice(const DeviceEntry& device);
Error removeDevice(std::string_view instanceId);
Error setDevicePresent(std::string_view instanceId, bool present);

}  // namespace zentrel::devs
