/*
 * Answers version and WOW64 queries from the facts in machine.json. The redirection switch is kept
 * per thread and takes effect only while the machine is marked as WOW64.
 */
#include "platform/system/OsVersion.h"

#include <algorithm>
#include <cstring>

#include "platform/system/MachineInfo.h"

namespace zentrel::sys {
namespace {

thread_local bool t_redirectionOn = true;
// Only its address is used, as a unique non-null handle value.
char g_currentProcess;

}  // namespace

Error getVersionEx(OsVersionInfoEx* info) {
    if (!info) return kInvalidParameter;
    const std::uint32_t size = info->size;
    if (size != kOsVersionInfoSize && size != kOsVersionInfoExSize) return kInvalidParameter;
    // One copy serves the whole call, so the fields cannot come from two different loads.
    const OsVersionFacts os = machineInfo().os;
    if ((size == kOsVersionInfoExSize && os.failExtended) || (size == kOsVersionInfoSize && os.failBasic))
        return kGenFailure;
    info->majorVersion = os.major;
    info->minorVersion = os.minor;
    info->buildNumber = os.build;
    info->platformId = os.platformId;
    std::memset(info->csdVersion, 0, sizeof info->csdVersion);
    // At most 127 of the 128 bytes are copied, so the text always ends in a zero.
    std::memcpy(info->csdVersion, os.servicePack.data(), std::min<std::size_t>(os.servicePack.size(), 127));
    // A caller of the basic form may have only 148 bytes, so writing these fields would run past
    // its buffer.
    if (size == kOsVersionInfoExSize) {
        info->servicePackMajor = os.servicePackMajor;
        info->servicePackMinor = os.servicePackMinor;
        info->suiteMask = os.suiteMask;
        info->productType = os.productType;
        info->reserved = 0;
    }
    return kOk;
}

void* currentProcess() {
    return &g_currentProcess;
}

Error isWow64Process(void* process, int* wow64) {
    if (process != currentProcess()) return kInvalidHandle;
    if (!wow64) return kInvalidParameter;
    *wow64 = machineInfo().wow64 ? 1 : 0;
    return kOk;
}

bool wow64EnableFsRedirection(bool enable) {
    if (!machineInfo().wow64) return false;
    t_redirectionOn = enable;
    return true;
}

bool fsRedirectionActive() {
    return t_redirectionOn && machineInfo().wow64;
}

}  // namespace zentrel::sys
