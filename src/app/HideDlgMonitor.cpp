#include <algorithm>
#include <cstring>
#include <string>

#include "adapter/CardSearch.h"
#include "adapter/Conversions.h"
#include "adapter/OidRequest.h"
#include "app/ActionQueue.h"
#include "app/ConfigTool.h"
#include "app/HideDlg.h"
#include "app/Journal.h"
#include "app/LinkHistory.h"
#include "app/OsFacts.h"
#include "platform/clock/Clock.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/system/Trace.h"
#include "res/Resource.h"
#include "security/AegisSession.h"
#include "settings/ProfileSetting.h"
#include "settings/RegCodes.h"
#include "settings/RegSchema.h"
#include "settings/RegionChannels.h"
#include "ui/LinkStatusPage.h"
#include "ui/QuPropSheet.h"

namespace reg = zentrel::reg;

NDIS_802_11_SSID G_CurrentSsid = {};
std::uint8_t G_CurrentBssid[6] = {};
int G_bIeee80211h = 0;
std::uint32_t G_ulCountryRegion = 0;
int G_bBgRegionFromDriver = 0;
int G_bARegionFromDriver = 0;

namespace {

constexpr int kRescanTicks = 30;      // 60 s of 2 s ticks without a link
constexpr int kReassociateTicks = 5;  // 10 s
constexpr std::int64_t kWepFragmentsWithoutReply = 10;
// A first receive path that does not answer reads as the weakest signal, so that a second path
// that does answer is the one shown.
constexpr std::int32_t kRssiUnknown = -100;

bool IsZeroBssid(const std::uint8_t* pBssid) {
    return std::all_of(pBssid, pBssid + 6, [](std::uint8_t b) { return b == 0; });
}

// The signal of the association in percent: the stronger of the two receive paths.
std::int32_t ReadSignalDbm() {
    std::int32_t lRssi = kRssiUnknown, lRssi2 = kRssiUnknown;
    OidQueryInformation(OID_802_11_RSSI, &lRssi, sizeof lRssi, nullptr);
    if (OidQueryInformation(QU_OID_802_11_QUERY_RSSI_2, &lRssi2, sizeof lRssi2, nullptr))
        lRssi = std::max(lRssi, lRssi2);
    return lRssi;
}

int ReadSignalPercent() {
    return DbmToPercent(ReadSignalDbm());
}

// The channel the driver says it is on, for the journal's word on a new association; 0 unknown.
int ReadDriverChannel() {
    NDIS_802_11_CONFIGURATION config{};
    if (!OidQueryInformation(OID_802_11_CONFIGURATION, &config, sizeof config, nullptr)) return 0;
    return ChannelFromFrequency(config.DSConfig);
}

// The journal's view of what the monitor (or the link watch) has just read.
void CompleteJournalView(JournalTickView& v) {
    v.nConfigTool = G_enumConfigTool;
    v.bWepError = v.bAssociated && G_bWepError;
    v.bAuthPending = G_bAegisInUse == 1 && std::strcmp(AegisJournalStatus(), "authenticated") != 0;
    if (v.bAssociated && !JournalKnowsLink(true, v.Bssid)) v.nChannel = ReadDriverChannel();
}

// The current counts of the WEP check: transmitted fragments and frames received.
void ReadWepCounts(std::int64_t& llTrnOk, std::uint32_t& lRcvOk) {
    NDIS_802_11_STATISTICS stats{};
    OidQueryInformation(OID_802_11_STATISTICS, &stats, sizeof stats, nullptr);
    llTrnOk = static_cast<std::int64_t>(stats.TransmittedFragmentCount);
    lRcvOk = 0;
    OidQueryInformation(OID_GEN_RCV_OK, &lRcvOk, sizeof lRcvOk, nullptr);
}

// The association differs from the last profile queued (the re-association rule).
bool AssociationIsWrong(const ProfileSetting& profile, std::uint32_t ulMediaStatus) {
    if (ulMediaStatus != NdisMediaStateConnected || IsZeroBssid(G_CurrentBssid)) return true;
    const std::string strProfileSsid = SsidText(profile.Ssid);
    if (profile.Ssid.SsidLength != 0 && strProfileSsid[0] != '\0' &&
        strProfileSsid != SsidText(G_CurrentSsid))
        return true;
    std::uint32_t ulAuth = 0, ulEncryption = 1;
    OidQueryInformation(OID_802_11_AUTHENTICATION_MODE, &ulAuth, sizeof ulAuth, nullptr);
    OidQueryInformation(OID_802_11_ENCRYPTION_STATUS, &ulEncryption, sizeof ulEncryption, nullptr);
    if (ulAuth != profile.AuthMode) return true;
    if (ulEncryption == profile.EncryptionStatus) return false;
    // A pairwise key that is still being negotiated is no reason to start again.
    if (profile.EncryptionStatus == Ndis802_11Encryption2Enabled &&
        ulEncryption == Ndis802_11Encryption2KeyAbsent)
        return false;
    if (profile.EncryptionStatus == Ndis802_11Encryption3Enabled &&
        ulEncryption == Ndis802_11Encryption3KeyAbsent)
        return false;
    return true;
}

}  // namespace

