/*
 * Manages the stored station profiles, each a subkey of the Station key below the adapter key. It
 * lists them as display rows, proposes, checks and looks up names, and deletes profiles.
 * Activating one copies its values into the adapter key, which acts as the working copy, and then
 * applies the settings from there. Paths are built from G_strAdapterKey, and while that is empty
 * no key is opened and callers get a failure or an empty result.
 */
#include "settings/ProfileStore.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "adapter/CardSearch.h"
#include "adapter/Conversions.h"
#include "adapter/OidCatalog.h"
#include "app/ActionQueue.h"
#include "platform/registry/RegRules.h"
#include "platform/system/AsciiCase.h"
#include "platform/system/Trace.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"
#include "security/AegisSession.h"
#include "settings/CopyRegValues.h"
#include "settings/ProfileSetting.h"
#include "settings/RegCodes.h"
#include "settings/RegSchema.h"
#include "settings/RegionChannels.h"

namespace reg = zentrel::reg;

int G_bProfileConnect = 0;

namespace {

reg::Status OpenAdapterKey(std::uint32_t access, reg::Key& out) {
    // An empty path would address HKLM itself, so a missing adapter is reported as not found,
    // without a trace.
    if (G_strAdapterKey.empty()) return reg::kNotFound;
    const reg::Status status = reg::openKey(reg::hklm(), G_strAdapterKey, access, out);
    if (status != reg::kSuccess) zentrel::sys::tracef("RegOpenKeyEx '%s' failed\n", G_strAdapterKey.c_str());
    return status;
}

std::string StationPath() {
    return G_strAdapterKey + "\\" + REGSTR_KEY_PROFILE_STATION;
}

reg::Status OpenStation(std::uint32_t access, reg::Key& out) {
    if (G_strAdapterKey.empty()) return reg::kNotFound;
    const reg::Status status = reg::openKey(reg::hklm(), StationPath(), access, out);
    if (status != reg::kSuccess) zentrel::sys::tracef("RegOpenKeyEx '%s' failed\n", StationPath().c_str());
    return status;
}

std::string TextOf(unsigned uId) {
    return uId ? LoadString(uId) : std::string();
}

}  // namespace

// ABG mode asks for both bands, A for 5 GHz only, and the remaining modes for 2.4 GHz only. The
// region word holds a separate region for each band, which the two CountryRegion helpers extract.
std::vector<int> ProfileListChannels() {
    const bool bWith24 = G_enumWirelessMode != WIRELESS_MODE_A;
    const bool bWith5 = G_enumWirelessMode == WIRELESS_MODE_A || G_enumWirelessMode == WIRELESS_MODE_ABG;
    return GetRegionChannels(AdapterFamily, static_cast<int>(CountryRegionBg(G_ulCountryRegion)),
                             static_cast<int>(CountryRegionA(G_ulCountryRegion)), bWith24, bWith5);
}

std::string ChannelCellText(int nChannel) {
    // The three Japanese channels are stored as an offset from G_nJapanChannelBase. If the base
    // were 200, then 208 would read "J8", while 36 stays "36".
    if (nChannel == G_nJapanChannelBase + 8) return "J8";
    if (nChannel == G_nJapanChannelBase + 12) return "J12";
    if (nChannel == G_nJapanChannelBase + 16) return "J16";
    return std::to_string(nChannel);
}

// LEAP replaces the text of the mode. The blank is added even without a suffix, so the cell then
// ends in a space, which matters to code comparing these texts.
std::string AuthenticationCellText(int nAuthMode, int bLeap, int bUse8021xSuffix) {
    const std::string base = bLeap ? LoadString(IDS_AUTH_LEAP) : TextOf(AuthTypeTextId(nAuthMode, 0));
    const std::string suffix = bUse8021xSuffix ? LoadString(IDS_USE_8021X_SUFFIX) : std::string();
    return base + " " + suffix;
}

