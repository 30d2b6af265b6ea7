#pragma once
// Process-wide facts established once at start-up: the OS class, WOW64 and administrator state.

// OS classes; code compares them with <, >= and ==, so the values are fixed.
enum OsClass : int {
    OS_UNKNOWN = 0,
    OS_WIN95 = 2,
    OS_WIN98 = 3,
    OS_WIN98SE = 4,
    OS_WINME = 5,
    OS_WINNT4 = 6,
    OS_WIN2000 = 7,
    OS_WINXP = 8,
    OS_WIN2003 = 9,
    OS_WINXP64 = 10,
    OS_LATER_WORKSTATION = 11,
    OS_LATER_SERVER = 12,
};

extern int G_enumOsVersion;
extern int G_bWow64;
extern int G_bAdministrator;

// Entry points looked up at static initialisation; null where the OS lacks them.
using PfnIsWow64Process = int (*)(void* process, int* wow64);
using PfnWow64EnableWow64FsRedirection = unsigned char (*)(unsigned char enable);
extern PfnIsWow64Process G_pfnIsWow64Process;
extern PfnWow64EnableWow64FsRedirection G_pfnWow64EnableWow64FsRedirection;

void CheckOsVersion();
int CheckWow64();
void CheckAdministrator();
int EnableWow64FsRedirection();
int DisableWow64FsRedirection();