void CHideDlg::OnTimer(UINT_PTR nIDEvent) {
    // The link watch only reads; none of the monitor's work is done for it.
    if (nIDEvent == kLinkWatchTimer) {
        WatchLink();
        return;
    }

    // Nothing runs while the agent's own modal dialog is open.
    if (m_bDialogRunning) return;

    // The end of a scan: read the results and go on with the queue.
    if (nIDEvent == kScanTimer) {
        if (IsOtpDialogOpen()) return;
        KillTimer(kScanTimer);
        ActionExec();
    }

    // Adapter presence.
    if (!m_bDeviceExist || !IsSelDeviceExist()) {
        KillTimer(kMonitorTimer);
        if (m_bWepErrorDetect) KillTimer(kWepTimer);
        DestroyConfigWindow();
        G_strAdapterKey.clear();
        m_bDeviceExist = SearchCard();
        SetTimer(kMonitorTimer, 2000);
        if (!m_bDeviceExist) {
            ModifyTaskBar(IDI_TRAY_NO_ADAPTER);
            G_bUsbDevice = 0;
            JournalTick({.bDevice = false, .nConfigTool = G_enumConfigTool, .bRadioOn = G_bRadioOn == 1});
            m_bLinkRead = TRUE;
            return;
        }
        ModifyTaskBar(IDI_TRAY_DISCONNECTED);
        InitCard(FALSE);
    }

    // Supplicant upkeep.
    if (!G_hAegis) OpenAegis();
    if (!G_bWpaCapable && G_enumConfigTool != CONFIG_TOOL_ZERO_CONFIG) UpdateAegisCapability();
    if (G_bAegisInUse == 1) TestQueryAdapter();

    // The link as the driver sees it.
    std::uint32_t ulMediaStatus = 0;
    OidQueryInformation(OID_GEN_MEDIA_CONNECT_STATUS, &ulMediaStatus, sizeof ulMediaStatus, nullptr);
    std::memset(G_CurrentBssid, 0, sizeof G_CurrentBssid);
    OidQueryInformation(OID_802_11_BSSID, G_CurrentBssid, sizeof G_CurrentBssid, nullptr);
    std::memset(&G_CurrentSsid, 0, sizeof G_CurrentSsid);
    OidQueryInformation(OID_802_11_SSID, &G_CurrentSsid, sizeof G_CurrentSsid, nullptr);
    m_bLinkRead = TRUE;

    JournalTickView journal{.bDevice = true, .Ssid = G_CurrentSsid, .bRadioOn = G_bRadioOn == 1};
    std::memcpy(journal.Bssid, G_CurrentBssid, sizeof journal.Bssid);
    if (ulMediaStatus != NdisMediaStateConnected || IsZeroBssid(G_CurrentBssid)) {
        // Not associated.
        G_bWepError = 0;
        KillTimer(kWepTimer);
        if (m_bWepErrorDetect) {
            SetTimer(kWepTimer, 10000);
            TakeWepBaseline();
        }
        ModifyTaskBar(IDI_TRAY_DISCONNECTED);
        if (G_enumConfigTool != CONFIG_TOOL_ZERO_CONFIG && G_bRadioOn == 1 && !IsConfigWindowOpen() &&
            m_nDisconnectCount != 0 && m_nDisconnectCount % kRescanTicks == 0)
            RescanBssidList();
        ++m_nDisconnectCount;
    } else {
        // Associated: the stronger of the two receive paths.
        const std::int32_t lRssi = ReadSignalDbm();
        const int nPercent = DbmToPercent(lRssi);
        m_nDisconnectCount = 0;
        journal.bAssociated = true;
        journal.nSignalPercent = nPercent;
        HistoryLinkTick(G_CurrentSsid, G_CurrentBssid, lRssi);

        UINT nIcon;
        if (G_bWepError)
            nIcon = IDI_TRAY_WEP_ERROR;
        else if (nPercent > 70)
            nIcon = IDI_TRAY_GOOD;
        else if (nPercent > 40)
            nIcon = IDI_TRAY_NORMAL;
        else
            nIcon = IDI_TRAY_WEAK;
        ModifyTaskBar(nIcon);

        // Frames go out and nothing comes back: the key is wrong.
        if (nIDEvent == kWepTimer && m_bWepErrorDetect == 1) {
            std::int64_t llTrnOk = 0;
            std::uint32_t lRcvOk = 0;
            ReadWepCounts(llTrnOk, lRcvOk);
            if (llTrnOk - m_llTrnOk >= kWepFragmentsWithoutReply && lRcvOk == m_lRcvOk) {
                G_bWepError = 1;
            } else if (lRcvOk != m_lRcvOk) {
                G_bWepError = 0;
                m_bWepErrorDetect = 0;
            }
            m_llTrnOk = llTrnOk;
            m_lRcvOk = lRcvOk;
        }
    }

    // Who controls the adapter, and the journal's view of this tick.
    G_enumConfigTool = GetConfigToolState();
    CompleteJournalView(journal);
    JournalTick(journal);
    if (journal.bAssociated) m_bLinkWatchSpent = FALSE;
    std::uint32_t ulNetworkType = 0;
    OidQueryInformation(OID_802_11_INFRASTRUCTURE_MODE, &ulNetworkType, sizeof ulNetworkType, nullptr);

    // Automatic re-association. Not while the one-time-password prompt is open: the profile
    // it belongs to is still being applied, and queuing it again would undo what the answer sets
    // and ask once more.
    if (!IsOtpDialogOpen() && G_bIeee80211h != 1 && ulNetworkType != Ndis802_11IBSS && m_nDisconnectCount != 0 &&
        m_nDisconnectCount % kReassociateTicks == 0 && G_enumConfigTool != CONFIG_TOOL_ZERO_CONFIG &&
        G_bAdministrator && G_pLastProfile && !m_bCardChanged && G_bRadioOn == 1 &&
        AssociationIsWrong(*G_pLastProfile, ulMediaStatus)) {
        ProfileSetting* pCopy = DuplicateProfileSetting(G_pLastProfile);
        pCopy->bSetAdvance = 0;  // the advanced settings are not sent again
        m_bReassociating = TRUE;
        if (QueueAction(ACTION_PROFILE, pCopy) && !IsOtpDialogOpen()) ActionExec();
        m_bReassociating = FALSE;
    }

    if (IsConfigWindowOpen()) m_pPropSheet->RefreshPageSet();
    CDialog::OnTimer(nIDEvent);
}

