#pragma once
// Every OID the utility exchanges with the adapter's driver, and the records they carry. This
// is the one place the layouts are defined: each OID is documented here once (direction,
// payload), each record is packed little-endian with its size and offsets asserted. Sets go
// through OidSetInformation, which adds the set bit to standard OIDs; the private set OIDs
// carry it already.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The bit that makes an OID a set.
inline constexpr std::uint32_t QU_OID_SET_BIT = 0x00800000;

// ---- Standard OIDs -------------------------------------------------------------------------
// query: u16 NDIS version, major in the high byte (0x0501 = 5.1)
inline constexpr std::uint32_t OID_GEN_DRIVER_VERSION = 0x00010110;
// query: u32 media connect status (NdisMediaState*)
inline constexpr std::uint32_t OID_GEN_MEDIA_CONNECT_STATUS = 0x00010114;
// query: u32 frames received without error
inline constexpr std::uint32_t OID_GEN_RCV_OK = 0x00020102;
// query: u32 frames dropped for lack of buffers
inline constexpr std::uint32_t OID_GEN_RCV_NO_BUFFER = 0x00020105;
// query: 6-byte MAC address (zero the buffer first)
inline constexpr std::uint32_t OID_802_3_CURRENT_ADDRESS = 0x01010102;
// query, set: 6-byte MAC of the associated access point or cell; all zero = none
inline constexpr std::uint32_t OID_802_11_BSSID = 0x0D010101;
// query, set: NDIS_802_11_SSID (36 bytes)
inline constexpr std::uint32_t OID_802_11_SSID = 0x0D010102;
// query, set: u32 network type (Ndis802_11IBSS / Ndis802_11Infrastructure)
inline constexpr std::uint32_t OID_802_11_INFRASTRUCTURE_MODE = 0x0D010108;
// set: no payload (length 0)
inline constexpr std::uint32_t OID_802_11_DISASSOCIATE = 0x0D010115;
// query, set: u32 authentication mode (Ndis802_11Auth*)
inline constexpr std::uint32_t OID_802_11_AUTHENTICATION_MODE = 0x0D010118;
// set: no payload (length 0); results come from OID_802_11_BSSID_LIST
inline constexpr std::uint32_t OID_802_11_BSSID_LIST_SCAN = 0x0D01011A;
// query, set: u32 encryption status (Ndis802_11Encryption*)
inline constexpr std::uint32_t OID_802_11_ENCRYPTION_STATUS = 0x0D01011B;
// set: u32 0, reload the default WEP keys
inline constexpr std::uint32_t OID_802_11_RELOAD_DEFAULTS = 0x0D01011C;
// set: NDIS_802_11_KEY, kNdisKeyFixedLength + key length bytes (BuildNdisKey)
inline constexpr std::uint32_t OID_802_11_ADD_KEY = 0x0D01011D;
// set: NDIS_802_11_REMOVE_KEY (16 bytes)
inline constexpr std::uint32_t OID_802_11_REMOVE_KEY = 0x0D01011E;
// query: NDIS_802_11_NETWORK_TYPE_LIST (20 bytes)
inline constexpr std::uint32_t OID_802_11_NETWORK_TYPES_SUPPORTED = 0x0D010203;
// query: i32 signal level in dBm
inline constexpr std::uint32_t OID_802_11_RSSI = 0x0D010206;
// set: u32 bytes
inline constexpr std::uint32_t OID_802_11_FRAGMENTATION_THRESHOLD = 0x0D010209;
// set: u32 bytes
inline constexpr std::uint32_t OID_802_11_RTS_THRESHOLD = 0x0D01020A;
// set: 8 bytes of rates in 500 kbit/s units, unused bytes 0
inline constexpr std::uint32_t OID_802_11_DESIRED_RATES = 0x0D010210;
// query, set: NDIS_802_11_CONFIGURATION (32 bytes); change the channel as query, edit, set
inline constexpr std::uint32_t OID_802_11_CONFIGURATION = 0x0D010211;
// set: u32 power mode (Ndis802_11PowerMode*)
inline constexpr std::uint32_t OID_802_11_POWER_MODE = 0x0D010216;
// query: NDIS_802_11_BSSID_LIST_EX into the 64 KiB list buffer (walk it with BssidList.h)
inline constexpr std::uint32_t OID_802_11_BSSID_LIST = 0x0D010217;
// query: NDIS_802_11_STATISTICS (176 bytes)
inline constexpr std::uint32_t OID_802_11_STATISTICS = 0x0D020212;
// set: the add-key OID with the set bit already in place, used once for the WPA-None group
// key; payload NDIS_802_11_KEY as for OID_802_11_ADD_KEY
inline constexpr std::uint32_t QU_OID_802_11_SET_ADD_KEY = 0x0D81011D;

