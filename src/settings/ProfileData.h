#pragma once
// One station profile in the form the profile editor's pages hold it (list rows, texts as typed),
// and the rules that turn a profile key's values into that form and back. The editor copies its
// pages' members into a ProfileData and out again; the command line's import writes through the
// same rules.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"

inline constexpr int kProfileNameMax = 32;
inline constexpr int kProfileSsidMax = 32;
inline constexpr int kRtsThresholdMax = 2347;
inline constexpr int kFragThresholdMin = 256;
inline constexpr int kFragThresholdMax = 2346;

struct ProfileData {
    // The configuration page.
    std::string strProfileName;
    std::string strSsid;
    std::string strChannel = "-1";  // "J8", "J12", "J16" or decimal
    int nNetworkType = 1;           // 0 ad hoc, 1 infrastructure
    int nPreamble = 0;              // row: 0 "Auto", 1 "Long Preamble"
    int bAcPowerCam = 0;
    int nPowerSaveMode = 0;  // 0 CAM, 1 power saving
    int nTxPower = 0;
    int bUseRts = 0;
    int nRtsThreshold = kRtsThresholdMax;
    int bUseFrag = 0;
    int nFragThreshold = kFragThresholdMax;
    int nAdhocMode = -1;  // "AdhocOfdm" code

    // The security page.
    int nAuthMode = 0;       // NDIS authentication mode
    int nEncryptIndex = 0;   // cipher row; after WriteProfileData the stored encryption code
    int bLeap = 0;
    int nLeapCipher = 0;     // 0 WEP, 1 TKIP
    int b8021x = 0;
    int bCcx2 = 0;           // not stored in the profile: the adapter's "CCX2Control" bit 0
    int bCckm = 0;           // and bit 1
    std::string strLeapUser;
    std::string strLeapPassword;
    std::string strWpaPsk;
    int nDefaultKey = 0;               // key number 0-3
    int nKeyFormat[4] = {0, 0, 0, 0};  // 0 hexadecimal, 1 ASCII
    std::string strHexKey[4];
    std::string strAsciiKey[4];

    // The 802.1X record.
    int nAuthenProtocol = 0;
    int nTunnelProtocol = 3;
    int nSessionResumption = 0;
    int nPasswordMode = 1;
    int bUseClientCert = 0;
    int bUseServerCert = 0;
    int bIntermediateCert = 0;
    int nNameRule = 0;
    std::string strId, strPassword, strTunnelId, strTunnelPassword, strServerName;
    std::vector<std::uint8_t> clientCertHash;
    std::vector<std::uint8_t> serverCertHash;

    ProfileData() = default;
    ProfileData(const ProfileData&) = default;
    ProfileData& operator=(const ProfileData&) = default;
    // Secrets do not linger in freed memory.
    ~ProfileData();
};

// A value of a profile by name: its text (a secret already unprotected), or nothing when it
// cannot be read.
using ProfileValueSource = std::function<std::optional<std::string>(std::string_view name)>;

// The values of an open profile key, by the reading rules (secrets unprotected).
ProfileValueSource ProfileKeySource(const zentrel::reg::Key& profileKey);

// ReadProfile's conversion: every value that can be read, in the editor's order, into `data`; a
// value that cannot be read leaves its member as it is.
void ReadProfileData(const ProfileValueSource& source, ProfileData& data);

// WriteProfile's conversion into an open profile key, in the schema's order: the authentication
// mode is adjusted to the network type, the encryption code computed into nEncryptIndex (and
// b8021x cleared with LEAP), secrets stored protected. A value that cannot be written is
// skipped; the count of skipped values is returned.
int WriteProfileData(const zentrel::reg::Key& profileKey, ProfileData& data);
