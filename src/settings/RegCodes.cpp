/*
 * Translates the numeric codes kept in the registry into string resource ids, power percentages,
 * effective modes and transmit rates. The functions are plain lookups that touch neither the
 * registry nor G_enumWirelessMode; callers pass in the mode. Unknown codes yield a fallback
 * instead of an error, and a text id of 0 means there is no text.
 */
#include "settings/RegCodes.h"

#include "res/Resource.h"

int G_enumWirelessMode = WIRELESS_MODE_BG;

unsigned NetworkTypeTextId(int nNetworkType) {
    switch (nNetworkType) {
        case NETWORK_TYPE_ADHOC:
            return IDS_NETWORK_ADHOC;
        case NETWORK_TYPE_INFRASTRUCTURE:
            return IDS_NETWORK_INFRASTRUCTURE;
        case NETWORK_TYPE_AUTO:
            return IDS_AUTO;
        default:
            return 0;
    }
}

int NormalizeAuthType(int nAuthType) {
    // Relies on the AUTH_ codes forming one unbroken range from AUTH_OPEN to AUTH_WPA2_PSK;
    // anything outside is treated as open.
    return nAuthType >= AUTH_OPEN && nAuthType <= AUTH_WPA2_PSK ? nAuthType : AUTH_OPEN;
}

unsigned AuthTypeTextId(int nAuthType, int bLeap) {
    switch (NormalizeAuthType(nAuthType)) {
        case AUTH_OPEN:
            return bLeap ? IDS_AUTH_LEAP : IDS_AUTH_OPEN;
        case AUTH_SHARED:
            return IDS_AUTH_SHARED;
        case AUTH_AUTO_SWITCH:
            return IDS_AUTH_AUTO;
        case AUTH_WPA:
            return IDS_AUTH_WPA;
        case AUTH_WPA_PSK:
            return IDS_AUTH_WPA_PSK;
        case AUTH_WPA_NONE:
            return IDS_AUTH_WPA_NONE;
        case AUTH_WPA2:
            return IDS_AUTH_WPA2;
        // Takes whatever normalized code has no case above, so a mode added inside the range needs
        // its own case.
        default:
            return IDS_AUTH_WPA2_PSK;
    }
}

unsigned EncryptionTextId(int nEncryption) {
    switch (nEncryption) {
        case ENCRYPT_WEP:
            return IDS_ENCRYPT_WEP;
        case ENCRYPT_NONE:
            return IDS_ENCRYPT_NONE;
        case ENCRYPT_TKIP:
            return IDS_ENCRYPT_TKIP;
        case ENCRYPT_AES:
            return IDS_ENCRYPT_AES;
        default:
            return 0;  // 2, 3, 5, 7 are never stored
    }
}

// The row number is the index, so reordering changes what a row means. Row 2 is 75 percent. Both
// Auto and an invalid row give -1.
const TxPowerRow G_TxPowerTable[TX_POWER_ROW_COUNT] = {
    {-1, IDS_AUTO},       {100, IDS_TXPOWER_100}, {75, IDS_TXPOWER_75},    {50, IDS_TXPOWER_50},
    {25, IDS_TXPOWER_25}, {10, IDS_TXPOWER_10},   {6, IDS_TXPOWER_LOWEST},
};

int TxPowerRowToPercent(int nRow) {
    return nRow >= 0 && nRow < TX_POWER_ROW_COUNT ? G_TxPowerTable[nRow].nPercent : -1;
}

unsigned TxPowerRowTextId(int nRow) {
    return nRow >= 0 && nRow < TX_POWER_ROW_COUNT ? G_TxPowerTable[nRow].uTextId : 0;
}

int WirelessModeUses24(int nMode) {
    return nMode != WIRELESS_MODE_A;
}

int WirelessModeUses5(int nMode) {
    return nMode == WIRELESS_MODE_A || nMode == WIRELESS_MODE_ABG;
}

// Without 5 GHz support, A and ABG become BG; other modes pass unchanged.
int EffectiveWirelessMode(int nMode, int bSupportABand) {
    if (!bSupportABand && (nMode == WIRELESS_MODE_A || nMode == WIRELESS_MODE_ABG)) return WIRELESS_MODE_BG;
    return nMode;
}

// Indexed by ad hoc mode; DefaultAdhocMode picks row 4 or row 1.
const AdhocModeRow G_AdhocModeTable[ADHOC_MODE_COUNT] = {
    {1, 0, ADHOC_RATES_B},     // 0: 802.11b only
    {1, 0, ADHOC_RATES_BG},    // 1: b/g mixed
    {1, 0, ADHOC_RATES_OFDM},  // 2: OFDM rates on 2.4 GHz
    {0, 1, ADHOC_RATES_OFDM},  // 3: the 5 GHz list only
    {1, 1, ADHOC_RATES_BG},    // 4: the 2.4 GHz list, then the 5 GHz list
};

int DefaultAdhocMode(int bSupportABand) {
    return bSupportABand ? 4 : 1;
}

namespace {

// Codes 1-12 in the modes with CCK rates, 1-8 in the OFDM-only modes (units of 500 kbit/s).
constexpr std::uint8_t kCckOfdmRates[12] = {2, 4, 11, 22, 12, 18, 24, 36, 48, 72, 96, 108};
// Equals the last eight entries of kCckOfdmRates, so the same code means different rates: code 1
// is 12 units here but 2 there.
constexpr std::uint8_t kOfdmRates[8] = {12, 18, 24, 36, 48, 72, 96, 108};

}  // namespace

int TransRateCodeCount(int nMode) {
    switch (nMode) {
        case WIRELESS_MODE_BG:
        case WIRELESS_MODE_ABG:
            return 12;
        case WIRELESS_MODE_B:
            return 4;
        case WIRELESS_MODE_A:
        case WIRELESS_MODE_G:
            return 8;
        default:
            return 0;
    }
}

std::uint8_t TransRateToRateUnits(int nMode, unsigned uCode) {
    // An unknown mode has a count of 0, so every code is refused before indexing. Code 5 gives 12
    // units in BG mode and 36 in G mode.
    if (uCode == 0 || uCode > static_cast<unsigned>(TransRateCodeCount(nMode))) return 0;
    const bool bOfdmOnly = nMode == WIRELESS_MODE_A || nMode == WIRELESS_MODE_G;
    return bOfdmOnly ? kOfdmRates[uCode - 1] : kCckOfdmRates[uCode - 1];
}

double TransRateToMbps(int nMode, unsigned uCode) {
    // Dividing by 2.0 keeps the half: 11 units are 5.5 Mbit/s.
    return TransRateToRateUnits(nMode, uCode) / 2.0;
}