// ---- Private OIDs (query 0x0D71xxxx, set 0x0DF1xxxx) ----------------------------------------
// query: QuLinkStatus (16 bytes)
inline constexpr std::uint32_t QU_OID_802_11_QUERY_LINK_STATUS = 0x0D710102;
// query, set: QuHwRegister (12 bytes); a query fills kind and address and receives the value
inline constexpr std::uint32_t QU_OID_802_11_QUERY_HW_REGISTER = 0x0D710105;
inline constexpr std::uint32_t QU_OID_802_11_SET_HW_REGISTER = 0x0DF10105;
// query, set: u32 country region word (CountryRegion* helpers)
inline constexpr std::uint32_t QU_OID_802_11_QUERY_COUNTRY_REGION = 0x0D710107;
inline constexpr std::uint32_t QU_OID_802_11_SET_COUNTRY_REGION = 0x0DF10107;
// query, set: u32 1 radio on, 0 radio off
inline constexpr std::uint32_t QU_OID_802_11_QUERY_RADIO = 0x0D710108;
inline constexpr std::uint32_t QU_OID_802_11_SET_RADIO = 0x0DF10108;
// query, set: QuR17Tuning (4 bytes)
inline constexpr std::uint32_t QU_OID_802_11_QUERY_R17_TUNING = 0x0D710109;
inline constexpr std::uint32_t QU_OID_802_11_SET_R17_TUNING = 0x0DF10109;
// query, set: u32 wireless mode (WirelessMode)
inline constexpr std::uint32_t QU_OID_802_11_QUERY_PHY_MODE = 0x0D71010C;
inline constexpr std::uint32_t QU_OID_802_11_SET_PHY_MODE = 0x0DF1010C;
// query, set: AdvancedConfig (32 bytes); change as query, modify, set
inline constexpr std::uint32_t QU_OID_802_11_QUERY_ADVANCED_CONFIG = 0x0D710111;
inline constexpr std::uint32_t QU_OID_802_11_SET_ADVANCED_CONFIG = 0x0DF10111;
// query, set: i32 percent of full power; -1 = full power (TxPowerPercent)
inline constexpr std::uint32_t QU_OID_802_11_QUERY_TX_POWER_LEVEL = 0x0D710118;
inline constexpr std::uint32_t QU_OID_802_11_SET_TX_POWER_LEVEL = 0x0DF10118;
// query: u32 EEPROM version, shown as two numbers
inline constexpr std::uint32_t QU_OID_802_11_QUERY_EEPROM_VERSION = 0x0D710119;
// query: i32 raw noise level; dBm = raw - 143
inline constexpr std::uint32_t QU_OID_802_11_QUERY_NOISE_LEVEL = 0x0D71011A;
// query: u32 rate index 0-11 (1, 2, 5.5, 11, 6, 9, 12, 18, 24, 36, 48, 54 Mbit/s)
inline constexpr std::uint32_t QU_OID_802_11_QUERY_LAST_RX_RATE = 0x0D71011B;
// query: u32 code 0-10 of the last link event
inline constexpr std::uint32_t QU_OID_802_11_QUERY_EXTRA_INFO = 0x0D71011D;
// query: 4-byte IPv4 address in network order; all zero = none
inline constexpr std::uint32_t QU_OID_802_11_QUERY_AP_IP_ADDRESS = 0x0D71011F;
// query: i32 dBm of the second receive path; a failed query means "not supported", not an error
inline constexpr std::uint32_t QU_OID_802_11_QUERY_RSSI_2 = 0x0D710125;
// query, set: u32 operation mode, 0 station; the soft-AP hand-over sets 1
inline constexpr std::uint32_t QU_OID_802_11_QUERY_OP_MODE = 0x0D710126;
inline constexpr std::uint32_t QU_OID_802_11_SET_OP_MODE = 0x0DF10126;
// query: u32 firmware version, shown as two numbers
inline constexpr std::uint32_t QU_OID_802_11_QUERY_FIRMWARE_VERSION = 0x0D710129;
// set: u32 preamble (QU_PREAMBLE_*)
inline constexpr std::uint32_t QU_OID_802_11_SET_PREAMBLE = 0x0DF10101;
// set: no payload (length 0; callers may pass a zeroed 4-byte buffer)
inline constexpr std::uint32_t QU_OID_802_11_RESET_COUNTERS = 0x0DF10103;
// set: u32 flag, stay constantly awake while on mains power
inline constexpr std::uint32_t QU_OID_802_11_SET_AC_CAM = 0x0DF10104;
// set: LeapAuthInfo (524 bytes)
inline constexpr std::uint32_t QU_OID_802_11_SET_LEAP_AUTH_INFO = 0x0DF1011C;
// set: u32 CCX control bits (QU_CCX_*)
inline constexpr std::uint32_t QU_OID_802_11_SET_CCX_CONTROL = 0x0DF1011E;
// set: QuRfRegisters (20 bytes)
inline constexpr std::uint32_t QU_OID_802_11_SET_RF_REGISTERS = 0x0DF10120;
// set: u32 1 BBP tuning on, 0 off
inline constexpr std::uint32_t QU_OID_802_11_SET_BBP_TUNING = 0x0DF10121;
// set: SupportRates (26 bytes)
inline constexpr std::uint32_t QU_OID_802_11_SET_SUPPORT_RATES = 0x0DF10127;

