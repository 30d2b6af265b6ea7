#pragma once
// The codes stored in the registry and what they stand for: network type, authentication,
// encryption, transmit power rows, wireless modes, ad hoc modes and transmit rate codes.
// Text ids are string-table ids (res/Resource.h); 0 means an empty text.
#include <cstdint>

// "NetworkType": the NDIS infrastructure modes.
enum NetworkTypeCode : int {
    NETWORK_TYPE_ADHOC = 0,
    NETWORK_TYPE_INFRASTRUCTURE = 1,
    NETWORK_TYPE_AUTO = 2,  // never stored by the editor
};
unsigned NetworkTypeTextId(int nNetworkType);

// "AuthenType": the NDIS authentication modes.
enum AuthTypeCode : int {
    AUTH_OPEN = 0,  // with "LeapEnabled" 1: LEAP
    AUTH_SHARED = 1,
    AUTH_AUTO_SWITCH = 2,  // never stored by the editor
    AUTH_WPA = 3,
    AUTH_WPA_PSK = 4,
    AUTH_WPA_NONE = 5,
    AUTH_WPA2 = 6,
    AUTH_WPA2_PSK = 7,
};
// 8 and above, and negative codes, are read as Open.
int NormalizeAuthType(int nAuthType);
unsigned AuthTypeTextId(int nAuthType, int bLeap);

// "Encryption": the NDIS encryption status values.
enum EncryptionCode : int {
    ENCRYPT_WEP = 0,
    ENCRYPT_NONE = 1,
    ENCRYPT_TKIP = 4,
    ENCRYPT_AES = 6,
};
unsigned EncryptionTextId(int nEncryption);

// "TXPower" rows: the percent handed to the driver and the list text.
struct TxPowerRow {
    int nPercent;  // -1: the driver's choice
    unsigned uTextId;
};
inline constexpr int TX_POWER_ROW_COUNT = 7;
extern const TxPowerRow G_TxPowerTable[TX_POWER_ROW_COUNT];
int TxPowerRowToPercent(int nRow);    // other rows: -1
unsigned TxPowerRowTextId(int nRow);  // other rows: 0

// "WirelessMode".
enum WirelessModeCode : int {
    WIRELESS_MODE_BG = 0,   // 802.11b/g mixed
    WIRELESS_MODE_B = 1,    // 802.11b only
    WIRELESS_MODE_A = 2,    // 802.11a only
    WIRELESS_MODE_ABG = 3,  // 802.11a/b/g mixed
    WIRELESS_MODE_G = 4,    // 2.4 GHz with OFDM rates only: like 2 for rates, like 0 for channels
};
// The mode read last (set from "WirelessMode" when the adapter-level settings are prepared).
extern int G_enumWirelessMode;
// The bands whose channels a mode offers.
int WirelessModeUses24(int nMode);
int WirelessModeUses5(int nMode);
// Modes 2 and 3 need the 5 GHz band; without it they are read as 0.
int EffectiveWirelessMode(int nMode, int bSupportABand);

// "AdhocOfdm": the wireless mode of an ad hoc network this station starts.
enum AdhocRates : int {
    ADHOC_RATES_B = 0,     // 1, 2, 5.5, 11 Mbit/s
    ADHOC_RATES_BG = 1,    // 802.11b/g rates
    ADHOC_RATES_OFDM = 2,  // OFDM rates only
};
struct AdhocModeRow {
    int bWith24;  // channels offered for the profile
    int bWith5;
    AdhocRates rates;  // rates given to the driver
};
inline constexpr int ADHOC_MODE_COUNT = 5;
extern const AdhocModeRow G_AdhocModeTable[ADHOC_MODE_COUNT];
// A new profile's ad hoc mode.
int DefaultAdhocMode(int bSupportABand);

// "TransRate": 0 automatic, else a fixed rate whose meaning depends on the wireless mode.
// The number of fixed-rate codes valid in a mode (0 for a mode outside 0-4).
int TransRateCodeCount(int nMode);
// The fixed rate in units of 500 kbit/s (the driver's rate byte); 0 for automatic or an invalid code.
std::uint8_t TransRateToRateUnits(int nMode, unsigned uCode);
double TransRateToMbps(int nMode, unsigned uCode);
