/*
 * Turns a surveyed network and the user's security answer into settings. PreselectSurveySecurity
 * picks the dialog's starting rows from the network's authentication kind and cipher text.
 * BuildSurveyJoinRecord then converts the edited answer into an allocated ProfileSetting for the
 * action queue, while BuildSurveyNewProfile makes plain starting values for the add-profile path.
 * The preselection and the new profile both replace WPA2 with WPA on systems that do not offer it,
 * so the two mappings should be changed together.
 */
#include "ui/SurveyJoin.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "adapter/Conversions.h"
#include "app/ActionQueue.h"
#include "app/OsFacts.h"
#include "platform/crypto/Crypto.h"
#include "security/AegisSession.h"
#include "settings/ProfileSetting.h"
#include "settings/RegCodes.h"

namespace {

constexpr std::uint32_t kRtsOff = 2347;
constexpr std::uint32_t kPreambleAuto = 2;
// The top bit of an NDIS key index marks the key used for transmitting.
constexpr std::uint32_t kTransmitKey = 0x80000000;
constexpr std::uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};


// Windows 2000, XP, XP x64 and later workstations offer WPA2.
bool OsOffersWpa2() {
    return G_enumOsVersion == OS_WIN2000 || G_enumOsVersion == OS_WINXP || G_enumOsVersion == OS_WINXP64 ||
           G_enumOsVersion == OS_LATER_WORKSTATION;
}

// Zero-fills the field and copies at most size - 1 bytes, so the result is terminated and a longer
// text is cut. The size must be at least 1.
void CopyText(char* dst, std::size_t size, const std::string& src) {
    std::memset(dst, 0, size);
    std::memcpy(dst, src.data(), std::min(src.size(), size - 1));
}

void CopyHash(std::uint32_t& length, std::uint8_t* dst, const std::vector<std::uint8_t>& src) {
    // A hash longer than the field is cut, and the stored length is the number of bytes really
    // copied.
    const std::size_t n = std::min<std::size_t>(src.size(), kCertHashSize);
    length = static_cast<std::uint32_t>(n);
    std::memcpy(dst, src.data(), n);
}

// A key block for the record: NDIS_802_11_KEY with the key at byte 32.
std::uint8_t* KeyBlock(std::uint32_t keyIndex, const std::uint8_t* material, std::uint32_t length) {
    // Both the allocation request and the Length member use this size, and callers store the same
    // sum as the key's size in the record.
    const std::uint32_t size = kNdisKeyFixedLength + length;
    std::uint8_t* p = AllocProfileKeyBlock(size);
    NDIS_802_11_KEY head{};
    head.Length = size;
    head.KeyIndex = keyIndex;
    head.KeyLength = length;
    std::memcpy(head.BSSID, kBroadcast, sizeof head.BSSID);
    // The header copy stops at the key's offset, so structure padding beyond it cannot spill into
    // the key area, whatever the size of NDIS_802_11_KEY.
    std::memcpy(p, &head, std::min<std::size_t>(sizeof head, kNdisKeyMaterialOffset));
    std::memcpy(p + kNdisKeyMaterialOffset, material, length);
    return p;
}

void CopyDot1x(ProfileSetting& p, const SurveyDot1x& d) {
    p.Use8021X = 1;
    p.AuthenProtocol = d.AuthenProtocol;
    p.TunnelProtocol = d.TunnelProtocol;
    p.SessionResumption = d.SessionResumption;
    CopyText(p.ID, sizeof p.ID, d.strIdentity);
    CopyText(p.Password, sizeof p.Password, d.strPassword);
    CopyText(p.TunnelID, sizeof p.TunnelID, d.strTunnelId);
    CopyText(p.TunnelPassword, sizeof p.TunnelPassword, d.strTunnelPassword);
    p.PasswordMode = d.PasswordMode;
    p.UseClientCert = d.UseClientCert;
    // The certificate fields are filled only when their flag is set; otherwise they stay as the
    // record's allocation left them. The flags themselves are copied in both cases.
    if (d.UseClientCert) CopyHash(p.ClientCertLen, p.ClientCertData, d.ClientCert);
    p.UseServerCert = d.UseServerCert;
    if (d.UseServerCert) {
        p.IntermediateCert = d.IntermediateCert;
        p.NameRule = d.NameRule;
        CopyText(p.ServerName, sizeof p.ServerName, d.strServerName);
        CopyHash(p.ServerCertLen, p.ServerCertData, d.ServerCert);
    }
}

}  // namespace

