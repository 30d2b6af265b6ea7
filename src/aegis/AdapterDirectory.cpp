/*
 * Finds the present network devices that can be reached by path and reads the MAC address of each
 * from its driver. Each step that fails skips just that device, and the ones that answered are
 * returned with their paths.
 */
#include "aegis/AdapterDirectory.h"

#include "adapter/OidCatalog.h"
#include "platform/device/Device.h"
#include "platform/devices/DeviceSet.h"
#include "platform/registry/RegRules.h"

namespace zentrel::aegis {
namespace {

bool queryMac(const std::string& path, Mac& mac) {
    dev::Device device;
    dev::Error error = dev::kOk;
    if (!dev::Device::open(path, dev::kAccessNone, dev::kShareRead, dev::kOpenExisting, device, error))
        return false;
    // The address is accepted only when the driver reports exactly 6 bytes, so a short answer
    // doesn't pass as a MAC padded with zeros.
    std::uint32_t oid = OID_802_3_CURRENT_ADDRESS, returned = 0;
    mac.fill(0);
    return device.ioControl(dev::kIoctlNdisQueryGlobalStats, &oid, sizeof oid, mac.data(), 6, &returned,
                            error) &&
           returned == 6;
}

}  // namespace

std::vector<FoundAdapter> enumerateAdapters(std::string& error) {
    std::vector<FoundAdapter> out;
    devs::DevInfoSet set;
    if (devs::getClassDevs(devs::kNetClassGuid, devs::kDigcfPresent, set) != devs::kOk) {
        error = "device enumeration failed";
        return out;
    }
    devs::DevInfoData data;
    for (std::uint32_t i = 0; devs::enumDeviceInfo(set, i, data) == devs::kOk; ++i) {
        reg::Key key;
        if (devs::openDevRegKey(set, data, devs::kDicsFlagGlobal, 0, devs::kDiregDrv, reg::kRead, key) !=
            devs::kOk)
            continue;
        std::string id;
        // The id completes the device path, so a driver key without one is passed over silently.
        if (!reg::readText(key, "NetCfgInstanceId", id) || id.empty()) continue;
        FoundAdapter a{"\\\\.\\" + id, {}};
        if (queryMac(a.devicePath, a.mac))
            out.push_back(a);
        else
            error = "no answer from " + a.devicePath;
    }
    return out;
}

}  // namespace zentrel::aegis
