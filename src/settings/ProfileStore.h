#pragma once
// The stored station profiles below the adapter key: listing them as the profile list shows
// them, activating, deleting, the no-profile reset, name rules, and the .reg exchange of one
// profile for the command line. Shared by the profile list page and the agent's requests.
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"
#include "settings/ProfileData.h"
#include "settings/RegText.h"

// 1 when the last connection was made by activating a profile (the site survey page reads it).
extern int G_bProfileConnect;

// One row of the profile list: the six cell texts (the channel before "Auto" replaces it).
struct ProfileRow {
    std::string strName, strSsid, strChannel, strAuthentication, strEncryption, strNetworkType;
};

struct ProfileListing {
    bool bStationKey = false;       // "Profile\Station" could be opened
    bool bAnyProfile = false;       // at least one sub-key was enumerated
    bool bCurProfileFound = false;  // one name matched the active profile's
    std::vector<ProfileRow> rows;
};

// The channels a stored profile may name: the region lists of the driver's region word, by the
// wireless mode.
std::vector<int> ProfileListChannels();
// "J8", "J12", "J16" or the number.
std::string ChannelCellText(int nChannel);
// The authentication cell: "LEAP" or the mode's text, then a blank and "- Use 802.1X" when asked.
std::string AuthenticationCellText(int nAuthMode, int bLeap, int bUse8021xSuffix);

// FillProfileList's walk. "CurProfile" replaces strCurProfile when it can be read. A stored
// channel outside the permitted list becomes the list's first one, written back when
// bWriteBack is set.
ProfileListing ReadProfileListing(std::string& strCurProfile, bool bWriteBack);

// "PROF" and one more than the largest number that follows "PROF" in the names.
std::string NewProfileName(const std::vector<std::string>& names);

// A name the store can keep as one key below "Profile\Station": 1-32 characters after trimming,
// no backslash (which would name a nested key) and no control character.
bool IsValidProfileName(std::string_view trimmedName);

// 0: a profile of that name exists (case ignored); 1: none; 2: "Profile\Station" cannot be opened.
int IsProfileNameUnique(std::string_view name);
// The stored name of a profile whose name matches (case ignored); empty when none.
std::string FindProfileName(std::string_view name);

// Writes "CurProfile", copies the profile into the adapter key (secrets as plain text), sets
// G_bProfileConnect and G_bProfileApplied, and applies it. 1 done, 0 failed.
int ActivateStoredProfile(const std::string& name);
// Deletes the profile's key with everything below it. 1 done; 0 when "Profile\Station" cannot be
// opened (*pstrFailedKey then names it).
int DeleteProfileKey(const std::string& name, std::string* pstrFailedKey = nullptr);
// The no-profile settings in the adapter key: no SSID, infrastructure, open, no encryption,
// no key types, no active profile, no LEAP. 1 done, 0 failed.
int ResetAdapterSettings();

// Opens "Profile\Station\" + name below the adapter key.
zentrel::reg::Status OpenProfileKey(std::string_view name, std::uint32_t access, zentrel::reg::Key& out);