SurveySecurityAnswer::~SurveySecurityAnswer() {
    zentrel::crypto::wipe(strLeapPassword);
    zentrel::crypto::wipe(strWpaPsk);
    zentrel::crypto::wipe(dot1x.strPassword);
    zentrel::crypto::wipe(dot1x.strTunnelPassword);
    // The WEP keys lie in one contiguous array, so a single wipe covers all of them, including
    // unused slots.
    zentrel::crypto::wipe({&WepKey[0][0], sizeof WepKey});
}

// Expects a kind from SurveyAuthKind and writes only the two index fields. For example, kind 4
// with a "TKIP" cell gives the WPA2 row and cipher row 0, or the WPA row where the system lacks
// WPA2.
void PreselectSurveySecurity(int nKind, const std::string& cipherCell, SurveySecurityAnswer& a) {
    switch (nKind) {
        case 1:
            a.nAuthIndex = SURVEY_AUTH_WPA;
            break;
        case 2:
            a.nAuthIndex = SURVEY_AUTH_WPA_PSK;
            break;
        case 3:
            // One row index serves two meanings: BuildSurveyJoinRecord reads it as LEAP in an
            // infrastructure network and as WPA-None in an ad hoc one.
            a.nAuthIndex = SURVEY_AUTH_LEAP_OR_WPA_NONE;
            break;
        case 4:
            a.nAuthIndex = OsOffersWpa2() ? SURVEY_AUTH_WPA2 : SURVEY_AUTH_WPA;
            break;
        case 5:
            a.nAuthIndex = OsOffersWpa2() ? SURVEY_AUTH_WPA2_PSK : SURVEY_AUTH_WPA_PSK;
            break;
        default:
            // Other kinds leave nAuthIndex as the caller set it. Returning here also skips the
            // cipher choice below, which would read the cell as a WPA cipher.
            a.nEncryptIndex = 1;  // "WEP"
            return;
    }
    // A network that offers only TKIP keeps the first cipher row; any AES takes the second.
    a.nEncryptIndex = strcasecmp(cipherCell.c_str(), "TKIP") == 0 ? 0 : 1;
}