// ---- Enumerations ---------------------------------------------------------------------------
enum NDIS_802_11_AUTHENTICATION_MODE : std::uint32_t {
    Ndis802_11AuthModeOpen = 0,
    Ndis802_11AuthModeShared = 1,
    Ndis802_11AuthModeAutoSwitch = 2,
    Ndis802_11AuthModeWPA = 3,
    Ndis802_11AuthModeWPAPSK = 4,
    Ndis802_11AuthModeWPANone = 5,
    Ndis802_11AuthModeWPA2 = 6,
    Ndis802_11AuthModeWPA2PSK = 7,
};

enum NDIS_802_11_ENCRYPTION_STATUS : std::uint32_t {
    Ndis802_11WEPEnabled = 0,
    Ndis802_11WEPDisabled = 1,
    Ndis802_11WEPKeyAbsent = 2,
    Ndis802_11WEPNotSupported = 3,
    Ndis802_11Encryption2Enabled = 4,  // TKIP
    Ndis802_11Encryption2KeyAbsent = 5,
    Ndis802_11Encryption3Enabled = 6,  // AES
    Ndis802_11Encryption3KeyAbsent = 7,
};

enum WirelessMode : std::uint32_t {
    PHY_11BG_MIXED = 0,
    PHY_11B = 1,
    PHY_11A = 2,
    PHY_11ABG_MIXED = 3,
    PHY_11G = 4,
};

enum NDIS_802_11_NETWORK_INFRASTRUCTURE : std::uint32_t {
    Ndis802_11IBSS = 0,
    Ndis802_11Infrastructure = 1,
};

enum NDIS_MEDIA_STATE : std::uint32_t {
    NdisMediaStateConnected = 0,
    NdisMediaStateDisconnected = 1,
};

// Entries of OID_802_11_NETWORK_TYPES_SUPPORTED and NetworkTypeInUse.
enum NDIS_802_11_NETWORK_TYPE : std::uint32_t {
    Ndis802_11FH = 0,
    Ndis802_11DS = 1,
    Ndis802_11OFDM5 = 2,
    Ndis802_11OFDM24 = 3,
};

enum NDIS_802_11_POWER_MODE : std::uint32_t {
    Ndis802_11PowerModeCAM = 0,
    Ndis802_11PowerModeMAX_PSP = 1,
    Ndis802_11PowerModeFast_PSP = 2,
};

inline constexpr std::uint32_t QU_PREAMBLE_LONG = 0;
inline constexpr std::uint32_t QU_PREAMBLE_AUTO = 2;
inline constexpr std::uint32_t QU_CCX_20 = 0x1;            // CCX 2.0 on
inline constexpr std::uint32_t QU_CCX_FAST_ROAMING = 0x2;  // fast roaming with LEAP
inline constexpr std::uint32_t QU_HW_REGISTER_MAC = 0;
inline constexpr std::uint32_t QU_HW_REGISTER_BBP = 1;

