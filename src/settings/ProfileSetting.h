#pragma once
// One profile's settings in the form of the driver payloads they are sent in, prepared from the
// adapter key by ProfilePage::SetOidFromReg and applied, then freed, by the agent's executor.
#include <cstddef>
#include <cstdint>

#include "adapter/OidCatalog.h"
#include "platform/toolkit/ToolkitTypes.h"  // BOOL, TRUE, FALSE

inline constexpr std::uint32_t kProfileTextSize = 128;  // ID, Password, TunnelID, TunnelPassword, ServerName
inline constexpr std::uint32_t kWpaPassphraseSize = 64;
inline constexpr std::uint32_t kCertHashSize = 152;
inline constexpr std::uint32_t kWepKeyCount = 4;
inline constexpr std::uint32_t kWpaNoneKeyBlockSize = kNdisKeyFixedLength + 32;  // 71 bytes

#pragma pack(push, 1)

// A key block (an NDIS_802_11_KEY of kNdisKeyFixedLength + KeyLength bytes) and its size; null
// and 0 when there is no key. The block belongs to whoever owns the record.
struct ProfileWepKey {
    std::uint8_t* pWepKey;
    std::uint32_t WepKeySize;
};

struct ProfileSetting {
    std::uint32_t bUseBssid;  // 0: join by Ssid; 1: join by Bssid
    NDIS_802_11_SSID Ssid;
    std::uint8_t Bssid[6];
    std::uint32_t NetworkType;       // 0 ad hoc, 1 infrastructure
    std::uint32_t PreambleType;      // 0 long, 2 automatic
    std::uint32_t RtsThreshold;      // bytes
    std::uint32_t FragThreshold;     // bytes; 0: no fragmentation
    std::uint32_t AuthMode;          // NDIS_802_11_AUTHENTICATION_MODE
    std::uint32_t EncryptionStatus;  // NDIS_802_11_ENCRYPTION_STATUS
    std::uint32_t TxPower;           // transmit power row 0-6
    std::uint8_t* pWpaNoneKey;       // the WPA-None group key block, or null
    std::uint32_t WpaNoneKeySize;
    ProfileWepKey WepKey[kWepKeyCount];
    std::uint32_t PowerSaveMode;     // OID_802_11_POWER_MODE: 0 CAM, 2 fast power saving
    std::uint32_t AcPowerCam;        // 1: stay awake on mains power
    std::uint32_t AdhocChannelFreq;  // kHz; 0 none
    std::uint32_t bDisassociate;
    std::uint32_t bSetAdvance;  // DesiredRates to CountryRegion are adapter-level settings
    std::uint32_t bAdhocRates;  // DesiredRates, RateSets, AdvancedConfig prepared for ad hoc
    std::uint8_t DesiredRates[8];
    SupportRates RateSets;
    ::AdvancedConfig AdvancedConfig;
    std::uint32_t Ccx2Control;
    std::uint32_t CountryRegion;  // 2.4 GHz region in bits 0-7, 5 GHz region in bits 8-15
    std::uint32_t Use8021X;
    std::uint32_t AuthenProtocol;
    std::uint32_t TunnelProtocol;
    std::uint32_t SessionResumption;
    std::uint32_t UseClientCert;
    std::uint32_t UseServerCert;
    std::uint32_t IntermediateCert;
    std::uint32_t NameRule;
    char ID[kProfileTextSize];  // NUL-terminated texts
    char Password[kProfileTextSize];
    char TunnelID[kProfileTextSize];
    char TunnelPassword[kProfileTextSize];
    char ServerName[kProfileTextSize];
    char WpaPassphrase[kWpaPassphraseSize];  // not terminated
    std::uint32_t WpaPassphraseLen;          // 64: 64 hexadecimal digits
    std::uint32_t PasswordMode;
    std::uint32_t ServerCertLen;
    std::uint8_t ServerCertData[kCertHashSize];
    std::uint32_t ClientCertLen;
    std::uint8_t ClientCertData[kCertHashSize];
    ::LeapAuthInfo LeapAuthInfo;
};

#pragma pack(pop)

namespace profile_layout {
inline constexpr std::size_t kPtr = sizeof(void*);
inline constexpr std::size_t kKeyRef = kPtr + 4;
inline constexpr std::size_t kAfterKeys = 74 + kKeyRef + kWepKeyCount * kKeyRef;  // PowerSaveMode
}  // namespace profile_layout

