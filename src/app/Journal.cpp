/*
 * Turns successive readings of the adapter and its link into journal events by comparing each
 * reading with the one before. One shared record holds the last reading, the last scan's channels
 * and a flag that settings were just sent. JournalTick writes the differences and then overwrites
 * the record. Reporting an applied profile or a join raises the flag, so that a loss that follows
 * is put down to the utility itself. JournalKnowsLink and JournalLinkSettled only read the record,
 * which lets the link watch decide whether to tick and when to stop.
 */
#include "app/Journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "adapter/BssidList.h"
#include "adapter/Conversions.h"
#include "app/AgentControl.h"
#include "app/ConfigTool.h"
#include "platform/system/EventJournal.h"
#include "settings/ProfileSetting.h"
#include "ui/SurveyRows.h"

namespace {

// A link lost after a signal this weak was lost to the signal, not to the access point leaving.
constexpr int kWeakSignalPercent = 25;

struct Seen {
    bool bKnown = false;  // nothing is reported before the first tick
    bool bDevice = false;
    bool bAssociated = false;
    std::string strSsid;
    std::uint8_t Bssid[6]{};
    // Kept when the link drops, so that the loss can be explained; -1 until a tick has seen a
    // link.
    int nSignalPercent = -1;
    bool bWepError = false;
    int nConfigTool = 0;
    bool bAuthPending = false;
    bool bApplied = false;  // settings were sent since the last link: the utility left it itself
    // The last scan's channels by BSSID, so that an association can name its channel.
    struct Bss {
        std::uint8_t Mac[6];
        int nChannel;
    };
    std::vector<Bss> lastScan;
};

Seen& State() {
    static Seen s;
    return s;
}


const char* ConfigToolName(int n) {
    return n == CONFIG_TOOL_ZERO_CONFIGURATION ? "zero-configuration" : "this-utility";
}

}  // namespace

// The next tick counts as the first again, so an adapter already present is reported as arrived
// once more, and the scan's channels are forgotten.
void JournalReset() {
    State() = Seen();
}

// The authentication mode decides first, then 802.1X, LEAP and WEP. WPA2 with protocol 1 gives
// "WPA2 (TLS)"; a protocol of 4 or more reads as "802.1X". Some results live in a static buffer
// that the next call overwrites, so use or copy the text at once.
const char* JournalSecurityKind(const ProfileSetting& p) {
    static const char* const kProtocols[] = {"PEAP", "TLS", "TTLS", "MD5"};
    static char buf[40];
    const char* method = p.AuthenProtocol < 4 ? kProtocols[p.AuthenProtocol] : "802.1X";
    switch (p.AuthMode) {
        case Ndis802_11AuthModeWPAPSK:
            return "WPA-PSK";
        case Ndis802_11AuthModeWPA2PSK:
            return "WPA2-PSK";
        case Ndis802_11AuthModeWPANone:
            return "WPA-None";
        case Ndis802_11AuthModeWPA:
        case Ndis802_11AuthModeWPA2:
            std::snprintf(buf, sizeof buf, "%s (%s)", p.AuthMode == Ndis802_11AuthModeWPA ? "WPA" : "WPA2", method);
            return buf;
        default:
            break;
    }
    if (p.Use8021X) {
        std::snprintf(buf, sizeof buf, "802.1X (%s)", method);
        return buf;
    }
    if (p.LeapAuthInfo.bEnableLeap) return "LEAP";
    if (p.EncryptionStatus == Ndis802_11WEPEnabled)
        return p.AuthMode == Ndis802_11AuthModeShared ? "WEP (shared key)" : "WEP";
    return "open";
}

