#pragma once
// The agent's action queue: scans, profiles and bare joins waiting for the executor
// (CHideDlg::QueueAction / CHideDlg::ActionExec), the rate sets it sends, and two helpers the
// profile code shares: the WPA passphrase hash and the hexadecimal-pair conversion.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "adapter/OidCatalog.h"
#include "platform/toolkit/ToolkitTypes.h"  // BOOL

struct ProfileSetting;

enum ActionKind : std::uint32_t {
    ACTION_SCAN = 0,     // data: none
    ACTION_PROFILE = 1,  // data: a ProfileSetting; the queue owns it
    ACTION_SSID = 2,     // data: the queue's own copy of an NDIS_802_11_SSID
    ACTION_BSSID = 3,    // data: the queue's own copy of a 6-byte BSSID
};

// One entry of the queue. Every entry owns its data: a profile record is handed over, an SSID or
// BSSID is copied when it is queued, so a caller that goes away meanwhile leaves nothing behind.
struct ActionItem {
    std::uint32_t kind;
    void* data;
};

// Entries in queue order; the front one runs next (or is the scan waiting for timer 2).
extern std::vector<ActionItem> G_arrAction;
// A scan was started and its results were not read yet.
extern int G_bScanIssued;
// A deep copy of the last profile queued, key blocks included: what re-association applies.
extern ProfileSetting* G_pLastProfile;

// Frees one entry's data.
void FreeActionItem(ActionItem& item);
// Shutdown: frees every entry, empties the queue and frees G_pLastProfile.
void EmptyActionQueue();

// Queues a scan and runs the executor when nothing else was waiting.
void RescanBssidList();
// The one-time password prompt of PEAP with a token card: pre-filled with the tunnel identity
// prepared for the supplicant; what it holds afterwards becomes the tunnel identity and
// password. Does nothing while the prompt is already open.
void PromptOneTimePassword();

// ---- Rate sets by wireless mode (500 kbit/s units, bit 7 = basic rate) ----
struct RateTableRow {
    std::uint8_t DesiredRates[8];  // highest first; unused bytes 0
    std::uint8_t SupportedCount;
    std::uint8_t Supported[8];
    std::uint8_t ExtendedCount;
    std::uint8_t Extended[4];
};
// Modes 0, 3 and anything unknown: 802.11b/g; 1: 802.11b; 2 and 4: OFDM only.
const RateTableRow& RateTableForMode(int nWirelessMode);
// The SupportRates payload of a row.
SupportRates SupportRatesForMode(int nWirelessMode);

// ---- Shared helpers ----
// The WPA pre-shared key of a passphrase: PBKDF2-HMAC-SHA1, the SSID as salt, 4096 iterations,
// 32 bytes. FALSE, with `out` untouched, for a passphrase over 63 characters or an SSID over
// 32 bytes.
BOOL PasswordHash(std::string_view passphrase, const std::uint8_t* ssid, std::uint32_t ssidLength,
                  std::uint8_t out[32]);
// Converts up to `count` pairs of hexadecimal digits (either case) into bytes. Reading stops at
// the end of the text, never beyond; a character that is not a hexadecimal digit counts as 0.
// Returns the number of bytes written.
std::size_t HexToBytes(std::string_view text, std::uint8_t* out, std::size_t count);

// ---- State of the agent's start-up and monitor that the executor reads ----
// The 64 KiB scan result buffer (start-up allocates it).
extern std::uint8_t* G_pBssidListBuf;
// The driver's country region word with both flags cleared, and whether each band's region came
// from the driver's own settings (monitor's region check).
extern std::uint32_t G_ulCountryRegion;
extern int G_bBgRegionFromDriver;
extern int G_bARegionFromDriver;
// A WEP key error was seen on the current association (the link pages read it).
extern int G_bWepError;
