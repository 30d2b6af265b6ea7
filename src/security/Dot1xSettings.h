#pragma once
// The 802.1X settings of one profile. Field names are the registry value names of the profile
// (the profile editor reads and writes them); the 802.1X sheet edits one record, the security
// page and its dialog twin hold one.
#include <cstdint>
#include <string>

#include "platform/toolkit/ToolkitTypes.h"  // BOOL, UINT
#include "settings/RegText.h"

// EAP methods (AuthenProtocol).
enum Dot1xMethod : int { EAP_PEAP = 0, EAP_TLS = 1, EAP_TTLS = 2, EAP_MD5 = 3 };
// Inner methods (TunnelProtocol); 3 is shown as "EAP-MSCHAP v2" under PEAP.
enum Dot1xInner : int {
    INNER_CHAP = 0,
    INNER_EAP_MD5 = 1,
    INNER_MSCHAP = 2,
    INNER_MSCHAPV2 = 3,
    INNER_PAP = 4,
    INNER_EAP_TLS = 5,
    INNER_GTC = 6,
};
inline constexpr int PASSWORD_MODE_SOFT_TOKEN = 0, PASSWORD_MODE_STATIC = 1;
inline constexpr int NAME_RULE_EXACT = 0, NAME_RULE_DOMAIN = 1;

inline constexpr std::uint32_t kDot1xHashField = 152;  // bytes of a hash field
inline constexpr std::uint32_t kDot1xHashMax = 150;    // bytes a hash may fill
inline constexpr int kDot1xTextMax = 63;               // characters of each text on the sheet

struct Dot1xSettings {
    int AuthenProtocol = EAP_PEAP;
    int TunnelProtocol = INNER_MSCHAPV2;
    int SessionResumption = 0;  // row 0-4: Disabled, Reauthenticate, Roaming, SameSsid, Always
    std::string ID;
    std::string Password;  // MD5-Challenge
    std::string TunnelID;
    std::string TunnelPassword;
    int PasswordMode = PASSWORD_MODE_STATIC;
    int UseClientCert = 0;
    int UseServerCert = 0;
    int IntermediateCert = 0;
    std::string ServerName;
    int NameRule = NAME_RULE_EXACT;
    std::uint32_t ServerCertLen = 0;  // 0: any trusted CA
    std::uint8_t ServerCertData[kDot1xHashField] = {};
    std::uint32_t ClientCertLen = 0;  // 0: none chosen
    std::uint8_t ClientCertData[kDot1xHashField] = {};
};
// Copies are whole records (both hash fields with all their bytes).

// Fills a hash field: the bytes cleared, then at most kDot1xHashMax copied; the length is what
// was copied. A null source clears the field.
void SetCertHash(std::uint32_t& nLen, std::uint8_t (&data)[kDot1xHashField], const std::uint8_t* pHash,
                 std::uint32_t nHashLen);
void ClearCertHash(std::uint32_t& nLen, std::uint8_t (&data)[kDot1xHashField]);
// The bytes a stored length may cover, whatever the length says.
inline std::uint32_t CertHashBytes(std::uint32_t nLen) { return nLen < kDot1xHashMax ? nLen : kDot1xHashMax; }


// The sheet's pages, for the result of a check.
enum Dot1xPageIndex : int { DOT1X_PAGE_AUTH = 0, DOT1X_PAGE_CA_SERVER = 1 };
struct Dot1xCheck {
    UINT nMessage = 0;  // string id of the message; 0: the record is valid
    int nPage = DOT1X_PAGE_AUTH;
    bool bInvalidDomain = false;  // the failure is the domain-name rule
};
// The checks of the sheet's OK, in order; the first failure wins.
Dot1xCheck CheckDot1xSettings(const Dot1xSettings& settings);
