#pragma once
// Every registry key and value name the utility uses, and one table of the values with their
// type, scope and the defaults the readers assume when a value is missing.
#include <cstdint>
#include <string_view>

// ---- Keys (below HKEY_LOCAL_MACHINE; the first four relative to the adapter key) ----
inline constexpr const char REGSTR_KEY_PROFILE_STATION[] = "Profile\\Station";
inline constexpr const char REGSTR_KEY_DEFAULT[] = "Default";
inline constexpr const char REGSTR_KEY_AP_DEFAULT[] = "ApDefault";
inline constexpr const char REGSTR_KEY_INSTALLSHIELD[] = "SOFTWARE\\QUORIN\\WLAN\\InstallShield";
// Followed by the adapter GUID.
inline constexpr const char REGSTR_KEY_WZC_INTERFACES[] =
    "SOFTWARE\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\";
inline constexpr const char REGSTR_KEY_TCPIP_PARAMETERS[] =
    "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";

// ---- Profile values (profile keys, and the active profile's copies in the adapter key) ----
inline constexpr const char REGSTR_PROFILE_SSID[] = "SSID";
inline constexpr const char REGSTR_PROFILE_CHANNEL[] = "Channel";
inline constexpr const char REGSTR_NETWORK_TYPE[] = "NetworkType";
inline constexpr const char REGSTR_PROFILE_PREAMBLE_TYPE[] = "PreambleType";
inline constexpr const char REGSTR_PROFILE_ACPOWERCAM[] = "ACPowerCam";
inline constexpr const char REGSTR_PROFILE_PS_MODE[] = "PSMode";
inline constexpr const char REGSTR_PROFILE_TX_POWER[] = "TXPower";
inline constexpr const char REGSTR_PROFILE_USE_RTS[] = "UseRts";
inline constexpr const char REGSTR_PROFILE_RTS_THRESH[] = "RtsThresh";
inline constexpr const char REGSTR_PROFILE_USE_FRAG[] = "UseFrag";
inline constexpr const char REGSTR_PROFILE_FRAG_THRESH[] = "FragThresh";
inline constexpr const char REGSTR_ADHOC_MODE[] = "AdhocOfdm";
inline constexpr const char REGSTR_PROFILE_AUTHEN_TYPE[] = "AuthenType";
inline constexpr const char REGSTR_PROFILE_ENCRYPTION[] = "Encryption";
inline constexpr const char REGSTR_LEAP_ENABLED[] = "LeapEnabled";
inline constexpr const char REGSTR_LEAP_USER_NAME[] = "LeapUserName";
inline constexpr const char REGSTR_LEAP_PASSWORD[] = "LeapPassword";
inline constexpr const char REGSTR_PROFILE_WPAPSK[] = "WPAPSK";
inline constexpr const char REGSTR_PROFILE_WEPKEY_USE[] = "WEPKeyUse";
inline constexpr const char REGSTR_PROFILE_WEPKEY1_TYPE[] = "WEPKey1Type";
inline constexpr const char REGSTR_PROFILE_WEPKEY2_TYPE[] = "WEPKey2Type";
inline constexpr const char REGSTR_PROFILE_WEPKEY3_TYPE[] = "WEPKey3Type";
inline constexpr const char REGSTR_PROFILE_WEPKEY4_TYPE[] = "WEPKey4Type";
inline constexpr const char REGSTR_PROFILE_WEPKEY1[] = "WEPKey1";
inline constexpr const char REGSTR_PROFILE_WEPKEY2[] = "WEPKey2";
inline constexpr const char REGSTR_PROFILE_WEPKEY3[] = "WEPKey3";
inline constexpr const char REGSTR_PROFILE_WEPKEY4[] = "WEPKey4";
inline constexpr const char REGSTR_PROFILE_USE_8021X[] = "Use8021X";
inline constexpr const char REGSTR_PROFILE_AUTHEN_PROTOCOL[] = "AuthenProtocol";
inline constexpr const char REGSTR_PROFILE_TUNNEL_PROTOCOL[] = "TunnelProtocol";
inline constexpr const char REGSTR_PROFILE_ID[] = "ID";
inline constexpr const char REGSTR_PROFILE_PASSWORD[] = "Password";
inline constexpr const char REGSTR_PROFILE_TUNNEL_ID[] = "TunnelID";
inline constexpr const char REGSTR_PROFILE_TUNNEL_PASSWORD[] = "TunnelPassword";
inline constexpr const char REGSTR_PROFILE_SESSION_RESUMPTION[] = "SessionResumption";
inline constexpr const char REGSTR_PROFILE_PASSWORD_MODE[] = "PasswordMode";
inline constexpr const char REGSTR_PROFILE_USE_CLIENT_CERT[] = "UseClientCert";
inline constexpr const char REGSTR_PROFILE_USE_SERVER_CERT[] = "UseServerCert";
inline constexpr const char REGSTR_PROFILE_CLIENT_CERT_LEN[] = "ClientCertLen";
inline constexpr const char REGSTR_PROFILE_CLIENT_CERT_DATA[] = "ClientCertData";
inline constexpr const char REGSTR_PROFILE_SERVER_CERT_LEN[] = "ServerCertLen";
inline constexpr const char REGSTR_PROFILE_SERVER_CERT_DATA[] = "ServerCertData";
inline constexpr const char REGSTR_PROFILE_SERVER_NAME[] = "ServerName";
inline constexpr const char REGSTR_PROFILE_NAME_RULE[] = "NameRule";
inline constexpr const char REGSTR_PROFILE_INTERMIDIATE_CERT[] = "IntermediateCert";