// KeyIndex bits of NDIS_802_11_KEY.
inline constexpr std::uint32_t NDIS_KEY_INDEX_MASK = 0x000000FF;
inline constexpr std::uint32_t NDIS_KEY_TRANSMIT = 0x80000000;
inline constexpr std::uint32_t NDIS_KEY_PAIRWISE = 0x40000000;
inline constexpr std::uint32_t NDIS_KEY_SET_RSC = 0x20000000;  // KeyRSC holds the receive counter

// ---- Records --------------------------------------------------------------------------------
// Packed: a field may sit at any address, so it is read by value, never bound to a reference
// (std::min<std::uint32_t>(+ssid.SsidLength, ...), not std::min(ssid.SsidLength, ...)).
#pragma pack(push, 1)

inline constexpr std::uint32_t NDIS_802_11_LENGTH_SSID = 32;

struct NDIS_802_11_SSID {
    std::uint32_t SsidLength;                    // bytes used, 0-32
    std::uint8_t Ssid[NDIS_802_11_LENGTH_SSID];  // not terminated; zero beyond SsidLength
};

struct NDIS_802_11_CONFIGURATION_FH {
    std::uint32_t Length;
    std::uint32_t HopPattern;
    std::uint32_t HopSet;
    std::uint32_t DwellTime;
};

struct NDIS_802_11_CONFIGURATION {
    std::uint32_t Length;        // the record's size, 32 bytes
    std::uint32_t BeaconPeriod;  // units of 1024 us
    std::uint32_t ATIMWindow;
    std::uint32_t DSConfig;                 // channel centre frequency in kHz
    NDIS_802_11_CONFIGURATION_FH FHConfig;  // unused
};

// The fixed head of NDIS_802_11_KEY; the key material follows at offset 32. The driver
// interface counts the record as kNdisKeyFixedLength + key length bytes (the head padded to 40
// less the one-byte material placeholder), and Length holds that figure.
struct NDIS_802_11_KEY {
    std::uint32_t Length;
    std::uint32_t KeyIndex;  // bits 0-7 key number; NDIS_KEY_TRANSMIT, NDIS_KEY_PAIRWISE
    std::uint32_t KeyLength;
    std::uint8_t BSSID[6];    // FF-FF-FF-FF-FF-FF for a default or group key
    std::uint8_t Padding[6];  // aligns KeyRSC at 24
    std::uint64_t KeyRSC;     // 0 unless NDIS_KEY_SET_RSC
};
inline constexpr std::uint32_t kNdisKeyMaterialOffset = 32;
inline constexpr std::uint32_t kNdisKeyFixedLength = 39;
inline constexpr std::uint32_t kNdisKeyMaxMaterial = 32;  // WEP 5 or 13, the WPA-None group key 32

struct NDIS_802_11_REMOVE_KEY {
    std::uint32_t Length;    // the record's size, 16 bytes
    std::uint32_t KeyIndex;  // key number 0-3
    std::uint8_t BSSID[6];   // FF-FF-FF-FF-FF-FF
    std::uint8_t Padding[2];
};

// One entry of the BSSID list without its variable IEs, which follow at offset 116 (12 bytes
// of fixed fields, then the information elements). Entries differ in length: advance by Length.
struct NDIS_WLAN_BSSID_EX {
    std::uint32_t Length;
    std::uint8_t MacAddress[6];
    std::uint8_t Reserved[2];
    NDIS_802_11_SSID Ssid;
    std::uint32_t Privacy;
    std::int32_t Rssi;  // dBm
    std::uint32_t NetworkTypeInUse;
    NDIS_802_11_CONFIGURATION Configuration;
    std::uint32_t InfrastructureMode;
    std::uint8_t SupportedRates[16];
    std::uint32_t IELength;
};
inline constexpr std::uint32_t kBssidExIesOffset = 116;
inline constexpr std::uint32_t kBssidExFixedIes = 12;  // timestamp, beacon interval, capability

// The list head; NumberOfItems entries follow at offset 4.
struct NDIS_802_11_BSSID_LIST_EX {
    std::uint32_t NumberOfItems;
};
inline constexpr std::uint32_t kBssidListBufferSize = 65536;

