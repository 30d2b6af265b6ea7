#include "settings/ProfileSetting.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/CardSearch.h"
#include "adapter/Conversions.h"
#include "adapter/OidRequest.h"
#include "platform/crypto/Crypto.h"
#include "platform/registry/RegRules.h"
#include "platform/system/Trace.h"
#include "security/AegisSession.h"
#include "settings/Ccx2Control.h"
#include "settings/ProfileSecrets.h"
#include "settings/RegCodes.h"
#include "settings/RegSchema.h"
#include "settings/RegText.h"

namespace reg = zentrel::reg;

std::uint8_t G_AdhocBssid[6] = {};
AdvancedConfig G_SavedAdvancedConfig = {};
int G_bProfileApplied = 0;
int G_bSupportABand = 0;
std::uint16_t G_usNdisVersion = 0;
PfnQueueProfile G_pfnQueueProfile = nullptr;

// ---- Records and key blocks ----

ProfileSetting* AllocProfileSetting() {
    return new ProfileSetting{};
}

std::uint8_t* AllocProfileKeyBlock(std::uint32_t size) {
    return size ? new std::uint8_t[size]() : nullptr;
}

void FreeProfileKeyBlock(std::uint8_t* pBlock, std::uint32_t size) {
    if (!pBlock) return;
    zentrel::crypto::wipe({pBlock, size});
    delete[] pBlock;
}

void FreeProfileSetting(ProfileSetting* pProfile) {
    if (!pProfile) return;
    FreeProfileKeyBlock(pProfile->pWpaNoneKey, pProfile->WpaNoneKeySize);
    for (ProfileWepKey& key : pProfile->WepKey) FreeProfileKeyBlock(key.pWepKey, key.WepKeySize);
    zentrel::crypto::wipe({reinterpret_cast<std::uint8_t*>(pProfile), sizeof *pProfile});
    delete pProfile;
}

namespace {

std::uint8_t* CopyKeyBlock(const std::uint8_t* pBlock, std::uint32_t size) {
    if (!pBlock || !size) return nullptr;
    std::uint8_t* pCopy = AllocProfileKeyBlock(size);
    std::memcpy(pCopy, pBlock, size);
    return pCopy;
}

}  // namespace

ProfileSetting* DuplicateProfileSetting(const ProfileSetting* pProfile) {
    if (!pProfile) return nullptr;
    ProfileSetting* pCopy = AllocProfileSetting();
    std::memcpy(pCopy, pProfile, sizeof *pCopy);
    pCopy->pWpaNoneKey = CopyKeyBlock(pProfile->pWpaNoneKey, pProfile->WpaNoneKeySize);
    if (!pCopy->pWpaNoneKey) pCopy->WpaNoneKeySize = 0;
    for (std::uint32_t i = 0; i < kWepKeyCount; ++i) {
        pCopy->WepKey[i].pWepKey = CopyKeyBlock(pProfile->WepKey[i].pWepKey, pProfile->WepKey[i].WepKeySize);
        if (!pCopy->WepKey[i].pWepKey) pCopy->WepKey[i].WepKeySize = 0;
    }
    return pCopy;
}

// ---- Preparation ----

