/*
 * Keeps the state of the action queue and releases it, and supplies what queued joins need: rate
 * sets by wireless mode, the passphrase hash and the hexadecimal conversion. Queue entries carry
 * untyped pointers, so their kind alone tells how to free them. Running the entries is left to the
 * dialog object, which RescanBssidList() calls.
 */
#include "app/ActionQueue.h"

#include <cstring>

#include "app/HideDlg.h"
#include "platform/crypto/Crypto.h"
#include "settings/ProfileSetting.h"

std::vector<ActionItem> G_arrAction;
int G_bScanIssued = 0;
ProfileSetting* G_pLastProfile = nullptr;

// The kind has to match what was really queued: it picks the cast and also delete or delete[]. The
// pointer is cleared afterwards so that the entry does not keep a dangling one.
void FreeActionItem(ActionItem& item) {
    switch (item.kind) {
        case ACTION_PROFILE:
            FreeProfileSetting(static_cast<ProfileSetting*>(item.data));
            break;
        case ACTION_SSID:
            delete static_cast<NDIS_802_11_SSID*>(item.data);
            break;
        case ACTION_BSSID:
            delete[] static_cast<std::uint8_t*>(item.data);
            break;
        default:
            break;
    }
    item.data = nullptr;
}

void EmptyActionQueue() {
    for (ActionItem& item : G_arrAction) FreeActionItem(item);
    G_arrAction.clear();
    G_bScanIssued = 0;
    FreeProfileSetting(G_pLastProfile);
    G_pLastProfile = nullptr;
}

void RescanBssidList() {
    if (!G_pHideDlg) return;
    if (G_pHideDlg->QueueAction(ACTION_SCAN, nullptr)) G_pHideDlg->ActionExec();
}

// ---- Rate sets ----

namespace {

// Rate bytes count 500 kbit/s: 0x6C is 108, or 54 Mbit/s, and 0x82 is the basic flag plus 2, or 1
// Mbit/s. Twelve rates do not fit the eight supported places, so 6, 12, 24 and 48 Mbit/s go into
// the extended set.
constexpr RateTableRow kRatesBg = {
    {0x6C, 0x60, 0x48, 0x30, 0x16, 0x0B, 0x04, 0x02},
    8,
    {0x82, 0x84, 0x8B, 0x96, 0x12, 0x24, 0x48, 0x6C},
    4,
    {0x8C, 0x98, 0xB0, 0x60},
};
constexpr RateTableRow kRatesB = {
    {0x16, 0x0B, 0x04, 0x02, 0, 0, 0, 0}, 4, {0x82, 0x84, 0x8B, 0x96}, 0, {},
};
constexpr RateTableRow kRatesOfdm = {
    {0x6C, 0x60, 0x48, 0x30, 0x24, 0x18, 0x12, 0x0C},
    8,
    {0x8C, 0x12, 0x98, 0x24, 0xB0, 0x48, 0x60, 0x6C},
    0,
    {},
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

const RateTableRow& RateTableForMode(int nWirelessMode) {
    switch (nWirelessMode) {
        case PHY_11B:
            return kRatesB;
        case PHY_11A:
        case PHY_11G:
            return kRatesOfdm;
        default:
            return kRatesBg;
    }
}

SupportRates SupportRatesForMode(int nWirelessMode) {
    const RateTableRow& row = RateTableForMode(nWirelessMode);
    // Zeroed first, so the places beyond a short row stay 0: 802.11b fills four of eight.
    SupportRates rates{};
    rates.SupportedRatesLength = row.SupportedCount;
    std::memcpy(rates.SupportedRates, row.Supported, row.SupportedCount);
    rates.ExtendedRatesLength = row.ExtendedCount;
    std::memcpy(rates.ExtendedRates, row.Extended, row.ExtendedCount);
    return rates;
}

// ---- Shared helpers ----

BOOL PasswordHash(std::string_view passphrase, const std::uint8_t* ssid, std::uint32_t ssidLength,
                  std::uint8_t out[32]) {
    if (passphrase.size() > 63 || ssidLength > NDIS_802_11_LENGTH_SSID || !out) return FALSE;
    // A null SSID is accepted only with length 0, which hashes with an empty salt.
    if (!ssid && ssidLength) return FALSE;
    zentrel::crypto::Bytes key = zentrel::crypto::pbkdf2Sha1(passphrase, {ssid, ssidLength}, 4096, 32);
    if (key.size() != 32) return FALSE;
    std::memcpy(out, key.data(), 32);
    zentrel::crypto::wipe(key);
    return TRUE;
}

std::size_t HexToBytes(std::string_view text, std::uint8_t* out, std::size_t count) {
    if (!out) return 0;
    std::size_t n = 0;
    // Both digits of a pair must be there: "ABC" gives the single byte 0xAB and the last C is
    // dropped.
    for (; n < count && 2 * n + 1 < text.size(); ++n)
        out[n] = static_cast<std::uint8_t>(HexValue(text[2 * n]) << 4 | HexValue(text[2 * n + 1]));
    return n;
}
