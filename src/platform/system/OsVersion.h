#pragma once
// GetVersionEx, IsWow64Process and file-system redirection over the facts of machine.json.
#include <cstddef>
#include <cstdint>

#include "platform/system/SysError.h"

namespace zentrel::sys {

// The version record in the host's layout. The caller sets `size` to kOsVersionInfoSize (the
// basic form, 148 bytes: up to the service-pack text) or kOsVersionInfoExSize (156, with the
// service-pack numbers, suite mask and product type). The basic form leaves the tail untouched.
struct OsVersionInfoEx {
    std::uint32_t size;
    std::uint32_t majorVersion;
    std::uint32_t minorVersion;
    std::uint32_t buildNumber;
    std::uint32_t platformId;
    char csdVersion[128];
    std::uint16_t servicePackMajor;
    std::uint16_t servicePackMinor;
    std::uint16_t suiteMask;
    std::uint8_t productType;
    std::uint8_t reserved;
};
inline constexpr std::uint32_t kOsVersionInfoSize = 148;
inline constexpr std::uint32_t kOsVersionInfoExSize = 156;
static_assert(sizeof(OsVersionInfoEx) == kOsVersionInfoExSize);
static_assert(offsetof(OsVersionInfoEx, servicePackMajor) == kOsVersionInfoSize);
static_assert(offsetof(OsVersionInfoEx, productType) == 154);

inline constexpr std::uint32_t kPlatformWin32Windows = 1;
inline constexpr std::uint32_t kPlatformWin32Nt = 2;
inline constexpr std::uint8_t kProductWorkstation = 1;

// kInvalidParameter for another size or a null record; kGenFailure when machine.json makes
// that form fail.
Error getVersionEx(OsVersionInfoEx* info);

// The current process's pseudo handle.
void* currentProcess();
// kInvalidHandle for any other process.
Error isWow64Process(void* process, int* wow64);

// Wow64EnableWow64FsRedirection for the calling thread. Succeeds only for a WOW64 process (as
// on the host, where a native process has no redirection to switch); redirection starts on.
bool wow64EnableFsRedirection(bool enable);
// True when the calling thread sees the WOW64 view of the system directory.
bool fsRedirectionActive();

}  // namespace zentrel::sys