struct NDIS_802_11_STATISTICS {
    std::uint32_t Length;
    std::uint8_t Padding[4];
    std::uint64_t TransmittedFragmentCount;
    std::uint64_t MulticastTransmittedFrameCount;
    std::uint64_t FailedCount;
    std::uint64_t RetryCount;
    std::uint64_t MultipleRetryCount;
    std::uint64_t RTSSuccessCount;
    std::uint64_t RTSFailureCount;
    std::uint64_t ACKFailureCount;
    std::uint64_t FrameDuplicateCount;
    std::uint64_t ReceivedFragmentCount;
    std::uint64_t MulticastReceivedFrameCount;
    std::uint64_t FCSErrorCount;
    std::uint64_t TKIPLocalMICFailures;
    std::uint64_t TKIPICVErrorCount;
    std::uint64_t TKIPCounterMeasuresInvoked;
    std::uint64_t TKIPReplays;
    std::uint64_t CCMPFormatErrors;
    std::uint64_t CCMPReplays;
    std::uint64_t CCMPDecryptErrors;
    std::uint64_t FourWayHandshakeFailures;
    std::uint64_t WEPUndecryptableCount;
};

struct NDIS_802_11_NETWORK_TYPE_LIST {
    std::uint32_t NumberOfItems;
    std::uint32_t NetworkType[4];  // NDIS_802_11_NETWORK_TYPE
};

struct AdvancedConfig {
    std::uint32_t TxBurst;        // 0/1
    std::uint32_t TurboRate;      // 0/1
    std::uint32_t BGProtection;   // 0 automatic, 1 on, 2 off
    std::uint32_t ShortSlotTime;  // 0/1
    std::uint32_t AdhocOfdm;      // 0/1
    std::uint32_t RadioStatus;    // nonzero while the radio is on; read only in practice
    std::uint32_t Reserved[2];    // never interpreted, sent back as read
};

struct SupportRates {
    std::uint8_t SupportedRatesLength;
    std::uint8_t SupportedRates[12];  // 500 kbit/s units, bit 7 = basic rate
    std::uint8_t ExtendedRatesLength;
    std::uint8_t ExtendedRates[12];
};

struct LeapAuthInfo {
    std::uint8_t bEnableLeap;
    std::uint8_t bCckm;  // fast roaming
    std::uint8_t Padding[2];
    std::uint8_t UserName[256];  // not terminated
    std::uint32_t UserNameLength;
    std::uint8_t Password[256];  // not terminated
    std::uint32_t PasswordLength;
};

struct QuLinkStatus {
    std::uint32_t TxRate;          // 500 kbit/s units
    std::uint32_t ChannelQuality;  // raw, about 0-75
    std::uint32_t TxByteCount;     // free-running, wraps
    std::uint32_t RxByteCount;     // free-running, wraps
};

struct QuHwRegister {
    std::uint32_t Kind;  // QU_HW_REGISTER_MAC / QU_HW_REGISTER_BBP
    std::uint32_t Address;
    std::uint32_t Value;
};

struct QuRfRegisters {
    std::uint32_t R1;
    std::uint32_t R2;
    std::uint32_t R3;
    std::uint32_t R4;
    std::uint32_t EnableRfTuning;
};

struct QuR17Tuning {
    std::uint8_t LowerFalseCca;
    std::uint8_t UpperFalseCca;
    std::uint8_t R17Step;
    std::uint8_t R17Max;
};

#pragma pack(pop)

#define ZENTREL_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

static_assert(sizeof(NDIS_802_11_SSID) == 36);
ZENTREL_AT(NDIS_802_11_SSID, SsidLength, 0);
ZENTREL_AT(NDIS_802_11_SSID, Ssid, 4);

static_assert(sizeof(NDIS_802_11_CONFIGURATION) == 32);
ZENTREL_AT(NDIS_802_11_CONFIGURATION, Length, 0);
ZENTREL_AT(NDIS_802_11_CONFIGURATION, BeaconPeriod, 4);
ZENTREL_AT(NDIS_802_11_CONFIGURATION, ATIMWindow, 8);
ZENTREL_AT(NDIS_802_11_CONFIGURATION, DSConfig, 12);
ZENTREL_AT(NDIS_802_11_CONFIGURATION, FHConfig, 16);