namespace {

constexpr std::uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Default desired rates by wireless mode, 500 kbit/s units, highest first.
constexpr std::uint8_t kRatesBg[8] = {108, 96, 72, 48, 22, 11, 4, 2};
constexpr std::uint8_t kRatesB[8] = {22, 11, 4, 2, 0, 0, 0, 0};
constexpr std::uint8_t kRatesOfdm[8] = {108, 96, 72, 48, 36, 24, 18, 12};

// The ad hoc rate sets; bit 7 marks the basic rates.
constexpr std::uint8_t kAdhocSupportedB[] = {0x82, 0x84, 0x8B, 0x96};
constexpr std::uint8_t kAdhocSupportedBg[] = {0x82, 0x84, 0x8B, 0x96, 0x12, 0x24, 0x48, 0x6C};
constexpr std::uint8_t kAdhocExtendedBg[] = {0x8C, 0x98, 0xB0, 0x60};
constexpr std::uint8_t kAdhocSupportedOfdm[] = {0x8C, 0x12, 0x98, 0x24, 0xB0, 0x48, 0x60, 0x6C};

// Wipes a text that held a secret once it is no longer needed.
class SecretText {
public:
    ~SecretText() { zentrel::crypto::wipe({reinterpret_cast<std::uint8_t*>(text.data()), text.size()}); }
    std::string text;
};

const char* MacroOf(std::string_view name) {
    const RegValueInfo* pInfo = FindRegValue(name);
    return pInfo ? pInfo->pszMacro : "?";
}

void TraceQueryFailed(std::string_view name) {
    zentrel::sys::tracef("RegQueryValueEx '%s' failed\n", MacroOf(name));
}

// The readers of the adapter key: a value that cannot be read leaves the target as it is.
bool ReadText(const reg::Key& key, std::string_view name, std::string& text) {
    if (reg::readText(key, name, text)) return true;
    TraceQueryFailed(name);
    return false;
}

bool ReadNumber(const reg::Key& key, std::string_view name, int& nValue) {
    if (reg::readInt(key, name, nValue)) return true;
    TraceQueryFailed(name);
    return false;
}

// The record's fields are packed, so numbers come back by value: `if (auto v = ReadU32(...)) field = *v;`.
std::optional<std::uint32_t> ReadU32(const reg::Key& key, std::string_view name) {
    int nValue = 0;
    if (!ReadNumber(key, name, nValue)) return std::nullopt;
    return static_cast<std::uint32_t>(nValue);
}

// A NUL-terminated text field; texts are at most 127 characters by the reading rule.
void ReadTextField(const reg::Key& key, std::string_view name, char* pField, std::size_t fieldSize) {
    SecretText value;
    if (!ReadText(key, name, value.text)) return;
    const std::size_t n = std::min(value.text.size(), fieldSize - 1);
    std::memset(pField, 0, fieldSize);
    std::memcpy(pField, value.text.data(), n);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `count` bytes from the first 2 x count characters; FALSE (and `out` untouched) when the text is
// shorter or one of those characters is not a hexadecimal digit.
bool DecodeHex(std::string_view text, std::uint8_t* out, std::size_t count) {
    if (text.size() < count * 2) return false;
    for (std::size_t i = 0; i < count * 2; ++i) {
        if (HexDigit(text[i]) < 0) return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
    }
    return true;
}

// The 802.11i passphrase-to-key mapping; FALSE for a passphrase over 63 characters or an SSID
// over 32 bytes, leaving `key` untouched.
bool DerivePsk(std::string_view passphrase, std::string_view ssid, std::uint8_t key[32]) {
    if (passphrase.size() > 63 || ssid.size() > NDIS_802_11_LENGTH_SSID) return false;
    auto salt = reinterpret_cast<const std::uint8_t*>(ssid.data());
    zentrel::crypto::Bytes derived = zentrel::crypto::pbkdf2Sha1(passphrase, {salt, ssid.size()}, 4096, 32);
    if (derived.size() != 32) return false;
    std::memcpy(key, derived.data(), 32);
    zentrel::crypto::wipe(derived);
    return true;
}

// A key block: NDIS_802_11_KEY head with the broadcast BSSID and KeyRSC 0, then the material.
std::uint8_t* BuildKeyBlock(std::uint32_t keyIndex, const std::uint8_t* pMaterial, std::uint32_t keyLength) {
    std::vector<std::uint8_t> block = BuildNdisKey(keyIndex, pMaterial, keyLength, kBroadcast);
    if (block.empty()) return nullptr;
    std::uint8_t* pBlock = AllocProfileKeyBlock(static_cast<std::uint32_t>(block.size()));
    std::memcpy(pBlock, block.data(), block.size());
    zentrel::crypto::wipe(block);
    return pBlock;
}

// QU_OID_802_11_QUERY_ADVANCED_CONFIG into `config`; a failed query leaves it zero.
void QueryAdvancedConfig(AdvancedConfig& config) {
    AdvancedConfig answer{};
    std::uint32_t returned = 0;
    if (OidQueryInformation(QU_OID_802_11_QUERY_ADVANCED_CONFIG, &answer, sizeof answer, &returned)) {
        config = answer;
    } else {
        config = AdvancedConfig{};
    }
}

bool IsKnownMode(int nMode) {
    return nMode >= WIRELESS_MODE_BG && nMode <= WIRELESS_MODE_G;
}

// Block A: the adapter-level settings.
void PrepareAdapterSettings(const reg::Key& key, ProfileSetting& rec) {
    rec.bSetAdvance = 1;
    G_enumWirelessMode = 0;
    ReadNumber(key, REGSTR_WIRELESS_MODE, G_enumWirelessMode);
    if (!G_bSupportABand &&
        (G_enumWirelessMode == WIRELESS_MODE_A || G_enumWirelessMode == WIRELESS_MODE_ABG)) {
        G_enumWirelessMode = WIRELESS_MODE_BG;
    }
    const int nMode = G_enumWirelessMode;
    const bool bOfdmMode = nMode == WIRELESS_MODE_A || nMode == WIRELESS_MODE_G;

    std::uint8_t rates[8];
    switch (nMode) {
        case WIRELESS_MODE_BG:
        case WIRELESS_MODE_ABG:
            std::memcpy(rates, kRatesBg, 8);
            break;
        case WIRELESS_MODE_B:
            std::memcpy(rates, kRatesB, 8);
            break;
        case WIRELESS_MODE_A:
        case WIRELESS_MODE_G:
            std::memcpy(rates, kRatesOfdm, 8);
            break;
        default:
            zentrel::sys::trace("PhyMode ERROR\n");
            std::memcpy(rates, kRatesBg, 8);
            break;
    }

    QueryAdvancedConfig(rec.AdvancedConfig);

    int nRegion = 0;
    if (ReadNumber(key, REGSTR_COUNTRY_REGION, nRegion)) {
        int nRegionA = 0;
        ReadNumber(key, REGSTR_COUNTRY_REGION_A_BAND, nRegionA);
        // Each code keeps to its byte, so that a stray number cannot change the other band.
        rec.CountryRegion =
            CountryRegionWord(static_cast<std::uint32_t>(nRegion), static_cast<std::uint32_t>(nRegionA));
    }

    if (auto v = ReadU32(key, REGSTR_TX_BURST)) rec.AdvancedConfig.TxBurst = *v;
    if (auto v = ReadU32(key, REGSTR_TURBO_RATE)) rec.AdvancedConfig.TurboRate = *v;
    if (auto v = ReadU32(key, REGSTR_BG_PROTECTION)) {
        rec.AdvancedConfig.BGProtection = (nMode == WIRELESS_MODE_BG || nMode == WIRELESS_MODE_ABG) ? *v : 0;
    }
    if (auto v = ReadU32(key, REGSTR_SHORT_SLOT)) rec.AdvancedConfig.ShortSlotTime = *v;
    if (auto v = ReadU32(key, REGSTR_ADHOC_MODE)) rec.AdvancedConfig.AdhocOfdm = *v;

    int nCode = 0;
    if (ReadNumber(key, REGSTR_TRANS_RATE, nCode)) {
        unsigned uCode = static_cast<unsigned>(nCode);
        if (nMode == WIRELESS_MODE_B && uCode > 4) uCode = 0;
        if (nMode == WIRELESS_MODE_A && uCode > 8) uCode = 0;
        if (!bOfdmMode) {
            if (!IsKnownMode(nMode)) zentrel::sys::trace("PhyMode ERROR\n");
            if (uCode > 12) {
                zentrel::sys::trace("Rates ERROR\n");
                uCode = 0;
            }
            if (uCode != 0) {
                std::memset(rates, 0, 8);
                rates[0] = TransRateToRateUnits(WIRELESS_MODE_BG, uCode);
            }
        } else {
            if (uCode > 8) {
                zentrel::sys::trace("Rates ERROR\n");
                uCode = 0;
            }
            if (uCode == 0) {
                std::memcpy(rates, kRatesOfdm, 8);
            } else {
                std::memset(rates, 0, 8);
                rates[0] = TransRateToRateUnits(nMode, uCode);
            }
        }
    }

    std::memcpy(rec.DesiredRates, rates, 8);
    G_SavedAdvancedConfig = rec.AdvancedConfig;
}

void SetRateSets(ProfileSetting& rec, const std::uint8_t* pSupported, std::size_t nSupported,
                 const std::uint8_t* pExtended, std::size_t nExtended) {
    rec.RateSets = SupportRates{};
    rec.RateSets.SupportedRatesLength = static_cast<std::uint8_t>(nSupported);
    std::memcpy(rec.RateSets.SupportedRates, pSupported, nSupported);
    rec.RateSets.ExtendedRatesLength = static_cast<std::uint8_t>(nExtended);
    if (nExtended) std::memcpy(rec.RateSets.ExtendedRates, pExtended, nExtended);
}

// Block B: the rates an ad hoc network needs when the adapter-level settings are not prepared.
void PrepareAdhocRates(const reg::Key& key, ProfileSetting& rec) {
    rec.bAdhocRates = 1;
    QueryAdvancedConfig(rec.AdvancedConfig);
    if (auto v = ReadU32(key, REGSTR_ADHOC_MODE)) rec.AdvancedConfig.AdhocOfdm = *v;
    switch (rec.AdvancedConfig.AdhocOfdm) {
        case 0:
            std::memcpy(rec.DesiredRates, kRatesB, 8);
            SetRateSets(rec, kAdhocSupportedB, sizeof kAdhocSupportedB, nullptr, 0);
            break;
        case 2:
        case 3:
            std::memcpy(rec.DesiredRates, kRatesOfdm, 8);
            SetRateSets(rec, kAdhocSupportedOfdm, sizeof kAdhocSupportedOfdm, nullptr, 0);
            break;
        default:
            // 1 and 4; an unknown word gets the 802.11b/g sets, which every 2.4 GHz peer understands.
            if (rec.AdvancedConfig.AdhocOfdm != 1 && rec.AdvancedConfig.AdhocOfdm != 4) {
                zentrel::sys::tracef("AdhocOfdm %u unknown, 802.11b/g rates\n", rec.AdvancedConfig.AdhocOfdm);
            }
            std::memcpy(rec.DesiredRates, kRatesBg, 8);
            SetRateSets(rec, kAdhocSupportedBg, sizeof kAdhocSupportedBg, kAdhocExtendedBg,
                        sizeof kAdhocExtendedBg);
            break;
    }
}

// A certificate hash: `count` bytes from the stored digits. A count the digits do not cover, or
// that does not fit the field, leaves no hash (length 0).
// The length is returned; the field keeps its length when "...Len" cannot be read.
std::optional<std::uint32_t> ReadCertHash(const reg::Key& key, std::string_view lenName,
                                          std::string_view dataName, std::uint8_t* pData) {
    int nCount = 0;
    if (!ReadNumber(key, lenName, nCount)) return std::nullopt;
    std::string text;
    ReadText(key, dataName, text);
    std::vector<std::uint8_t> bytes;
    std::memset(pData, 0, kCertHashSize);
    if (nCount > static_cast<int>(kCertHashSize) || !CertHashFromText(text, nCount, bytes)) {
        zentrel::sys::tracef("%s %d does not match %s, no hash\n", MacroOf(lenName), nCount,
                             MacroOf(dataName));
        return 0u;
    }
    std::copy(bytes.begin(), bytes.end(), pData);
    return static_cast<std::uint32_t>(bytes.size());
}

// Block C: the 802.1X values.
void Prepare8021x(const reg::Key& key, ProfileSetting& rec) {
    if (auto v = ReadU32(key, REGSTR_PROFILE_AUTHEN_PROTOCOL)) rec.AuthenProtocol = *v;
    if (auto v = ReadU32(key, REGSTR_PROFILE_TUNNEL_PROTOCOL)) rec.TunnelProtocol = *v;
    ReadTextField(key, REGSTR_PROFILE_ID, rec.ID, sizeof rec.ID);
    ReadTextField(key, REGSTR_PROFILE_PASSWORD, rec.Password, sizeof rec.Password);
    ReadTextField(key, REGSTR_PROFILE_TUNNEL_ID, rec.TunnelID, sizeof rec.TunnelID);
    ReadTextField(key, REGSTR_PROFILE_TUNNEL_PASSWORD, rec.TunnelPassword, sizeof rec.TunnelPassword);
    if (auto v = ReadU32(key, REGSTR_PROFILE_SESSION_RESUMPTION)) rec.SessionResumption = *v;
    if (auto v = ReadU32(key, REGSTR_PROFILE_PASSWORD_MODE)) rec.PasswordMode = *v;
    if (auto v = ReadU32(key, REGSTR_PROFILE_USE_CLIENT_CERT)) rec.UseClientCert = *v;
    if (rec.UseClientCert) {
        if (auto n = ReadCertHash(key, REGSTR_PROFILE_CLIENT_CERT_LEN, REGSTR_PROFILE_CLIENT_CERT_DATA,
                                  rec.ClientCertData)) {
            rec.ClientCertLen = *n;
        }
    }
    if (auto v = ReadU32(key, REGSTR_PROFILE_USE_SERVER_CERT)) rec.UseServerCert = *v;
    if (rec.UseServerCert) {
        if (auto n = ReadCertHash(key, REGSTR_PROFILE_SERVER_CERT_LEN, REGSTR_PROFILE_SERVER_CERT_DATA,
                                  rec.ServerCertData)) {
            rec.ServerCertLen = *n;
        }
    }
    ReadTextField(key, REGSTR_PROFILE_SERVER_NAME, rec.ServerName, sizeof rec.ServerName);
    if (auto v = ReadU32(key, REGSTR_PROFILE_NAME_RULE)) rec.NameRule = *v;
    if (auto v = ReadU32(key, REGSTR_PROFILE_INTERMIDIATE_CERT)) rec.IntermediateCert = *v;
}

// Block D: the pre-shared key.
void PreparePreSharedKey(const reg::Key& key, ProfileSetting& rec, std::string_view ssid) {
    SecretText psk;
    ReadText(key, REGSTR_PROFILE_WPAPSK, psk.text);
    std::memset(rec.WpaPassphrase, 0, sizeof rec.WpaPassphrase);
    const std::string_view t = psk.text;

    if (rec.AuthMode == Ndis802_11AuthModeWPANone) {
        std::uint8_t material[32] = {};
        const bool bKey = t.size() == 64 ? DecodeHex(t, material, 32) : DerivePsk(t, ssid, material);
        // Without a key there is no group key at all: an all-zero key would be one anybody knows.
        if (bKey) {
            rec.pWpaNoneKey = BuildKeyBlock(NDIS_KEY_TRANSMIT, material, 32);
            rec.WpaNoneKeySize = rec.pWpaNoneKey ? kWpaNoneKeyBlockSize : 0;
        } else {
            zentrel::sys::trace("WPA-None key not usable, no group key\n");
        }
        zentrel::crypto::wipe(material);
        return;
    }

    // The field holds 64 characters; a longer text cannot be the stored key and is not cut.
    if (t.size() > kWpaPassphraseSize) {
        zentrel::sys::tracef("'%s' longer than %u characters, no key\n", REGSTR_PROFILE_WPAPSK,
                             kWpaPassphraseSize);
        rec.WpaPassphraseLen = 0;
        return;
    }
    rec.WpaPassphraseLen = static_cast<std::uint32_t>(t.size());
    std::memcpy(rec.WpaPassphrase, t.data(), t.size());
}

// Block E: the WEP keys.
void PrepareWepKeys(const reg::Key& key, ProfileSetting& rec) {
    static const char* const kNames[kWepKeyCount] = {REGSTR_PROFILE_WEPKEY1, REGSTR_PROFILE_WEPKEY2,
                                                     REGSTR_PROFILE_WEPKEY3, REGSTR_PROFILE_WEPKEY4};
    int nSending = 0;  // missing: no key sends
    ReadNumber(key, REGSTR_PROFILE_WEPKEY_USE, nSending);
    for (std::uint32_t i = 1; i <= kWepKeyCount; ++i) {
        SecretText text;
        if (!ReadText(key, kNames[i - 1], text.text)) continue;
        const std::size_t L = text.text.size();
        if (L <= 1) continue;
        // 10 (or 11) digits make a 64-bit key, 26 a 128-bit key; any other text is not a key.
        std::uint32_t keyLength = 0;
        if (L == 10 || L == 11) {
            keyLength = 5;
        } else if (L == 26) {
            keyLength = 13;
        }
        std::uint8_t material[13] = {};
        if (!keyLength || !DecodeHex(text.text, material, keyLength)) {
            zentrel::sys::tracef("'%s' is not a WEP key, no key\n", kNames[i - 1]);
            continue;
        }
        std::uint32_t keyIndex = i - 1;
        if (static_cast<int>(i) == nSending) keyIndex |= NDIS_KEY_TRANSMIT;
        rec.WepKey[i - 1].pWepKey = BuildKeyBlock(keyIndex, material, keyLength);
        rec.WepKey[i - 1].WepKeySize = rec.WepKey[i - 1].pWepKey ? kNdisKeyFixedLength + keyLength : 0;
        zentrel::crypto::wipe(material);
    }
}

}  // namespace

ProfileSetting* ProfilePage::PrepareProfileSetting(BOOL bSetAdvance) {
    RegisterSecretValueNames();  // the trace masks whatever names a secret value

    // A zero-filled record.
    ProfileSetting* pRec = AllocProfileSetting();
    ProfileSetting& rec = *pRec;
    rec.bUseBssid = 0;
    rec.bAdhocRates = 0;
    G_bProfileApplied = 1;

    // The adapter key. Without an adapter its path is empty, which would be the hive's root.
    reg::Key key;
    if (G_strAdapterKey.empty() ||
        reg::openKey(reg::hklm(), G_strAdapterKey, reg::kAllAccess, key) != reg::kSuccess) {
        zentrel::sys::tracef("RegOpenKeyEx '%s' failed\n", G_strAdapterKey.c_str());
        FreeProfileSetting(pRec);
        return nullptr;
    }

    // The network name; the driver's field holds 32 bytes.
    std::string ssid;
    ReadText(key, REGSTR_PROFILE_SSID, ssid);
    if (ssid.size() > NDIS_802_11_LENGTH_SSID) {
        zentrel::sys::tracef("'%s' longer than 32 bytes, cut\n", REGSTR_PROFILE_SSID);
        ssid.resize(NDIS_802_11_LENGTH_SSID);
    }
    rec.Ssid.SsidLength = static_cast<std::uint32_t>(ssid.size());
    std::memcpy(rec.Ssid.Ssid, ssid.data(), ssid.size());

    // Network type; an ad hoc profile notes the BSSID the driver reports.
    const std::optional<std::uint32_t> networkType = ReadU32(key, REGSTR_NETWORK_TYPE);
    if (networkType) rec.NetworkType = *networkType;
    if (networkType && *networkType == Ndis802_11IBSS) {
        std::uint8_t bssid[6] = {};
        std::uint32_t returned = 0;
        if (OidQueryInformation(OID_802_11_BSSID, bssid, sizeof bssid, &returned)) {
            std::memcpy(G_AdhocBssid, bssid, sizeof bssid);
        }
    }

    // CCX control word.
    std::uint32_t ulCcx2 = 0;
    ReadCcx2Control(key, &ulCcx2);
    rec.Ccx2Control = ulCcx2;

    // Adapter settings only when asked; an ad hoc profile always carries its rates.
    if (bSetAdvance) {
        PrepareAdapterSettings(key, rec);
    } else {
        rec.bSetAdvance = 0;
        if (rec.NetworkType == Ndis802_11IBSS) PrepareAdhocRates(key, rec);
    }

    // Preamble, thresholds and the rest of the radio settings.
    if (auto v = ReadU32(key, REGSTR_PROFILE_PREAMBLE_TYPE))
        rec.PreambleType = *v == 1 ? QU_PREAMBLE_AUTO : *v;
    rec.RtsThreshold = 2347;
    int nUse = 0;
    if (ReadNumber(key, REGSTR_PROFILE_USE_RTS, nUse) && nUse) {
        if (auto v = ReadU32(key, REGSTR_PROFILE_RTS_THRESH)) rec.RtsThreshold = *v;
    }
    rec.FragThreshold = 0;
    nUse = 0;
    if (ReadNumber(key, REGSTR_PROFILE_USE_FRAG, nUse) && nUse) {
        if (auto v = ReadU32(key, REGSTR_PROFILE_FRAG_THRESH)) rec.FragThreshold = *v;
    }
    if (auto v = ReadU32(key, REGSTR_PROFILE_AUTHEN_TYPE)) rec.AuthMode = *v >= 8 ? 0 : *v;
    if (auto v = ReadU32(key, REGSTR_PROFILE_ENCRYPTION)) rec.EncryptionStatus = *v;

    // LEAP.
    int nLeap = 0;
    if (ReadNumber(key, REGSTR_LEAP_ENABLED, nLeap)) rec.LeapAuthInfo.bEnableLeap = nLeap != 0;
    const bool bLeap = rec.LeapAuthInfo.bEnableLeap != 0;
    if (bLeap) rec.LeapAuthInfo.bCckm = (rec.Ccx2Control & CCX2_CCKM) != 0;
    {
        SecretText user;
        if (ReadText(key, REGSTR_LEAP_USER_NAME, user.text)) {
            const std::size_t n = std::min(user.text.size(), sizeof rec.LeapAuthInfo.UserName);
            std::memcpy(rec.LeapAuthInfo.UserName, user.text.data(), n);
            rec.LeapAuthInfo.UserNameLength = static_cast<std::uint32_t>(n);
        }
        SecretText password;
        if (ReadText(key, REGSTR_LEAP_PASSWORD, password.text)) {
            const std::size_t n = std::min(password.text.size(), sizeof rec.LeapAuthInfo.Password);
            std::memcpy(rec.LeapAuthInfo.Password, password.text.data(), n);
            rec.LeapAuthInfo.PasswordLength = static_cast<std::uint32_t>(n);
        }
    }

    // LEAP runs with WEP, or with TKIP when CCX 2.0 is on.
    if (bLeap) {
        const std::uint32_t ulCcx = GetCcx2Control(key);
        if (!(ulCcx & CCX2_ENABLED)) {
            rec.EncryptionStatus = Ndis802_11WEPEnabled;
        } else if (rec.EncryptionStatus != Ndis802_11WEPEnabled &&
                   rec.EncryptionStatus != Ndis802_11Encryption2Enabled) {
            rec.EncryptionStatus = Ndis802_11WEPEnabled;
        }
    }

    // 15.-16. 802.1X.
    if (auto v = ReadU32(key, REGSTR_PROFILE_USE_8021X)) rec.Use8021X = *v;
    if (bLeap) rec.Use8021X = 0;
    if (G_bWpaCapable &&
        (rec.AuthMode == Ndis802_11AuthModeWPA || rec.AuthMode == Ndis802_11AuthModeWPA2 || rec.Use8021X)) {
        Prepare8021x(key, rec);
    }

    // Keys.
    if (rec.AuthMode == Ndis802_11AuthModeWPAPSK || rec.AuthMode == Ndis802_11AuthModeWPA2PSK ||
        rec.AuthMode == Ndis802_11AuthModeWPANone) {
        PreparePreSharedKey(key, rec, ssid);
    } else if ((rec.AuthMode == Ndis802_11AuthModeShared || rec.EncryptionStatus == Ndis802_11WEPEnabled) &&
               !bLeap) {
        PrepareWepKeys(key, rec);
    }

    // Transmit power and power saving.
    if (auto v = ReadU32(key, REGSTR_PROFILE_TX_POWER)) rec.TxPower = *v;
    if (rec.NetworkType != Ndis802_11IBSS) {
        // Power saving goes to the driver as fast power saving.
        if (auto v = ReadU32(key, REGSTR_PROFILE_PS_MODE)) {
            rec.PowerSaveMode = *v >= 3 ? Ndis802_11PowerModeCAM : *v == 1 ? Ndis802_11PowerModeFast_PSP : *v;
        }
        if (G_usNdisVersion >= 0x0501) {
            if (auto v = ReadU32(key, REGSTR_PROFILE_ACPOWERCAM)) rec.AcPowerCam = *v;
        }
    } else {
        int nChannel = 0;
        if (ReadNumber(key, REGSTR_PROFILE_CHANNEL, nChannel)) {
            std::uint32_t ulFrequency = 0;
            if (FrequencyFromChannel(nChannel, &ulFrequency)) rec.AdhocChannelFreq = ulFrequency;
        }
    }

    // A profile always starts from a clean disassociation.
    rec.bDisassociate = 1;
    key.close();
    return pRec;
}

void ProfilePage::SetOidFromReg(BOOL bSetAdvance) {
    ProfileSetting* pRec = PrepareProfileSetting(bSetAdvance);
    if (!pRec) return;
    if (!G_pfnQueueProfile) {
        zentrel::sys::trace("SetOidFromReg: no action queue, profile dropped\n");
        FreeProfileSetting(pRec);
        return;
    }
    G_pfnQueueProfile(pRec);
}