void JournalTick(const JournalTickView& v) {
    Seen& s = State();
    const std::string strSsid = SsidText(v.Ssid);
    if (!s.bKnown) {
        s.bKnown = true;
        // Taken over before the comparison below, so the first tick reports no change of tool.
        s.nConfigTool = v.nConfigTool;
        if (v.bDevice) zentrel::sys::journalEvent("adapter-arrived");
    } else if (v.bDevice != s.bDevice) {
        zentrel::sys::journalEvent(v.bDevice ? "adapter-arrived" : "adapter-removed");
    }

    // The same access point under another SSID is also a new link. One tick can then write both
    // the loss and the association, in that order.
    const bool bNewLink = v.bAssociated && (!s.bAssociated || std::memcmp(v.Bssid, s.Bssid, 6) != 0 ||
                                            strSsid != s.strSsid);
    if (s.bAssociated && (!v.bAssociated || bNewLink)) {
        // The first match wins: a move to another access point after settings were sent is
        // "settings-applied", not "roamed". The signal and authentication tests use the previous
        // tick's values, so this must run before the record is overwritten. A last signal of 25
        // gives "signal-gone", 26 "access-point-gone".
        const char* why = !v.bDevice                                   ? "adapter-removed"
                          : !v.bRadioOn                                ? "radio-off"
                          : s.bApplied                                 ? "settings-applied"
                          : v.bAssociated                              ? "roamed"
                          : s.bAuthPending                             ? "authentication-failed"
                          : s.nSignalPercent >= 0 && s.nSignalPercent <= kWeakSignalPercent ? "signal-gone"
                                                                                             : "access-point-gone";
        zentrel::sys::journalEvent("link-lost", {{"ssid", JsonBytes(s.strSsid)}, {"bssid", BssidCellText(s.Bssid)}, {"reason", why}});
        s.bApplied = false;
    }
    if (bNewLink) {
        nlohmann::json e = {{"ssid", JsonBytes(strSsid)}, {"bssid", BssidCellText(v.Bssid)}, {"signal", v.nSignalPercent}};
        // The tick's own channel comes before the last scan's; with neither, the event has no
        // channel.
        if (const int nChannel = v.nChannel > 0 ? v.nChannel : JournalScanChannel(v.Bssid); nChannel > 0)
            e["channel"] = nChannel;
        zentrel::sys::journalEvent("associated", std::move(e));
    }
    if (v.bWepError && !s.bWepError)
        zentrel::sys::journalEvent("wep-key-error", {{"ssid", JsonBytes(strSsid)}});
    if (v.nConfigTool != s.nConfigTool)
        zentrel::sys::journalEvent("config-tool", {{"from", ConfigToolName(s.nConfigTool)}, {"to", ConfigToolName(v.nConfigTool)}});

    s.bDevice = v.bDevice;
    s.bAssociated = v.bAssociated;
    s.strSsid = v.bAssociated ? strSsid : std::string();
    std::memcpy(s.Bssid, v.Bssid, 6);
    if (v.bAssociated) s.nSignalPercent = v.nSignalPercent;
    s.bWepError = v.bWepError;
    s.nConfigTool = v.nConfigTool;
    s.bAuthPending = v.bAuthPending;
    // A link seen after the settings were sent is the one they made (or kept).
    if (v.bAssociated) s.bApplied = false;
}

// Only the BSSID is compared, and it is not read when there is no association. Without a recorded
// adapter the answer is false, even for no link.
bool JournalKnowsLink(bool bAssociated, const std::uint8_t* pBssid) {
    const Seen& s = State();
    if (!s.bKnown || !s.bDevice || bAssociated != s.bAssociated) return false;
    return !bAssociated || std::memcmp(pBssid, s.Bssid, 6) == 0;
}

// After settings are sent this stays false, even if the old link still stands, until a JournalTick
// sees an association.
bool JournalLinkSettled() {
    const Seen& s = State();
    return s.bKnown && s.bAssociated && !s.bApplied;
}

void JournalScanRead(const void* pList, std::uint32_t ulSize) {
    Seen& s = State();
    s.lastScan.clear();
    CBssidListWalker walker(pList, ulSize);
    BssidEntry entry;
    while (walker.Next(entry)) {
        Seen::Bss bss{};
        std::memcpy(bss.Mac, entry.Fixed.MacAddress, 6);
        bss.nChannel = ChannelFromFrequency(entry.Fixed.Configuration.DSConfig);
        s.lastScan.push_back(bss);
    }
    zentrel::sys::journalEvent("scan", {{"networks", s.lastScan.size()}});
}

int JournalScanChannel(const std::uint8_t bssid[6]) {
    // Entries without a usable channel were counted in the scan event but are passed over here.
    for (const auto& bss : State().lastScan)
        if (std::memcmp(bss.Mac, bssid, 6) == 0 && bss.nChannel > 0) return bss.nChannel;
    return 0;
}

void JournalProfileApplied(const ProfileSetting& p) {
    nlohmann::json e = {{"ssid", JsonBytes(SsidText(p.Ssid))},
                        {"security", JournalSecurityKind(p)},
                        {"networkType", p.NetworkType == 0 ? "ad-hoc" : "infrastructure"}};
    if (p.bUseBssid) e["bssid"] = BssidCellText(p.Bssid);
    zentrel::sys::journalEvent("applied", std::move(e));
    State().bApplied = true;
}

// Either pointer may be null; its field is then left out.
void JournalJoin(const NDIS_802_11_SSID* pSsid, const std::uint8_t* pBssid) {
    nlohmann::json e = nlohmann::json::object();
    if (pSsid) e["ssid"] = JsonBytes(SsidText(*pSsid));
    if (pBssid) e["bssid"] = BssidCellText(pBssid);
    zentrel::sys::journalEvent("join", std::move(e));
    State().bApplied = true;
}

void JournalApHandOff() {
    zentrel::sys::journalEvent("config-tool", {{"from", ConfigToolName(State().nConfigTool)}, {"to", "access-point-tool"}});
}
