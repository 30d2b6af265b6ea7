/*
 * Works out the OS class, the WOW64 state and whether the process has administrator rights.
 * CheckOsVersion must run first, because CheckWow64 and CheckAdministrator both decide by
 * comparing G_enumOsVersion. The WOW64 calls go through replaceable function pointers, which are
 * tested for null before each use.
 */
#include "app/OsFacts.h"

#include <cstring>
#include <vector>

#include "platform/system/OsVersion.h"
#include "platform/system/Sid.h"
#include "platform/system/Token.h"
#include "platform/system/Trace.h"

int G_enumOsVersion = 0;
// CheckWow64 returns its answer and does not write it here.
int G_bWow64 = 0;
int G_bAdministrator = 0;

namespace {

// The entry points this kernel offers, in the shapes the system calls them.
int KernelIsWow64Process(void* process, int* wow64) {
    // Turns an error code, where kOk is success, into the nonzero-for-success result that the
    // pointer type promises.
    return zentrel::sys::isWow64Process(process, wow64) == zentrel::sys::kOk ? 1 : 0;
}

unsigned char KernelWow64EnableWow64FsRedirection(unsigned char enable) {
    return zentrel::sys::wow64EnableFsRedirection(enable != 0) ? 1 : 0;
}

}  // namespace

PfnIsWow64Process G_pfnIsWow64Process = &KernelIsWow64Process;
PfnWow64EnableWow64FsRedirection G_pfnWow64EnableWow64FsRedirection = &KernelWow64EnableWow64FsRedirection;

// When both version queries fail, or a 9x version matches no case, G_enumOsVersion keeps the value
// it had.
void CheckOsVersion() {
    using namespace zentrel::sys;
    OsVersionInfoEx osvi;
    std::memset(&osvi, 0, sizeof osvi);
    osvi.size = kOsVersionInfoExSize;
    if (getVersionEx(&osvi) != kOk) {
        // The basic form leaves the tail zeroed: the product type then reads as 0.
        osvi.size = kOsVersionInfoSize;
        if (getVersionEx(&osvi) != kOk) {
            tracef("GetVersionEx failed\n");
            return;
        }
    }

    const bool workstation = osvi.productType == kProductWorkstation;
    switch (osvi.platformId) {
        case kPlatformWin32Windows:
            if (osvi.majorVersion == 4 && osvi.minorVersion == 0) {
                G_enumOsVersion = OS_WIN95;
            } else if (osvi.majorVersion == 4 && osvi.minorVersion == 10) {
                // On Windows 9x the high word of the build number repeats the version, so only the
                // low word is compared: 0x040A08AE gives 0x08AE, which is 2222.
                G_enumOsVersion = (osvi.buildNumber & 0xFFFF) == 2222 ? OS_WIN98SE : OS_WIN98;
            } else if (osvi.majorVersion == 4 && osvi.minorVersion == 90) {
                G_enumOsVersion = OS_WINME;
            }
            break;
        case kPlatformWin32Nt:
            // NT 3.x falls into this class too.
            if (osvi.majorVersion <= 4) {
                G_enumOsVersion = OS_WINNT4;
            } else if (osvi.majorVersion == 5 && osvi.minorVersion == 0) {
                G_enumOsVersion = OS_WIN2000;
            } else if (osvi.majorVersion == 5 && osvi.minorVersion == 1) {
                G_enumOsVersion = OS_WINXP;
            } else if (osvi.majorVersion == 5 && osvi.minorVersion == 2) {
                G_enumOsVersion = workstation ? OS_WINXP64 : OS_WIN2003;
            } else {
                G_enumOsVersion = workstation ? OS_LATER_WORKSTATION : OS_LATER_SERVER;
            }
            break;
        default:
            break;
    }
}

// Classes below OS_WINXP64 (10) give 0 without a call, and so does a failed call.
int CheckWow64() {
    if (G_enumOsVersion < OS_WINXP64 || G_pfnIsWow64Process == nullptr) return 0;
    int bWow64 = 0;
    if (!G_pfnIsWow64Process(zentrel::sys::currentProcess(), &bWow64)) return 0;
    return bWow64;
}

// Only ever sets the flag to 1; when a step fails, the flag keeps its earlier value.
void CheckAdministrator() {
    using namespace zentrel::sys;
    // Classes below OS_WIN2000 (7), NT 4 among them, count as administrator without a look at the
    // token.
    if (G_enumOsVersion < OS_WIN2000) {
        G_bAdministrator = 1;
        return;
    }

    auto adminSid = initializeSid(kNtAuthority, 2, kBuiltinDomainRid, kAliasRidAdmins);
    if (!adminSid) return;

    Token token;
    if (openProcessToken(currentProcess(), kTokenQuery, token) != kOk) {
        tracef("OpenProcessToken failed\n");
        return;
    }

    // The SID, the buffer and the token are freed by their owners on every path.
    std::vector<std::uint8_t> buffer(1024);
    // Starts with 1024 bytes and grows to the size the call asks for. It loops rather than
    // retrying once because the needed size may have changed by the next call.
    for (;;) {
        std::uint32_t needed = 0;
        const Error err = getTokenInformation(token, kTokenGroupsClass, buffer.data(),
                                              static_cast<std::uint32_t>(buffer.size()), &needed);
        if (err == kOk) break;
        // A size that would not grow the buffer cannot help; stop rather than loop.
        if (err != kInsufficientBuffer || needed <= buffer.size()) {
            tracef("GetTokenInformation failed: %u\n", err);
            return;
        }
        buffer.assign(needed, 0);
    }

    const auto* groups = reinterpret_cast<const TokenGroups*>(buffer.data());
    for (std::uint32_t i = 0; i < groups->groupCount; ++i) {
        if (equalSid(*groups->groups[i].sid, *adminSid)) {
            G_bAdministrator = 1;
            break;
        }
    }
}

// A 0 means either a missing entry point or a failed call.
int EnableWow64FsRedirection() {
    if (G_pfnWow64EnableWow64FsRedirection == nullptr) return 0;
    return G_pfnWow64EnableWow64FsRedirection(1);
}

int DisableWow64FsRedirection() {
    if (G_pfnWow64EnableWow64FsRedirection == nullptr) return 0;
    return G_pfnWow64EnableWow64FsRedirection(0);
}
