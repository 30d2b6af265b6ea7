/*
 * Turns the named values of a station profile into a ProfileData, and a ProfileData back into
 * registry values. Reading goes through a source function that yields text by name, so the
 * conversion itself does not touch the registry; ProfileKeySource supplies such a function for an
 * open key. ReadProfileData depends on its order, since some values are interpreted by others read
 * earlier, while WriteProfileData first settles the authentication mode and the encryption code
 * and then walks the schema table.
 */
#include "settings/ProfileData.h"

#include <algorithm>

#include "platform/crypto/Crypto.h"
#include "platform/registry/RegRules.h"
#include "platform/system/Trace.h"
#include "settings/ProfileSecrets.h"
#include "settings/RegCodes.h"
#include "settings/RegSchema.h"
#include "settings/RegText.h"

namespace reg = zentrel::reg;

namespace {


// Both name tables are indexed by key number 0-3, the same index that nKeyFormat, strHexKey and
// strAsciiKey use.
const char* const kWepKeyTypeNames[4] = {REGSTR_PROFILE_WEPKEY1_TYPE, REGSTR_PROFILE_WEPKEY2_TYPE,
                                         REGSTR_PROFILE_WEPKEY3_TYPE, REGSTR_PROFILE_WEPKEY4_TYPE};
const char* const kWepKeyNames[4] = {REGSTR_PROFILE_WEPKEY1, REGSTR_PROFILE_WEPKEY2, REGSTR_PROFILE_WEPKEY3,
                                     REGSTR_PROFILE_WEPKEY4};

// Holds only a reference, so it must not outlive its source. Both readers assign their output only
// on success, and the result tells the caller whether there is a raw number to convert.
struct Reader {
    const ProfileValueSource& source;

    bool Text(const char* name, std::string& out) const {
        auto v = source(name);
        if (!v) {
            zentrel::sys::tracef("RegQueryValueEx '%s' failed\n", name);
            return false;
        }
        out = std::move(*v);
        return true;
    }
    // Numbers are fetched as text first. False means that no value was found; whatever the lenient
    // parse makes of the text is taken as it comes.
    bool Int(const char* name, int& out) const {
        std::string text;
        if (!Text(name, text)) return false;
        out = reg::parseLenientInt(text);
        return true;
    }
};

// A range test: it relies on no other kind of mode having a code between the two ends.
bool IsWpaFamily(int nAuthMode) {
    return nAuthMode >= AUTH_WPA && nAuthMode <= AUTH_WPA2_PSK;
}

}  // namespace

// With copying declared and no move, moving a ProfileData copies it, so each object holds and
// wipes its own strings.
ProfileData::~ProfileData() {
    zentrel::crypto::wipe(strLeapPassword);
    zentrel::crypto::wipe(strWpaPsk);
    zentrel::crypto::wipe(strPassword);
    zentrel::crypto::wipe(strTunnelPassword);
    for (auto& k : strHexKey) zentrel::crypto::wipe(k);
    for (auto& k : strAsciiKey) zentrel::crypto::wipe(k);
}

// The returned function refers to the key without owning it, so the key must stay open and in
// scope for as long as the source is used.
ProfileValueSource ProfileKeySource(const reg::Key& profileKey) {
    return [&profileKey](std::string_view name) -> std::optional<std::string> {
        std::string text;
        if (!ReadProfileText(profileKey, name, text)) return std::nullopt;
        return text;
    };
}