ProfileListing ReadProfileListing(std::string& strCurProfile, bool bWriteBack) {
    ProfileListing listing;
    // Thousands of small reads: one snapshot instead of one lock each.
    reg::ReadSnapshot snapshot;
    reg::Key adapter;
    if (OpenAdapterKey(reg::kRead, adapter) == reg::kSuccess) reg::readText(adapter, REGSTR_KEY_CURPROFILE, strCurProfile);
    adapter.close();

    reg::Key station;
    // Write access is requested only for a write-back, so a plain listing also works where the
    // registry may only be read.
    if (OpenStation(bWriteBack ? reg::kAllAccess : reg::kRead, station) != reg::kSuccess) return listing;
    listing.bStationKey = true;
    const std::vector<int> channels = ProfileListChannels();

    std::string name;
    // Enumeration goes by position, so no profile key may be added or removed inside this loop.
    // Any status other than success ends it.
    for (std::uint32_t uIndex = 0; reg::enumKey(station, uIndex, name) == reg::kSuccess; ++uIndex) {
        listing.bAnyProfile = true;
        if (name.size() > static_cast<std::size_t>(kProfileNameMax)) name.resize(kProfileNameMax);
        // Both flags are set before the key is opened, so a profile that cannot be opened still
        // counts as present although it gets no row.
        if (zentrel::sys::equalNoCase(name, strCurProfile)) listing.bCurProfileFound = true;
        reg::Key key;
        if (reg::openKey(station, name, bWriteBack ? reg::kAllAccess : reg::kRead, key) != reg::kSuccess) continue;
        reg::KeyValues values;
        // Loads the key's values once; the reads below work on this copy and not on the key.
        values.load(key);
        ProfileRow row;
        row.strName = name;
        int n = 0;
        if (values.readInt(REGSTR_PROFILE_CHANNEL, n)) {
            // With a permitted list of 1 to 11, a stored 13 becomes 1; with an empty list it
            // becomes 0. A profile without a channel value keeps an empty cell.
            if (std::find(channels.begin(), channels.end(), n) == channels.end()) {
                // A channel the region no longer permits: the first permitted one.
                n = channels.empty() ? 0 : channels.front();
                if (bWriteBack) reg::writeInt(key, REGSTR_PROFILE_CHANNEL, n);
                row.strChannel = std::to_string(n);
            } else {
                row.strChannel = ChannelCellText(n);
            }
        }
        values.readText(REGSTR_PROFILE_SSID, row.strSsid);
        int nAuth = 0, bLeap = 0, b8021x = 0;
        if (values.readInt(REGSTR_PROFILE_AUTHEN_TYPE, nAuth)) nAuth = NormalizeAuthType(nAuth);
        // The flags are read only for modes they apply to, so a leftover LEAP flag in a WPA-PSK
        // profile does not change its text.
        if ((nAuth == AUTH_OPEN || nAuth == AUTH_SHARED) && G_bWpaCapable) values.readInt(REGSTR_PROFILE_USE_8021X, b8021x);
        if (nAuth == AUTH_OPEN) values.readInt(REGSTR_LEAP_ENABLED, bLeap);
        row.strAuthentication = AuthenticationCellText(nAuth, bLeap, b8021x != 0);
        if (values.readInt(REGSTR_PROFILE_ENCRYPTION, n)) row.strEncryption = TextOf(EncryptionTextId(n));
        if (values.readInt(REGSTR_NETWORK_TYPE, n)) row.strNetworkType = TextOf(NetworkTypeTextId(n));
        listing.rows.push_back(std::move(row));
    }
    return listing;
}

// Takes the highest number in use and adds one, without filling gaps: PROF1, prof7 and Home give
// PROF8. Names are copied and put in upper case first, so the prefix matches in either case. A
// bare prefix counts as 0.
std::string NewProfileName(const std::vector<std::string>& names) {
    const std::string prefix = LoadString(IDS_PROFILE_PREFIX);
    long long nMax = 0;
    for (std::string name : names) {
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        long long n = 0;
        // The cap keeps a long run of digits from overflowing, and the number plus one still fits
        // a 32-bit int.
        for (std::size_t i = prefix.size(); i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i)
            n = std::min<long long>(n * 10 + (name[i] - '0'), 0x7FFFFFFE);
        nMax = std::max(nMax, n);
    }
    return TrimBlanks(prefix + std::to_string(nMax + 1));
}

