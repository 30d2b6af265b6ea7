#include "adapter/CardSearch.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/OsFacts.h"
#include "platform/device/Device.h"
#include "platform/devices/DeviceSet.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/system/Trace.h"

int AdapterFamily = -1;
int G_bUsbDevice = 0;
char G_szDevicePath[kMaxPath] = {};
std::string G_strAdapterGuid;
std::string G_strAdapterKey;

// Our chips, by bus. PCI: the 802.11b part (family 0), then the 802.11a/b/g parts (family 4).
const CardIdEntry G_PciCardTable[] = {
    {"PCI\\VEN_5A17&DEV_0100", 0},
    {"PCI\\VEN_5A17&DEV_0500", 4},
    {"PCI\\VEN_5A17&DEV_0501", 4},
    {"PCI\\VEN_5A17&DEV_0502", 4},
};
const int G_nPciCardTableCount = sizeof(G_PciCardTable) / sizeof(G_PciCardTable[0]);

// USB: the 802.11b sticks of us and our OEM customers (family 1), then the 802.11g sticks
// (family 5). Row 21 repeats row 13, as the shipped table does; the first match wins.
const CardIdEntry G_UsbCardTable[] = {
    {"USB\\VID_5A17&PID_1100", 1}, {"USB\\VID_5A17&PID_1101", 1}, {"USB\\VID_5A17&PID_1102", 1},
    {"USB\\VID_5A17&PID_1103", 1}, {"USB\\VID_5A17&PID_1104", 1}, {"USB\\VID_5A17&PID_1105", 1},
    {"USB\\VID_5A17&PID_1106", 1}, {"USB\\VID_5A17&PID_1107", 1}, {"USB\\VID_5A17&PID_1108", 1},
    {"USB\\VID_5A17&PID_1109", 1}, {"USB\\VID_5A17&PID_110A", 1}, {"USB\\VID_5A17&PID_110B", 1},
    {"USB\\VID_5A17&PID_110C", 1}, {"USB\\VID_5A17&PID_110D", 1}, {"USB\\VID_5A17&PID_110E", 1},
    {"USB\\VID_5A17&PID_110F", 1}, {"USB\\VID_5A18&PID_2001", 1}, {"USB\\VID_5A18&PID_2002", 1},
    {"USB\\VID_5A18&PID_2003", 1}, {"USB\\VID_5A19&PID_3001", 1}, {"USB\\VID_5A19&PID_3002", 1},
    {"USB\\VID_5A17&PID_110D", 1}, {"USB\\VID_5A17&PID_7000", 5}, {"USB\\VID_5A17&PID_7001", 5},
    {"USB\\VID_5A17&PID_7002", 5}, {"USB\\VID_5A17&PID_7003", 5}, {"USB\\VID_5A17&PID_7004", 5},
    {"USB\\VID_5A18&PID_7101", 5}, {"USB\\VID_5A19&PID_7201", 5},
};
const int G_nUsbCardTableCount = sizeof(G_UsbCardTable) / sizeof(G_UsbCardTable[0]);

const AdapterFamilyEntry G_AdapterFamilyTable[] = {
    {"QB100", "qb1009x.sys", "qb100.sys", "qb100.sys"},
    {"QB1U9", "qb1u9.sys", "qb100usb.sys", "qb100usb.sys"},
    {"QB300", "qb3009x.sys", "qb300.sys", "qb300.sys"},
    {"QB3U9", "qb3u9.sys", "qb300usb.sys", "qb300usb.sys"},
    {"QB50", "qb509x.sys", "qb50.sys", "qb50.sys"},
    {"QB70", "qb70u9.sys", "qb70.sys", "qb70.sys"},
};
const int G_nAdapterFamilyTableCount = sizeof(G_AdapterFamilyTable) / sizeof(G_AdapterFamilyTable[0]);