// Without an answer the record describes an open, unencrypted network. The caller receives the
// record and the key blocks attached to it, and has to pass it on or free it.
ProfileSetting* BuildSurveyJoinRecord(const SurveyJoinTarget& target, const SurveySecurityAnswer* answer) {
    const NDIS_WLAN_BSSID_EX& e = target.head;
    ProfileSetting* pRec = AllocProfileSetting();
    ProfileSetting& p = *pRec;
    p.bSetAdvance = 0;
    p.AcPowerCam = 0;
    p.PowerSaveMode = 0;
    p.RtsThreshold = kRtsOff;
    p.FragThreshold = 0;
    p.PreambleType = kPreambleAuto;
    p.NetworkType = e.InfrastructureMode;
    p.LeapAuthInfo.bEnableLeap = 0;
    p.TxPower = 0;
    p.AdhocChannelFreq = e.Configuration.DSConfig;
    // These defaults stand when there is no answer; with an answer, each branch below sets both
    // values.
    std::uint32_t auth = Ndis802_11AuthModeOpen, encryption = Ndis802_11WEPDisabled;

    // A typed name replaces the empty one of a hidden network, both in the record and in the
    // WPA-None key derivation.
    const bool bTyped = target.typedSsid.SsidLength != 0;
    const NDIS_802_11_SSID& ssid = bTyped ? target.typedSsid : e.Ssid;

    if (answer) {
        const SurveySecurityAnswer& a = *answer;
        const bool bInfra = p.NetworkType == Ndis802_11Infrastructure;
        const int row = a.nAuthIndex;
        const bool bAes = a.nEncryptIndex != 0;
        bool bDone = false;
        // 802.1X: WPA and WPA2 in infrastructure, or Open and Shared with 802.1X on.
        const bool bWpaEap = bInfra && (row == SURVEY_AUTH_WPA || row == SURVEY_AUTH_WPA2);
        // Open or Shared with 802.1X takes the credentials here but leaves bDone false, so the
        // branches below still choose its encryption and copy any WEP keys. WPA and WPA2 are
        // finished at this point.
        if (G_bWpaCapable && (bWpaEap || ((row == SURVEY_AUTH_OPEN || row == SURVEY_AUTH_SHARED) && a.b8021x))) {
            CopyDot1x(p, a.dot1x);
            if (bWpaEap) {
                auth = row == SURVEY_AUTH_WPA ? Ndis802_11AuthModeWPA : Ndis802_11AuthModeWPA2;
                encryption = bAes ? Ndis802_11Encryption3Enabled : Ndis802_11Encryption2Enabled;
                bDone = true;
            }
        }
        if (bDone) {
        } else if (bInfra && row == SURVEY_AUTH_LEAP_OR_WPA_NONE) {
            auth = Ndis802_11AuthModeOpen;
            // WEP is the normal cipher for LEAP; Encryption2 needs both the CCX2 option and cipher
            // choice 1.
            encryption = (a.bCcx2 && a.nLeapCipher == 1) ? Ndis802_11Encryption2Enabled : Ndis802_11WEPEnabled;
            LeapAuthInfo& leap = p.LeapAuthInfo;
            leap.bEnableLeap = 1;
            leap.bCckm = a.bCckm ? 1 : 0;
            // The name and password may fill their fields completely with no terminator, so
            // readers must go by the stored lengths.
            const std::size_t nUser = std::min(a.strLeapUser.size(), sizeof leap.UserName);
            std::memcpy(leap.UserName, a.strLeapUser.data(), nUser);
            leap.UserNameLength = static_cast<std::uint32_t>(nUser);
            const std::size_t nPassword = std::min(a.strLeapPassword.size(), sizeof leap.Password);
            std::memcpy(leap.Password, a.strLeapPassword.data(), nPassword);
            leap.PasswordLength = static_cast<std::uint32_t>(nPassword);
        } else if ((bInfra && (row == SURVEY_AUTH_WPA_PSK || row == SURVEY_AUTH_WPA2_PSK)) ||
                   (!bInfra && row == SURVEY_AUTH_LEAP_OR_WPA_NONE)) {
            if (e.InfrastructureMode == Ndis802_11Infrastructure) {
                auth = row == SURVEY_AUTH_WPA2_PSK ? Ndis802_11AuthModeWPA2PSK : Ndis802_11AuthModeWPAPSK;
                // Infrastructure networks get the passphrase as typed, with its length; no key is
                // derived from it here.
                const std::size_t n = std::min<std::size_t>(a.strWpaPsk.size(), kWpaPassphraseSize);
                std::memcpy(p.WpaPassphrase, a.strWpaPsk.data(), n);
                p.WpaPassphraseLen = static_cast<std::uint32_t>(n);
            } else {
                // WPA-None: the group key itself, 64 hexadecimal digits or the passphrase's hash.
                auth = Ndis802_11AuthModeWPANone;
                std::uint8_t key[32] = {};
                // 64 digits at two per byte give exactly the 32 key bytes. Any other length is
                // hashed together with the SSID, so the same passphrase gives different keys on
                // differently named networks.
                if (a.strWpaPsk.size() == 64)
                    HexToBytes(a.strWpaPsk, key, sizeof key);
                else
                    PasswordHash(a.strWpaPsk, ssid.Ssid, std::min<std::uint32_t>(+ssid.SsidLength, 32), key);
                p.pWpaNoneKey = KeyBlock(kTransmitKey, key, sizeof key);
                p.WpaNoneKeySize = kWpaNoneKeyBlockSize;
                // The key block holds its own copy by now, so the one on the stack can be cleared.
                zentrel::crypto::wipe({key, sizeof key});
            }
            encryption = bAes ? Ndis802_11Encryption3Enabled : Ndis802_11Encryption2Enabled;
        } else if (row == SURVEY_AUTH_SHARED || (row == SURVEY_AUTH_OPEN && a.nEncryptIndex == 1)) {
            auth = row == SURVEY_AUTH_SHARED ? Ndis802_11AuthModeShared : Ndis802_11AuthModeOpen;
            encryption = a.nEncryptIndex == 0 ? Ndis802_11WEPDisabled : Ndis802_11WEPEnabled;
            for (int n = 0; n < 4; ++n) {
                const std::uint32_t length = std::min<std::uint32_t>(a.WepKeyLength[n], kSurveyWepKeyField);
                // Empty slots get no block, so their pointers stay as allocated.
                if (!length) continue;
                // Slots count from 0. With nDefaultKey 2, slot 2 gets 0x80000002 and slot 1 plain
                // 1.
                const std::uint32_t index = static_cast<std::uint32_t>(n) | (n == a.nDefaultKey ? kTransmitKey : 0);
                p.WepKey[n].pWepKey = KeyBlock(index, a.WepKey[n], length);
                p.WepKey[n].WepKeySize = kNdisKeyFixedLength + length;
            }
        } else {
            auth = Ndis802_11AuthModeOpen;
            encryption = Ndis802_11WEPDisabled;
        }
    }

    p.AuthMode = auth;
    p.EncryptionStatus = encryption;
    p.bDisassociate = 1;

    // Ad hoc networks and typed SSIDs are joined by name, visible access points by BSSID.
    p.Ssid = ssid;
    // A typed name belongs to an entry that announced none, so the record carries the name and
    // leaves the BSSID unused. The page's join flags follow the same split.
    if (e.InfrastructureMode != Ndis802_11Infrastructure || bTyped) {
        p.bUseBssid = 0;
    } else {
        p.bUseBssid = 1;
        std::memcpy(p.Bssid, e.MacAddress, sizeof p.Bssid);
    }
    return pRec;
}