// Does not trim, so a name of blanks passes; callers trim first. The length is counted in bytes.
// The cast to unsigned char matters because bytes above 0x7F could otherwise be negative and be
// taken for control characters.
bool IsValidProfileName(std::string_view name) {
    if (name.empty() || name.size() > static_cast<std::size_t>(kProfileNameMax)) return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

int IsProfileNameUnique(std::string_view name) {
    reg::Key station;
    if (OpenStation(reg::kAllAccess, station) != reg::kSuccess) return 2;
    std::string existing;
    for (std::uint32_t uIndex = 0; reg::enumKey(station, uIndex, existing) == reg::kSuccess; ++uIndex) {
        // Shortened as in ReadProfileListing, so the comparison sees the same names as the list.
        if (existing.size() > static_cast<std::size_t>(kProfileNameMax)) existing.resize(kProfileNameMax);
        if (zentrel::sys::equalNoCase(existing, name)) return 0;
    }
    return 1;
}

std::string FindProfileName(std::string_view name) {
    // The store compares names as this does, so the key is looked up, not searched for; a
    // backslash would reach below a profile key, so such a name matches none.
    reg::Key key;
    if (G_strAdapterKey.empty() || name.empty() || name.find('\\') != std::string_view::npos ||
        reg::openKey(reg::hklm(), StationPath() + "\\" + std::string(name), reg::kRead, key) != reg::kSuccess)
        return {};
    // The part after the last backslash is the key's own name, in its stored spelling and not the
    // caller's.
    const std::string& path = key.path();
    return path.substr(path.rfind('\\') + 1);
}

reg::Status OpenProfileKey(std::string_view name, std::uint32_t access, reg::Key& out) {
    // An unusable name is reported like a missing profile, so callers need only one failure path.
    if (G_strAdapterKey.empty() || !IsValidProfileName(name)) return reg::kNotFound;
    return reg::openKey(reg::hklm(), StationPath() + "\\" + std::string(name), access, out);
}

int ActivateStoredProfile(const std::string& name) {
    reg::Key adapter;
    if (OpenAdapterKey(reg::kAllAccess, adapter) != reg::kSuccess) return 0;
    // A failure here is only traced, and the activation goes on.
    if (reg::writeText(adapter, REGSTR_KEY_CURPROFILE, name) != reg::kSuccess)
        zentrel::sys::tracef("RegSetValueEx REGSTR_KEY_CURPROFILE '%s' failed\n", name.c_str());
    reg::Key profile;
    if (OpenProfileKey(name, reg::kAllAccess, profile) != reg::kSuccess) {
        zentrel::sys::tracef("RegOpenKeyEx '%s\\%s' failed\n", StationPath().c_str(), name.c_str());
        return 0;
    }
    {
        // The adapter key never holds half of one profile and half of another.
        reg::Transaction tx(adapter);
        CopyProfileToAdapter(profile, adapter);
        tx.commit();
    }
    // The copy is committed, the keys are closed and both flags are set before SetOidFromReg runs,
    // so it meets the finished state. Its outcome does not affect the return value.
    profile.close();
    adapter.close();
    G_bProfileConnect = 1;
    G_bProfileApplied = 1;
    ProfilePage::SetOidFromReg(FALSE);
    return 1;
}

int DeleteProfileKey(const std::string& name, std::string* pstrFailedKey) {
    reg::Key station;
    if (OpenStation(reg::kAllAccess, station) != reg::kSuccess) {
        if (pstrFailedKey) *pstrFailedKey = StationPath();
        return 0;
    }
    if (!IsValidProfileName(name)) return 1;  // no key of ours can have that name
    // The status is not looked at: 1 is also returned when no such profile exists. The active
    // profile's name in the adapter key is not changed here.
    reg::deleteTree(station, name);
    return 1;
}

int ResetAdapterSettings() {
    reg::Key adapter;
    if (OpenAdapterKey(reg::kAllAccess, adapter) != reg::kSuccess) return 0;
    struct Value {
        const char* name;
        const char* text;
        bool bRequired;
    };
    // Written from top to bottom, numbers as text too. A failed optional value is traced and
    // skipped; a failed required one ends the reset. If the network type fails, for example, the
    // cleared SSID is kept and the later values stay as they were.
    static constexpr Value kValues[] = {
        {REGSTR_PROFILE_SSID, "", true},
        {REGSTR_NETWORK_TYPE, "1", true},
        {REGSTR_PROFILE_AUTHEN_TYPE, "0", true},
        {REGSTR_PROFILE_ENCRYPTION, "1", false},
        {REGSTR_PROFILE_WEPKEY1_TYPE, "", true},
        {REGSTR_PROFILE_WEPKEY2_TYPE, "", true},
        {REGSTR_PROFILE_WEPKEY3_TYPE, "", true},
        {REGSTR_PROFILE_WEPKEY4_TYPE, "", true},
        {REGSTR_KEY_CURPROFILE, "", false},
        {REGSTR_LEAP_ENABLED, "", false},
        {REGSTR_LEAP_USER_NAME, "", false},
        {REGSTR_LEAP_PASSWORD, "", false},
    };
    reg::Transaction tx(adapter);
    for (const Value& v : kValues) {
        if (reg::writeText(adapter, v.name, v.text) == reg::kSuccess) continue;
        // Every name in kValues needs an entry that FindRegValue can find, because pszMacro is
        // read directly from its result.
        zentrel::sys::tracef("RegSetValueEx %s '%s' failed\n", FindRegValue(v.name)->pszMacro, v.text);
        if (v.bRequired) {
            tx.commit();  // what was written stays, as it would without a transaction
            return 0;
        }
    }
    tx.commit();
    return 1;
}
