#pragma once
// What the agent writes to the connection journal (log/events.jsonl): changes it sees on its own
// ticks, its link watch and in its action queue. No secret is ever written.
#include <cstdint>

#include "adapter/OidCatalog.h"

struct ProfileSetting;

// The monitor tick's view: adapter presence, the association and its signal, the WEP check and
// the controlling utility. Events are written for what changed since the last tick.
struct JournalTickView {
    bool bDevice = false;
    bool bAssociated = false;
    NDIS_802_11_SSID Ssid{};
    std::uint8_t Bssid[6]{};
    int nSignalPercent = -1;
    bool bWepError = false;
    int nConfigTool = 0;
    bool bRadioOn = true;
    bool bAuthPending = false;  // the supplicant runs and has not authenticated yet
    int nChannel = 0;           // the association's channel as the driver reports it; 0 unknown
};
void JournalTick(const JournalTickView& view);
// Whether the journal already knows this link (or its absence): a view of it would add nothing
// about the association.
bool JournalKnowsLink(bool bAssociated, const std::uint8_t* pBssid);
// A link seen since the last settings were sent: the one they made (or kept).
bool JournalLinkSettled();
// A scan's results were read into the list buffer.
void JournalScanRead(const void* pList, std::uint32_t ulSize);
// The channel of `bssid` in the last scan read; 0 when that scan did not hear it.
int JournalScanChannel(const std::uint8_t bssid[6]);
// A profile (from the stored settings, the profile page or the site survey) was applied.
void JournalProfileApplied(const ProfileSetting& profile);
// A bare SSID or BSSID join was sent.
void JournalJoin(const NDIS_802_11_SSID* pSsid, const std::uint8_t* pBssid);
// The adapter went to the soft access-point tool.
void JournalApHandOff();
// The security kind of a profile as words ("WPA2-PSK", "WEP", "open", "802.1X (PEAP)", ...).
const char* JournalSecurityKind(const ProfileSetting& profile);
// Forgets what was seen (a new agent, or a test's new machine).
void JournalReset();