SurveyNewProfile BuildSurveyNewProfile(const NDIS_WLAN_BSSID_EX& head, int nKind, const std::string& cipherCell) {
    SurveyNewProfile n;
    // Copies by length and not up to a zero byte, because an SSID is not terminated. The length is
    // limited to the field in case the entry reports more.
    n.strSsid.assign(reinterpret_cast<const char*>(head.Ssid.Ssid),
                     std::min<std::uint32_t>(+head.Ssid.SsidLength, NDIS_802_11_LENGTH_SSID));
    n.nNetworkType = static_cast<int>(head.InfrastructureMode);
    n.nChannel = ChannelFromFrequency(head.Configuration.DSConfig);
    // A frequency outside the channel table falls back to the table's first channel, so the
    // profile still gets a valid entry.
    if (n.nChannel == NO_CHANNEL) n.nChannel = G_ChannelFreqTable[0].nChannel;
    // Holds for kinds outside 1 to 5, where the privacy bit is the only sign of encryption; the
    // WPA kinds replace it below.
    n.nEncryption = head.Privacy ? Ndis802_11WEPEnabled : Ndis802_11WEPDisabled;
    n.nAuth = Ndis802_11AuthModeOpen;
    const bool bWpa2 = OsOffersWpa2();
    switch (nKind) {
        case 1:
            n.nAuth = Ndis802_11AuthModeWPA;
            break;
        case 2:
            n.nAuth = Ndis802_11AuthModeWPAPSK;
            break;
        case 3:
            n.nAuth = Ndis802_11AuthModeWPANone;
            break;
        case 4:
            n.nAuth = bWpa2 ? Ndis802_11AuthModeWPA2 : Ndis802_11AuthModeWPA;
            break;
        case 5:
            n.nAuth = bWpa2 ? Ndis802_11AuthModeWPA2PSK : Ndis802_11AuthModeWPAPSK;
            break;
        default:
            return n;
    }
    // Unlike the preselection, this looks for "AES" anywhere in the cell and is case-sensitive. A
    // cell naming both ciphers gives Encryption3, and one without "AES" gives Encryption2.
    n.nEncryption = cipherCell.find("AES") != std::string::npos ? Ndis802_11Encryption3Enabled
                                                                : Ndis802_11Encryption2Enabled;
    return n;
}