// ---- Adapter-level values (adapter key only) ----
inline constexpr const char REGSTR_KEY_CURPROFILE[] = "CurProfile";
inline constexpr const char REGSTR_WIRELESS_MODE[] = "WirelessMode";
inline constexpr const char REGSTR_COUNTRY_REGION[] = "CountryRegion";
inline constexpr const char REGSTR_COUNTRY_REGION_A_BAND[] = "CountryRegionABand";
inline constexpr const char REGSTR_TX_BURST[] = "TXBurst";
inline constexpr const char REGSTR_TURBO_RATE[] = "TurboRate";
inline constexpr const char REGSTR_BG_PROTECTION[] = "BGProtection";
inline constexpr const char REGSTR_SHORT_SLOT[] = "ShortSlot";
inline constexpr const char REGSTR_TRANS_RATE[] = "TransRate";
inline constexpr const char REGSTR_CCX2_CONTROL[] = "CCX2Control";
inline constexpr const char REGSTR_RADIO[] = "Radio";
inline constexpr const char REGSTR_OP_MODE[] = "OpMode";
inline constexpr const char REGSTR_IEEE80211H[] = "IEEE80211H";
inline constexpr const char REGSTR_RUNONCE_INIT_CONFIG_TOOL[] = "RunOnceInitConfigTool";
inline constexpr const char REGSTR_RUNONCE_INIT_CONFIG_TX_BURST[] = "RunOnceInitConfigTxBurst";

// ---- Values of the other keys ----
inline constexpr const char REGSTR_CONFIG_TOOL_SELECT[] = "ConfigToolSelect";         // InstallShield key
inline constexpr const char REGSTR_CONFIG_TX_BURST_SELECT[] = "ConfigTxBurstSelect";  // InstallShield key
inline constexpr const char REGSTR_WZC_CONTROL_FLAGS[] = "ControlFlags";              // WZC interface key
inline constexpr const char REGSTR_TCP_WINDOW_SIZE[] = "TCPWindowSize";               // Tcpip parameters
inline constexpr const char REGSTR_TCP_SACK_OPTS[] = "SackOpts";
inline constexpr const char REGSTR_TCP_MAX_DUP_ACKS[] = "TcpMaxDupAcks";
inline constexpr const char REGSTR_TCP_1323_OPTS[] = "Tcp1323Opts";

// ---- The table ----
enum RegScope : unsigned {
    REGSCOPE_PROFILE = 1,  // a profile key; copied into the adapter key on activation
    REGSCOPE_ADAPTER = 2,  // the adapter key only
    REGSCOPE_INSTALLER = 3,
    REGSCOPE_WZC = 4,
    REGSCOPE_TCPIP = 5,
};

enum RegDefaultKind : unsigned {
    REGDEF_NOT_READ = 0,  // this reader does not read the value
    REGDEF_NUMBER,        // nValue
    REGDEF_EMPTY,         // empty text
    REGDEF_UNSET,         // nothing: no channel, no key, no sending key
    REGDEF_DRIVER,        // the driver's current setting is kept
    REGDEF_READER,        // the reader's own choice: a list's first entry, a record or page default
};

struct RegDefault {
    RegDefaultKind kind;
    int nValue;
};

struct RegValueInfo {
    const char* pszName;   // the value name
    const char* pszMacro;  // its REGSTR_ name, for the diagnostic texts
    RegScope scope;
    std::uint32_t uType;  // stored type (1 text, 4 word); secrets in profile keys are protected binary
    int bSecret;
    RegDefault editor;  // ReadProfile and SetProfileData (the profile editor)
    RegDefault apply;   // ProfilePage::SetOidFromReg
    RegDefault other;   // the other readers: card initialisation, hand-overs, the Advanced page
};

// Profile values first, in the order WriteProfile writes them.
extern const RegValueInfo G_RegValueTable[];
extern const int G_nRegValueCount;
// The profile values are the first G_nProfileValueCount rows.
extern const int G_nProfileValueCount;

// The row of a value name (case ignored), null when the name is not ours.
const RegValueInfo* FindRegValue(std::string_view name);
// TRUE for the seven kinds of secret value.
int IsSecretValueName(std::string_view name);
