#pragma once
// Joining a surveyed network: what the security dialog answered, turned into the profile record
// the agent's queue applies. Shared by the site survey page's Connect and the agent's "join".
#include <cstdint>
#include <string>
#include <vector>

#include "adapter/OidCatalog.h"

struct ProfileSetting;

// The security dialog's rows (its result is rows, not NDIS codes).
enum SurveyAuthRow : int {
    SURVEY_AUTH_OPEN = 0,
    SURVEY_AUTH_SHARED = 1,
    SURVEY_AUTH_LEAP_OR_WPA_NONE = 2,  // LEAP in infrastructure, WPA-None in ad hoc
    SURVEY_AUTH_WPA = 3,
    SURVEY_AUTH_WPA_PSK = 4,
    SURVEY_AUTH_WPA2 = 5,
    SURVEY_AUTH_WPA2_PSK = 6,
};

inline constexpr int kSurveyWepKeyField = 14;

// The 802.1X settings the record carries.
struct SurveyDot1x {
    std::uint32_t AuthenProtocol = 0, TunnelProtocol = 0, SessionResumption = 0, PasswordMode = 0;
    std::uint32_t UseClientCert = 0, UseServerCert = 0, IntermediateCert = 0, NameRule = 0;
    std::string strIdentity, strPassword, strTunnelId, strTunnelPassword, strServerName;
    std::vector<std::uint8_t> ClientCert, ServerCert;  // certificate hashes
};

// What the security dialog holds when it closes with OK. Secrets are wiped by the destructor.
struct SurveySecurityAnswer {
    int nNetworkType = 1;  // set before the dialog opens: the entry's infrastructure mode
    int nAuthIndex = 0;
    int nEncryptIndex = 0;
    int b8021x = 0;
    SurveyDot1x dot1x;
    int bCcx2 = 0, bCckm = 0;
    int nLeapCipher = 0;  // 0 WEP, 1 TKIP
    std::string strLeapUser, strLeapPassword;
    std::string strWpaPsk;
    // The dialog's WEP key block: four 14-byte fields and their lengths (0: no key).
    std::uint8_t WepKey[4][kSurveyWepKeyField] = {};
    std::uint8_t WepKeyLength[4] = {};
    int nDefaultKey = 0;

    SurveySecurityAnswer() = default;
    SurveySecurityAnswer(const SurveySecurityAnswer&) = default;
    SurveySecurityAnswer& operator=(const SurveySecurityAnswer&) = default;
    ~SurveySecurityAnswer();
};

// The network being joined, as the survey entry gives it.
struct SurveyJoinTarget {
    NDIS_WLAN_BSSID_EX head{};  // SSID, BSSID, privacy, infrastructure mode, DSConfig
    // The SSID the user typed for a hidden network; SsidLength 0 when none.
    NDIS_802_11_SSID typedSsid{};
};

// The dialog's preselection for a network of authentication kind `nKind` (SurveyAuthKind) whose
// cipher cell is `cipherCell`.
void PreselectSurveySecurity(int nKind, const std::string& cipherCell, SurveySecurityAnswer& answer);

// Builds the record (zero-filled, then the steps of a join): thresholds and defaults, the
// security from `answer` (null: an open network without the dialog), the disassociate flag and
// the join by BSSID (visible infrastructure network) or by SSID (ad hoc, or a typed SSID).
// The caller owns the result.
ProfileSetting* BuildSurveyJoinRecord(const SurveyJoinTarget& target, const SurveySecurityAnswer* answer);

// What Add to Profile proposes for a surveyed network: the profile page's AddProfile arguments.
struct SurveyNewProfile {
    std::string strSsid;
    int nEncryption = 1;  // NDIS encryption status
    int nAuth = 0;        // NDIS authentication mode
    int nNetworkType = 1;
    int nChannel = 1;  // the table's first channel when the frequency has none
};
// From the entry, its authentication kind (SurveyAuthKind) and its cipher cell.
SurveyNewProfile BuildSurveyNewProfile(const NDIS_WLAN_BSSID_EX& head, int nKind, const std::string& cipherCell);