// Order matters in three places: bLeap is read before the encryption value, the key formats before
// the keys, and each certificate's length before its data. bCcx2 and bCckm are not read here and
// are left to the caller.
void ReadProfileData(const ProfileValueSource& source, ProfileData& d) {
    const Reader r{source};
    int n = 0;
    std::string text;
    r.Text(REGSTR_PROFILE_SSID, d.strSsid);
    r.Int(REGSTR_NETWORK_TYPE, d.nNetworkType);
    if (r.Int(REGSTR_PROFILE_CHANNEL, n)) d.strChannel = ChannelToText(n);
    // A stored 2 becomes 1 and anything above it 0; 0 and 1 pass unchanged.
    if (r.Int(REGSTR_PROFILE_PS_MODE, n)) d.nPowerSaveMode = n == 2 ? 1 : n > 2 ? 0 : n;
    r.Int(REGSTR_PROFILE_TX_POWER, d.nTxPower);
    r.Int(REGSTR_PROFILE_ACPOWERCAM, d.bAcPowerCam);
    // A stored 0 is the long preamble, row 1; other codes become row 0. WriteProfileData turns row
    // 1 back into 0 and the rest into 2.
    if (r.Int(REGSTR_PROFILE_PREAMBLE_TYPE, n)) d.nPreamble = n == 0 ? 1 : 0;
    // A threshold is read only while its switch is on; otherwise the member keeps its value. A
    // stored RTS threshold of 3000 is clamped to 2347, and a fragmentation threshold of 100 is
    // raised to 256.
    if (r.Int(REGSTR_PROFILE_USE_RTS, d.bUseRts) && d.bUseRts && r.Int(REGSTR_PROFILE_RTS_THRESH, n))
        d.nRtsThreshold = std::clamp(n, 0, kRtsThresholdMax);
    if (r.Int(REGSTR_PROFILE_USE_FRAG, d.bUseFrag) && d.bUseFrag && r.Int(REGSTR_PROFILE_FRAG_THRESH, n))
        d.nFragThreshold = std::clamp(n, kFragThresholdMin, kFragThresholdMax);
    r.Int(REGSTR_ADHOC_MODE, d.nAdhocMode);
    r.Int(REGSTR_PROFILE_AUTHEN_TYPE, d.nAuthMode);
    r.Int(REGSTR_LEAP_ENABLED, d.bLeap);
    if (r.Int(REGSTR_PROFILE_ENCRYPTION, n)) {
        if (d.bLeap) {
            d.nEncryptIndex = n;
            d.nLeapCipher = n == ENCRYPT_TKIP ? 1 : 0;
            d.b8021x = 0;
        } else {
            // One row serves two pairs: 0 covers no encryption and TKIP, 1 the remaining ciphers.
            // The authentication mode tells which is meant when WriteProfileData reverses this.
            d.nEncryptIndex = (n == ENCRYPT_NONE || n == ENCRYPT_TKIP) ? 0 : 1;
        }
    }
    r.Text(REGSTR_LEAP_USER_NAME, d.strLeapUser);
    r.Text(REGSTR_LEAP_PASSWORD, d.strLeapPassword);
    // Stored key numbers start at 1, the member's at 0: a stored 3 becomes 2, and writing adds the
    // 1 back.
    if (r.Int(REGSTR_PROFILE_WEPKEY_USE, n)) d.nDefaultKey = n - 1;
    for (int i = 0; i < 4; ++i) r.Int(kWepKeyTypeNames[i], d.nKeyFormat[i]);
    r.Text(REGSTR_PROFILE_WPAPSK, d.strWpaPsk);
    for (int i = 0; i < 4; ++i) {
        if (!r.Text(kWepKeyNames[i], text)) continue;
        // Both formats are stored as hexadecimal text, so an ASCII key has to be converted back. A
        // format other than 0 or 1 fills neither array.
        if (d.nKeyFormat[i] == 0)
            d.strHexKey[i] = text;
        else if (d.nKeyFormat[i] == 1)
            d.strAsciiKey[i] = WepHexToAscii(text);
        // The scratch string held a key and is used again for other values, so it is wiped on each
        // pass.
        zentrel::crypto::wipe(text);
    }
    r.Int(REGSTR_PROFILE_USE_8021X, d.b8021x);
    r.Int(REGSTR_PROFILE_AUTHEN_PROTOCOL, d.nAuthenProtocol);
    r.Int(REGSTR_PROFILE_TUNNEL_PROTOCOL, d.nTunnelProtocol);
    r.Text(REGSTR_PROFILE_ID, d.strId);
    r.Text(REGSTR_PROFILE_PASSWORD, d.strPassword);
    r.Text(REGSTR_PROFILE_TUNNEL_ID, d.strTunnelId);
    r.Text(REGSTR_PROFILE_TUNNEL_PASSWORD, d.strTunnelPassword);
    r.Int(REGSTR_PROFILE_SESSION_RESUMPTION, d.nSessionResumption);
    r.Int(REGSTR_PROFILE_PASSWORD_MODE, d.nPasswordMode);
    r.Int(REGSTR_PROFILE_USE_CLIENT_CERT, d.bUseClientCert);
    r.Int(REGSTR_PROFILE_USE_SERVER_CERT, d.bUseServerCert);
    int nClientLen = 0, nServerLen = 0;
    std::vector<std::uint8_t> hash;
    // The hash is replaced only when the length, the data and the conversion all succeed; a
    // failure at any step leaves the member's earlier hash in place.
    if (r.Int(REGSTR_PROFILE_CLIENT_CERT_LEN, nClientLen) && r.Text(REGSTR_PROFILE_CLIENT_CERT_DATA, text) &&
        CertHashFromText(text, nClientLen, hash))
        d.clientCertHash = hash;
    if (r.Int(REGSTR_PROFILE_SERVER_CERT_LEN, nServerLen) && r.Text(REGSTR_PROFILE_SERVER_CERT_DATA, text) &&
        CertHashFromText(text, nServerLen, hash))
        d.serverCertHash = hash;
    r.Text(REGSTR_PROFILE_SERVER_NAME, d.strServerName);
    r.Int(REGSTR_PROFILE_NAME_RULE, d.nNameRule);
    r.Int(REGSTR_PROFILE_INTERMIDIATE_CERT, d.bIntermediateCert);
}