#define ZENTREL_PS_AT(field, offset) \
    static_assert(offsetof(ProfileSetting, field) == (offset), "ProfileSetting." #field)
static_assert(sizeof(ProfileWepKey) == profile_layout::kKeyRef);
ZENTREL_PS_AT(bUseBssid, 0);
ZENTREL_PS_AT(Ssid, 4);
ZENTREL_PS_AT(Bssid, 40);
ZENTREL_PS_AT(NetworkType, 46);
ZENTREL_PS_AT(PreambleType, 50);
ZENTREL_PS_AT(RtsThreshold, 54);
ZENTREL_PS_AT(FragThreshold, 58);
ZENTREL_PS_AT(AuthMode, 62);
ZENTREL_PS_AT(EncryptionStatus, 66);
ZENTREL_PS_AT(TxPower, 70);
ZENTREL_PS_AT(pWpaNoneKey, 74);
ZENTREL_PS_AT(WpaNoneKeySize, 74 + profile_layout::kPtr);
ZENTREL_PS_AT(WepKey, 74 + profile_layout::kKeyRef);
ZENTREL_PS_AT(PowerSaveMode, profile_layout::kAfterKeys);
ZENTREL_PS_AT(AcPowerCam, profile_layout::kAfterKeys + 4);
ZENTREL_PS_AT(AdhocChannelFreq, profile_layout::kAfterKeys + 8);
ZENTREL_PS_AT(bDisassociate, profile_layout::kAfterKeys + 12);
ZENTREL_PS_AT(bSetAdvance, profile_layout::kAfterKeys + 16);
ZENTREL_PS_AT(bAdhocRates, profile_layout::kAfterKeys + 20);
ZENTREL_PS_AT(DesiredRates, profile_layout::kAfterKeys + 24);
ZENTREL_PS_AT(RateSets, profile_layout::kAfterKeys + 32);
ZENTREL_PS_AT(AdvancedConfig, profile_layout::kAfterKeys + 58);
ZENTREL_PS_AT(Ccx2Control, profile_layout::kAfterKeys + 90);
ZENTREL_PS_AT(CountryRegion, profile_layout::kAfterKeys + 94);
ZENTREL_PS_AT(Use8021X, profile_layout::kAfterKeys + 98);
ZENTREL_PS_AT(AuthenProtocol, profile_layout::kAfterKeys + 102);
ZENTREL_PS_AT(TunnelProtocol, profile_layout::kAfterKeys + 106);
ZENTREL_PS_AT(SessionResumption, profile_layout::kAfterKeys + 110);
ZENTREL_PS_AT(UseClientCert, profile_layout::kAfterKeys + 114);
ZENTREL_PS_AT(UseServerCert, profile_layout::kAfterKeys + 118);
ZENTREL_PS_AT(IntermediateCert, profile_layout::kAfterKeys + 122);
ZENTREL_PS_AT(NameRule, profile_layout::kAfterKeys + 126);
ZENTREL_PS_AT(ID, profile_layout::kAfterKeys + 130);
ZENTREL_PS_AT(Password, profile_layout::kAfterKeys + 258);
ZENTREL_PS_AT(TunnelID, profile_layout::kAfterKeys + 386);
ZENTREL_PS_AT(TunnelPassword, profile_layout::kAfterKeys + 514);
ZENTREL_PS_AT(ServerName, profile_layout::kAfterKeys + 642);
ZENTREL_PS_AT(WpaPassphrase, profile_layout::kAfterKeys + 770);
ZENTREL_PS_AT(WpaPassphraseLen, profile_layout::kAfterKeys + 834);
ZENTREL_PS_AT(PasswordMode, profile_layout::kAfterKeys + 838);
ZENTREL_PS_AT(ServerCertLen, profile_layout::kAfterKeys + 842);
ZENTREL_PS_AT(ServerCertData, profile_layout::kAfterKeys + 846);
ZENTREL_PS_AT(ClientCertLen, profile_layout::kAfterKeys + 998);
ZENTREL_PS_AT(ClientCertData, profile_layout::kAfterKeys + 1002);
ZENTREL_PS_AT(LeapAuthInfo, profile_layout::kAfterKeys + 1154);
// LeapAuthInfo is the record's last 524 bytes.
static_assert(sizeof(ProfileSetting) == profile_layout::kAfterKeys + 1154 + sizeof(LeapAuthInfo));
static_assert(sizeof(ProfileSetting) - offsetof(ProfileSetting, LeapAuthInfo) == 524);
#undef ZENTREL_PS_AT

// ---- Records and key blocks ----
// A zero-filled record.
ProfileSetting* AllocProfileSetting();
// A zero-filled key block of `size` bytes.
std::uint8_t* AllocProfileKeyBlock(std::uint32_t size);
// Wipes and frees a key block (null is ignored).
void FreeProfileKeyBlock(std::uint8_t* pBlock, std::uint32_t size);
// Wipes and frees the record with every key block it points to (null is ignored).
void FreeProfileSetting(ProfileSetting* pProfile);
// A deep copy: the record and every key block it points to.
ProfileSetting* DuplicateProfileSetting(const ProfileSetting* pProfile);

// ---- Process-wide state ----
// The BSSID the driver reported when an ad hoc profile was last prepared.
extern std::uint8_t G_AdhocBssid[6];
// The AdvancedConfig last prepared with the adapter-level settings; sent by the executor with a
// later record that carries neither bSetAdvance nor bAdhocRates.
extern AdvancedConfig G_SavedAdvancedConfig;
// 1 while the adapter runs with a stored profile.
extern int G_bProfileApplied;
// Driver facts established at card initialisation: 5 GHz support, and the NDIS version word
// (OID_GEN_DRIVER_VERSION, 0x0501 = 5.1).
extern int G_bSupportABand;
extern std::uint16_t G_usNdisVersion;

// The receiver of prepared records: the tray agent queues it as a profile action and runs the
// executor when the queue held nothing else. It owns the record from then on. Without a
// receiver the record is freed.
using PfnQueueProfile = void (*)(ProfileSetting* pProfile);
extern PfnQueueProfile G_pfnQueueProfile;

// ---- Preparation ----
class ProfilePage {
public:
    // Turns the adapter key's current settings into one record and hands it over; nothing
    // happens when the adapter key cannot be opened. bSetAdvance also prepares the
    // adapter-level values (wireless mode, rates, country region, AdvancedConfig).
    static void SetOidFromReg(BOOL bSetAdvance);
    // The record SetOidFromReg hands over; null when the adapter key cannot be opened. The
    // caller owns the result.
    static ProfileSetting* PrepareProfileSetting(BOOL bSetAdvance);
};
