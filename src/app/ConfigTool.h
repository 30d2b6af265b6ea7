#pragma once
// Who configures the adapter: this utility or Windows Zero Configuration (the WZCSVC service
// and its per-interface "ControlFlags"), the installer's first-run choices, and the station /
// access-point settings handed over to the soft access-point utility.
#include <cstdint>

#include "platform/toolkit/ToolkitTypes.h"  // BOOL

// 2 while Zero Configuration controls the adapter; 0 or 1 while this utility does (every test
// compares with 2). Refreshed by card initialisation and every monitor tick.
extern int G_enumConfigTool;
inline constexpr int CONFIG_TOOL_THIS_UTILITY = 0;
inline constexpr int CONFIG_TOOL_THIS_UTILITY_CHECKED = 1;
inline constexpr int CONFIG_TOOL_ZERO_CONFIGURATION = 2;

inline constexpr char kZeroConfigService[] = "WZCSVC";
// Bit 15 of "ControlFlags": Zero Configuration manages the interface.
inline constexpr std::uint32_t kWzcControlFlagManaged = 0x8000;

// The swap tool of the soft access-point utility, started minimized from the program directory.
inline constexpr char kSwapToolProgram[] = "QuToggle.exe";
inline constexpr char kSwapToolCommandLine[] = "\"QuToggle.exe\" ON QuStation QuBaseUI \"Quorin Wireless\"";

// The registry view flag that reaches the 64-bit keys from a 32-bit process (KEY_WOW64_64KEY):
// given on XP x64 and later when running under WOW64. The machine's registry has one view, so
// the flag is carried for correctness and changes nothing there.
inline constexpr std::uint32_t kKeyWow64_64Key = 0x0100;
std::uint32_t ConfigToolRegistryView();

// 0 before XP or while WZCSVC does not run; 2 when the interface key is missing or its
// "ControlFlags" has bit 15; else 1.
int GetConfigToolState();
// Sends WZCSVC the stop control unless it is stopped; bChangeStartType also makes it demand-start.
void StopZeroConfig(BOOL bChangeStartType);

// The two hand-overs behind the tray commands (which add their own checks): Zero Configuration
// takes the adapter (its flag set, the service restarted and made automatic, the supplicant's
// adapter context released), or this utility takes it back (the service stopped and made
// demand-start, the supplicant's adapter selected again, then the stored profile and advanced
// settings applied). Without bApply the settings are left to the caller (card initialisation
// applies them itself once it knows what the card can do).
void HandOverToZeroConfig();
void TakeBackFromZeroConfig(BOOL bApply = TRUE);

// First-run choices, made once per adapter key (the markers live there).
void RunOnceInitConfigTool();
void RunOnceInitConfigTxBurst();

// One "ApDefault" value as the access-point utility expects it.
struct ApDefaultValue {
    const char* pszName;
    std::uint32_t uType;  // 1 text, 7 multi-string (written as one zero byte)
    const char* pszText;  // null: the SSID made from the adapter's MAC address
};
extern const ApDefaultValue G_ApDefaultTable[];
extern const int G_nApDefaultCount;

// Creates and fills the "ApDefault" sub-key of the adapter key unless it exists.
void WriteApDefaults();
// The adapter key's values into its "Default" sub-key (only when that exists), and the
// "ApDefault" values into the adapter key.
void SaveDefaultSettings();
void LoadApDefaultSettings();