// Changes d as well as the key: the cipher row in nEncryptIndex is replaced by a code, so a second
// call needs the row set again. bCcx2 must be filled in beforehand, since it decides the cipher
// used with LEAP.
int WriteProfileData(const reg::Key& key, ProfileData& d) {
    int nSkipped = 0;
    // The name must come from the schema table, because the failure path looks up its macro there.
    auto put = [&](const char* name, std::string_view text) {
        if (WriteProfileText(key, name, text) != reg::kSuccess) {
            // The trace masks the text of a secret's name.
            zentrel::sys::tracef("RegSetValueEx %s '%.*s' failed\n", FindRegValue(name)->pszMacro,
                                 static_cast<int>(text.size()), text.data());
            ++nSkipped;
        }
    };
    auto putInt = [&](const char* name, int value) { put(name, std::to_string(value)); };

    // The network type decides which WPA modes make sense.
    if (d.nNetworkType == NETWORK_TYPE_ADHOC && d.nAuthMode == AUTH_WPA_PSK) d.nAuthMode = AUTH_WPA_NONE;
    // The mode has to be settled before the encryption code, which depends on it. An ad hoc
    // profile with AUTH_WPA and row 1 becomes open here and therefore stores WEP, not AES.
    if (d.nNetworkType == NETWORK_TYPE_ADHOC && d.nAuthMode == AUTH_WPA) d.nAuthMode = AUTH_OPEN;
    if (d.nNetworkType == NETWORK_TYPE_INFRASTRUCTURE && d.nAuthMode == AUTH_WPA_NONE) d.nAuthMode = AUTH_WPA_PSK;
    if (d.bLeap) {
        d.b8021x = 0;
        // TKIP needs both the adapter's CCX2 bit and cipher 1; any other combination stores WEP.
        // The cipher row plays no part with LEAP.
        d.nEncryptIndex = d.bCcx2 && d.nLeapCipher == 1 ? ENCRYPT_TKIP : ENCRYPT_WEP;
    } else if (IsWpaFamily(d.nAuthMode)) {
        // Row 1 means AES for the WPA modes and WEP for the others; row 0 means TKIP or no
        // encryption.
        d.nEncryptIndex = d.nEncryptIndex == 1 ? ENCRYPT_AES : ENCRYPT_TKIP;
    } else {
        d.nEncryptIndex = d.nEncryptIndex == 1 ? ENCRYPT_WEP : ENCRYPT_NONE;
    }

    // Only the first G_nProfileValueCount table entries are visited. A new profile value therefore
    // needs an entry in that range and a branch here, besides its line in ReadProfileData.
    for (int i = 0; i < G_nProfileValueCount; ++i) {
        // As a string_view the name is compared by content; two plain char pointers would be
        // compared by address.
        const std::string_view name = G_RegValueTable[i].pszName;
        const char* n = G_RegValueTable[i].pszName;
        if (name == REGSTR_PROFILE_SSID) put(n, d.strSsid);
        else if (name == REGSTR_PROFILE_CHANNEL) put(n, ChannelTextToStored(d.strChannel));
        else if (name == REGSTR_NETWORK_TYPE) putInt(n, d.nNetworkType);
        else if (name == REGSTR_PROFILE_PREAMBLE_TYPE) putInt(n, d.nPreamble == 1 ? 0 : 2);
        else if (name == REGSTR_PROFILE_ACPOWERCAM) putInt(n, d.bAcPowerCam);
        else if (name == REGSTR_PROFILE_PS_MODE) putInt(n, d.nPowerSaveMode);
        else if (name == REGSTR_PROFILE_TX_POWER) putInt(n, d.nTxPower);
        else if (name == REGSTR_PROFILE_USE_RTS) putInt(n, d.bUseRts);
        else if (name == REGSTR_PROFILE_RTS_THRESH) putInt(n, d.bUseRts ? d.nRtsThreshold : kRtsThresholdMax);
        else if (name == REGSTR_PROFILE_USE_FRAG) putInt(n, d.bUseFrag);
        else if (name == REGSTR_PROFILE_FRAG_THRESH) putInt(n, d.bUseFrag ? d.nFragThreshold : 0);
        else if (name == REGSTR_ADHOC_MODE) putInt(n, d.nAdhocMode);
        else if (name == REGSTR_PROFILE_AUTHEN_TYPE) putInt(n, d.nAuthMode);
        else if (name == REGSTR_PROFILE_ENCRYPTION) putInt(n, d.nEncryptIndex);
        else if (name == REGSTR_LEAP_ENABLED) putInt(n, d.bLeap);
        else if (name == REGSTR_LEAP_USER_NAME) put(n, d.strLeapUser);
        else if (name == REGSTR_LEAP_PASSWORD) put(n, d.strLeapPassword);
        else if (name == REGSTR_PROFILE_WPAPSK) put(n, d.strWpaPsk);
        else if (name == REGSTR_PROFILE_WEPKEY_USE) putInt(n, d.nDefaultKey + 1);
        else if (name == REGSTR_PROFILE_USE_8021X) putInt(n, d.b8021x);
        else if (name == REGSTR_PROFILE_AUTHEN_PROTOCOL) putInt(n, d.nAuthenProtocol);
        else if (name == REGSTR_PROFILE_TUNNEL_PROTOCOL) putInt(n, d.nTunnelProtocol);
        else if (name == REGSTR_PROFILE_ID) put(n, d.strId);
        else if (name == REGSTR_PROFILE_PASSWORD) put(n, d.strPassword);
        else if (name == REGSTR_PROFILE_TUNNEL_ID) put(n, d.strTunnelId);
        else if (name == REGSTR_PROFILE_TUNNEL_PASSWORD) put(n, d.strTunnelPassword);
        else if (name == REGSTR_PROFILE_SESSION_RESUMPTION) putInt(n, d.nSessionResumption);
        else if (name == REGSTR_PROFILE_PASSWORD_MODE) putInt(n, d.nPasswordMode);
        else if (name == REGSTR_PROFILE_USE_CLIENT_CERT) putInt(n, d.bUseClientCert);
        else if (name == REGSTR_PROFILE_USE_SERVER_CERT) putInt(n, d.bUseServerCert);
        else if (name == REGSTR_PROFILE_CLIENT_CERT_LEN) putInt(n, static_cast<int>(d.clientCertHash.size()));
        else if (name == REGSTR_PROFILE_CLIENT_CERT_DATA) put(n, CertHashToText(d.clientCertHash));
        else if (name == REGSTR_PROFILE_SERVER_CERT_LEN) putInt(n, static_cast<int>(d.serverCertHash.size()));
        else if (name == REGSTR_PROFILE_SERVER_CERT_DATA) put(n, CertHashToText(d.serverCertHash));
        else if (name == REGSTR_PROFILE_SERVER_NAME) put(n, d.strServerName);
        else if (name == REGSTR_PROFILE_NAME_RULE) putInt(n, d.nNameRule);
        else if (name == REGSTR_PROFILE_INTERMIDIATE_CERT) putInt(n, d.bIntermediateCert);
        else {
            // The WEP names are matched by key number. A name that fits none of them either is
            // passed over and does not count as skipped.
            for (int k = 0; k < 4; ++k) {
                if (name == kWepKeyTypeNames[k]) putInt(n, d.nKeyFormat[k]);
                if (name != kWepKeyNames[k]) continue;
                if (d.nKeyFormat[k] != 1) {
                    put(n, d.strHexKey[k]);
                } else {
                    // At most 13 characters are converted, the length of a 104-bit WEP key, so a
                    // text of 15 loses its last two. An empty key is stored as empty text without
                    // a conversion.
                    std::string hex = d.strAsciiKey[k].empty() ? std::string()
                                                               : WepAsciiToHex(std::string_view(d.strAsciiKey[k]).substr(0, 13));
                    put(n, hex);
                    // This is a further copy of the key, which the destructor of d does not reach.
                    zentrel::crypto::wipe(hex);
                }
            }
        }
    }
    return nSkipped;
}