namespace {

namespace devs = zentrel::devs;
namespace reg = zentrel::reg;
namespace dev = zentrel::dev;

constexpr std::uint32_t kHardwareIdBufferSize = 256;
constexpr std::uint32_t kDriverBufferSize = 256;
constexpr const char* kDevicePathPrefix = "\\\\.\\";
constexpr const char* kNtClassKey = "System\\CurrentControlSet\\Control\\Class";
constexpr const char* k9xClassKey = "System\\CurrentControlSet\\Services\\Class";

// The first hardware ID in upper case; empty when the property cannot be read.
std::string ReadHardwareId(const devs::DevInfoSet& devInfo, const devs::DevInfoData& devData) {
    char szBuf[kHardwareIdBufferSize] = {};
    if (devs::getDeviceRegistryProperty(devInfo, devData, devs::kHardwareId, nullptr, szBuf, sizeof szBuf - 1,
                                        nullptr) != devs::kOk)
        return {};
    std::string strId(szBuf);
    for (char& c : strId) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return strId;
}

// Family of the first row whose prefix is the ID's first 21 characters, or -1.
int MatchTable(const std::string& strId, const CardIdEntry* pTable, int nCount) {
    for (int i = 0; i < nCount; ++i) {
        if (std::strncmp(strId.c_str(), pTable[i].szHardwareId, kHardwareIdCompareLength) == 0)
            return pTable[i].nFamily;
    }
    return -1;
}

// NetCfgInstanceId of the device's driver key (NT classes); false when the key or value is missing.
bool ReadNetCfgInstanceId(const devs::DevInfoSet& devInfo, const devs::DevInfoData& devData,
                          std::string& strId) {
    reg::Key hKey;
    if (devs::openDevRegKey(devInfo, devData, devs::kDicsFlagGlobal, 0, devs::kDiregDrv, reg::kRead, hKey) !=
        devs::kOk) {
        zentrel::sys::tracef("SetupDiOpenDevRegKey failed\n");
        return false;
    }
    if (!reg::readText(hKey, "NetCfgInstanceId", strId)) {
        zentrel::sys::tracef("RegQueryValueEx 'NetCfgInstanceId' failed\n");
        return false;
    }
    return true;
}

// The device path of a matched device, or empty when this OS class forms none.
std::string FormDevicePath(const devs::DevInfoSet& devInfo, const devs::DevInfoData& devData, int nFamily) {
    if (G_enumOsVersion == OS_WIN98SE || G_enumOsVersion == OS_WINME)
        return std::string(kDevicePathPrefix) + G_AdapterFamilyTable[nFamily].szDeviceName;
    if (G_enumOsVersion >= OS_WIN2000) {
        std::string strId;
        if (!ReadNetCfgInstanceId(devInfo, devData, strId)) return {};
        return kDevicePathPrefix + strId;
    }
    return {};
}

bool CanOpenDevice(const std::string& strPath) {
    dev::Device hDevice;
    dev::Error dwError = dev::kOk;
    if (!dev::Device::open(strPath, dev::kAccessNone, dev::kShareRead, dev::kOpenExisting, hDevice,
                           dwError)) {
        zentrel::sys::tracef("Create file failed: GetLastError returned %u\n", dwError);
        return false;
    }
    hDevice.close();
    return true;
}

}  // namespace

int IsSelDeviceExist() {
    return CanOpenDevice(G_szDevicePath) ? 1 : 0;
}

