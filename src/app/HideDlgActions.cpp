// The action queue and its executor: every change of the association goes through here.
#include <algorithm>
#include <cstring>
#include <memory>

#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "app/ActionQueue.h"
#include "app/HideDlg.h"
#include "app/Journal.h"
#include "app/LinkHistory.h"
#include "platform/crypto/Crypto.h"
#include "platform/system/Trace.h"
#include "security/AegisSession.h"
#include "settings/ProfileSetting.h"
#include "settings/RegCodes.h"

namespace {

// Passed as the last argument of OidSetInformation. The helpers ignore the result, so a set that
// still fails does not stop the rest of the sequence.
constexpr int kTries = 3;
constexpr UINT kScanWaitMs = 3000;
constexpr UINT kScanWait5GhzMs = 5000;
constexpr UINT kWepCheckMs = 10000;
constexpr std::uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The front entry is in use while its scan waits for timer 2 or while the executor applies it
// (the one-time password prompt runs a message loop meanwhile, so the monitor may queue): no
// merge may remove or replace it then.
bool s_bExecuting = false;

// QueueAction asks this to decide whether entry 0 may be merged. G_bScanIssued covers the wait
// between two runs of the executor, s_bExecuting the time inside ApplyProfile.
bool FrontBusy() {
    return G_bScanIssued || s_bExecuting;
}

// The value is taken by parameter, so a layer that writes into its buffer changes only this local
// copy.
void SetWord(std::uint32_t oid, std::uint32_t value) {
    OidSetInformation(oid, &value, sizeof value, nullptr, kTries);
}

// Sends a copy: the layer may write into the buffer it is given.
template <typename T>
void SetRecord(std::uint32_t oid, const T& record) {
    std::uint8_t copy[sizeof(T)];
    std::memcpy(copy, &record, sizeof copy);
    OidSetInformation(oid, copy, sizeof copy, nullptr, kTries);
}

// The value starts at 0, so a failed query that writes nothing reads as 0; callers cannot tell
// that from a real zero.
std::uint32_t QueryWord(std::uint32_t oid) {
    std::uint32_t value = 0;
    OidQueryInformation(oid, &value, sizeof value, nullptr);
    return value;
}

// Moves the channel as the driver wants it: query, replace DSConfig, set. A failed query, or no
// channel to go to, leaves the driver's configuration alone rather than sending a zeroed one.
void SetChannelFrequency(std::uint32_t frequencyKhz) {
    NDIS_802_11_CONFIGURATION config{};
    if (!frequencyKhz) return;
    if (!OidQueryInformation(OID_802_11_CONFIGURATION, &config, sizeof config, nullptr)) {
        zentrel::sys::trace("OID_802_11_CONFIGURATION query failed, channel not set\n");
        return;
    }
    // DSConfig is in kHz: channel 6, at 2437 MHz, is 2437000. The other fields go back as the
    // driver reported them.
    config.DSConfig = frequencyKhz;
    OidSetInformation(OID_802_11_CONFIGURATION, &config, sizeof config, nullptr, kTries);
}

// Needs the agent window: G_pHideDlg is used without a test, and OnInitDialog sets it before any
// card is initialised.
void SetCountryRegion(std::uint32_t word) {
    SetWord(QU_OID_802_11_SET_COUNTRY_REGION, word);
    G_pHideDlg->VerifyCountryRegion();
}

void SetRateTable(int nWirelessMode) {
    const RateTableRow& row = RateTableForMode(nWirelessMode);
    std::uint8_t desired[8];
    std::memcpy(desired, row.DesiredRates, sizeof desired);
    OidSetInformation(OID_802_11_DESIRED_RATES, desired, sizeof desired, nullptr, kTries);
    SetRecord(QU_OID_802_11_SET_SUPPORT_RATES, SupportRatesForMode(nWirelessMode));
}

// Uses up the key blocks of the record: each is freed once it has been sent, and its pointer and
// size are cleared so that nothing later meets a dangling pointer. A record that has been through
// here has lost those keys; the copy in G_pLastProfile, made when it was queued, still has them.
void SetKeys(ProfileSetting& p) {
    switch (p.AuthMode) {
        case Ndis802_11AuthModeWPAPSK:
        case Ndis802_11AuthModeWPA2PSK:
            G_bAegisInUse = 1;
            ConfigAegisProfilePsk(p);
            return;
        case Ndis802_11AuthModeWPANone:
            // The value carries the set bit already; one try, as a group key must not linger.
            if (p.pWpaNoneKey && p.WpaNoneKeySize)
                OidSetInformation(QU_OID_802_11_SET_ADD_KEY, p.pWpaNoneKey, p.WpaNoneKeySize, nullptr, 1);
            FreeProfileKeyBlock(p.pWpaNoneKey, p.WpaNoneKeySize);
            p.pWpaNoneKey = nullptr;
            p.WpaNoneKeySize = 0;
            return;
        default:
            break;
    }
    // Goes on when either condition holds: open authentication with WEP passes, and so does shared
    // authentication whatever the encryption. Other combinations have no WEP slots to fill.
    if (p.AuthMode != Ndis802_11AuthModeShared && p.EncryptionStatus != Ndis802_11WEPEnabled) return;
    // Every slot is either filled or emptied, so a key of the previous profile cannot stay behind
    // in a slot this one leaves blank.
    for (std::uint32_t i = 0; i < kWepKeyCount; ++i) {
        ProfileWepKey& key = p.WepKey[i];
        if (key.pWepKey && key.WepKeySize) {
            OidSetInformation(OID_802_11_ADD_KEY, key.pWepKey, key.WepKeySize, nullptr, kTries);
            FreeProfileKeyBlock(key.pWepKey, key.WepKeySize);
            key.pWepKey = nullptr;
            key.WepKeySize = 0;
        } else {
            NDIS_802_11_REMOVE_KEY remove{};
            remove.Length = sizeof remove;
            remove.KeyIndex = i;
            // WEP default keys belong to no single station, hence the broadcast address instead of
            // an access point's.
            std::memcpy(remove.BSSID, kBroadcast, sizeof remove.BSSID);
            SetRecord(OID_802_11_REMOVE_KEY, remove);
        }
    }
}

// Picks one of three sources: the profile's own advanced settings, the ad hoc rates it carries, or
// the settings saved for the adapter. The region is sent only when at least one of the two driver
// flags is set.
void ApplyRates(const ProfileSetting& p) {
    const bool bRegion = G_bBgRegionFromDriver || G_bARegionFromDriver;
    if (p.bSetAdvance) {
        // The mode comes from the global, not from the record, and the same global selects the
        // supported rates below, so the two agree. The other two branches leave the PHY mode
        // alone.
        SetWord(QU_OID_802_11_SET_PHY_MODE, static_cast<std::uint32_t>(G_enumWirelessMode));
        SetRecord(QU_OID_802_11_SET_ADVANCED_CONFIG, p.AdvancedConfig);
        if (bRegion) SetCountryRegion(p.CountryRegion);
        SetRecord(OID_802_11_DESIRED_RATES, p.DesiredRates);
        SetRecord(QU_OID_802_11_SET_SUPPORT_RATES, SupportRatesForMode(G_enumWirelessMode));
        SetWord(QU_OID_802_11_SET_CCX_CONTROL, p.Ccx2Control);
    } else if (p.bAdhocRates) {
        SetRecord(QU_OID_802_11_SET_ADVANCED_CONFIG, p.AdvancedConfig);
        if (bRegion) SetCountryRegion(G_ulCountryRegion);
        SetRecord(OID_802_11_DESIRED_RATES, p.DesiredRates);
        SetRecord(QU_OID_802_11_SET_SUPPORT_RATES, p.RateSets);
    } else {
        SetRecord(QU_OID_802_11_SET_ADVANCED_CONFIG, G_SavedAdvancedConfig);
        if (bRegion) SetCountryRegion(G_ulCountryRegion);
        SetRateTable(G_enumWirelessMode);
    }
}

// Sends the whole profile in a fixed order: network type, authentication and encryption first,
// then keys, channel or power, and rates. The BSSID or SSID comes last because setting it makes
// the driver associate, with whatever is configured by then.
void ApplyProfile(CHideDlg& dlg, ProfileSetting& p) {
    // Stops the old check first: the password prompt below may run a message loop, in which the
    // timer could fire against the previous profile's counters.
    if (dlg.m_bWepErrorDetect) dlg.KillTimer(kWepTimer);
    if (p.bDisassociate) OidSetInformation(OID_802_11_DISASSOCIATE, nullptr, 0, nullptr, kTries);
    SetWord(OID_802_11_RELOAD_DEFAULTS, 0);

    SetWord(OID_802_11_INFRASTRUCTURE_MODE, p.NetworkType);
    // The record's preamble counts only outside infrastructure mode, where it is always automatic.
    std::uint32_t preamble = p.PreambleType;
    if (p.NetworkType == Ndis802_11Infrastructure) preamble = QU_PREAMBLE_AUTO;
    SetWord(QU_OID_802_11_SET_PREAMBLE, preamble);
    SetWord(OID_802_11_RTS_THRESHOLD, p.RtsThreshold);
    SetWord(OID_802_11_FRAGMENTATION_THRESHOLD, p.FragThreshold);
    SetWord(OID_802_11_AUTHENTICATION_MODE, p.AuthMode);
    SetWord(OID_802_11_ENCRYPTION_STATUS, p.EncryptionStatus);
    // Rows 0 to 6 pass unchanged; a larger value, such as 7, becomes row -1, and TxPowerPercent
    // decides what that yields.
    const int nPowerRow = p.TxPower > 6 ? -1 : static_cast<int>(p.TxPower);
    SetWord(QU_OID_802_11_SET_TX_POWER_LEVEL, static_cast<std::uint32_t>(TxPowerPercent(nPowerRow)));

    TestContextConfigValues();
    if (ProfileUsesAegis8021x(p)) ConfigAegis8021x(p, &PromptOneTimePassword);
    SetRecord(QU_OID_802_11_SET_LEAP_AUTH_INFO, p.LeapAuthInfo);
    SetKeys(p);

    if (p.NetworkType != Ndis802_11IBSS) {
        SetWord(OID_802_11_POWER_MODE, p.PowerSaveMode);
        // 0x0501 is NDIS 5.1, major version in the high byte; older versions are not sent this
        // request.
        if (G_usNdisVersion >= 0x0501) SetWord(QU_OID_802_11_SET_AC_CAM, p.AcPowerCam);
    } else {
        SetChannelFrequency(p.AdhocChannelFreq);
    }

    ApplyRates(p);

    if (p.bUseBssid) {
        // The channel is set before the join, in infrastructure mode too; a frequency of 0 leaves
        // it as it is.
        SetChannelFrequency(p.AdhocChannelFreq);
        std::uint8_t bssid[6];
        std::memcpy(bssid, p.Bssid, sizeof bssid);
        OidSetInformation(OID_802_11_BSSID, bssid, sizeof bssid, nullptr, kTries);
    } else {
        SetRecord(OID_802_11_SSID, p.Ssid);
    }

    G_bWepError = 0;
    // With open authentication a station can associate although its WEP key is wrong, so the link
    // alone proves nothing. The check therefore compares traffic counters with a baseline taken
    // just after the join, and runs for infrastructure WEP only.
    const bool bOpenOrShared = p.AuthMode == Ndis802_11AuthModeOpen || p.AuthMode == Ndis802_11AuthModeShared;
    if (bOpenOrShared && p.EncryptionStatus == Ndis802_11WEPEnabled &&
        p.NetworkType == Ndis802_11Infrastructure) {
        dlg.m_bWepErrorDetect = TRUE;
        dlg.TakeWepBaseline();
        dlg.SetTimer(kWepTimer, kWepCheckMs);
    } else {
        dlg.m_bWepErrorDetect = FALSE;
    }
}

// Reads the finished scan into the shared buffer; a failed query keeps the previous list.
void ReadScanResults() {
    if (!G_pBssidListBuf) return;
    // The query writes into a scratch buffer, so one that fails halfway cannot damage the shared
    // list. The buffer starts zeroed, so nothing of an older list remains behind a shorter one.
    auto list = std::make_unique<std::uint8_t[]>(kBssidListBufferSize);
    if (OidQueryInformation(OID_802_11_BSSID_LIST, list.get(), kBssidListBufferSize, nullptr)) {
        std::memcpy(G_pBssidListBuf, list.get(), kBssidListBufferSize);
        JournalScanRead(G_pBssidListBuf, kBssidListBufferSize);
        HistoryScanRead(G_pBssidListBuf, kBssidListBufferSize);
    } else
        zentrel::sys::trace("OID_802_11_BSSID_LIST query failed\n");
}

void PopFront() {
    if (G_arrAction.empty()) return;
    FreeActionItem(G_arrAction.front());
    G_arrAction.erase(G_arrAction.begin());
}

}  // namespace

