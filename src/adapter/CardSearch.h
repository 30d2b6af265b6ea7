#pragma once
// The one adapter this process serves: its family, device path, driver key and GUID.
#include <string>

inline constexpr int kMaxPath = 260;

extern int AdapterFamily;            // family table row of the chosen adapter; -1 none
extern int G_bUsbDevice;             // 1 when the hardware ID starts with "USB"
extern char G_szDevicePath[kMaxPath];  // "\\.\" + NetCfgInstanceId (NT) or family device name (9x)
extern std::string G_strAdapterGuid;  // NetCfgInstanceId (NT classes only)
extern std::string G_strAdapterKey;   // driver key path below HKEY_LOCAL_MACHINE

// TRUE when G_szDevicePath can be opened (no access, shared read, existing only).
int IsSelDeviceExist();