void CHideDlg::StartLinkWatch() {
    const std::int64_t llNow = zentrel::clock::current().now();
    // The monitor's re-applications neither extend a running watch nor start a spent one.
    if (m_bReassociating && (m_bLinkWatchSpent || m_bLinkWatchRunning)) return;
    if (!m_bReassociating) m_bLinkWatchSpent = FALSE;
    m_llLinkWatchUntil = llNow + kLinkWatchMs;
    m_bLinkWatchRunning = TRUE;
    SetTimer(kLinkWatchTimer, kLinkWatchPeriodMs);
}

void CHideDlg::WatchLink() {
    if (m_bDialogRunning) return;
    if (!m_bDeviceExist || zentrel::clock::current().now() > m_llLinkWatchUntil) {
        m_bLinkWatchSpent = m_bDeviceExist && !JournalLinkSettled();
        m_bLinkWatchRunning = FALSE;
        KillTimer(kLinkWatchTimer);
        return;
    }
    // A driver that does not answer is no news about the link: the monitor tells the adapter's loss.
    std::uint32_t ulMediaStatus = 0;
    JournalTickView v{.bDevice = true, .bRadioOn = G_bRadioOn == 1};
    if (!OidQueryInformation(OID_GEN_MEDIA_CONNECT_STATUS, &ulMediaStatus, sizeof ulMediaStatus, nullptr) ||
        !OidQueryInformation(OID_802_11_BSSID, v.Bssid, sizeof v.Bssid, nullptr))
        return;
    v.bAssociated = ulMediaStatus == NdisMediaStateConnected && !IsZeroBssid(v.Bssid);
    if (!JournalKnowsLink(v.bAssociated, v.Bssid)) {
        if (v.bAssociated) {
            OidQueryInformation(OID_802_11_SSID, &v.Ssid, sizeof v.Ssid, nullptr);
            v.nSignalPercent = ReadSignalPercent();
        }
        CompleteJournalView(v);
        JournalTick(v);
    }
    // After the link: the supplicant's statuses are about the association just told.
    if (G_bAegisInUse == 1) AegisCollectEvents();
    // Settled: the new link stands, and the supplicant (when it runs) has said how it went.
    const std::string strAegis = AegisJournalStatus();
    const bool bAegisPending = G_bAegisInUse == 1 && (strAegis.empty() || strAegis == "authenticating" ||
                                                      strAegis == "credentials-requested");
    if (JournalLinkSettled() && !bAegisPending) {
        m_bLinkWatchRunning = FALSE;
        KillTimer(kLinkWatchTimer);
    }
}