// Returns TRUE when the new entry is alone in the queue, which tells the caller to run ActionExec.
// FALSE means either that other entries are there or that the request was refused for null data or
// an unknown kind.
BOOL CHideDlg::QueueAction(UINT kind, void* data) {
    ActionItem item{kind, nullptr};
    switch (kind) {
        case ACTION_SCAN:
            break;
        case ACTION_PROFILE: {
            m_bCardChanged = FALSE;
            auto* pProfile = static_cast<ProfileSetting*>(data);
            if (pProfile) {
                // The copy is needed because SetKeys strips keys from the queued record. The old
                // copy is freed before the new one is made, so the caller must not pass
                // G_pLastProfile itself.
                FreeProfileSetting(G_pLastProfile);
                G_pLastProfile = DuplicateProfileSetting(pProfile);
            }
            // A null record is queued as well: the executor then only stops the running
            // authentication.
            item.data = pProfile;
            break;
        }
        case ACTION_SSID:
            if (!data) return FALSE;
            item.data = new NDIS_802_11_SSID(*static_cast<const NDIS_802_11_SSID*>(data));
            break;
        case ACTION_BSSID:
            if (!data) return FALSE;
            item.data = new std::uint8_t[6];
            std::memcpy(item.data, data, 6);
            break;
        default:
            return FALSE;
    }

    bool bPlaced = false;
    const std::size_t first = FrontBusy() ? 1 : 0;
    // Runs from the back so that erasing does not shift entries still to be visited. With three
    // entries and a busy front it visits 2 and 1 and leaves 0 alone.
    for (std::size_t i = G_arrAction.size(); i-- > first;) {
        ActionItem& old = G_arrAction[i];
        if (kind == ACTION_SCAN && old.kind == ACTION_SCAN) {
            // The new scan goes to the end instead: [scan, SSID] plus a scan becomes [SSID, scan].
            // Scan entries carry no data, so there is nothing to free.
            G_arrAction.erase(G_arrAction.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (kind == ACTION_PROFILE && old.kind == ACTION_PROFILE) {
            FreeActionItem(old);
            if (!bPlaced) {
                // The new profile takes the place of the waiting one, keeping its order against
                // joins. With P1 running, [P1, P2, SSID] plus P3 becomes [P1, P3, SSID], so the
                // SSID is still joined after the profile.
                old = item;
                bPlaced = true;
            } else {
                G_arrAction.erase(G_arrAction.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    if (!bPlaced) G_arrAction.push_back(item);
    return G_arrAction.size() == 1;
}

// Entered by whoever queued into an empty queue and again by timer 2 after a scan. It works
// through the entries until none is left or a scan has to wait.
void CHideDlg::ActionExec() {
    if (s_bExecuting) return;  // the running sequence reaches whatever was queued meanwhile
    // Entry with the flag set is taken as the end of the scan's wait: the results are read now,
    // and the scan entry, kept in front until here, is removed.
    if (G_bScanIssued) {
        G_bScanIssued = 0;
        ReadScanResults();
        if (!G_arrAction.empty() && G_arrAction.front().kind == ACTION_SCAN) PopFront();
    }
    while (!G_arrAction.empty()) {
        ActionItem& front = G_arrAction.front();
        switch (front.kind) {
            case ACTION_SCAN: {
                OidSetInformation(OID_802_11_BSSID_LIST_SCAN, nullptr, 0, nullptr, kTries);
                G_bScanIssued = 1;
                const std::uint32_t phy = QueryWord(QU_OID_802_11_QUERY_PHY_MODE);
                const bool b5Ghz = phy == PHY_11A || phy == PHY_11ABG_MIXED;
                SetTimer(kScanTimer, b5Ghz ? kScanWait5GhzMs : kScanWaitMs);
                return;  // timer 2 brings the executor back
            }
            case ACTION_PROFILE: {
                // The old authentication session ends before any setting changes. The flag is
                // cleared here because SetKeys raises it again only for the pre-shared key modes.
                StopAegisAuthentication();
                G_bAegisInUse = 0;
                if (auto* pProfile = static_cast<ProfileSetting*>(front.data)) {
                    // Set around the prompt's message loop, so that a nested ActionExec returns at
                    // once. The record is reached through its own pointer and PopFront looks up
                    // the front anew, so entries queued meanwhile do no harm to this step.
                    s_bExecuting = true;
                    JournalProfileApplied(*pProfile);
                    ApplyProfile(*this, *pProfile);
                    s_bExecuting = false;
                    StartLinkWatch();
                }
                break;
            }
            case ACTION_SSID: {
                G_bWepError = 0;
                NDIS_802_11_SSID ssid = *static_cast<const NDIS_802_11_SSID*>(front.data);
                JournalJoin(&ssid, nullptr);
                OidSetInformation(OID_802_11_SSID, &ssid, sizeof ssid, nullptr, kTries);
                // The join starts a new count, while detection itself stays as the last profile
                // left it.
                if (m_bWepErrorDetect) TakeWepBaseline();
                StartLinkWatch();
                break;
            }
            case ACTION_BSSID: {
                G_bWepError = 0;
                std::uint8_t bssid[6];
                std::memcpy(bssid, front.data, sizeof bssid);
                JournalJoin(nullptr, bssid);
                OidSetInformation(OID_802_11_BSSID, bssid, sizeof bssid, nullptr, kTries);
                if (m_bWepErrorDetect) TakeWepBaseline();
                StartLinkWatch();
                break;
            }
            default:
                break;
        }
        // Removed only after it has been carried out: while it is in front, anything queued makes
        // two entries, and QueueAction does not ask for a second run.
        PopFront();
    }
}

// Both counters are taken together; a failed statistics query leaves the zeroed record, so that
// baseline is 0.
void CHideDlg::TakeWepBaseline() {
    NDIS_802_11_STATISTICS stats{};
    OidQueryInformation(OID_802_11_STATISTICS, &stats, sizeof stats, nullptr);
    m_llTrnOk = static_cast<std::int64_t>(stats.TransmittedFragmentCount);
    m_lRcvOk = QueryWord(OID_GEN_RCV_OK);
}

void PromptOneTimePassword() {
    CHideDlg* pDlg = G_pHideDlg;
    // The dialog is a single member of the agent, so a second request while it is open is dropped.
    if (!pDlg || pDlg->m_otpDlg.IsOpen()) return;
    COtpDlg& otp = pDlg->m_otpDlg;
    // The length is bounded by the field size in case the text fills it without a terminator.
    otp.m_strIdentity.assign(G_AegisCredentials.szTunnelId,
                             strnlen(G_AegisCredentials.szTunnelId, kAegisTextSize));
    otp.m_strPassword.clear();
    otp.DoModal();
    // The ticks spent waiting for the user are no time without a link: the answered profile gets
    // the whole period to associate before it is found wrong.
    pDlg->m_nDisconnectCount = 0;
    // There is no Cancel: what the prompt holds is taken either way.
    const std::size_t idLen = std::min<std::size_t>(otp.m_strIdentity.size(), kAegisTextSize - 1);
    // Clearing the whole field and copying at most kAegisTextSize - 1 bytes keeps a terminating
    // zero; longer text is cut.
    std::memset(G_AegisCredentials.szTunnelId, 0, kAegisTextSize);
    std::memcpy(G_AegisCredentials.szTunnelId, otp.m_strIdentity.data(), idLen);
    const std::size_t pwLen = std::min<std::size_t>(otp.m_strPassword.size(), kAegisTextSize - 1);
    // The whole field is wiped first, so a shorter password leaves no tail of the previous one.
    zentrel::crypto::wipe(
        {reinterpret_cast<std::uint8_t*>(G_AegisCredentials.szTunnelPassword), kAegisTextSize});
    std::memcpy(G_AegisCredentials.szTunnelPassword, otp.m_strPassword.data(), pwLen);
    // The credentials now hold the password, so the dialog's own copy need not outlive the prompt.
    otp.WipePassword();
}