int SearchCard(CardSearchContext& ctx) {
    // The network class.
    devs::Guid classGuids[3];
    std::uint32_t dwRequired = 0;
    if (devs::classGuidsFromName("Net", classGuids, 3, &dwRequired) != devs::kOk || dwRequired == 0) return 0;

    // Its present devices. The set is destroyed by its owner on every path.
    devs::DevInfoSet devInfo;
    if (devs::getClassDevs(classGuids[0], devs::kDigcfPresent, devInfo,
                           G_enumOsVersion < OS_WIN2000 ? devs::KeyLayout::kWin9x : devs::KeyLayout::kNt) !=
        devs::kOk)
        return 0;

    // Supported devices whose driver answers. The family is kept per device: the globals
    // change only when the whole search succeeds.
    std::vector<std::uint32_t> candidates;
    devs::DevInfoData devData;
    for (std::uint32_t i = 0; devs::enumDeviceInfo(devInfo, i, devData) == devs::kOk; ++i) {
        const std::string strId = ReadHardwareId(devInfo, devData);
        int nFamily = MatchTable(strId, G_UsbCardTable, G_nUsbCardTableCount);
        const int nPciFamily = MatchTable(strId, G_PciCardTable, G_nPciCardTableCount);
        if (nPciFamily >= 0) nFamily = nPciFamily;
        if (nFamily < 0) continue;

        const std::string strPath = FormDevicePath(devInfo, devData, nFamily);
        if (strPath.empty() || strPath.size() >= kMaxPath) continue;
        if (!CanOpenDevice(strPath)) continue;
        candidates.push_back(i);
    }

    // Nothing to serve.
    if (candidates.empty()) return 0;

    // Let the user choose among several.
    std::uint32_t dwIndex = candidates[0];
    if (candidates.size() > 1) {
        ctx.m_bDialogRunning = 1;
        const std::uint32_t dwChosen =
            ctx.m_pChooser ? ctx.m_pChooser->ChooseCard(devInfo, candidates) : dwIndex;
        ctx.m_bDialogRunning = 0;
        for (std::uint32_t c : candidates)
            if (c == dwChosen) dwIndex = dwChosen;
    }

    // The chosen device's bus and family.
    if (devs::enumDeviceInfo(devInfo, dwIndex, devData) != devs::kOk) return 0;
    const std::string strId = ReadHardwareId(devInfo, devData);
    const int bUsb = strId.compare(0, 3, "USB") == 0 ? 1 : 0;
    const int nFamily = bUsb ? MatchTable(strId, G_UsbCardTable, G_nUsbCardTableCount)
                             : MatchTable(strId, G_PciCardTable, G_nPciCardTableCount);
    if (nFamily < 0) return 0;

    // Its device path and GUID.
    std::string strGuid;
    std::string strPath;
    if (G_enumOsVersion >= OS_WIN2000) {
        if (!ReadNetCfgInstanceId(devInfo, devData, strGuid)) return 0;
        strPath = kDevicePathPrefix + strGuid;
    } else if (G_enumOsVersion == OS_WIN98SE || G_enumOsVersion == OS_WINME) {
        strPath = std::string(kDevicePathPrefix) + G_AdapterFamilyTable[nFamily].szDeviceName;
    }
    if (strPath.empty() || strPath.size() >= kMaxPath) return 0;

    // The driver key. Without its name there is no key to keep settings in.
    char szDriver[kDriverBufferSize] = {};
    if (devs::getDeviceRegistryProperty(devInfo, devData, devs::kDriver, nullptr, szDriver,
                                        sizeof szDriver - 1, nullptr) != devs::kOk ||
        szDriver[0] == '\0') {
        zentrel::sys::tracef("SetupDiGetDeviceRegistryProperty SPDRP_DRIVER failed\n");
        return 0;
    }
    char szKey[kMaxPath + kDriverBufferSize];
    std::snprintf(szKey, sizeof szKey, "%s\\%s", G_enumOsVersion >= OS_WIN2000 ? kNtClassKey : k9xClassKey,
                  szDriver);

    const std::string strPrevKey = G_strAdapterKey;
    AdapterFamily = nFamily;
    G_bUsbDevice = bUsb;
    std::memset(G_szDevicePath, 0, sizeof G_szDevicePath);
    std::memcpy(G_szDevicePath, strPath.data(), strPath.size());
    if (G_enumOsVersion >= OS_WIN2000) G_strAdapterGuid = strGuid;
    G_strAdapterKey = szKey;

    // A different adapter than the last search found.
    if (!strPrevKey.empty() && strPrevKey != G_strAdapterKey) ctx.m_bCardChanged = 1;

    return 1;
}