BOOL CHideDlg::VerifyCountryRegion() {
    reg::Key hKey;
    if (reg::openKey(reg::hklm(), G_strAdapterKey, reg::kAllAccess, hKey) != reg::kSuccess) {
        zentrel::sys::tracef("RegOpenKeyEx '%s' failed\n", G_strAdapterKey.c_str());
        return FALSE;
    }

    // A clear flag: the driver took that band's region from its own settings.
    std::uint32_t ulRegion = 0;
    OidQueryInformation(QU_OID_802_11_QUERY_COUNTRY_REGION, &ulRegion, sizeof ulRegion, nullptr);
    G_bBgRegionFromDriver = CountryRegionBgFlag(ulRegion) ? 0 : 1;
    G_bARegionFromDriver = CountryRegionAFlag(ulRegion) ? 0 : 1;
    G_ulCountryRegion = CountryRegionStrip(ulRegion);

    // The stored wireless mode, within what the adapter can do.
    int nMode = G_enumWirelessMode;
    if (reg::readInt(hKey, REGSTR_WIRELESS_MODE, nMode)) {
        if (!G_bSupportABand && (nMode == WIRELESS_MODE_A || nMode == WIRELESS_MODE_ABG))
            nMode = WIRELESS_MODE_BG;
        G_enumWirelessMode = nMode;
    }

    // Keep the stored channel within the region's channels.
    const int bWith24 = G_enumWirelessMode != WIRELESS_MODE_A;
    const int bWith5 = G_enumWirelessMode == WIRELESS_MODE_A || G_enumWirelessMode == WIRELESS_MODE_ABG;
    const std::vector<int> channels =
        GetRegionChannels(AdapterFamily, static_cast<int>(CountryRegionBg(G_ulCountryRegion)),
                          static_cast<int>(CountryRegionA(G_ulCountryRegion)), bWith24, bWith5);

    // A stored channel the region does not permit becomes the region's first.
    int nChannel = 0;
    const bool bStored = reg::readInt(hKey, REGSTR_PROFILE_CHANNEL, nChannel);
    if (!bStored || std::find(channels.begin(), channels.end(), nChannel) == channels.end()) {
        const int nFirst = channels.empty() ? 0 : channels.front();
        if (reg::writeInt(hKey, REGSTR_PROFILE_CHANNEL, nFirst) != reg::kSuccess)
            zentrel::sys::tracef("RegSetValueEx 'Channel' failed\n");
        reg::Key hDefault;
        if (reg::openKey(hKey, REGSTR_KEY_DEFAULT, reg::kAllAccess, hDefault) == reg::kSuccess)
            reg::writeInt(hDefault, REGSTR_PROFILE_CHANNEL, nFirst);
    }
    return TRUE;
}