static_assert(sizeof(NDIS_802_11_KEY) == kNdisKeyMaterialOffset);
ZENTREL_AT(NDIS_802_11_KEY, Length, 0);
ZENTREL_AT(NDIS_802_11_KEY, KeyIndex, 4);
ZENTREL_AT(NDIS_802_11_KEY, KeyLength, 8);
ZENTREL_AT(NDIS_802_11_KEY, BSSID, 12);
ZENTREL_AT(NDIS_802_11_KEY, KeyRSC, 24);

static_assert(sizeof(NDIS_802_11_REMOVE_KEY) == 16);
ZENTREL_AT(NDIS_802_11_REMOVE_KEY, Length, 0);
ZENTREL_AT(NDIS_802_11_REMOVE_KEY, KeyIndex, 4);
ZENTREL_AT(NDIS_802_11_REMOVE_KEY, BSSID, 8);

static_assert(sizeof(NDIS_WLAN_BSSID_EX) == kBssidExIesOffset);
ZENTREL_AT(NDIS_WLAN_BSSID_EX, Length, 0);
ZENTREL_AT(NDIS_WLAN_BSSID_EX, MacAddress, 4);
ZENTREL_AT(NDIS_WLAN_BSSID_EX, Ssid, 12);
ZENTREL_AT(NDIS_WLAN_BSSID_EX, Privacy, 48);
ZENTREL_AT(NDIS_WLAN_BSSID_EX, Rssi, 52);
ZENTREL_AT(NDIS_WLAN_BSSID_EX, NetworkTypeInUse, 56);
ZENTREL_AT(NDIS_WLAN_BSSID_EX, Configuration, 60);
ZENTREL_AT(NDIS_WLAN_BSSID_EX, InfrastructureMode, 92);
ZENTREL_AT(NDIS_WLAN_BSSID_EX, SupportedRates, 96);
ZENTREL_AT(NDIS_WLAN_BSSID_EX, IELength, 112);
static_assert(sizeof(NDIS_802_11_BSSID_LIST_EX) == 4);

static_assert(sizeof(NDIS_802_11_STATISTICS) == 176);
ZENTREL_AT(NDIS_802_11_STATISTICS, Length, 0);
ZENTREL_AT(NDIS_802_11_STATISTICS, TransmittedFragmentCount, 8);
ZENTREL_AT(NDIS_802_11_STATISTICS, MulticastTransmittedFrameCount, 16);
ZENTREL_AT(NDIS_802_11_STATISTICS, FailedCount, 24);
ZENTREL_AT(NDIS_802_11_STATISTICS, RetryCount, 32);
ZENTREL_AT(NDIS_802_11_STATISTICS, MultipleRetryCount, 40);
ZENTREL_AT(NDIS_802_11_STATISTICS, RTSSuccessCount, 48);
ZENTREL_AT(NDIS_802_11_STATISTICS, RTSFailureCount, 56);
ZENTREL_AT(NDIS_802_11_STATISTICS, ACKFailureCount, 64);
ZENTREL_AT(NDIS_802_11_STATISTICS, FrameDuplicateCount, 72);
ZENTREL_AT(NDIS_802_11_STATISTICS, ReceivedFragmentCount, 80);
ZENTREL_AT(NDIS_802_11_STATISTICS, MulticastReceivedFrameCount, 88);
ZENTREL_AT(NDIS_802_11_STATISTICS, FCSErrorCount, 96);

static_assert(sizeof(NDIS_802_11_NETWORK_TYPE_LIST) == 20);
ZENTREL_AT(NDIS_802_11_NETWORK_TYPE_LIST, NetworkType, 4);

static_assert(sizeof(AdvancedConfig) == 32);
ZENTREL_AT(AdvancedConfig, TxBurst, 0);
ZENTREL_AT(AdvancedConfig, TurboRate, 4);
ZENTREL_AT(AdvancedConfig, BGProtection, 8);
ZENTREL_AT(AdvancedConfig, ShortSlotTime, 12);
ZENTREL_AT(AdvancedConfig, AdhocOfdm, 16);
ZENTREL_AT(AdvancedConfig, RadioStatus, 20);
ZENTREL_AT(AdvancedConfig, Reserved, 24);

static_assert(sizeof(SupportRates) == 26);
ZENTREL_AT(SupportRates, SupportedRatesLength, 0);
ZENTREL_AT(SupportRates, SupportedRates, 1);
ZENTREL_AT(SupportRates, ExtendedRatesLength, 13);
ZENTREL_AT(SupportRates, ExtendedRates, 14);

static_assert(sizeof(LeapAuthInfo) == 524);
ZENTREL_AT(LeapAuthInfo, bEnableLeap, 0);
ZENTREL_AT(LeapAuthInfo, bCckm, 1);
ZENTREL_AT(LeapAuthInfo, UserName, 4);
ZENTREL_AT(LeapAuthInfo, UserNameLength, 260);
ZENTREL_AT(LeapAuthInfo, Password, 264);
ZENTREL_AT(LeapAuthInfo, PasswordLength, 520);

static_assert(sizeof(QuLinkStatus) == 16);
ZENTREL_AT(QuLinkStatus, ChannelQuality, 4);
ZENTREL_AT(QuLinkStatus, TxByteCount, 8);
ZENTREL_AT(QuLinkStatus, RxByteCount, 12);
static_assert(sizeof(QuHwRegister) == 12);
ZENTREL_AT(QuHwRegister, Address, 4);
ZENTREL_AT(QuHwRegister, Value, 8);
static_assert(sizeof(QuRfRegisters) == 20);
ZENTREL_AT(QuRfRegisters, EnableRfTuning, 16);
static_assert(sizeof(QuR17Tuning) == 4);
ZENTREL_AT(QuR17Tuning, R17Max, 3);

#undef ZENTREL_AT

// ---- Helpers --------------------------------------------------------------------------------

// An NDIS_802_11_KEY ready to set: kNdisKeyFixedLength + keyLength bytes, Length holding that
// figure, the key at offset 32, KeyRSC 0, the tail zero. Empty when the key is longer than
// kNdisKeyMaxMaterial or missing. The result holds key material: wipe it after use.
inline std::vector<std::uint8_t> BuildNdisKey(std::uint32_t keyIndex, const std::uint8_t* key,
                                              std::uint32_t keyLength, const std::uint8_t bssid[6]) {
    if (keyLength > kNdisKeyMaxMaterial || (!key && keyLength)) return {};
    std::vector<std::uint8_t> buf(kNdisKeyFixedLength + keyLength, 0);
    NDIS_802_11_KEY head{};
    head.Length = kNdisKeyFixedLength + keyLength;
    head.KeyIndex = keyIndex;
    head.KeyLength = keyLength;
    std::memcpy(head.BSSID, bssid, sizeof head.BSSID);
    std::memcpy(buf.data(), &head, sizeof head);
    if (keyLength) std::memcpy(buf.data() + kNdisKeyMaterialOffset, key, keyLength);
    return buf;
}

// Country region word: bits 0-6 the 2.4 GHz code, bit 7 a flag, bits 8-14 the 5 GHz code,
// bit 15 a flag. A clear flag means the driver took the region from its own settings.
inline constexpr std::uint32_t CountryRegionBg(std::uint32_t word) {
    return word & 0x7F;
}
inline constexpr std::uint32_t CountryRegionA(std::uint32_t word) {
    return (word >> 8) & 0x7F;
}
inline constexpr bool CountryRegionBgFlag(std::uint32_t word) {
    return (word & 0x80) != 0;
}
inline constexpr bool CountryRegionAFlag(std::uint32_t word) {
    return (word & 0x8000) != 0;
}
// The word as the system keeps it: both flags cleared.
inline constexpr std::uint32_t CountryRegionStrip(std::uint32_t word) {
    return word & ~0x8080u;
}
// The word a set carries: the 2.4 GHz code in the low byte, the 5 GHz code in the next.
inline constexpr std::uint32_t CountryRegionWord(std::uint32_t bgCode, std::uint32_t aCode) {
    return (bgCode & 0xFF) | (aCode & 0xFF) << 8;
}

// Stored TX power index 0-6 to the percent sent with QU_OID_802_11_SET_TX_POWER_LEVEL.
inline constexpr std::int32_t TxPowerPercent(int index) {
    constexpr std::int32_t kPercent[] = {-1, 100, 75, 50, 25, 10, 6};
    return index >= 0 && index < 7 ? kPercent[index] : -1;
}
